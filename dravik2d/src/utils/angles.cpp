#include "dravik2d/src/utils/angles.hpp"

#include <cmath>
#include <limits>

namespace dravik2d {

namespace {

Real smallest_abs_diff(Real a, Real b, Real period) {
    const Real d = a - b;
    // The sign of d by its sign bit, so −0 counts as negative; NaN stays NaN.
    const Real sigma = std::isnan(d) ? std::numeric_limits<Real>::quiet_NaN() : (std::signbit(d) ? -1.0f : 1.0f);
    const Real s = d - sigma * period;
    return std::fabs(d) < std::fabs(s) ? d : s;
}

}  // namespace

Real smallest_abs_diff_between_angles(Real a, Real b) { return smallest_abs_diff(a, b, vistel2d::TWO_PI); }

Real smallest_abs_diff_between_sin_angles(Real a, Real b) { return smallest_abs_diff(a, b, 2.0f); }

}  // namespace dravik2d
