#pragma once

#include "dravik2d/src/dynamics/solver/lanes.hpp"
#include "vistel2d/src/math/real.hpp"

namespace dravik2d {

using vistel2d::Real;

// The solver's clamps and inverses, written as comparisons: they run in its innermost loops,
// where a library call per row would cost more than the row. The clamps serve one constraint
// (Real) or four in lanes (SimdReal) alike.

// 0 when x is 0 (a zero substep), else 1/x.
inline Real inv_or_zero(Real x) { return x == 0.0f ? 0.0f : 1.0f / x; }

// x when above 0, else 0 (NaN included).
template <class R>
R positive_part(R x) {
    const R zero = splat<R>(0.0f);
    return lane_select(lane_gt(x, zero), x, zero);
}

// The smaller of a and b, ignoring a NaN operand (std::fmin without the library call).
template <class R>
R min_ignoring_nan(R a, R b) {
    return lane_select(lane_or(lane_lt(a, b), lane_ne(b, b)), a, b);
}

}  // namespace dravik2d
