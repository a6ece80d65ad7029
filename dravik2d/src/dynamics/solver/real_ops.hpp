#pragma once

#include "vistel2d/src/math/real.hpp"

namespace dravik2d {

using vistel2d::Real;

// The solver's scalar clamps and inverses, written as comparisons: they run in its innermost
// loops, where a library call per row would cost more than the row.

// 0 when x is 0 (a zero substep), else 1/x.
inline Real inv_or_zero(Real x) { return x == 0.0f ? 0.0f : 1.0f / x; }

// x when above 0, else 0 (NaN included).
inline Real positive_part(Real x) { return x > 0.0f ? x : 0.0f; }

using vistel2d::min_ignoring_nan;

}  // namespace dravik2d
