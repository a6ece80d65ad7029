/*
 * Boolean overlap tests for pairs of 2D shapes, each given shape 2's pose in shape 1's frame.
 * Shapes that only touch count as intersecting. The general convex pair runs GJK on the support
 * maps, retrying on uniformly scaled copies when the query reports it is out of range. Balls use
 * squared distances or a point projection. Boxes against segments and triangles use two one-way
 * separating-axis passes. The world-pose entry point hands the relative pose to the default
 * dispatcher.
 */
#include "vistel2d/src/query/intersection_test.hpp"

#include "vistel2d/src/query/query_dispatcher.hpp"
#include "vistel2d/src/query/sat.hpp"
#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/cuboid.hpp"
#include "vistel2d/src/shape/half_space.hpp"
#include "vistel2d/src/shape/segment.hpp"
#include "vistel2d/src/shape/triangle.hpp"

namespace vistel2d {

namespace {

// Whether a disc of radius r centred at c (the shape's frame) meets the shape.
bool point_query_ball(const Shape& shape, Vec2 c, Real r) {
    // Solid projection, so a centre inside the shape reports is_inside instead of a boundary
    // point.
    const PointProjection p = shape.project_local_point(c, true);
    if (p.is_inside) return true;
    // Squared lengths avoid a square root; equality means the disc just touches the shape.
    return r * r >= (c - p.point).norm_squared();
}

}  // namespace

bool intersection_test_support_map_support_map(const Iso2& pos12, const SupportMap& g1, const SupportMap& g2) {
    VoronoiSimplex simplex;
    const Vec2 dir = unit_or_x_axis(pos12.translation);
    // Seeds the simplex with one point of the difference of the two shapes, taken along the
    // direction between their origins.
    simplex.reset_to_point(CSOPoint::from_shapes(pos12, g1, g2, dir));
    // A margin of 0 means only an enclosed origin counts as overlap; every separated outcome gives
    // false.
    GjkOutcome r = gjk::closest_points(pos12, g1, g2, 0.0f, false, simplex);
    switch (r.kind) {
        case GjkOutcome::Kind::OriginEnclosed: return true;
        case GjkOutcome::Kind::WithinMargin:
        case GjkOutcome::Kind::BeyondMargin: return false;
        case GjkOutcome::Kind::OutOfRange: {
            const Real scale = gjk::range_scale(pos12, g1, g2);
            // Gives false for a scale of 1 or more and for NaN.
            if (!(scale < 1.0f)) return false;
            const ScaledSupportMap s1(g1, scale), s2(g2, scale);
            // Scaling both shapes and the translation by the same factor keeps their overlap, so
            // the scaled copies give the same answer within range.
            return intersection_test_support_map_support_map({pos12.rotation, pos12.translation * scale}, s1, s2);
        }
        case GjkOutcome::Kind::WitnessPoints: break;
    }
    // Reached only on a WitnessPoints outcome.
    fatal("internal error: entered unreachable code");
}

bool intersection_test_ball_ball(const Iso2& pos12, const Ball& b1, const Ball& b2) {
    const Real r = b1.radius + b2.radius;
    // Radii 1 and 2 at distance 3: 9 >= 9, so touching balls intersect.
    return r * r >= pos12.translation.norm_squared();
}

bool intersection_test_ball_point_query(const Iso2& pos12, const Ball& ball1, const Shape& shape2) {
    // Ball 1's centre is frame 1's origin; the inverse transform places it in shape 2's frame.
    return point_query_ball(shape2, pos12.inverse_transform_point(Vec2::zeros()), ball1.radius);
}

bool intersection_test_point_query_ball(const Iso2& pos12, const Shape& shape1, const Ball& ball2) {
    // Ball 2's centre in shape 1's frame is the translation of pos12.
    return point_query_ball(shape1, pos12.translation, ball2.radius);
}

bool intersection_test_aabb_segment(const Aabb& aabb, const Segment& segment) {
    const Vec2 center = aabb.center();
    const Cuboid cuboid(aabb.half_extents());
    const Iso2 to_box = Iso2::from_translation(-center);
    // A positive separation on any box axis proves the shapes apart; zero, touching, does not.
    if (cuboid_support_map_find_local_separating_normal_oneway(cuboid, segment, to_box).separation > 0.0f)
        return false;
    const Iso2 from_box = Iso2::from_translation(center);
    return !(segment_cuboid_find_local_separating_normal_oneway(segment.a, segment.b, cuboid, from_box).separation >
             0.0f);
}

bool intersection_test_halfspace_support_map(const Iso2& pos12, const HalfSpace& halfspace1, const SupportMap& shape2) {
    const Vec2 n = halfspace1.normal;
    // The half-space holds the points with n·x <= 0, so the shape meets it when its farthest point
    // along -n does.
    return n.dot(shape2.support_point_toward(pos12, -n)) <= 0.0f;
}

bool intersection_test_cuboid_triangle(const Cuboid& cuboid, const Triangle& triangle, const Iso2& pos12) {
    if (cuboid_support_map_find_local_separating_normal_oneway(cuboid, triangle, pos12).separation > 0.0f)
        return false;
    // The inverse pose places the cuboid in the triangle's frame for the triangle's own axes.
    return !(triangle_cuboid_find_local_separating_normal_oneway(triangle.a, triangle.b, triangle.c, cuboid,
                                                                 pos12.inverse())
                 .separation > 0.0f);
}

bool intersection_test_aabb_triangle(const Aabb& aabb, const Triangle& triangle) {
    // Translating by minus the centre moves the triangle into a frame centred on the box.
    return intersection_test_cuboid_triangle(Cuboid(aabb.half_extents()), triangle,
                                             Iso2::from_translation(-aabb.center()));
}

Result<bool> intersection_test(const Iso2& pose1, const Shape& shape1, const Iso2& pose2, const Shape& shape2) {
    // inv_mul gives shape 2's pose in shape 1's frame; the Result carries Unsupported for pairs
    // the dispatcher lacks.
    return DefaultQueryDispatcher().intersection_test(pose1.inv_mul(pose2), shape1, shape2);
}

}  // namespace vistel2d
