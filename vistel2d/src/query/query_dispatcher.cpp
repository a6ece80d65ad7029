/*
 * Sends each pair query (intersection test, distance, contact, closest points, linear and
 * nonlinear casts) to the most specific routine for the two shapes. Pair rules are tried in a
 * fixed order: balls, then dedicated cuboid, segment and triangle pairs, then half-spaces and
 * general support maps, and last composites. A shape can match several rules, such as a ball that
 * is also a support map, so the first match wins and the order matters. Symmetric queries serve a
 * swapped pair by calling the same routine with pos12.inverse(); contact and closest points use a
 * separate routine for each order. A pair that no rule matches yields Unsupported.
 */
#include "vistel2d/src/query/query_dispatcher.hpp"

#include <cmath>

#include "vistel2d/src/query/contact_composite_shape.hpp"
#include "vistel2d/src/query/distance.hpp"
#include "vistel2d/src/query/intersection_test.hpp"
#include "vistel2d/src/query/nonlinear_shape_cast.hpp"
#include "vistel2d/src/query/sat.hpp"
#include "vistel2d/src/query/typed_support_map.hpp"
#include "vistel2d/src/query/visitors/composite_shape_against_any_distance_visitor.hpp"
#include "vistel2d/src/query/visitors/composite_shape_against_shape_closest_points_visitor.hpp"
#include "vistel2d/src/query/visitors/intersection_composite_shape_shape_visitor.hpp"
#include "vistel2d/src/query/visitors/nonlinear_toi_composite_shape_shape_best_first_visitor.hpp"
#include "vistel2d/src/query/visitors/toi_composite_shape_shape_best_first_visitor.hpp"
#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/cuboid.hpp"
#include "vistel2d/src/shape/half_space.hpp"
#include "vistel2d/src/shape/heightfield.hpp"
#include "vistel2d/src/shape/segment.hpp"
#include "vistel2d/src/shape/triangle.hpp"

namespace vistel2d {

namespace {

// Separating-axis test on the face normals of both boxes: the first call tries cuboid1's faces
// with cuboid2 placed by pos12, the second tries cuboid2's faces with the inverse pose. Any
// positive separation proves the boxes disjoint, and the second call is skipped when the first
// already found one.
bool intersection_test_cuboid_cuboid(const Iso2& pos12, const Cuboid& cuboid1, const Cuboid& cuboid2) {
    if (cuboid_cuboid_find_local_separating_normal_oneway(cuboid1, cuboid2, pos12).separation > 0.0f) return false;
    return cuboid_cuboid_find_local_separating_normal_oneway(cuboid2, cuboid1, pos12.inverse()).separation <= 0.0f;
}

// How far cuboid `other`, standing at `pose` in the frame of `box`, lies from `box` across the face
// of `box` whose outward normal `normal` separates them best. The corner of `other` deepest
// along the normal is at that face's distance when it faces the face. Beyond the face's ends the
// nearest point of `box` is a corner, and with faces near parallel that corner may stand closer to
// the side of `other` than `other`'s own corner does: its distance to `other` is the answer then.
Real cuboid_distance_across_face(const Cuboid& box, const Cuboid& other, const Iso2& pose, Vec2 normal) {
    // The normal is expressed in the frame of `other`, so the support point taken along it is the
    // corner of `other` that reaches deepest towards `box`.
    const Vec2 local_dir = pose.inverse_transform_vector(-normal);
    const Vec2 p = pose.transform_point(other.local_support_point(local_dir));
    // Clamping to the box gives the point of `box` nearest that corner, because `box` is its own
    // local AABB.
    const Vec2 q = box.compute_local_aabb().do_project_local_point(p, true).point;
    const Real dist = (p - q).norm();
    // A local face normal of a cuboid lies on an axis. For a normal along x, the corner faces the
    // face exactly when the clamp left its y unchanged, and likewise for a normal along y.
    const bool facing = normal.x != 0.0f ? q.y == p.y : q.x == p.x;
    if (facing) return dist;
    // The clamped corner of `box` is brought into the frame of `other`, so the same AABB clamp can
    // measure its distance to `other`.
    const Vec2 corner = pose.inverse_transform_point(q);
    const Vec2 nearest = other.compute_local_aabb().do_project_local_point(corner, true).point;
    // When the two corners face each other both ways give their distance, up to the rounding of
    // the coordinates: the other way is taken only when it is shorter by more than that.
    const Real alt = (corner - nearest).norm();
    // The tolerance grows with the coordinates involved. For example, with p at magnitude 100 and
    // the corner at 50 it is 8 * EPSILON * 150.
    const Real rounding = 8.0f * EPSILON * (p.max_abs_component() + corner.max_abs_component());
    return alt < dist - rounding ? alt : dist;
}

// Returns 0 for overlapping boxes. Otherwise it measures across the face with the best separation,
// which lower-bounds the distance.
Real distance_cuboid_cuboid(const Iso2& pos12, const Cuboid& cuboid1, const Cuboid& cuboid2) {
    const Iso2 pos21 = pos12.inverse();
    const SeparatingNormal sep1 = cuboid_cuboid_find_local_separating_normal_oneway(cuboid1, cuboid2, pos12);
    const SeparatingNormal sep2 = cuboid_cuboid_find_local_separating_normal_oneway(cuboid2, cuboid1, pos21);
    // The boxes overlap only when neither box has a face that separates them.
    if (sep1.separation <= 0.0f && sep2.separation <= 0.0f) return 0.0f;
    // The face that separates more is used. On a tie the faces of cuboid1 win.
    if (sep1.separation >= sep2.separation) return cuboid_distance_across_face(cuboid1, cuboid2, pos12, sep1.normal);
    return cuboid_distance_across_face(cuboid2, cuboid1, pos21, sep2.normal);
}

// The distance between the closest points of two segments; segments that cross are at 0, not at
// the rounding error between two computations of the crossing point.
Real distance_segment_segment(const Iso2& pos12, const Segment& segment1, const Segment& segment2) {
    // Segment2 is moved into segment1's frame, so both segments are compared as plain points in
    // one frame.
    const Vec2 a2 = pos12.transform_point(segment2.a);
    const Vec2 b2 = pos12.transform_point(segment2.b);
    // A large translation or large endpoints can overflow the transformed coordinates to infinity
    // or NaN even though every input is finite.
    if (!(std::isfinite(a2.x) && std::isfinite(a2.y) && std::isfinite(b2.x) && std::isfinite(b2.y))) [[unlikely]] {
        // Finite segments placed beyond the largest float: the pair again a power of two smaller.
        const Real scale = gjk_detail::scale_down_to_range(std::fmax(
            pos12.translation.max_abs_component(),
            std::fmax(std::fmax(segment1.a.max_abs_component(), segment1.b.max_abs_component()),
                      std::fmax(segment2.a.max_abs_component(), segment2.b.max_abs_component()))));
        // The inputs are rescaled only when the scale actually shrinks them. The rotation is kept
        // as it is, because scaling does not change it.
        if (scale < 1.0f) {
            const Real d = distance_segment_segment(Iso2{pos12.rotation, pos12.translation * scale},
                                                    Segment(segment1.a * scale, segment1.b * scale),
                                                    Segment(segment2.a * scale, segment2.b * scale));
            // The distance of the scaled pair is mapped back through the same scale.
            return gjk::unscaled(d, scale);
        }
    }
    // s is the parameter of the closest point on segment1 and u the one on segment2. The flag
    // reports that the segments cross.
    const auto [s, u, crossing] = closest_parameters_segment_segment(segment1.a, segment1.b, a2, b2);
    if (crossing) return 0.0f;
    // Both closest points are rebuilt from their parameters in segment1's frame, so their
    // difference is the distance.
    return (segment_point_at_parameter(a2, b2, u) - segment_point_at_parameter(segment1.a, segment1.b, s)).norm();
}

// The triangle is shape 1, the cuboid shape 2.
ClosestPoints closest_points_triangle_cuboid(const Iso2& pos12, const Triangle& triangle, const Cuboid& cuboid,
                                             Real max_dist) {
    // The cuboid's frame is needed for its face test and to project the triangle's corner onto the
    // box.
    const Iso2 pos21 = pos12.inverse();
    // The cuboid's face normals are tested with the triangle placed in the cuboid's frame.
    const SeparatingNormal sep1 = cuboid_support_map_find_local_separating_normal_oneway(cuboid, triangle, pos21);
    // A separation along any axis is a lower bound on the distance. Once it exceeds max_dist the
    // pair is reported disjoint without further work.
    if (sep1.separation > max_dist) return ClosestPoints::disjoint();
    const SeparatingNormal sep2 =
        triangle_cuboid_find_local_separating_normal_oneway(triangle.a, triangle.b, triangle.c, cuboid, pos12);
    // The same early exit is applied along the triangle's own edge normals.
    if (sep2.separation > max_dist) return ClosestPoints::disjoint();
    // No separating axis among either shape's normals means the two shapes overlap.
    if (sep1.separation <= 0.0f && sep2.separation <= 0.0f) return ClosestPoints::intersecting();

    // The axis with the larger separation picks which shape supplies the corner. On a tie the
    // cuboid's faces are used.
    if (sep1.separation >= sep2.separation) {
        // A corner of the triangle against the cuboid, in the cuboid's frame.
        const Vec2 p = triangle.support_point(pos21, -sep1.normal);
        // The solid projection onto the box gives the nearest box point. The corner lies outside
        // the box here, since the separation is positive.
        const Vec2 q = cuboid.compute_local_aabb().do_project_local_point(p, true).point;
        // The separation only bounds the distance from below, so the actual gap is checked against
        // max_dist again.
        if ((p - q).norm_squared() > max_dist * max_dist) return ClosestPoints::disjoint();
        // The points are returned in the order triangle then cuboid, each in its own frame: p is
        // mapped back by pos12 and q is already local to the cuboid.
        return ClosestPoints::nearby(pos12.transform_point(p), q);
    }
    // A corner of the cuboid against the triangle, in the triangle's frame.
    const Vec2 p = cuboid.support_point(pos12, -sep2.normal);
    // The solid projection keeps an inside point where it is, and the nearest triangle point is
    // taken from the projection.
    const Vec2 q = triangle.project_local_point_and_get_location(p, true).first.point;
    if ((p - q).norm_squared() > max_dist * max_dist) return ClosestPoints::disjoint();
    // q is already in the triangle's frame, and the cuboid's corner is returned to the cuboid's
    // frame through pos21.
    return ClosestPoints::nearby(q, pos21.transform_point(p));
}

}  // namespace

Result<bool> DefaultQueryDispatcher::intersection_test(const Iso2& pos12, const Shape& shape1,
                                                       const Shape& shape2) const {
    // Each shape's code is read once: the downcasts below compare it instead of reading it again.
    const ShapeType type1 = shape1.shape_type();
    const ShapeType type2 = shape2.shape_type();
    // Both downcasts reuse the type codes that were read once above.
    const Ball* ball1 = shape1.as_shape_of_type<Ball>(type1);
    const Ball* ball2 = shape2.as_shape_of_type<Ball>(type2);
    if (ball1 != nullptr && ball2 != nullptr) return intersection_test_ball_ball(pos12, *ball1, *ball2);

    const Cuboid* cuboid1 = shape1.as_shape_of_type<Cuboid>(type1);
    const Cuboid* cuboid2 = shape2.as_shape_of_type<Cuboid>(type2);
    if (cuboid1 != nullptr && cuboid2 != nullptr) return intersection_test_cuboid_cuboid(pos12, *cuboid1, *cuboid2);
    // The helper takes the cuboid first, so the triangle as shape 1 is placed in the cuboid's
    // frame with the inverse pose.
    if (const Triangle* triangle1 = shape1.as_shape_of_type<Triangle>(type1);
        triangle1 != nullptr && cuboid2 != nullptr)
        return intersection_test_cuboid_triangle(*cuboid2, *triangle1, pos12.inverse());
    if (const Triangle* triangle2 = shape2.as_shape_of_type<Triangle>(type2);
        cuboid1 != nullptr && triangle2 != nullptr)
        return intersection_test_cuboid_triangle(*cuboid1, *triangle2, pos12);

    // Once ball-ball has been ruled out, a ball against any other shape becomes a point query on
    // that shape.
    if (ball1 != nullptr) return intersection_test_ball_point_query(pos12, *ball1, shape2);
    if (ball2 != nullptr) return intersection_test_point_query_ball(pos12, shape1, *ball2);

    // Either pointer is null for shapes without a support map, such as composites, and that keeps
    // them out of the support-map rules below.
    const SupportMap* map1 = shape1.as_support_map();
    const SupportMap* map2 = shape2.as_support_map();
    if (const HalfSpace* halfspace1 = shape1.as_shape_of_type<HalfSpace>(type1);
        halfspace1 != nullptr && map2 != nullptr)
        return intersection_test_halfspace_support_map(pos12, *halfspace1, *map2);
    // An intersection test does not depend on shape order, so the swapped pair reuses the same
    // routine with the inverse pose.
    if (const HalfSpace* halfspace2 = shape2.as_shape_of_type<HalfSpace>(type2);
        map1 != nullptr && halfspace2 != nullptr)
        return intersection_test_halfspace_support_map(pos12.inverse(), *halfspace2, *map1);
    // The general convex pair test is tried only after every dedicated rule has been checked.
    if (map1 != nullptr && map2 != nullptr) return intersection_test_support_map_support_map(pos12, *map1, *map2);

    // Parts are queried through the dispatcher, which may be a subclass.
    const QueryDispatcher& dispatcher = *this;
    if (const SimdCompositeShape* composite1 = shape1.as_composite_shape())
        return intersection_test_composite_shape_shape(dispatcher, pos12, *composite1, shape2);
    // The composite is made shape 1 by inverting the pose, and the boolean result needs no
    // swapping.
    if (const SimdCompositeShape* composite2 = shape2.as_composite_shape())
        return intersection_test_composite_shape_shape(dispatcher, pos12.inverse(), *composite2, shape1);
    // Neither shape matched any rule, and neither is composite.
    return Unsupported{};
}

Result<Real> DefaultQueryDispatcher::distance(const Iso2& pos12, const Shape& shape1, const Shape& shape2) const {
    // Each shape's code is read once: the downcasts below compare it instead of reading it again.
    const ShapeType type1 = shape1.shape_type();
    const ShapeType type2 = shape2.shape_type();
    const Ball* ball1 = shape1.as_shape_of_type<Ball>(type1);
    const Ball* ball2 = shape2.as_shape_of_type<Ball>(type2);
    // Ball-ball is matched before the general ball rules below.
    if (ball1 != nullptr && ball2 != nullptr) return distance_ball_ball(pos12, *ball1, *ball2);
    // A ball against a shape that is not convex goes on to the rules below.
    if (ball1 != nullptr && shape2.is_convex()) return distance_ball_convex_polyhedron(pos12, *ball1, shape2);
    if (ball2 != nullptr && shape1.is_convex()) return distance_convex_polyhedron_ball(pos12, shape1, *ball2);

    // Both casts sit in one declaration, so both types are checked by a single condition.
    if (const Cuboid *cuboid1 = shape1.as_shape_of_type<Cuboid>(type1),
                     *cuboid2 = shape2.as_shape_of_type<Cuboid>(type2);
        cuboid1 && cuboid2)
        return distance_cuboid_cuboid(pos12, *cuboid1, *cuboid2);
    // Segment pairs get their own closest-parameter routine, and crossing segments report 0 there.
    if (const Segment *segment1 = shape1.as_shape_of_type<Segment>(type1),
                      *segment2 = shape2.as_shape_of_type<Segment>(type2);
        segment1 && segment2)
        return distance_segment_segment(pos12, *segment1, *segment2);

    const SupportMap* map1 = shape1.as_support_map();
    const SupportMap* map2 = shape2.as_support_map();
    // Half-spaces are matched before the general support-map pair, so a half-space is never handed
    // to the general routine.
    if (const HalfSpace* halfspace1 = shape1.as_shape_of_type<HalfSpace>(type1);
        halfspace1 != nullptr && map2 != nullptr)
        return distance_halfspace_support_map(pos12, *halfspace1, *map2);
    if (const HalfSpace* halfspace2 = shape2.as_shape_of_type<HalfSpace>(type2);
        map1 != nullptr && halfspace2 != nullptr)
        return distance_halfspace_support_map(pos12.inverse(), *halfspace2, *map1);
    if (map1 != nullptr && map2 != nullptr) {
        // The lambda is called with the two support maps as concrete types, so the distance
        // routine is built for each type pair.
        return with_typed_support_maps(shape1, type1, *map1, shape2, type2, *map2,
                                       [&](const auto& g1, const auto& g2) {
            // Each call gets its own simplex, so no state carries over between queries.
            VoronoiSimplex simplex;
            return distance_support_map_support_map_with_params(pos12, g1, g2, simplex, std::nullopt);
        });
    }

    // Parts are queried through the dispatcher, which may be a subclass.
    const QueryDispatcher& dispatcher = *this;
    if (const SimdCompositeShape* composite1 = shape1.as_composite_shape())
        return distance_composite_shape_shape(dispatcher, pos12, *composite1, shape2);
    if (const SimdCompositeShape* composite2 = shape2.as_composite_shape())
        return distance_composite_shape_shape(dispatcher, pos12.inverse(), *composite2, shape1);
    // Neither shape matched any rule, and neither is composite.
    return Unsupported{};
}

Result<std::optional<Contact>> DefaultQueryDispatcher::contact(const Iso2& pos12, const Shape& shape1,
                                                               const Shape& shape2, Real prediction) const {
    // Each shape's code is read once: the downcasts below compare it instead of reading it again.
    const ShapeType type1 = shape1.shape_type();
    const ShapeType type2 = shape2.shape_type();
    const Ball* ball1 = shape1.as_shape_of_type<Ball>(type1);
    const Ball* ball2 = shape2.as_shape_of_type<Ball>(type2);
    // Ball-ball is matched before the half-space rules.
    if (ball1 != nullptr && ball2 != nullptr) return contact_ball_ball(pos12, *ball1, *ball2, prediction);

    // Before the ball rules: a ball is a support map.
    const SupportMap* map1 = shape1.as_support_map();
    const SupportMap* map2 = shape2.as_support_map();
    if (const HalfSpace* halfspace1 = shape1.as_shape_of_type<HalfSpace>(type1);
        halfspace1 != nullptr && map2 != nullptr)
        return contact_halfspace_support_map(pos12, *halfspace1, *map2, prediction);
    if (const HalfSpace* halfspace2 = shape2.as_shape_of_type<HalfSpace>(type2);
        map1 != nullptr && halfspace2 != nullptr)
        return contact_support_map_halfspace(pos12, *map1, *halfspace2, prediction);

    // A ball against a convex shape is handled here, and a ball against a non-convex shape goes on
    // to the composite rules.
    if (ball1 != nullptr && shape2.is_convex())
        return contact_ball_convex_polyhedron(pos12, *ball1, shape2, prediction);
    if (ball2 != nullptr && shape1.is_convex())
        return contact_convex_polyhedron_ball(pos12, shape1, *ball2, prediction);

    if (map1 != nullptr && map2 != nullptr) {
        return with_typed_support_maps(shape1, type1, *map1, shape2, type2, *map2,
                                       [&](const auto& g1, const auto& g2) {
            // Contacts closer than `prediction` apart are also reported.
            return contact_support_map_support_map(pos12, g1, g2, prediction);
        });
    }

    // Parts are queried through the dispatcher, which may be a subclass.
    const QueryDispatcher& dispatcher = *this;
    if (const SimdCompositeShape* composite1 = shape1.as_composite_shape())
        return contact_composite_shape_shape(dispatcher, pos12, *composite1, shape2, prediction);
    // The routine for this order keeps pos12, so the contact's points and normal stay in
    // shape1-then-shape2 order.
    if (const SimdCompositeShape* composite2 = shape2.as_composite_shape())
        return contact_shape_composite_shape(dispatcher, pos12, shape1, *composite2, prediction);
    // Neither shape matched any rule, and neither is composite.
    return Unsupported{};
}

Result<ClosestPoints> DefaultQueryDispatcher::closest_points(const Iso2& pos12, const Shape& shape1,
                                                             const Shape& shape2, Real max_dist) const {
    // Each shape's code is read once: the downcasts below compare it instead of reading it again.
    const ShapeType type1 = shape1.shape_type();
    const ShapeType type2 = shape2.shape_type();
    const Ball* ball1 = shape1.as_shape_of_type<Ball>(type1);
    const Ball* ball2 = shape2.as_shape_of_type<Ball>(type2);
    if (ball1 != nullptr && ball2 != nullptr) return closest_points_ball_ball(pos12, *ball1, *ball2, max_dist);
    // A ball against a non-convex shape skips these rules and is handled later by the composite
    // rules.
    if (ball1 != nullptr && shape2.is_convex())
        return closest_points_ball_convex_polyhedron(pos12, *ball1, shape2, max_dist);
    if (ball2 != nullptr && shape1.is_convex())
        return closest_points_convex_polyhedron_ball(pos12, shape1, *ball2, max_dist);

    if (const Segment *segment1 = shape1.as_shape_of_type<Segment>(type1),
                      *segment2 = shape2.as_shape_of_type<Segment>(type2);
        segment1 && segment2)
        return closest_points_segment_segment(pos12, *segment1, *segment2, max_dist);
    // Only the triangle-as-shape-1 order has a dedicated rule. The reverse order goes on to the
    // rules below.
    if (const Triangle *triangle1 = shape1.as_shape_of_type<Triangle>(type1); triangle1 != nullptr)
        if (const Cuboid* cuboid2 = shape2.as_shape_of_type<Cuboid>(type2); cuboid2 != nullptr)
            return closest_points_triangle_cuboid(pos12, *triangle1, *cuboid2, max_dist);

    const SupportMap* map1 = shape1.as_support_map();
    const SupportMap* map2 = shape2.as_support_map();
    if (const HalfSpace* halfspace1 = shape1.as_shape_of_type<HalfSpace>(type1);
        halfspace1 != nullptr && map2 != nullptr)
        return closest_points_halfspace_support_map(pos12, *halfspace1, *map2, max_dist);
    if (const HalfSpace* halfspace2 = shape2.as_shape_of_type<HalfSpace>(type2);
        map1 != nullptr && halfspace2 != nullptr)
        return closest_points_support_map_halfspace(pos12, *map1, *halfspace2, max_dist);
    // Any remaining convex pair is handled here. The half-space pairs above never reach this rule.
    if (map1 != nullptr && map2 != nullptr) {
        return with_typed_support_maps(shape1, type1, *map1, shape2, type2, *map2,
                                       [&](const auto& g1, const auto& g2) {
            return closest_points_support_map_support_map(pos12, g1, g2, max_dist);
        });
    }

    // Parts are queried through the dispatcher, which may be a subclass.
    const QueryDispatcher& dispatcher = *this;
    // Closest points come in shape order, so each composite position uses its own routine instead
    // of an inverted pose.
    if (const SimdCompositeShape* composite1 = shape1.as_composite_shape())
        return closest_points_composite_shape_shape(dispatcher, pos12, *composite1, shape2, max_dist);
    if (const SimdCompositeShape* composite2 = shape2.as_composite_shape())
        return closest_points_shape_composite_shape(dispatcher, pos12, shape1, *composite2, max_dist);
    // Neither shape matched any rule, and neither is composite.
    return Unsupported{};
}

Result<std::optional<ShapeCastHit>> DefaultQueryDispatcher::cast_shapes(const Iso2& pos12, Vec2 vel12,
                                                                         const Shape& shape1, const Shape& shape2,
                                                                         ShapeCastSettings settings) const {
    // The cast rules test each shape with direct downcasts rather than one type code read up
    // front.
    if (const Ball *ball1 = shape1.as_ball(), *ball2 = shape2.as_ball(); ball1 && ball2)
        return cast_shapes_ball_ball(pos12, vel12, *ball1, *ball2, settings);

    const SupportMap* map1 = shape1.as_support_map();
    const SupportMap* map2 = shape2.as_support_map();
    if (const HalfSpace* halfspace1 = shape1.as_halfspace(); halfspace1 != nullptr && map2 != nullptr)
        return cast_shapes_halfspace_support_map(pos12, vel12, *halfspace1, *map2, settings);
    if (const HalfSpace* halfspace2 = shape2.as_halfspace(); map1 != nullptr && halfspace2 != nullptr)
        return cast_shapes_support_map_halfspace(pos12, vel12, *map1, *halfspace2, settings);

    // The heightfield's segments are cast through the dispatcher, which may be a subclass.
    const QueryDispatcher& dispatcher = *this;
    // Heightfields are matched before the general support-map and composite rules, so these
    // routines take them.
    if (const HeightField* heightfield1 = shape1.as_heightfield())
        return cast_shapes_heightfield_shape(dispatcher, pos12, vel12, *heightfield1, shape2, settings);
    if (const HeightField* heightfield2 = shape2.as_heightfield())
        return cast_shapes_shape_heightfield(dispatcher, pos12, vel12, shape1, *heightfield2, settings);

    // A cast between two convex shapes with no dedicated rule uses the general support-map
    // routine.
    if (map1 != nullptr && map2 != nullptr)
        return cast_shapes_support_map_support_map(pos12, vel12, *map1, *map2, settings);

    if (const SimdCompositeShape* composite1 = shape1.as_composite_shape())
        return cast_shapes_composite_shape_shape(dispatcher, pos12, vel12, *composite1, shape2, settings);
    if (const SimdCompositeShape* composite2 = shape2.as_composite_shape())
        return cast_shapes_shape_composite_shape(dispatcher, pos12, vel12, shape1, *composite2, settings);
    // Neither shape matched any rule, and neither is composite.
    return Unsupported{};
}

Result<std::optional<ShapeCastHit>> DefaultQueryDispatcher::cast_shapes_nonlinear(
    const NonlinearRigidMotion& motion1, const Shape& shape1, const NonlinearRigidMotion& motion2,
    const Shape& shape2, Real start_time, Real end_time, bool stop_at_penetration) const {
    const SupportMap* map1 = shape1.as_support_map();
    const SupportMap* map2 = shape2.as_support_map();
    if (map1 != nullptr && map2 != nullptr) {
        // With stop_at_penetration the cast stops as soon as the shapes touch or overlap.
        // Otherwise the mode is built from the two shapes.
        const NonlinearShapeCastMode mode = stop_at_penetration
                                                ? NonlinearShapeCastMode::stop_at_penetration()
                                                : NonlinearShapeCastMode::directional_toi(shape1, shape2);
        const QueryDispatcher& dispatcher = *this;
        // The dispatcher is also passed to the support-map case.
        return cast_shapes_nonlinear_support_map_support_map(dispatcher, motion1, *map1, shape1, motion2, *map2,
                                                             shape2, start_time, end_time, mode);
    }

    // Parts are queried through the dispatcher, which may be a subclass.
    const QueryDispatcher& dispatcher = *this;
    // The composite routine returns a plain optional, which converts into the Result.
    if (const SimdCompositeShape* composite1 = shape1.as_composite_shape())
        return cast_shapes_nonlinear_composite_shape_shape(dispatcher, motion1, *composite1, motion2, shape2,
                                                           start_time, end_time, stop_at_penetration);
    if (const SimdCompositeShape* composite2 = shape2.as_composite_shape()) {
        // The composite routine expects the composite first, so both motions and shapes are
        // swapped for the call.
        const std::optional<ShapeCastHit> hit = cast_shapes_nonlinear_composite_shape_shape(
            dispatcher, motion2, *composite2, motion1, shape1, start_time, end_time, stop_at_penetration);
        // The hit is swapped back so its data follows shape1 then shape2.
        if (hit) return std::optional<ShapeCastHit>(hit->swapped());
        // No hit in the window is a valid answer, distinct from Unsupported.
        return std::optional<ShapeCastHit>();
    }
    // Neither shape matched any rule, and neither is composite.
    return Unsupported{};
}

}  // namespace vistel2d
