#pragma once

#include <cstdint>

#include "vistel2d/src/query/gjk.hpp"
#include "vistel2d/src/utils/result.hpp"

// Closest-point queries of convex pairs within a margin.

namespace vistel2d {

class Ball;
class HalfSpace;
class Segment;
class Shape;

struct ClosestPoints {
    enum class Kind : std::uint32_t { Intersecting = 0, Nearby = 1, Disjoint = 2 };

    Kind kind = Kind::Disjoint;
    Vec2 point1{};  // Nearby only: on shape 1, frame 1
    Vec2 point2{};  // Nearby only: on shape 2, frame 2

    static constexpr ClosestPoints intersecting() { return {Kind::Intersecting, {}, {}}; }
    static constexpr ClosestPoints nearby(Vec2 p1, Vec2 p2) { return {Kind::Nearby, p1, p2}; }
    static constexpr ClosestPoints disjoint() { return {Kind::Disjoint, {}, {}}; }

    // Nearby points moved by their own poses; the other cases unchanged.
    constexpr ClosestPoints transform_by(const Iso2& pose1, const Iso2& pose2) const {
        if (kind != Kind::Nearby) return *this;
        return nearby(pose1.transform_point(point1), pose2.transform_point(point2));
    }

    // The same answer with the roles of the two shapes exchanged.
    constexpr ClosestPoints swapped() const { return {kind, point2, point1}; }

    constexpr bool operator==(const ClosestPoints&) const = default;
};

namespace closest_points_detail {

[[noreturn]] void fatal_unreachable();

}  // namespace closest_points_detail

template <class G1, class G2>
ClosestPoints closest_points_support_map_support_map(const Iso2& pos12, const G1& g1, const G2& g2, Real margin) {
    VoronoiSimplex simplex;
    const Vec2 dir = unit_or_x_axis(-pos12.translation);
    simplex.reset_to_point(CSOPoint::from_shapes(pos12, g1, g2, dir));
    GjkOutcome r = gjk::closest_points(pos12, g1, g2, margin, true, simplex);
    switch (r.kind) {
        case GjkOutcome::Kind::OriginEnclosed: return ClosestPoints::intersecting();
        case GjkOutcome::Kind::WitnessPoints:
            return ClosestPoints::nearby(r.point1, pos12.inverse_transform_point(r.point2));
        case GjkOutcome::Kind::BeyondMargin: return ClosestPoints::disjoint();
        case GjkOutcome::Kind::OutOfRange: {
            const Real scale = gjk::range_scale(pos12, g1, g2);
            if (!(scale < 1.0f)) return ClosestPoints::disjoint();
            ClosestPoints c = gjk::with_pair_scaled(pos12, g1, g2, scale, [&](const Iso2& p, const auto& s1, const auto& s2) {
                return closest_points_support_map_support_map(p, s1, s2, margin * scale);
            });
            c.point1 = c.point1 / scale;
            c.point2 = c.point2 / scale;
            return c;
        }
        case GjkOutcome::Kind::WithinMargin: break;
    }
    closest_points_detail::fatal_unreachable();
}

// A negative margin is fatal.
ClosestPoints closest_points_ball_ball(const Iso2& pos12, const Ball& b1, const Ball& b2, Real margin);

// A disc against a convex shape through the ball/convex contact, and the mirror.
ClosestPoints closest_points_ball_convex_polyhedron(const Iso2& pos12, const Ball& ball1, const Shape& shape2,
                                                    Real margin);
ClosestPoints closest_points_convex_polyhedron_ball(const Iso2& pos12, const Shape& shape1, const Ball& ball2,
                                                    Real margin);

// A half-space against a support map, and the mirror order. A negative margin is fatal.
ClosestPoints closest_points_halfspace_support_map(const Iso2& pos12, const HalfSpace& halfspace1,
                                                   const SupportMap& shape2, Real margin);
ClosestPoints closest_points_support_map_halfspace(const Iso2& pos12, const SupportMap& shape1,
                                                   const HalfSpace& halfspace2, Real margin);

// The clamped parameters of the closest points of two segments [a1, b1] and [a2, b2] given in one
// frame: s along segment 1 and u along segment 2, each in [0, 1]. Parallel segments keep s at 0
// where they can.
struct SegmentSegmentParameters {
    Real s = 0.0f;
    Real u = 0.0f;
    // The lines cross strictly inside both segments: the two points are one, up to rounding.
    bool crossing = false;
};
SegmentSegmentParameters closest_parameters_segment_segment(Vec2 a1, Vec2 b1, Vec2 a2, Vec2 b2);

// The point at parameter t of [a, b]: exactly a at 0 and b at 1.
constexpr Vec2 segment_point_at_parameter(Vec2 a, Vec2 b, Real t) {
    if (t == 0.0f) return a;
    if (t == 1.0f) return b;
    return a * (1.0f - t) + b * t;
}

// Never `Intersecting`: crossing segments are `Nearby` with both points at the crossing.
ClosestPoints closest_points_segment_segment(const Iso2& pos12, const Segment& seg1, const Segment& seg2,
                                             Real margin);

// The closest points of two shapes standing at their world poses, found by the default dispatcher
// and given in the world frame.
Result<ClosestPoints> closest_points(const Iso2& pose1, const Shape& shape1, const Iso2& pose2, const Shape& shape2,
                                     Real max_dist);

}  // namespace vistel2d
