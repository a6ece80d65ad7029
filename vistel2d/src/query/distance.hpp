#pragma once

#include <optional>

#include "vistel2d/src/query/gjk.hpp"
#include "vistel2d/src/utils/result.hpp"

// Distance queries of convex pairs: 0 for touching or overlapping shapes.

namespace vistel2d {

class Ball;
class HalfSpace;
class Shape;

namespace distance_detail {

[[noreturn]] void fatal_unreachable();

}  // namespace distance_detail

// GJK on the caller's simplex, seeded along `init_dir` when given (else against the
// translation of pos12). A run that stops at its iteration limit reports its last upper bound.
template <class G1, class G2>
Real distance_support_map_support_map_with_params(const Iso2& pos12, const G1& g1, const G2& g2,
                                                  VoronoiSimplex& simplex, std::optional<Vec2> init_dir) {
    const Vec2 dir = unit_or_x_axis(init_dir ? *init_dir : -pos12.translation);
    simplex.reset_to_point(CSOPoint::from_shapes(pos12, g1, g2, dir));
    GjkOutcome r = gjk::closest_points(pos12, g1, g2, REAL_MAX, true, simplex);
    switch (r.kind) {
        case GjkOutcome::Kind::WitnessPoints: return (r.point1 - r.point2).norm();
        case GjkOutcome::Kind::OriginEnclosed: return 0.0f;
        case GjkOutcome::Kind::BeyondMargin: {
            // With no margin this is the iteration limit, not contact: the simplex still holds
            // two points of the shapes whose distance bounds the true one from above.
            auto [p1, p2] = gjk::result(simplex, false);
            return (p1 - p2).norm();
        }
        case GjkOutcome::Kind::OutOfRange: {
            const Real scale = gjk::range_scale(pos12, g1, g2);
            if (!(scale < 1.0f)) return REAL_MAX;
            const Real d = gjk::with_pair_scaled(pos12, g1, g2, scale, [&](const Iso2& p, const auto& s1, const auto& s2) {
                return distance_support_map_support_map_with_params(p, s1, s2, simplex, init_dir);
            });
            return gjk::unscaled(d, scale);
        }
        case GjkOutcome::Kind::WithinMargin: break;
    }
    distance_detail::fatal_unreachable();
}

Real distance_ball_ball(const Iso2& pos12, const Ball& b1, const Ball& b2);

// A disc against a convex shape through the shape's solid point projection, and the mirror.
Real distance_ball_convex_polyhedron(const Iso2& pos12, const Ball& ball1, const Shape& shape2);
Real distance_convex_polyhedron_ball(const Iso2& pos12, const Shape& shape1, const Ball& ball2);

// A half-space against a support map: how far the support map's deepest point lies outside.
Real distance_halfspace_support_map(const Iso2& pos12, const HalfSpace& halfspace1, const SupportMap& shape2);

// The distance of two shapes standing at their world poses, by the default dispatcher.
Result<Real> distance(const Iso2& pose1, const Shape& shape1, const Iso2& pose2, const Shape& shape2);

}  // namespace vistel2d
