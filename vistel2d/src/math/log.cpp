#include "vistel2d/src/math/log.hpp"

#include <bit>
#include <cstdint>
#include <limits>

namespace vistel2d {

namespace {

constexpr double LN_2 = 0.6931471805599453;
constexpr double SQRT_2 = 1.4142135623730951;

}  // namespace

// x = m·2^e with m in [√2/2, √2); ln m = 2·atanh(s) with s = (m − 1)/(m + 1), |s| < 0.172, whose
// series reaches double precision after twelve terms. The double result is about a million times
// more precise than a float, so rounding it once lands within one unit of the true value.
Real real_ln(Real x) {
    if (!(x >= 0.0f)) return std::numeric_limits<Real>::quiet_NaN();
    if (x == 0.0f) return -std::numeric_limits<Real>::infinity();
    if (x == std::numeric_limits<Real>::infinity()) return x;

    // Every float, subnormals included, is a normal double.
    const auto bits = std::bit_cast<std::uint64_t>(static_cast<double>(x));
    int e = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
    double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
    if (m > SQRT_2) {
        m *= 0.5;
        ++e;
    }
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    // atanh(s)/s = Σ s^(2k)/(2k + 1), by Horner from k = 11.
    double series = 1.0 / 23.0;
    for (int k = 10; k >= 0; --k) series = series * s2 + 1.0 / static_cast<double>(2 * k + 1);
    return static_cast<Real>(static_cast<double>(e) * LN_2 + 2.0 * s * series);
}

}  // namespace vistel2d
