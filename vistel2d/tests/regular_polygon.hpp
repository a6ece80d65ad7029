#pragma once

#include <vector>

#include "vistel2d/src/math/rot2.hpp"

namespace vistel2d::testing {

// The n corners of a regular polygon about the origin, counter-clockwise from (radius, 0). The
// pinned query answers and the query benchmark share it, so both run on the same shapes.
inline std::vector<Vec2> regular_polygon(int n, Real radius) {
    std::vector<Vec2> points;
    for (int i = 0; i < n; ++i) {
        const Rot2 r = Rot2::from_angle(6.2831855f * static_cast<Real>(i) / static_cast<Real>(n));
        points.push_back(Vec2{r.c * radius, r.s * radius});
    }
    return points;
}

}  // namespace vistel2d::testing
