/*
 * Computes contacts between ball pairs, between a ball and a convex shape, and between a
 * half-space and a support map, within a prediction distance. Each contact holds a witness point
 * and normal in each shape's own frame and a signed distance; pairs farther apart than the
 * prediction give none. Each function takes the pose of shape 2 relative to shape 1, and the
 * mirrored orders reuse the direct ones. The two ball/convex cases share one helper that projects
 * the ball's centre and chooses an outward normal. The world-frame entry point runs the default
 * dispatcher in the relative pose and moves the answer back to world coordinates.
 */
#include "vistel2d/src/query/contact.hpp"

#include "vistel2d/src/query/boundary_normal.hpp"
#include "vistel2d/src/query/epa.hpp"
#include "vistel2d/src/query/query_dispatcher.hpp"
#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/half_space.hpp"

namespace vistel2d {

void contact_detail::fatal_unreachable() { fatal("internal error: entered unreachable code"); }

namespace {

using contact_detail::contact_from_frame1;

// The outward normal of a convex shape at the projection `proj` of a query point `c`, in the
// shape's frame, and the signed distance from c to the boundary along it minus `radius`.
struct BoundaryNormal {
    Vec2 normal;
    Real dist;
};

// `proj` receives the projection in the shape's frame, which callers use as the contact point on
// the shape.
BoundaryNormal ball_boundary_normal(const Shape& shape, Vec2 c, Real radius, Vec2& proj) {
    auto [projection, feature] = shape.project_local_point_and_get_feature(c);
    proj = projection.point;
    const Vec2 d = proj - c;
    const Real sq = d.norm_squared();
    if (sq > EPSILON_SQUARED && !lies_on_boundary(proj, sq)) {
        const Real delta = std::sqrt(sq);
        // Inside, the centre lies delta behind the boundary, so the distance is negative: inside
        // by 0.3 with radius 1 gives −1.3.
        const Real dist = projection.is_inside ? -delta - radius : delta - radius;
        if (near_rounded_border(proj, sq)) {
            if (auto n = rounded_border_normal(shape, proj)) return {*n, dist};
        }
        // From inside, proj − c already points outward; from outside, the outward direction is c −
        // proj.
        return {projection.is_inside ? d / delta : -d / delta, dist};
    }
    // The centre lies on the boundary.
    if (auto n = boundary_normal_at(shape, feature, proj)) return {*n, -radius};
    // With no feature normal, the direction from the frame origin is taken, and as a last resort
    // the y axis.
    if (proj.norm_squared() > EPSILON_SQUARED) return {proj.normalize(), -radius};
    return {Vec2::y_axis(), -radius};
}

}  // namespace

std::optional<Contact> contact_ball_ball(const Iso2& pos12, const Ball& b1, const Ball& b2, Real prediction) {
    const Real r1 = b1.radius;
    const Real r2 = b2.radius;
    const Vec2 t = pos12.translation;
    const Real sq = t.norm_squared();
    const Real reach = r1 + r2 + prediction;
    // Strict test: balls exactly at the reach give no contact, and NaN inputs give none either.
    if (!(reach * reach > sq)) return std::nullopt;
    const Real dist = std::sqrt(sq);
    // Coincident centres have no direction between them, so the x axis is taken.
    const Vec2 n1 = sq != 0.0f ? t / dist : Vec2::x_axis();
    const Vec2 n2 = pos12.inverse_transform_vector(-n1);
    return Contact{n1 * r1, n2 * r2, n1, n2, dist - r1 - r2};
}

std::optional<Contact> contact_ball_convex_polyhedron(const Iso2& pos12, const Ball& ball1, const Shape& shape2,
                                                      Real prediction) {
    const Real r = ball1.radius;
    // The ball's centre expressed in frame 2.
    const Vec2 c = pos12.inverse_transform_point(Vec2::zeros());
    Vec2 proj;
    const BoundaryNormal b = ball_boundary_normal(shape2, c, r, proj);
    if (b.dist > prediction) return std::nullopt;
    // Mapped into frame 1 and flipped, so it points from the ball toward the shape.
    const Vec2 normal1 = -pos12.transform_vector(b.normal);
    return Contact{normal1 * r, proj, normal1, b.normal, b.dist};
}

std::optional<Contact> contact_convex_polyhedron_ball(const Iso2& pos12, const Shape& shape1, const Ball& ball2,
                                                      Real prediction) {
    const Real r = ball2.radius;
    Vec2 proj;
    const BoundaryNormal b = ball_boundary_normal(shape1, pos12.translation, r, proj);
    if (b.dist > prediction) return std::nullopt;
    const Vec2 normal2 = pos12.inverse_transform_vector(-b.normal);
    return Contact{proj, normal2 * r, b.normal, normal2, b.dist};
}

std::optional<Contact> contact_halfspace_support_map(const Iso2& pos12, const HalfSpace& halfspace1,
                                                     const SupportMap& shape2, Real prediction) {
    const Vec2 n = halfspace1.normal;
    const Vec2 deepest = shape2.support_point_toward(pos12, -n);
    // The half-space's boundary passes through frame 1's origin, so this is the deepest point's
    // signed distance to it.
    const Real dist = n.dot(deepest);
    if (dist > prediction) return std::nullopt;
    return Contact{deepest - n * dist, pos12.inverse_transform_point(deepest), n, pos12.inverse_transform_vector(-n),
                   dist};
}

std::optional<Contact> contact_support_map_halfspace(const Iso2& pos12, const SupportMap& shape1,
                                                     const HalfSpace& halfspace2, Real prediction) {
    // Shape 1 becomes the support map of a half-space-first query in the inverse pose; swapping
    // restores the caller's order.
    const std::optional<Contact> c = contact_halfspace_support_map(pos12.inverse(), halfspace2, shape1, prediction);
    if (!c) return std::nullopt;
    return c->swapped();
}

Result<std::optional<Contact>> contact(const Iso2& pose1, const Shape& shape1, const Iso2& pose2, const Shape& shape2,
                                       Real prediction) {
    Result<std::optional<Contact>> found =
        DefaultQueryDispatcher().contact(pose1.inv_mul(pose2), shape1, shape2, prediction);
    // Errors and empty results pass through unchanged; only a found contact is moved, each side by
    // its own pose.
    if (found.is_ok() && *found) {
        Contact& c = **found;
        c.transform1_by_mut(pose1);
        c.point2 = pose2.transform_point(c.point2);
        c.normal2 = pose2.transform_vector(c.normal2);
    }
    return found;
}

}  // namespace vistel2d
