/*
 * Checks the scalar and four-lane sine and cosine, the two-argument arctangent and the arc cosine
 * against the double-precision functions of <cmath>. angles() gathers arguments from a stride over
 * all float bit patterns, a dense sweep of the first turns and the values beside hard reduction
 * points. within_one_ulp then judges each float result against a double reference at the result's
 * own precision. Each sweep counts its failures, reports only the first five in detail, and at the
 * end expects the count to be zero, so one bad kernel does not flood the output.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "vistel2d/src/math/simd_trig.hpp"
#include "vistel2d/src/math/trig.hpp"

using namespace vistel2d;

namespace {

constexpr Real NaN = std::numeric_limits<Real>::quiet_NaN();
constexpr Real INF = std::numeric_limits<Real>::infinity();

// Raw bit pattern, so equality checks tell -0.0 from +0.0 and treat a NaN as equal to itself.
std::uint32_t bits(Real x) { return std::bit_cast<std::uint32_t>(x); }

// Arguments from every range: a stride through all finite bit patterns of both signs, a dense
// sweep of the first few turns, and the floats nearest to a multiple of π/2 (the hardest to
// reduce), with their neighbours.
std::vector<Real> angles() {
    std::vector<Real> out;
    // A stride of 4093 over the 2^32 patterns takes about 1.05 million of them. The 64-bit counter
    // lets the loop pass 2^32 - 1 without wrapping. Infinities and NaNs are left to the
    // special-value tests.
    for (std::uint64_t b = 0; b < (std::uint64_t{1} << 32); b += 4093) {
        const Real x = std::bit_cast<Real>(static_cast<std::uint32_t>(b));
        if (std::isfinite(x)) out.push_back(x);
    }
    // Steps of 2.5e-4 from -50 to 50, about eight turns each way.
    for (int i = -200000; i <= 200000; ++i) out.push_back(static_cast<Real>(i) * 1.0e-4f * 2.5f);
    for (Real hard : {0x1.f37c8ap+95f, 0x1.f37c8ap+96f, 0x1.13093p+77f, 0x1.47d0fep+35f, 0x1.628d4cp+41f}) {
        // Each hard value and the float on either side of it, all three also negated.
        for (Real x : {hard, std::nextafter(hard, 0.0f), std::nextafter(hard, INF)}) {
            out.push_back(x);
            out.push_back(-x);
        }
    }
    return out;
}

// Less than one unit in the last place from the double-precision value: the result is one of the
// two floats around the exact value, so within one ulp of the correctly rounded one.
::testing::AssertionResult within_one_ulp(const char* what, Real x, Real got, double reference) {
    int exponent = 0;
    std::frexp(reference, &exponent);
    // frexp puts the reference in [2^(e-1), 2^e), where the float spacing is 2^(e-24): 0.75 gives
    // e = 0 and an ulp of 2^-24. Below the normal range the spacing stays at the subnormal step
    // 2^-149. A reference of exactly 0 has e = 0 and so an ulp of 2^-24.
    const double ulp = std::ldexp(1.0, exponent - 24 > -149 ? exponent - 24 : -149);
    // The sign must match as well, so a zero of the wrong sign fails even at distance 0, and a NaN
    // reference always fails here.
    if (std::signbit(got) == std::signbit(reference) && std::fabs(static_cast<double>(got) - reference) < ulp) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << what << "(" << std::hexfloat << x << ") = " << got << ", expected "
                                         << reference << std::defaultfloat;
}

}  // namespace

TEST(Trig, SinAndCosAreWithinOneUlpEverywhere) {
    int failures = 0;
    for (Real x : angles()) {
        // The combined call must give the same bits as the two separate calls, not just a value
        // within tolerance.
        const SinCos both = real_sin_cos(x);
        const bool ok = within_one_ulp("sin", x, real_sin(x), std::sin(static_cast<double>(x))) &&
                        within_one_ulp("cos", x, real_cos(x), std::cos(static_cast<double>(x))) &&
                        bits(both.sin) == bits(real_sin(x)) && bits(both.cos) == bits(real_cos(x));
        // Only the first five failing arguments are re-checked with EXPECT to print their details;
        // the later ones only raise the count.
        if (!ok && ++failures <= 5) {
            EXPECT_TRUE(within_one_ulp("sin", x, real_sin(x), std::sin(static_cast<double>(x))));
            EXPECT_TRUE(within_one_ulp("cos", x, real_cos(x), std::cos(static_cast<double>(x))));
            EXPECT_EQ(bits(both.sin), bits(real_sin(x))) << std::hexfloat << x;
            EXPECT_EQ(bits(both.cos), bits(real_cos(x))) << std::hexfloat << x;
        }
    }
    EXPECT_EQ(failures, 0);
}

// Four lanes give each lane's scalar bits, whether a group is all small turns (the lane kernels)
// or mixes in a large angle, an infinity or a NaN (lane by lane).
TEST(Trig, SinCosInLanesHasTheScalarBits) {
    std::vector<Real> xs = angles();
    // Extra edge arguments: zeros of both signs, the smallest subnormal, 2^-12 and its lower
    // neighbour, ±π/4 and the float just above π/4, and two small values.
    for (Real x : {0.0f, -0.0f, 0x1p-149f, 0x1p-12f, std::nextafter(0x1p-12f, 0.0f), FRAC_PI_4,
                   std::nextafter(FRAC_PI_4, INF), -FRAC_PI_4, 1.0e-3f, -2.5e-2f}) {
        xs.push_back(x);
    }
    // Small turns only, in groups of four.
    std::vector<Real> small;
    for (Real x : xs) {
        // Groups drawn only from |x| <= 1 keep every lane small; the full list afterwards mixes
        // ranges inside a group.
        if (std::fabs(x) <= 1.0f) small.push_back(x);
    }
    int failures = 0;
    const auto check = [&](const std::vector<Real>& from, std::size_t first, std::size_t step) {
        std::array<Real, 4> lanes{};
        // Indices wrap modulo the list size, so a final group with fewer than four values is
        // padded from the start. With 10 values and first = 8, the lanes take 8, 9, 0, 1.
        for (int i = 0; i < 4; ++i) lanes[i] = from[(first + i * step) % from.size()];
        const SimdSinCos got = simd_sin_cos(SimdReal::from_array(lanes));
        for (int i = 0; i < 4; ++i) {
            const SinCos want = real_sin_cos(lanes[i]);
            if ((bits(got.sin.extract(i)) != bits(want.sin) || bits(got.cos.extract(i)) != bits(want.cos)) &&
                ++failures <= 5) {
                ADD_FAILURE() << "lane " << i << " of " << std::hexfloat << lanes[i];
            }
        }
    };
    for (std::size_t i = 0; i < small.size(); i += 4) check(small, i, 1);
    for (std::size_t i = 0; i < xs.size(); i += 4) check(xs, i, 1);
    // Each special value joins small ones. first = 0 puts it in lane 0, and first = 1 puts it in
    // lane 3 (indices 1, 2, 3, 0), so a stray lane is caught in both places.
    for (Real odd : {INF, -INF, NaN}) {
        std::vector<Real> mixed{odd, 1.0e-3f, -0.5f, 0.0f};
        check(mixed, 0, 1);
        check(mixed, 1, 1);
    }
    EXPECT_EQ(failures, 0);
}

TEST(Trig, SinAndCosSpecialValues) {
    EXPECT_EQ(bits(real_sin(0.0f)), bits(0.0f));
    EXPECT_EQ(bits(real_sin(-0.0f)), bits(-0.0f));
    EXPECT_EQ(real_cos(0.0f), 1.0f);
    EXPECT_EQ(real_cos(-0.0f), 1.0f);
    // A subnormal is its own sine.
    EXPECT_EQ(real_sin(0x1p-149f), 0x1p-149f);
    // Infinities and NaN give NaN from every entry point, including both halves of the combined
    // call.
    for (Real x : {INF, -INF, NaN}) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(std::isnan(real_sin(x)));
        EXPECT_TRUE(std::isnan(real_cos(x)));
        EXPECT_TRUE(std::isnan(real_sin_cos(x).sin));
        EXPECT_TRUE(std::isnan(real_sin_cos(x).cos));
    }
    // The float nearest π lies just above it: its sine is tiny and negative.
    EXPECT_EQ(real_sin(PI), static_cast<Real>(std::sin(static_cast<double>(PI))));
    EXPECT_LT(real_sin(PI), 0.0f);
    EXPECT_EQ(real_sin(-PI), -real_sin(PI));
    // cos(PI) and sin(FRAC_PI_2) are within half an ulp of -1 and 1, so they must round to exactly
    // those values.
    EXPECT_EQ(real_cos(PI), -1.0f);
    EXPECT_EQ(real_cos(FRAC_PI_2), static_cast<Real>(std::cos(static_cast<double>(FRAC_PI_2))));
    EXPECT_EQ(real_sin(FRAC_PI_2), 1.0f);
    const Real max = std::numeric_limits<Real>::max();
    // The largest finite float, used with both signs, drives the argument reduction over its full
    // range.
    EXPECT_TRUE(within_one_ulp("sin", max, real_sin(max), std::sin(static_cast<double>(max))));
    EXPECT_TRUE(within_one_ulp("cos", -max, real_cos(-max), std::cos(static_cast<double>(-max))));
}

TEST(Trig, Atan2IsWithinOneUlpEverywhere) {
    // Fixed seed, so that any failure repeats.
    std::mt19937 rng(7);
    std::vector<std::pair<Real, Real>> points;
    // Random bit patterns (every magnitude), and pairs of nearly equal magnitudes.
    for (int i = 0; i < 300000; ++i) {
        const std::uint32_t a = rng();
        const std::uint32_t b = rng();
        points.emplace_back(std::bit_cast<Real>(a), std::bit_cast<Real>(b));
        // Keeps a's sign and exponent, then XORs in b's sign bit, b's lowest exponent bit and b's
        // mantissa. The second coordinate thus has a random sign and a magnitude within a factor
        // of four of the first.
        points.emplace_back(std::bit_cast<Real>(a), std::bit_cast<Real>((a & 0xFF800000u) ^ (b & 0x80FFFFFFu)));
    }
    // Both axes swept through every range.
    for (std::uint64_t b = 0; b < (std::uint64_t{1} << 32); b += 16381) {
        const Real v = std::bit_cast<Real>(static_cast<std::uint32_t>(b));
        points.emplace_back(v, 1.0f);
        points.emplace_back(1.0f, v);
        points.emplace_back(v, -3.0f);
    }
    int failures = 0;
    for (auto [y, x] : points) {
        const double reference = std::atan2(static_cast<double>(y), static_cast<double>(x));
        const Real got = real_atan2(y, x);
        // A NaN reference needs a NaN result. Any other reference must be met within one ulp; y is
        // passed only to label the message.
        const bool ok = std::isnan(reference) ? std::isnan(got) : bool(within_one_ulp("atan2", y, got, reference));
        if (!ok && ++failures <= 5) ADD_FAILURE() << std::hexfloat << "atan2(" << y << ", " << x << ") = " << got;
    }
    EXPECT_EQ(failures, 0);
}

TEST(Trig, Atan2ZerosInfinitiesAndNaN) {
    const Real pi = PI;
    const Real pi_2 = FRAC_PI_2;
    const Real pi_4 = FRAC_PI_4;
    const Real three_pi_4 = 2.3561945f;
    struct Case {
        Real y, x, expected;
    };
    // With signed zeros, the sign of x picks 0 or π and the sign of y is kept. Infinities on both
    // axes give odd multiples of π/4.
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f},        {-0.0f, 0.0f, -0.0f},      {0.0f, -0.0f, pi},        {-0.0f, -0.0f, -pi},
        {0.0f, -2.0f, pi},         {-0.0f, -2.0f, -pi},       {0.0f, 2.0f, 0.0f},       {-0.0f, 2.0f, -0.0f},
        {2.0f, 0.0f, pi_2},        {2.0f, -0.0f, pi_2},       {-2.0f, 0.0f, -pi_2},     {-2.0f, -0.0f, -pi_2},
        {2.0f, -INF, pi},          {-2.0f, -INF, -pi},        {2.0f, INF, 0.0f},        {-2.0f, INF, -0.0f},
        {INF, 2.0f, pi_2},         {-INF, -2.0f, -pi_2},      {INF, -INF, three_pi_4},  {-INF, -INF, -three_pi_4},
        {INF, INF, pi_4},          {-INF, INF, -pi_4},        {1.0f, 1.0f, pi_4},       {-1.0f, -1.0f, -three_pi_4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "atan2(" << c.y << ", " << c.x << ")");
        EXPECT_EQ(bits(real_atan2(c.y, c.x)), bits(c.expected));
        const double reference = std::atan2(static_cast<double>(c.y), static_cast<double>(c.x));
        // Each expected value must also equal the float rounding of std::atan2, which confirms the
        // 3π/4 constant and every signed zero in the table.
        EXPECT_EQ(bits(c.expected), bits(static_cast<Real>(reference)));
    }
    EXPECT_TRUE(std::isnan(real_atan2(NaN, 1.0f)));
    EXPECT_TRUE(std::isnan(real_atan2(1.0f, NaN)));
    EXPECT_TRUE(std::isnan(real_atan2(NaN, INF)));
}

TEST(Trig, AcosIsWithinFourUlpsAndNaNOutsideItsDomain) {
    int failures = 0;
    // Two million and one points, 1e-6 apart, over [-1, 1]. The reference is taken from the same
    // rounded float argument.
    for (int i = -1000000; i <= 1000000; ++i) {
        const Real x = static_cast<Real>(i) * 1.0e-6f;
        const double reference = std::acos(static_cast<double>(x));
        int exponent = 0;
        std::frexp(reference, &exponent);
        // No subnormal clamp is needed here: the smallest reference, 0 at x = 1, gives e = 0 and a
        // bound of 4 * 2^-24.
        const double ulp = std::ldexp(1.0, exponent - 24);
        if (std::fabs(static_cast<double>(real_acos(x)) - reference) > 4.0 * ulp && ++failures <= 5) {
            ADD_FAILURE() << "acos(" << x << ") = " << real_acos(x) << ", expected " << reference;
        }
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(bits(real_acos(1.0f)), bits(0.0f));
    EXPECT_EQ(bits(real_acos(-1.0f)), bits(PI));
    EXPECT_EQ(bits(real_acos(0.0f)), bits(FRAC_PI_2));
    // Outside [-1, 1], including the float just above 1, and for NaN or infinity, the result is
    // NaN.
    for (Real x : {NaN, std::nextafter(1.0f, 2.0f), -1.5f, INF}) EXPECT_TRUE(std::isnan(real_acos(x))) << x;
}
