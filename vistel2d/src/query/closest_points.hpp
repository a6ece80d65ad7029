#pragma once

#include <cstdint>

#include "vistel2d/src/query/gjk.hpp"

// Closest-point queries of convex pairs within a margin.

namespace vistel2d {

class Ball;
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

    constexpr bool operator==(const ClosestPoints&) const = default;
};

ClosestPoints closest_points_support_map_support_map(const Iso2& pos12, const SupportMap& g1, const SupportMap& g2,
                                                     Real margin);

// A negative margin is fatal.
ClosestPoints closest_points_ball_ball(const Iso2& pos12, const Ball& b1, const Ball& b2, Real margin);

// A disc against a convex shape through the ball/convex contact, and the mirror.
ClosestPoints closest_points_ball_convex_polyhedron(const Iso2& pos12, const Ball& ball1, const Shape& shape2,
                                                    Real margin);
ClosestPoints closest_points_convex_polyhedron_ball(const Iso2& pos12, const Shape& shape1, const Ball& ball2,
                                                    Real margin);

}  // namespace vistel2d
