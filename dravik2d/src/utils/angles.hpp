#pragma once

#include "vistel2d/src/math/real.hpp"

namespace dravik2d {

using vistel2d::Real;

// a − b, or that difference moved by one period towards zero when the moved value is strictly
// smaller in magnitude. The period is 2π for angles and 2 for their sines.
Real smallest_abs_diff_between_angles(Real a, Real b);
Real smallest_abs_diff_between_sin_angles(Real a, Real b);

}  // namespace dravik2d
