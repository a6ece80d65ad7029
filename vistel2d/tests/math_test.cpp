/*
 * Tests the 2D math layer: vector indexing and NaN-aware min/max, rigid transforms and rotations,
 * and 2×2 and 3×3 matrices. It also covers saturating float-to-integer casts and the four-lane
 * SimdReal, SimdBool and SimdIso2 types. Out-of-range indices must abort with fixed messages,
 * which death tests check as regular expressions. One test compares a word-by-word dump of lane
 * results from this build with the same routine built on the scalar fallback, so both builds must
 * agree to the bit.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "vistel2d/src/math/iso2.hpp"
#include "vistel2d/src/math/mat2.hpp"
#include "vistel2d/src/math/mat3.hpp"
#include "vistel2d/src/math/simd_real.hpp"
#include "vistel2d/tests/simd_lane_results.hpp"

using namespace vistel2d;

// The same lane operations built with the scalar fallback (math_simd_scalar_test.cpp).
std::vector<std::uint32_t> scalar_simd_lane_results();

namespace {

// Quiet NaN and infinity serve as edge-case inputs throughout.
constexpr Real NaN = std::numeric_limits<Real>::quiet_NaN();
constexpr Real INF = std::numeric_limits<Real>::infinity();

}  // namespace

TEST(Vec2, IndexOutsideTheTwoAxesIsFatal) {
    Vec2 v{1.0f, 2.0f};
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], 2.0f);
    // Only indices 0 and 1 are valid. Both a read and a write through a bad index must abort. The
    // dot is escaped because the message is matched as a regex.
    EXPECT_DEATH(static_cast<void>(v[2]), "Matrix index out of bounds\\.");
    EXPECT_DEATH(v[-1] = 0.0f, "Matrix index out of bounds\\.");
}

TEST(Vec2, InfAndSupIgnoreANaNOperand) {
    Vec2 a{NaN, 1.0f};
    Vec2 b{2.0f, NaN};
    // inf takes the per-axis minimum and sup the maximum. Where one side is NaN the other side's
    // value wins, so (NaN, 1) and (2, NaN) give (2, 1) in either order.
    EXPECT_EQ(a.inf(b), (Vec2{2.0f, 1.0f}));
    EXPECT_EQ(b.sup(a), (Vec2{2.0f, 1.0f}));
}

TEST(Vec2, TryNormalizeRefusesShortVectors) {
    Vec2 out{7.0f, 7.0f};
    // A vector whose norm is under the threshold makes try_normalize return false and leave out
    // untouched.
    EXPECT_FALSE((Vec2{1e-4f, 0.0f}).try_normalize(1e-3f, out));
    EXPECT_EQ(out, (Vec2{7.0f, 7.0f}));
    // (3, 4) has norm 5 and normalizes to (0.6, 0.8).
    ASSERT_TRUE((Vec2{3.0f, 4.0f}).try_normalize(1e-3f, out));
    EXPECT_FLOAT_EQ(out.x, 0.6f);
    EXPECT_FLOAT_EQ(out.y, 0.8f);
    // A NaN component fails even with a zero threshold.
    EXPECT_FALSE((Vec2{NaN, 0.0f}).try_normalize(0.0f, out));
}

TEST(Iso2, PointsAreRotatedThenTranslatedAndDirectionsOnlyRotated) {
    Iso2 m = Iso2::new_({1.0f, 2.0f}, 0.5f * PI);
    // Rotation comes first, then translation: (1, 0) turns to (0, 1) and moves by (1, 2) to (1,
    // 3). A vector gets only the rotation, giving (0, 1).
    Vec2 p = m.transform_point({1.0f, 0.0f});
    EXPECT_NEAR(p.x, 1.0f, 1e-6f);
    EXPECT_NEAR(p.y, 3.0f, 1e-6f);
    Vec2 d = m.transform_vector({1.0f, 0.0f});
    EXPECT_NEAR(d.x, 0.0f, 1e-6f);
    EXPECT_NEAR(d.y, 1.0f, 1e-6f);

    Vec2 q{-3.0f, 0.25f};
    Vec2 back = m.inverse_transform_point(m.transform_point(q));
    EXPECT_NEAR(back.x, q.x, 1e-6f);
    EXPECT_NEAR(back.y, q.y, 1e-6f);
    Vec2 viaInverse = m.inverse().transform_point(m.transform_point(q));
    EXPECT_NEAR(viaInverse.x, q.x, 1e-6f);
    EXPECT_NEAR(viaInverse.y, q.y, 1e-6f);
}

TEST(Iso2, ProductAppliesTheRightOperandFirst) {
    Iso2 a = Iso2::new_({1.0f, 0.0f}, 0.5f * PI);
    Iso2 b = Iso2::from_translation({0.0f, 2.0f});
    // b first: (0, 2), then a: rotated to (−2, 0), moved to (−1, 0).
    Vec2 p = (a * b).transform_point(Vec2::zeros());
    EXPECT_NEAR(p.x, -1.0f, 1e-6f);
    EXPECT_NEAR(p.y, 0.0f, 1e-6f);
    // inv_mul strips a from a·b, leaving only b's translation (0, 2).
    Vec2 r = a.inv_mul(a * b).transform_point(Vec2::zeros());
    EXPECT_NEAR(r.x, 0.0f, 1e-6f);
    EXPECT_NEAR(r.y, 2.0f, 1e-6f);
}

TEST(Rot2, AngleRoundTripsAndRotationBetweenUnitVectors) {
    EXPECT_NEAR(Rot2::from_angle(2.5f).angle(), 2.5f, 1e-6f);
    EXPECT_NEAR(Rot2::from_angle(-2.5f).angle(), -2.5f, 1e-6f);
    // The rotation taking +x to −y is a quarter turn clockwise.
    Rot2 r = Rot2::rotation_between_unit({1.0f, 0.0f}, {0.0f, -1.0f});
    Vec2 v = r * Vec2{1.0f, 0.0f};
    EXPECT_NEAR(v.x, 0.0f, 1e-6f);
    EXPECT_NEAR(v.y, -1.0f, 1e-6f);
}

TEST(Mat2, InverseAndSingularMatrix) {
    // det = 2·1 − 1·1 = 1, so the inverse has exact entries and m·inv equals the identity bit for
    // bit.
    Mat2 m{2.0f, 1.0f, 1.0f, 1.0f};
    Mat2 inv;
    ASSERT_TRUE(m.try_inverse(inv));
    EXPECT_EQ(m * inv, Mat2::identity());
    // det = 1·4 − 2·2 = 0, so try_inverse returns false and must leave its output untouched.
    Mat2 singular{1.0f, 2.0f, 2.0f, 4.0f};
    Mat2 untouched{9.0f, 9.0f, 9.0f, 9.0f};
    EXPECT_FALSE(singular.try_inverse(untouched));
    EXPECT_EQ(untouched, (Mat2{9.0f, 9.0f, 9.0f, 9.0f}));
}

TEST(Mat3, IndexOutOfRangeIsFatal) {
    Mat3 m = Mat3::identity();
    EXPECT_EQ(m(2, 2), 1.0f);
    EXPECT_EQ(m(0, 2), 0.0f);
    EXPECT_DEATH(static_cast<void>(m(3, 0)), "Matrix index out of bounds\\.");
    EXPECT_DEATH(m(0, -1) = 1.0f, "Matrix index out of bounds\\.");
    // The entries are read row by row: rows (1, 2, 3), (0, 1, 4), (5, 6, 0). det = 1·(−24) −
    // 2·(−20) + 3·(−5) = 1, and multiplying by (1, 1, 1) gives the row sums (6, 5, 11).
    Mat3 a{{1, 2, 3, 0, 1, 4, 5, 6, 0}};
    EXPECT_EQ(a.determinant(), 1.0f);
    EXPECT_EQ(a * Mat3::identity(), a);
    EXPECT_EQ(a * (Vec3{1, 1, 1}), (Vec3{6, 5, 11}));
}

TEST(SaturatingCast, NaNIsZeroAndOutOfRangeSaturates) {
    // NaN maps to 0 and out-of-range values to the target type's limits. In-range values truncate
    // toward zero: −3.7 gives −3, and 255.5 gives 255 for uint8.
    EXPECT_EQ(saturating_cast<std::int32_t>(NaN), 0);
    EXPECT_EQ(saturating_cast<std::int32_t>(INF), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(saturating_cast<std::int32_t>(-INF), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(saturating_cast<std::uint32_t>(-5.0f), 0u);
    EXPECT_EQ(saturating_cast<std::uint32_t>(1e20f), std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(saturating_cast<std::int32_t>(-3.7f), -3);
    EXPECT_EQ(saturating_cast<std::uint8_t>(255.5f), 255);
}

TEST(SimdReal, LaneWiseArithmeticComparisonAndSelection) {
    SimdReal a = SimdReal::new_(1.0f, -2.0f, 3.0f, -4.0f);
    SimdReal b = SimdReal::new_(2.0f, -2.0f, 1.0f, 0.0f);
    EXPECT_EQ((a + b).to_array(), (std::array<Real, 4>{3.0f, -4.0f, 4.0f, -4.0f}));
    EXPECT_EQ((a - b).to_array(), (std::array<Real, 4>{-1.0f, 0.0f, 2.0f, -4.0f}));
    // Lane 3 is −4·0 = −0.0. The array comparison also accepts +0.0 there, since the two compare
    // equal.
    EXPECT_EQ((a * b).to_array(), (std::array<Real, 4>{2.0f, 4.0f, 3.0f, -0.0f}));
    EXPECT_EQ((-a).to_array(), (std::array<Real, 4>{-1.0f, 2.0f, -3.0f, 4.0f}));
    EXPECT_EQ(a.simd_abs().to_array(), (std::array<Real, 4>{1.0f, 2.0f, 3.0f, 4.0f}));
    EXPECT_EQ(a.simd_min(b).to_array(), (std::array<Real, 4>{1.0f, -2.0f, 1.0f, -4.0f}));
    EXPECT_EQ(a.simd_max(b).to_array(), (std::array<Real, 4>{2.0f, -2.0f, 3.0f, 0.0f}));

    // Bit i of a mask is lane i.
    EXPECT_EQ(a.simd_lt(b).bitmask(), 0b1001u);
    // With a = (1, −2, 3, −4) and b = (2, −2, 1, 0), lt is set in lanes 0 and 3. le adds lane 1,
    // where the values are equal.
    EXPECT_EQ(a.simd_le(b).bitmask(), 0b1011u);
    EXPECT_EQ(a.simd_gt(b).bitmask(), 0b0100u);
    EXPECT_EQ(a.simd_ge(b).bitmask(), 0b0110u);
    EXPECT_EQ(a.simd_eq(b).bitmask(), 0b0010u);
    EXPECT_EQ(a.simd_ne(b).bitmask(), 0b1101u);
    SimdBool m = a.simd_lt(b);
    EXPECT_TRUE(m.extract(0));
    EXPECT_FALSE(m.extract(1));
    EXPECT_EQ((!m).bitmask(), 0b0110u);
    EXPECT_EQ((m | a.simd_eq(b)).bitmask(), 0b1011u);
    EXPECT_EQ((m & a.simd_le(b)).bitmask(), 0b1001u);
    // select takes a where the mask is set (lanes 0 and 3) and b elsewhere, which here yields the
    // lane-wise minimum.
    EXPECT_EQ(SimdReal::select(m, a, b).to_array(), (std::array<Real, 4>{1.0f, -2.0f, 1.0f, -4.0f}));
    EXPECT_TRUE(SimdBool::splat(true).all());
    EXPECT_TRUE(SimdBool::splat(false).none());
    EXPECT_EQ(SimdBool::from_array({false, true, false, true}).bitmask(), 0b1010u);
}

TEST(SimdReal, NaNComparesFalseAndMinMaxKeepTheSecondOperand) {
    // A NaN lane fails every ordered comparison, so le is set only in lane 3, while ne is set in
    // all four. simd_min returns the second operand in unordered lanes: lane 0 gives b's 0 and
    // lane 1 gives b's NaN.
    SimdReal a = SimdReal::new_(NaN, 1.0f, NaN, 1.0f);
    SimdReal b = SimdReal::new_(0.0f, NaN, NaN, 2.0f);
    EXPECT_EQ(a.simd_le(b).bitmask(), 0b1000u);
    EXPECT_EQ(a.simd_ne(b).bitmask(), 0b1111u);  // unordered lanes count as different
    auto mn = a.simd_min(b).to_array();
    EXPECT_EQ(mn[0], 0.0f);
    EXPECT_TRUE(std::isnan(mn[1]));
    EXPECT_EQ(mn[3], 1.0f);
}

TEST(SimdReal, ReductionsLaneAccessAndBroadcast) {
    SimdReal a = SimdReal::new_(3.0f, -1.0f, 7.0f, 2.0f);
    // The horizontal reductions fold all four lanes: minimum −1, maximum 7, and sum 3 − 1 + 7 + 2
    // = 11.
    EXPECT_EQ(a.simd_horizontal_min(), -1.0f);
    EXPECT_EQ(a.simd_horizontal_max(), 7.0f);
    EXPECT_EQ(a.simd_horizontal_sum(), 11.0f);
    EXPECT_EQ(a.extract(2), 7.0f);
    EXPECT_EQ(a.splat_lane<2>().to_array(), (std::array<Real, 4>{7.0f, 7.0f, 7.0f, 7.0f}));
    a.replace(3, 9.0f);
    EXPECT_EQ(a.to_array(), (std::array<Real, 4>{3.0f, -1.0f, 7.0f, 9.0f}));
    EXPECT_EQ(SimdReal::splat(4.0f).simd_sqrt().to_array(), (std::array<Real, 4>{2.0f, 2.0f, 2.0f, 2.0f}));
    // extract and replace abort for any lane index of 4 or more.
    EXPECT_DEATH(static_cast<void>(a.extract(4)), "index out of bounds: the len is 4 but the index is 4");
    EXPECT_DEATH(a.replace(5, 0.0f), "index out of bounds: the len is 4 but the index is 5");
    EXPECT_DEATH(static_cast<void>(SimdBool::splat(true).extract(4)), "index out of bounds");
}

TEST(SimdReal, TheScalarFallbackGivesTheSameBits) {
    const std::vector<std::uint32_t> here = simd_lane_results();
    const std::vector<std::uint32_t> scalar = scalar_simd_lane_results();
    ASSERT_EQ(here.size(), scalar.size());
    std::size_t differences = 0;
    for (std::size_t i = 0; i < here.size(); ++i) {
        // Every mismatch is counted, but only the first five are reported, to keep the failure
        // output short.
        if (here[i] != scalar[i] && ++differences <= 5) {
            ADD_FAILURE() << "word " << i << ": " << std::hex << here[i] << " against " << scalar[i];
        }
    }
    EXPECT_EQ(differences, 0u);
}

TEST(SimdReal, FloorSmallRoundsDownWithinTwoToThe31AndKeepsOtherLanes) {
    struct Case {
        Real in;
        Real out;
    };
    // simd_floor_small floors values below 2³¹ in magnitude, including the largest float under
    // 2³¹. Larger values such as 1e30 and −∞ pass through unchanged, as does −2³¹. Results are
    // compared by bits, so 0.1 must floor to +0.0. Negative fractions round away from zero: −0.1
    // gives −1.
    const Case cases[] = {{-1.5f, -2.0f}, {-7.0f, -7.0f},           {0.1f, 0.0f},
                          {-0.1f, -1.0f}, {2147483520.0f, 2147483520.0f}, {-1000000.5f, -1000001.0f},
                          {1e30f, 1e30f}, {-2147483648.0f, -2147483648.0f}, {-INF, -INF}};
    for (const Case& c : cases) {
        const Real got = SimdReal::splat(c.in).simd_floor_small().extract(2);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(c.out)) << c.in;
    }
    EXPECT_TRUE(std::isnan(SimdReal::splat(NaN).simd_floor_small().extract(0)));
}

TEST(SimdIso2, EachLaneMovesItsPointByItsOwnPose) {
    std::array<Iso2, 4> poses = {Iso2::identity(), Iso2::new_({1.0f, 2.0f}, 0.3f), Iso2::new_({-4.0f, 0.5f}, 2.0f),
                                 Iso2::new_({0.0f, -1.0f}, -1.2f)};
    Vec2 pts[4] = {{1.0f, 1.0f}, {-2.0f, 0.5f}, {0.0f, 3.0f}, {5.0f, -5.0f}};
    // Each lane must match the scalar transform of its own pose and point exactly.
    SimdIso2 m = SimdIso2::from(poses);
    SimdVec2 p{SimdReal::new_(pts[0].x, pts[1].x, pts[2].x, pts[3].x),
               SimdReal::new_(pts[0].y, pts[1].y, pts[2].y, pts[3].y)};
    SimdVec2 q = m.transform_point(p);
    for (int i = 0; i < 4; ++i) {
        Vec2 expected = poses[i].transform_point(pts[i]);
        EXPECT_EQ(q.x.extract(i), expected.x) << i;
        EXPECT_EQ(q.y.extract(i), expected.y) << i;
    }
    // splat puts one pose in every lane, so lane 2 uses poses[1] on pts[2].
    SimdVec2 same = SimdIso2::splat(poses[1]).transform_point(p);
    EXPECT_EQ(same.x.extract(2), poses[1].transform_point(pts[2]).x);
    EXPECT_EQ(same.y.extract(2), poses[1].transform_point(pts[2]).y);
}
