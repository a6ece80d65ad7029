#pragma once

#include <concepts>
#include <utility>

#include "vistel2d/src/math/iso2.hpp"

namespace vistel2d {

// A point projected on a shape, and whether the query point was inside it.
struct PointProjection {
    bool is_inside = false;
    Vec2 point{};

    constexpr PointProjection transform_by(const Iso2& m) const { return {is_inside, m.transform_point(point)}; }
    // Inside, or projected strictly closer than eps to the query point.
    constexpr bool is_inside_eps(Vec2 original_point, Real eps) const {
        return is_inside || (original_point - point).norm_squared() < eps * eps;
    }
    constexpr bool operator==(const PointProjection&) const = default;
};

// Shapes whose projections also tell where on the shape the projected point lies (`Location`:
// a segment's or a triangle's own location record). No table of operations: callers know the
// concrete shape.
template <class S>
concept PointQueryWithLocation = requires(const S& s, Vec2 point, bool solid) {
    typename S::Location;
    {
        s.project_local_point_and_get_location(point, solid)
    } -> std::same_as<std::pair<PointProjection, typename S::Location>>;
};

}  // namespace vistel2d
