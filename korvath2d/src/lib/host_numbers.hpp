#pragma once

#include <cmath>
#include <limits>

#include "vistel2d/src/math/real.hpp"

namespace korvath2d {

using vistel2d::Real;

// The host passes 64-bit floats; the engine computes in `Real`. Narrowing rounds to nearest and
// a value beyond `Real`'s range becomes infinite, as IEEE 754 conversions do.
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<Real>::is_iec559,
              "host numbers are narrowed by IEEE 754 conversion");

inline Real narrow(double value) { return static_cast<Real>(value); }

// Finite once narrowed: a finite double beyond `Real`'s range is refused too.
inline bool finite(double value) { return std::isfinite(narrow(value)); }

// Half the smallest positive `Real`: a double above it narrows to a positive `Real`, while 2⁻¹⁵⁰
// itself rounds to zero. Compared in 64 bits.
inline constexpr double HALF_SMALLEST_REAL = 0x1p-150;

inline bool positive_after_narrowing(double value) { return value > HALF_SMALLEST_REAL; }

// A mass as the engine takes it: one that narrows to a subnormal `Real` counts as 0, as one that
// narrows to 0 does. Its inverse would exceed `Real`'s range, and the solver, which runs with
// denormals read as zero, would take it for 0 anyway.
inline Real narrow_mass(double mass) {
    const Real m = narrow(mass);
    return m > 0.0f && m < std::numeric_limits<Real>::min() ? 0.0f : m;
}

}  // namespace korvath2d
