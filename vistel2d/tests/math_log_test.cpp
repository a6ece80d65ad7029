#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "vistel2d/src/math/log.hpp"

using namespace vistel2d;

namespace {

// ln x in double precision, rounded once: within half a unit of the true value.
Real reference_ln(Real x) { return static_cast<Real>(std::log(static_cast<double>(x))); }

}  // namespace

TEST(RealLn, SpecialValues) {
    constexpr Real inf = std::numeric_limits<Real>::infinity();
    EXPECT_EQ(real_ln(1.0f), 0.0f);
    EXPECT_EQ(real_ln(0.0f), -inf);
    EXPECT_EQ(real_ln(-0.0f), -inf);
    EXPECT_EQ(real_ln(inf), inf);
    EXPECT_TRUE(std::isnan(real_ln(-1.0f)));
    EXPECT_TRUE(std::isnan(real_ln(-inf)));
    EXPECT_TRUE(std::isnan(real_ln(std::numeric_limits<Real>::quiet_NaN())));
    EXPECT_EQ(real_ln(std::numeric_limits<Real>::denorm_min()), reference_ln(std::numeric_limits<Real>::denorm_min()));
    EXPECT_EQ(real_ln(REAL_MAX), reference_ln(REAL_MAX));
}

// Every positive finite float is reachable: random bit patterns cover subnormals and all binades,
// a dense walk covers the neighbourhood of 1 where the result is smallest.
TEST(RealLn, WithinOneUlpOfDoublePrecision) {
    std::mt19937 rng(12345);
    int exact = 0;
    int total = 0;
    auto check = [&](Real x) {
        const Real got = real_ln(x);
        const Real want = reference_ln(x);
        ASSERT_TRUE(within_ulps(got, want, 1) || (got == 0.0f && want == 0.0f)) << x << ": " << got << " vs " << want;
        exact += got == want;
        ++total;
    };
    for (int i = 0; i < 2'000'000; ++i) {
        const std::uint32_t bits = rng() % 0x7F800000u + 1u;
        check(std::bit_cast<Real>(bits));
    }
    for (Real x = 0.5f; x < 2.0f; x = std::nextafter(x, 3.0f)) {
        if ((std::bit_cast<std::uint32_t>(x) & 0x3Fu) == 0) check(x);
    }
    // A one-unit difference is rare: only when the true value is within a hair of a rounding tie.
    EXPECT_GT(exact, total - total / 10000);
}
