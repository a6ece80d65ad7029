#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dravik2d/src/geometry/broad_phase_multi_sap/sap_utils.hpp"

using namespace dravik2d;

namespace {

// Unsigned integer of any size, 32-bit limbs from the least significant, enough to compare a
// float with an exact power of five.
struct Big {
    std::vector<std::uint32_t> limbs;

    explicit Big(std::uint64_t v) {
        for (; v != 0; v >>= 32) limbs.push_back(static_cast<std::uint32_t>(v));
    }
    Big& mul(std::uint32_t m) {
        std::uint64_t carry = 0;
        for (std::uint32_t& l : limbs) {
            carry += static_cast<std::uint64_t>(l) * m;
            l = static_cast<std::uint32_t>(carry);
            carry >>= 32;
        }
        if (carry != 0) limbs.push_back(static_cast<std::uint32_t>(carry));
        return *this;
    }
    Big& shl(int bits) {
        for (; bits > 0; --bits) mul(2);
        return *this;
    }
    friend bool operator<(const Big& a, const Big& b) {
        auto size = [](const Big& x) {
            std::size_t n = x.limbs.size();
            while (n > 0 && x.limbs[n - 1] == 0) --n;
            return n;
        };
        if (size(a) != size(b)) return size(a) < size(b);
        for (std::size_t i = size(a); i-- > 0;) {
            if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i];
        }
        return false;
    }
};

Big pow5(int n) {
    Big b(1);
    for (int i = 0; i < n; ++i) b.mul(5);
    return b;
}

// Whether f is 5^d rounded to the nearest float: f = M·2^u with u the exponent of f's last unit,
// and 5^d lies strictly within half a unit of it (ties cannot occur: 5^d is odd).
bool is_correctly_rounded_power_of_five(Real f, int d) {
    int e = 0;
    std::frexp(f, &e);
    const int u = f == 0.0f ? -149 : std::max(e - 24, -149);
    const auto m = static_cast<std::uint64_t>(std::ldexp(f, -u));
    if (d >= 0) {
        // (2M − 1)·2^u < 2·5^d < (2M + 1)·2^u, scaled to integers.
        Big twice = pow5(d).mul(2).shl(std::max(-u, 0));
        return Big(2 * m - 1).shl(std::max(u, 0)) < twice && twice < Big(2 * m + 1).shl(std::max(u, 0));
    }
    // (2M − 1)·2^(u−1) < 5^d < (2M + 1)·2^(u−1), times 5^n·2^(1−u) with n = −d; M < 2^24.
    const Big one = Big(1).shl(1 - u);
    const auto odd = [&](std::uint64_t k) { return pow5(-d).mul(static_cast<std::uint32_t>(k)); };
    return (m == 0 || odd(2 * m - 1) < one) && one < odd(2 * m + 1);
}

}  // namespace

TEST(SapUtils, RegionWidthIsTheCorrectlyRoundedPowerOfFive) {
    for (int d = -128; d <= 127; ++d) {
        SCOPED_TRACE(d);
        const Real w = layer_region_width(static_cast<std::int8_t>(d));
        if (d >= 55) {
            EXPECT_EQ(w, MAX_AABB_EXTENT);
        } else {
            EXPECT_TRUE(is_correctly_rounded_power_of_five(w, d)) << w;
            // The check itself tells a neighbour apart.
            if (w > 0.0f) {
                EXPECT_FALSE(is_correctly_rounded_power_of_five(std::nextafter(w, 0.0f), d));
            }
            EXPECT_FALSE(is_correctly_rounded_power_of_five(std::nextafter(w, vistel2d::REAL_MAX), d));
        }
    }
    EXPECT_EQ(layer_region_width(0), 1.0f);
    EXPECT_EQ(layer_region_width(3), 125.0f);
    EXPECT_EQ(layer_region_width(-1), 0.2f);
    EXPECT_LT(layer_region_width(54), MAX_AABB_EXTENT);
    EXPECT_EQ(layer_region_width(-128), 0.0f);
}

TEST(SapUtils, LayerContainingAabb) {
    struct Case {
        Aabb aabb;
        int depth;
    };
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    const Case cases[] = {
        {{{0, 0}, {0.1f, 0}}, 0},           // ln 1 = 0
        {{{-1, -1}, {-0.9f, -1}}, 0},
        {{{0, 0}, {0.5f, 0}}, 1},           // 10 × 0.5 = 5
        {{{0, 0}, {0.02f, 0}}, -1},         // 0.2
        {{{0, 0}, {0.28f, 0}}, 1},          // log5(2.8) = 0.64
        {{{0, 0}, {0.2f, 0}}, 0},           // log5(2) = 0.43
        {{{3, 3}, {3, 3}}, -128},           // ln 0 = -inf
        {{{0, 0}, {3e38f, 3e38f}}, 127},    // the diameter overflows
        {{{0, 0}, {1e18f, 0}}, 27},         // log5(1e19) = 27.2
        {{{0, 0}, {1e30f, 0}}, 127},        // h² overflows
        {{{nan, 0}, {1, 1}}, -128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.aabb);
        EXPECT_EQ(layer_containing_aabb(c.aabb), c.depth);
    }
}

TEST(SapUtils, PointKeysSaturateAndRegionsTileTheGrid) {
    struct Case {
        Vec2 point;
        Real width;
        RegionKey key;
    };
    const Case cases[] = {
        {{0.5f, -0.5f}, 1.0f, {0, -1}},
        {{5, -5}, 5.0f, {1, -1}},
        {{1e30f, -1e30f}, 1.0f, {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()}},
        {{std::numeric_limits<Real>::quiet_NaN(), 2147483520.0f}, 1.0f, {0, 2147483520}},
        {{2147483648.0f, -2147483648.0f}, 1.0f, {2147483647, -2147483647 - 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point);
        EXPECT_EQ(point_key(c.point, c.width), c.key);
        // Both corners at once, beside an ordinary corner.
        const Vec2 other{2.5f, -7.5f};
        EXPECT_EQ(corner_keys(c.point, other, c.width), std::pair(c.key, point_key(other, c.width)));
        EXPECT_EQ(corner_keys(other, c.point, c.width), std::pair(point_key(other, c.width), c.key));
    }
    EXPECT_EQ(region_aabb({2, -3}, 5.0f), (Aabb{{10, -15}, {15, -10}}));
    EXPECT_EQ(clamp_box({{-1e38f, -3}, {4, 1e38f}}), (Aabb{{-MAX_AABB_EXTENT, -3}, {4, MAX_AABB_EXTENT}}));
    EXPECT_EQ(clamp_box({{-0.0f, -3}, {4, 7}}), (Aabb{{-0.0f, -3}, {4, 7}}));
    EXPECT_EQ(sort2(9, 4), (std::pair<std::uint32_t, std::uint32_t>{4, 9}));
    EXPECT_DEATH(sort2(3, 3), "assertion failed: a != b");
}
