#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace vistel2d {

// All engine arithmetic is single precision.
using Real = float;

inline constexpr Real REAL_MAX = std::numeric_limits<Real>::max();  // 3.4028235e38
// π rounded to float, and its multiples by powers of two (exact from it).
inline constexpr Real PI = std::numbers::pi_v<Real>;
inline constexpr Real TWO_PI = 2.0f * PI;
inline constexpr Real FRAC_PI_2 = PI / 2.0f;
inline constexpr Real FRAC_PI_4 = PI / 4.0f;
static_assert(PI == 3.1415927f && TWO_PI == 6.2831855f && FRAC_PI_2 == 1.5707964f && FRAC_PI_4 == 0.7853982f);

// Equal within `epsilon`, or within `max_relative` of the larger magnitude. An infinity is equal
// only to itself; NaN to nothing.
inline bool relative_eq(Real a, Real b, Real epsilon, Real max_relative) {
    if (a == b) return true;
    if (std::isinf(a) || std::isinf(b)) return false;
    Real diff = std::fabs(a - b);
    if (diff <= epsilon) return true;
    return diff <= std::fmax(std::fabs(a), std::fabs(b)) * max_relative;
}

// The smaller and the larger of a and b, ignoring a NaN operand: std::fmin and std::fmax written
// as comparisons, for hot paths where their library call costs more than the work around it.
inline Real min_ignoring_nan(Real a, Real b) { return (a < b || b != b) ? a : b; }
inline Real max_ignoring_nan(Real a, Real b) { return (a > b || b != b) ? a : b; }

// The power of two that brings a finite, nonzero `largest` into [2^exponent, 2^(exponent + 1)):
// coordinates scaled by it keep their bits but for those far smaller, so finite values whose
// squares or products overflow can be taken again in range.
inline Real power_of_two_scale_to(Real largest, int exponent) {
    return std::ldexp(1.0f, exponent - std::ilogb(largest));
}

// Float-to-integer conversion that saturates at the target's range and maps NaN to 0,
// since a plain cast of an out-of-range float is undefined.
template <class Int>
constexpr Int saturating_cast(Real v) {
    if (!(v == v)) return Int(0);
    constexpr Real lo = static_cast<Real>(std::numeric_limits<Int>::min());
    constexpr Real hi = static_cast<Real>(std::numeric_limits<Int>::max());
    if (v <= lo) return std::numeric_limits<Int>::min();
    if (v >= hi) return std::numeric_limits<Int>::max();
    return static_cast<Int>(v);
}

// Within `max_ulps` units in the last place: the same sign and bit patterns at most that far apart.
inline bool within_ulps(Real x, Real y, std::uint32_t max_ulps) {
    if (std::signbit(x) != std::signbit(y)) return false;
    const std::uint32_t bx = std::bit_cast<std::uint32_t>(x);
    const std::uint32_t by = std::bit_cast<std::uint32_t>(y);
    return (bx > by ? bx - by : by - bx) <= max_ulps;
}

}  // namespace vistel2d
