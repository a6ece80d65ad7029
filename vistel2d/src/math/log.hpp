#pragma once

#include "vistel2d/src/math/real.hpp"

namespace vistel2d {

// Natural logarithm, within one unit in the last place. Built from arithmetic alone (no C
// runtime call), so one input gives the same bits on every platform. NaN and negative inputs
// give NaN, 0 gives -inf, +inf gives +inf.
Real real_ln(Real x);

}  // namespace vistel2d
