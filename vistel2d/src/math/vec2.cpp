/*
 * Length and direction of vectors whose squared length is not a normal float: the components are
 * divided by the larger magnitude, so their squares stay in range, and the root is scaled back.
 */
#include "vistel2d/src/math/vec2.hpp"

namespace vistel2d {

Real Vec2::norm_out_of_range(Real x, Real y) {
    const Vec2 v{x, y};
    const Real sq = v.norm_squared();
    if (std::isnan(sq)) return sq;
    const Real m = v.max_abs_component();
    if (m == 0.0f || std::isinf(m)) return m;
    const Real sx = x / m;
    const Real sy = y / m;
    return m * std::sqrt(sx * sx + sy * sy);
}

Vec2 Vec2::normalize_out_of_range(Real x, Real y) {
    const Real n = norm_out_of_range(x, y);
    // Finite components with an infinite length: the scaled vector has a largest component of 1
    // and a squared length in [1, 2], so normalize() takes its common path.
    if (std::isinf(n) && std::isfinite(x) && std::isfinite(y)) {
        const Real m = Vec2{x, y}.max_abs_component();
        return Vec2{x / m, y / m}.normalize();
    }
    return {x / n, y / n};
}

}  // namespace vistel2d
