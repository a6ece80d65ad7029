#pragma once

#include <cmath>

#include "vistel2d/src/math/real.hpp"
#include "vistel2d/src/math/simd_real.hpp"

namespace dravik2d {

using vistel2d::Real;
using vistel2d::SimdReal;

// Below this magnitude a mass, a time step or a speed counts as zero when inverted.
inline constexpr Real INV_EPSILON = 1.0e-20f;

// 1/x, or 0 when |x| ≤ 1e-20: masses, time steps, speeds and motor coefficients.
inline Real inv(Real x) { return std::fabs(x) <= INV_EPSILON ? 0.0f : 1.0f / x; }
// The same in each of four lanes.
inline SimdReal inv(SimdReal x) {
    const auto tiny = x.simd_abs().simd_le(SimdReal::splat(INV_EPSILON));
    return SimdReal::select(tiny, SimdReal::zero(), SimdReal::splat(1.0f) / x);
}

// 1/x, or 0 when |x| < 1e-20 (strict): joint effective masses, Gram-Schmidt factors and the
// solver's angular set-up. Kept apart from `inv`, which also zeroes exactly 1e-20.
inline Real simd_inv(Real x) { return std::fabs(x) < INV_EPSILON ? 0.0f : 1.0f / x; }
inline SimdReal simd_inv(SimdReal x) {
    const auto tiny = x.simd_abs().simd_lt(SimdReal::splat(INV_EPSILON));
    return SimdReal::select(tiny, SimdReal::zero(), SimdReal::splat(1.0f) / x);
}

}  // namespace dravik2d
