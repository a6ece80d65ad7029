#pragma once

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

}  // namespace vistel2d
