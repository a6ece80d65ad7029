#include "dravik2d/src/geometry/broad_phase_multi_sap/sap_utils.hpp"

#include <cmath>
#include <limits>

#include "vistel2d/src/math/log.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

Aabb region_aabb(RegionKey key, Real width) {
    const Real x = static_cast<Real>(key.first) * width;
    const Real y = static_cast<Real>(key.second) * width;
    return {{x, y}, {x + width, y + width}};
}

std::int8_t layer_containing_aabb(const Aabb& aabb) {
    // Single precision throughout, with the engine's own logarithm; 1.6094379 is ln 5.
    const Vec2 h = (aabb.maxs - aabb.mins) * 0.5f;
    const Real diameter = 2.0f * std::sqrt(h.y * h.y + h.x * h.x);
    const Real depth = std::round(vistel2d::real_ln(diameter * 10.0f) / 1.6094379f);
    if (std::isnan(depth)) return -128;
    return vistel2d::saturating_cast<std::int8_t>(depth);
}

// 5^|d| is built in double by squaring: exact up to 5^22 and within a few double units beyond,
// far inside the rounding to float, so the result is the correctly rounded power (checked for
// every depth by the tests). No pow call: C runtimes differ in its last bits.
Real layer_region_width(std::int8_t depth) {
    double power = 1.0;
    double base = 5.0;
    for (unsigned n = depth < 0 ? -depth : depth; n != 0; n >>= 1) {
        if ((n & 1u) != 0) power *= base;
        base *= base;
    }
    if (depth < 0) return static_cast<Real>(1.0 / power);
    if (power >= static_cast<double>(MAX_AABB_EXTENT)) return MAX_AABB_EXTENT;
    return static_cast<Real>(power);
}

std::int8_t fitting_layer_depth(const Aabb& aabb, std::int8_t depth) {
    for (; depth < std::numeric_limits<std::int8_t>::max(); ++depth) {
        const Real width = layer_region_width(depth);
        if (width >= std::numeric_limits<Real>::min() &&
            grid_holds(point_key(aabb.mins, width), point_key(aabb.maxs, width))) {
            break;
        }
    }
    return depth;
}

std::pair<std::uint32_t, std::uint32_t> sort2(std::uint32_t a, std::uint32_t b) {
    if (a == b) vistel2d::fatal("assertion failed: a != b");
    return a < b ? std::pair{a, b} : std::pair{b, a};
}

}  // namespace dravik2d
