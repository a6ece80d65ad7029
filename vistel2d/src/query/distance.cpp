/*
 * Closed-form distances for a few convex pairs, plus a world-pose entry point. Ball pairs are
 * solved from centres and radii. A half-space is solved from one support point. Everything else
 * goes to the default dispatcher with the pose of shape 2 in frame 1.
 */
#include "vistel2d/src/query/distance.hpp"

#include "vistel2d/src/query/query_dispatcher.hpp"
#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/half_space.hpp"

namespace vistel2d {

void distance_detail::fatal_unreachable() { fatal("internal error: entered unreachable code"); }

Real distance_ball_ball(const Iso2& pos12, const Ball& b1, const Ball& b2) {
    const Real r = b1.radius + b2.radius;
    const Real sq = pos12.translation.norm_squared();
    // Squared lengths are compared so that overlap needs no square root. For example, radii 1 and
    // 2 with translation (3,4) give 25 > 9, so the distance is 5 - 3 = 2.
    if (sq > r * r) return std::sqrt(sq) - b1.radius - b2.radius;
    return 0.0f;
}

Real distance_ball_convex_polyhedron(const Iso2& pos12, const Ball& ball1, const Shape& shape2) {
    // Ball 1's centre, expressed in frame 2.
    const Vec2 c = pos12.inverse_transform_point(Vec2::zeros());
    const PointProjection p = shape2.project_local_point(c, true);
    return std::fmax((p.point - c).norm() - ball1.radius, 0.0f);
}

Real distance_convex_polyhedron_ball(const Iso2& pos12, const Shape& shape1, const Ball& ball2) {
    const Vec2 t = pos12.translation;
    // Ball 2's centre in frame 1 is pos12's translation.
    const PointProjection p = shape1.project_local_point(t, true);
    return std::fmax((p.point - t).norm() - ball2.radius, 0.0f);
}

Real distance_halfspace_support_map(const Iso2& pos12, const HalfSpace& halfspace1, const SupportMap& shape2) {
    const Vec2 n = halfspace1.normal;
    // Shape 2's deepest point along the inward side, projected on the normal, gives its height
    // over the boundary line through frame 1's origin.
    const Real dist = n.dot(shape2.support_point_toward(pos12, -n));
    return dist > 0.0f ? dist : 0.0f;
}

Result<Real> distance(const Iso2& pose1, const Shape& shape1, const Iso2& pose2, const Shape& shape2) {
    return DefaultQueryDispatcher().distance(pose1.inv_mul(pose2), shape1, shape2);
}

}  // namespace vistel2d
