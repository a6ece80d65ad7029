/*
 * Checks the geometry, math, flag, union-find, logging and float-ordering utilities. Point-cloud
 * center and covariance feed the oriented box fit. Orientation codes feed the triangle and polygon
 * containment checks, and segment intersection is checked for points, overlaps and tolerance
 * scaling. Matrices are compared in scalar and four-lane SIMD form, and flag sets are formatted
 * and parsed back. Death tests pin the fatal messages for empty input, NaN, out-of-range keys and
 * unwrapping a failed parse.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "vistel2d/src/base/log.hpp"
#include "vistel2d/src/utils/flags.hpp"
#include "vistel2d/src/utils/geometry.hpp"
#include "vistel2d/src/utils/ordered_real.hpp"
#include "vistel2d/src/utils/sdp_matrix.hpp"
#include "vistel2d/src/utils/sorted_pair.hpp"
#include "vistel2d/src/utils/union_find.hpp"
#include "vistel2d/src/utils/vector_ops.hpp"

using namespace vistel2d;

TEST(PointCloud, CenterAndCovariance) {
    const std::vector<Vec2> pts = {{0, 0}, {2, 2}, {4, -2}, {-2, 4}};
    // Mean of x is (0+2+4−2)/4 = 1, and mean of y is (0+2−2+4)/4 = 1.
    EXPECT_EQ(center(pts), Vec2(1, 1));
    const std::vector<Vec2> line = {{0, 0}, {2, 2}};
    // Center (1,1) gives deviations (−1,−1) and (1,1); each outer product is all ones, and
    // dividing their sum by n = 2 gives all ones.
    EXPECT_EQ(cov(line), (Mat2{1, 1, 1, 1}));
    const std::vector<Vec2> one = {{3, -7}};
    EXPECT_EQ(center(one), Vec2(3, -7));
    // A single point has zero deviation, so its covariance is the zero matrix rather than a
    // division error.
    EXPECT_EQ(cov(one), Mat2::zeros());

    // The combined call must agree exactly with the two separate ones.
    const auto [c, m] = center_cov(pts);
    EXPECT_EQ(c, center(pts));
    EXPECT_EQ(m, cov(pts));
    // Σ (p − c)(p − c)ᵀ / 4 for the deviations (−1,−1), (1,1), (3,−3), (−3,3).
    EXPECT_EQ(m, (Mat2{5, -4, -4, 5}));
}

TEST(PointCloudDeathTest, EmptyListsAreFatal) {
    const std::vector<Vec2> none;
    // EXPECT_DEATH takes a regex, so the final period is escaped.
    const char* msg = "Cannot compute the center of less than 1 point\\.";
    EXPECT_DEATH(center(none), msg);
    EXPECT_DEATH(cov(none), msg);
    EXPECT_DEATH(center_cov(none), msg);
    // All four functions stop with the same center message when given no points.
    EXPECT_DEATH(obb(none), msg);
}

TEST(Obb, FitsRectanglesInAnyPose) {
    for (Real angle : {0.0f, 0.5235988f, -1.2f}) {
        SCOPED_TRACE(testing::Message() << "angle " << angle);
        // The box is placed with translation (3,1) and the rotation angle under test.
        const Iso2 place = Iso2::new_({3, 1}, angle);
        std::vector<Vec2> pts;
        // These are the corners of a 4×2 rectangle plus its center; the center leaves the mean at
        // the translation.
        for (Vec2 local : {Vec2{-2, -1}, Vec2{2, -1}, Vec2{2, 1}, Vec2{-2, 1}, Vec2{0, 0}})
            pts.push_back(place.transform_point(local));

        const auto [pose, he] = obb(pts);
        // The fit does not fix which axis is the long one, so min and max are compared instead of
        // x and y.
        EXPECT_NEAR(std::fmin(he.x, he.y), 1.0f, 1e-5f);
        EXPECT_NEAR(std::fmax(he.x, he.y), 2.0f, 1e-5f);
        EXPECT_NEAR(pose.translation.x, 3.0f, 1e-5f);
        EXPECT_NEAR(pose.translation.y, 1.0f, 1e-5f);
        // The rotation's cosine and sine must form a unit pair.
        EXPECT_NEAR(pose.rotation.c * pose.rotation.c + pose.rotation.s * pose.rotation.s, 1.0f, 1e-6f);
        // Only the first four points are corners; the fifth sits at the box center.
        for (std::size_t i = 0; i < 4; ++i) {
            const Vec2 l = pose.inverse_transform_point(pts[i]);
            // In the box frame each corner's coordinates equal the half-extents up to sign.
            EXPECT_NEAR(std::fabs(l.x), he.x, 1e-5f);
            EXPECT_NEAR(std::fabs(l.y), he.y, 1e-5f);
        }
    }

    // One point: an empty box at the point.
    const std::vector<Vec2> one = {{4, 5}};
    const auto [pose, he] = obb(one);
    // A single point yields zero half-extents and a pose at that point.
    EXPECT_EQ(he, Vec2(0, 0));
    EXPECT_NEAR(pose.translation.x, 4.0f, 1e-6f);
    EXPECT_NEAR(pose.translation.y, 5.0f, 1e-6f);
}

// Points beyond 1e19, whose covariance squares past the largest float, still get their box.
TEST(Obb, FitsPointsWhoseCovarianceOverflows) {
    // Deviations of 1e30 square to 1e60, far past the float maximum of about 3.4e38.
    const std::vector<Vec2> pts = {{-1e30f, -1e28f}, {1e30f, -1e28f}, {1e30f, 1e28f}, {-1e30f, 1e28f}};
    const auto [pose, he] = obb(pts);
    // The tolerance 1e24 is about one part in a million of the half-extent.
    EXPECT_NEAR(std::fmax(he.x, he.y), 1e30f, 1e24f);
    EXPECT_NEAR(std::fmin(he.x, he.y), 1e28f, 1e24f);
    // A product c·s near zero means the box axes lie along x and y, in either assignment.
    EXPECT_NEAR(std::fabs(pose.rotation.c * pose.rotation.s), 0.0f, 1e-6f);
}

TEST(CornerDirection, CodesFollowTheTurn) {
    // The path turns from direction (−1,0) to (0,1); the cross product (−1)(1) − 0·0 = −1 gives
    // Clockwise.
    EXPECT_EQ(corner_direction({1, 0}, {0, 0}, {0, 1}), CornerDirection::Clockwise);
    EXPECT_EQ(corner_direction({0, 1}, {0, 0}, {1, 0}), CornerDirection::CounterClockwise);
    EXPECT_EQ(corner_direction({0, 0}, {1, 1}, {2, 2}), CornerDirection::None);
    // The numeric codes are pinned: CounterClockwise 0, Clockwise 1, None 2.
    EXPECT_EQ(static_cast<int>(CornerDirection::CounterClockwise), 0);
    EXPECT_EQ(static_cast<int>(CornerDirection::Clockwise), 1);
    EXPECT_EQ(static_cast<int>(CornerDirection::None), 2);
}

TEST(CornerDirectionDeathTest, NaNIsFatal) {
    EXPECT_DEATH(corner_direction({NAN, 0}, {0, 0}, {1, 1}), "Found NaN while computing corner direction\\.");
    // The triangle test reports the same NaN message, so a NaN in any input is fatal there too.
    EXPECT_DEATH(is_point_in_triangle({0, 0}, {1, 0}, {0, NAN}, {1, 1}),
                 "Found NaN while computing corner direction\\.");
}

TEST(PointInTriangle, BorderIsInsideAndWindingDoesNotMatter) {
    const Vec2 a{0, 0}, b{2, 0}, c{0, 2};
    struct Case {
        Vec2 p;
        bool inside;
    };
    // Interior, edge midpoint (1,0), hypotenuse point (1,1) and vertex (0,0) all count as inside.
    const Case cases[] = {{{0.5f, 0.5f}, true}, {{1, 0}, true}, {{1, 1}, true}, {{0, 0}, true},
                          {{2, 2}, false},      {{-1, 0}, false}, {{3, 0}, false}};
    for (const Case& k : cases) {
        EXPECT_EQ(is_point_in_triangle(k.p, a, b, c), std::optional<bool>(k.inside)) << k.p;
        // Swapping b and c reverses the winding, and the answers must not change.
        EXPECT_EQ(is_point_in_triangle(k.p, a, c, b), std::optional<bool>(k.inside)) << k.p;
    }
    // Degenerate triangle: undecided on its line, outside off it.
    EXPECT_EQ(is_point_in_triangle({3, 0}, {0, 0}, {1, 0}, {2, 0}), std::nullopt);
    // All three vertices lie on y = 0: a point on that line is undecided (nullopt), while (1,1)
    // off it is outside.
    EXPECT_EQ(is_point_in_triangle({1, 1}, {0, 0}, {1, 0}, {2, 0}), std::optional<bool>(false));
}

TEST(PointInPolygon, CrossingRuleAndConvexSideTest) {
    const std::vector<Vec2> square = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    const std::vector<Vec2> l_shape = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    EXPECT_TRUE(point_in_poly2d({1, 1}, square));
    EXPECT_FALSE(point_in_poly2d({3, 1}, square));
    // An empty polygon contains nothing.
    EXPECT_FALSE(point_in_poly2d({1, 1}, std::vector<Vec2>{}));
    EXPECT_TRUE(point_in_poly2d({0.5f, 1.5f}, l_shape));
    EXPECT_TRUE(point_in_poly2d({1.5f, 0.5f}, l_shape));
    // (1.5,1.5) lies in the cut-out corner of the L.
    EXPECT_FALSE(point_in_poly2d({1.5f, 1.5f}, l_shape));
    // A ray through a vertex counts once.
    EXPECT_TRUE(point_in_poly2d({0.5f, 1.0f}, l_shape));

    // The same square with reversed winding; the convex test must accept both orders.
    const std::vector<Vec2> cw_square = {{0, 0}, {0, 2}, {2, 2}, {2, 0}};
    for (const auto* poly : {&square, &cw_square}) {
        EXPECT_TRUE(point_in_convex_poly2d({1, 1}, *poly));
        EXPECT_TRUE(point_in_convex_poly2d({2, 1}, *poly));  // on an edge
        EXPECT_TRUE(point_in_convex_poly2d({0, 0}, *poly));  // on a vertex
        EXPECT_FALSE(point_in_convex_poly2d({2.5f, 1}, *poly));
        EXPECT_FALSE(point_in_convex_poly2d({-1, 3}, *poly));
        // On the first edge's line but outside: the zero does not decide.
        EXPECT_FALSE(point_in_convex_poly2d({3, 0}, *poly));
        // This mirrors the previous case for cw_square, whose first edge runs along x = 0.
        EXPECT_FALSE(point_in_convex_poly2d({0, 3}, *poly));
    }
    // An empty polygon is outside for the convex test as well.
    EXPECT_FALSE(point_in_convex_poly2d({0, 0}, std::vector<Vec2>{}));
}

namespace {

using L = SegmentPointLocation;
using SI = SegmentsIntersection;
// This is the tolerance passed to every segments_intersection2d call in these tests.
constexpr Real EPS = 1.1920929e-5f;

}  // namespace

TEST(SegmentsIntersection, PointsOverlapsAndMisses) {
    struct Case {
        const char* name;
        Vec2 a, b, c, d;
        std::optional<SI> expected;
    };
    const L half = L::on_edge({0.5f, 0.5f});
    // point(on ab, on cd) gives the shared point's location on each segment. overlap takes the
    // first end's location on ab and cd, then the second end's. on_edge weights the start then the
    // end, so c = (1,0) on (0,0)–(4,0) is {0.75, 0.25}.
    const Case cases[] = {
        {"crossing", {0, 0}, {2, 2}, {0, 2}, {2, 0}, SI::point(half, half)},
        {"touching at b", {0, 0}, {1, 0}, {1, -1}, {1, 1}, SI::point(L::on_vertex(1), half)},
        {"sharing the start", {0, 0}, {1, 0}, {0, 0}, {0, 1}, SI::point(L::on_vertex(0), L::on_vertex(0))},
        {"missing", {0, 0}, {1, 0}, {2, -1}, {2, 1}, std::nullopt},
        {"parallel apart", {0, 0}, {1, 0}, {0, 1}, {1, 1}, std::nullopt},
        {"collinear apart", {0, 0}, {1, 0}, {2, 0}, {3, 0}, std::nullopt},
        {"cd inside ab", {0, 0}, {4, 0}, {1, 0}, {3, 0},
         SI::overlap(L::on_edge({0.75f, 0.25f}), L::on_vertex(0), L::on_edge({0.25f, 0.75f}), L::on_vertex(1))},
        {"ab inside cd", {1, 0}, {3, 0}, {4, 0}, {0, 0},
         SI::overlap(L::on_vertex(0), L::on_edge({0.25f, 0.75f}), L::on_vertex(1), L::on_edge({0.75f, 0.25f}))},
        {"staggered", {0, 0}, {2, 0}, {1, 0}, {3, 0},
         SI::overlap(half, L::on_vertex(0), L::on_vertex(1), half)},
        {"staggered vertical", {0, 2}, {0, 0}, {0, 3}, {0, 1},
         SI::overlap(half, L::on_vertex(1), L::on_vertex(0), half)},
        {"all four equal", {1, 1}, {1, 1}, {1, 1}, {1, 1},
         SI::overlap(L::on_vertex(0), L::on_vertex(0), L::on_vertex(0), L::on_vertex(1))},
    };
    for (const Case& k : cases) {
        // The case name is printed when a case fails.
        EXPECT_EQ(segments_intersection2d(k.a, k.b, k.c, k.d, EPS), k.expected) << k.name;
    }
}

TEST(SegmentsIntersection, ToleranceScalesWithTheSegments) {
    // Short crossing segments are found crossing at any scale, near the origin or not.
    for (Real len : {1.0f, 1e-2f, 1e-3f, 1e-4f}) {
        for (Vec2 o : {Vec2{0, 0}, Vec2{0.5f, 0.25f}}) {
            // Two crossing segments of length 2·len, centered at o, meet at the middle of each.
            const auto hit = segments_intersection2d(o + Vec2{-len, 0}, o + Vec2{len, 0}, o + Vec2{0, -len},
                                                     o + Vec2{0, len}, EPS);
            ASSERT_TRUE(hit.has_value()) << len;
            EXPECT_TRUE(hit->is_point()) << len << " " << *hit;
            ASSERT_TRUE(hit->loc1().is_on_edge());
            // bcoords[1] is the weight of the segment's end, so 0.5 means the midpoint.
            EXPECT_NEAR(hit->loc1().bcoords[1], 0.5f, 1e-3f);
            EXPECT_NEAR(hit->loc2().bcoords[1], 0.5f, 1e-3f);
        }
    }
    // Short parallel segments a tenth of their length apart do not share a line.
    EXPECT_EQ(segments_intersection2d({0, 0}, {1e-3f, 0}, {0, 1e-4f}, {1e-3f, 1e-4f}, EPS), std::nullopt);
    // A point-like segment off the other's line is no overlap, however short the other is.
    EXPECT_EQ(segments_intersection2d({0.5f, 10}, {0.5f, 10}, {0, 0}, {1, 0}, EPS), std::nullopt);
    // With the roles swapped, the point-like segment off the line is still no overlap.
    EXPECT_EQ(segments_intersection2d({0, 0}, {1, 0}, {0.5f, 10}, {0.5f, 10}, EPS), std::nullopt);
    // A point-like ab lying on cd is an overlap whose two ends are ab's two coinciding vertices,
    // each at the middle of cd.
    EXPECT_EQ(segments_intersection2d({0.5f, 0}, {0.5f, 0}, {0, 0}, {1, 0}, EPS),
              SI::overlap(L::on_vertex(0), L::on_edge({0.5f, 0.5f}), L::on_vertex(1), L::on_edge({0.5f, 0.5f})));
}

TEST(SegmentsIntersection, NearlyVerticalOverlapIsLocatedAlongItsLength) {
    // (a, b) leans by 1e-7: its x range says nothing about where c and d lie.
    const auto hit = segments_intersection2d({0, 0}, {1e-7f, 1}, {0, 0.5f}, {0, 1.5f}, EPS);
    const L half = L::on_edge({0.5f, 0.5f});
    // The overlap ends are (0,0.5) and (0,1), placed by position along y, with c and b as the
    // vertices involved.
    EXPECT_EQ(hit, SI::overlap(half, L::on_vertex(0), L::on_vertex(1), half));
}

TEST(SortedPair, StoresTheSmallerFirst) {
    // Argument order does not matter: both orders store (3, 7).
    EXPECT_EQ(SortedPair::new_(7, 3), SortedPair::new_(3, 7));
    EXPECT_EQ(SortedPair::new_(7, 3).first, 3u);
    EXPECT_EQ(SortedPair::new_(7, 3).second, 7u);
    // Pairs that differ in one element are unequal.
    EXPECT_NE(SortedPair::new_(7, 3), SortedPair::new_(7, 4));
}

TEST(VectorOps, SignsBasisAndCross) {
    const auto bits = [](Real v) { return std::bit_cast<std::uint32_t>(v); };
    // The result takes the magnitude of the second argument and the sign of the first: (−1, 5)
    // gives −5.
    EXPECT_EQ(copy_sign_to(-1.0f, 5.0f), -5.0f);
    // Bits are compared so that the sign of zero and of NaN is checked exactly.
    EXPECT_EQ(bits(copy_sign_to(-0.0f, 5.0f)), bits(-5.0f));
    // A −0 magnitude with a positive sign source gives +0.
    EXPECT_EQ(bits(copy_sign_to(2.0f, -0.0f)), bits(0.0f));
    // A NaN magnitude keeps its payload and gets its sign bit set.
    EXPECT_EQ(bits(copy_sign_to(-1.0f, NAN)), bits(NAN) | 0x80000000u);
    EXPECT_EQ(copy_sign_to(1.0f, -INFINITY), INFINITY);
    // The vector form applies the rule per component: (3,−4) with signs (−,+) gives (−3,4).
    EXPECT_EQ(copy_sign_to(Vec2{-1, 1}, Vec2{3, -4}), Vec2(-3, 4));

    // The returned vector (−4,3) is (3,4) turned a quarter counterclockwise, with the same length
    // 5.
    EXPECT_EQ(orthonormal_basis({3, 4})[0], Vec2(-4, 3));

    EXPECT_EQ(gcross(Vec3{1, 0, 0}, Vec3{0, 1, 0}), (Vec3{0, 0, 1}));
    // (2·6−3·5, 3·4−1·6, 1·5−2·4) = (−3, 6, −3).
    EXPECT_EQ(gcross(Vec3{1, 2, 3}, Vec3{4, 5, 6}), (Vec3{-3, 6, -3}));
    // Each lane holds one vector. Lane 0 gives x×y = z, lane 1 gives the (1,2,3)×(4,5,6) case,
    // lane 2 gives y×z = x, and lane 3 gives (2,0,0)×(0,3,0) = (0,0,6).
    const SimdVec3 u{SimdReal::new_(1, 1, 0, 2), SimdReal::new_(0, 2, 1, 0), SimdReal::new_(0, 3, 0, 0)};
    const SimdVec3 v{SimdReal::new_(0, 4, 0, 0), SimdReal::new_(1, 5, 0, 3), SimdReal::new_(0, 6, 1, 0)};
    const SimdVec3 w = gcross(u, v);
    EXPECT_EQ(w.x.to_array(), (std::array<Real, 4>{0, -3, 1, 0}));
    EXPECT_EQ(w.y.to_array(), (std::array<Real, 4>{0, 6, 0, 0}));
    EXPECT_EQ(w.z.to_array(), (std::array<Real, 4>{1, -3, 0, 6}));
}

namespace {

// A symmetric positive definite matrix and a singular one.
constexpr SdpMatrix3<Real> SPD{4, 1, 0.5f, 3, -1, 5};
// The entries are listed in the order m11, m12, m13, m22, m23, m33, so SPD has rows (4 1 0.5), (1
// 3 −1), (0.5 −1 5).
constexpr SdpMatrix3<Real> SINGULAR{1, 2, 3, 4, 6, 9};  // rows (1 2 3), (2 4 6), (3 6 9)

// Packs four scalars into one SimdReal, in lane order.
SimdReal lanes(Real a, Real b, Real c, Real d) { return SimdReal::new_(a, b, c, d); }

}  // namespace

TEST(SdpMatrix3, InverseUndoesTheMatrix) {
    const SdpMatrix3<Real> inv = SPD.inverse();
    for (Vec3 v : {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0.3f, -2, 7}}) {
        // Applying the inverse after the matrix must return each vector to within 1e-5.
        const Vec3 back = inv.transform_vector(SPD.transform_vector(v));
        EXPECT_NEAR(back.x, v.x, 1e-5f);
        EXPECT_NEAR(back.y, v.y, 1e-5f);
        EXPECT_NEAR(back.z, v.z, 1e-5f);
    }
    const SdpMatrix3<Real> zero = SINGULAR.inverse();
    // Inverting the singular matrix gives all zeros instead of infinities or NaN.
    for (Real e : {zero.m11, zero.m12, zero.m13, zero.m22, zero.m23, zero.m33}) EXPECT_EQ(e, 0.0f);

    // M·M applied to v is M applied twice.
    const Vec3 v{1, -2, 0.5f};
    const Vec3 twice = SPD.transform_vector(SPD.transform_vector(v));
    const Vec3 sq = SPD.squared().transform_vector(v);
    EXPECT_NEAR(sq.x, twice.x, 1e-4f);
    EXPECT_NEAR(sq.y, twice.y, 1e-4f);
    EXPECT_NEAR(sq.z, twice.z, 1e-4f);
}

TEST(SdpMatrix3, FourLaneFormMatchesTheScalarOneLaneByLane) {
    // Lanes 0 and 2 invertible, lane 1 singular, lane 3 the identity.
    const SdpMatrix3<SimdReal> m{lanes(SPD.m11, SINGULAR.m11, 2, 1), lanes(SPD.m12, SINGULAR.m12, 0, 0),
                                 lanes(SPD.m13, SINGULAR.m13, 0, 0), lanes(SPD.m22, SINGULAR.m22, 2, 1),
                                 lanes(SPD.m23, SINGULAR.m23, 0, 0), lanes(SPD.m33, SINGULAR.m33, 2, 1)};
    const SdpMatrix3<SimdReal> inv = m.inverse();
    const SdpMatrix3<Real> spd_inv = SPD.inverse();
    // Rows are the six entries and columns are the lanes; lane 1 expects zeros, as the scalar
    // singular inverse gives.
    const Real expected[6][4] = {{spd_inv.m11, 0, 0.5f, 1}, {spd_inv.m12, 0, 0, 0}, {spd_inv.m13, 0, 0, 0},
                                 {spd_inv.m22, 0, 0.5f, 1}, {spd_inv.m23, 0, 0, 0}, {spd_inv.m33, 0, 0.5f, 1}};
    const SimdReal got[6] = {inv.m11, inv.m12, inv.m13, inv.m22, inv.m23, inv.m33};
    for (int e = 0; e < 6; ++e)
        for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(got[e].extract(lane), expected[e][lane]) << e << " " << lane;

    const SimdVec3 v{lanes(1, 1, 1, 1), lanes(-2, -2, -2, -2), lanes(0.5f, 0.5f, 0.5f, 0.5f)};
    const SimdVec3 mv = m.transform_vector(v);
    const Vec3 spd_v = SPD.transform_vector({1, -2, 0.5f});
    EXPECT_EQ(mv.x.extract(0), spd_v.x);
    EXPECT_EQ(mv.y.extract(0), spd_v.y);
    EXPECT_EQ(mv.z.extract(0), spd_v.z);
    EXPECT_EQ(mv.x.extract(2), 2.0f);

    const SdpMatrix3<SimdReal> sq = m.squared();
    const SdpMatrix3<Real> spd_sq = SPD.squared();
    EXPECT_EQ(sq.m12.extract(0), spd_sq.m12);
    EXPECT_EQ(sq.m33.extract(0), spd_sq.m33);
    // (2·I)² has 4 on the diagonal.
    EXPECT_EQ(sq.m11.extract(2), 4.0f);
}


namespace {

// A flag type with a composite name (BOTH) declared after its parts and one declared before.
struct TestFlags : FlagSet<TestFlags, std::uint8_t> {
    // HIGH has no constant here and is reached only through from_name.
    static const TestFlags A;
    static const TestFlags B;
    static const TestFlags BOTH;
    static constexpr std::array<NamedFlag<std::uint8_t>, 4> NAMED_FLAGS{{
        {"A", 0x01},
        {"B", 0x02},
        {"BOTH", 0x03},
        {"HIGH", 0x40},
    }};
};
// These constants are defined after the class because an object of the class's own type cannot be
// initialised inside its still-incomplete definition.
inline constexpr TestFlags TestFlags::A = TestFlags::from_bits_retain(0x01);
inline constexpr TestFlags TestFlags::B = TestFlags::from_bits_retain(0x02);
inline constexpr TestFlags TestFlags::BOTH = TestFlags::from_bits_retain(0x03);

// The composite AB is listed before its part A, and bit 0x02 has no name of its own.
struct ComboFirst : FlagSet<ComboFirst, std::uint8_t> {
    static constexpr std::array<NamedFlag<std::uint8_t>, 3> NAMED_FLAGS{{
        {"AB", 0x03},
        {"A", 0x01},
        {"C", 0x04},
    }};
};

template <class T>
std::string debug_text(const T& v) {
    std::ostringstream os;
    // Formats through operator<<, which is a separate path from to_string.
    os << v;
    return os.str();
}

}  // namespace

TEST(Flags, SetOperations) {
    TestFlags f = TestFlags::empty();
    EXPECT_TRUE(f.is_empty());
    f.insert(TestFlags::A);
    EXPECT_TRUE(f.contains(TestFlags::A));
    // contains needs every bit of its argument, while intersects on the next line needs any one.
    EXPECT_FALSE(f.contains(TestFlags::BOTH));
    EXPECT_TRUE(f.intersects(TestFlags::BOTH));
    f |= TestFlags::B;
    EXPECT_TRUE(f.contains(TestFlags::BOTH));
    f.remove(TestFlags::A);
    EXPECT_EQ(f, TestFlags::B);
    // Subtraction clears the bits of the right operand.
    EXPECT_EQ((TestFlags::BOTH - TestFlags::A), TestFlags::B);
    EXPECT_EQ((TestFlags::BOTH & TestFlags::A), TestFlags::A);
    // Bits without a name are kept.
    EXPECT_EQ(TestFlags::from_bits_retain(0x88).bits(), 0x88);
    EXPECT_EQ(TestFlags::from_name("HIGH")->bits(), 0x40);
    // Names are case-sensitive, and an empty name matches nothing.
    EXPECT_FALSE(TestFlags::from_name("high").has_value());
    EXPECT_FALSE(TestFlags::from_name("").has_value());
}

TEST(Flags, TextFormListsUncoveredNamesThenTheRestInHex) {
    struct Case {
        std::uint8_t bits;
        const char* text;
    };
    // Names are tried in declaration order and one is kept only if it adds bits. For 0x43, A, B
    // and HIGH leave nothing for BOTH; leftover bits print as one hex number, as in 0x82 → B |
    // 0x80.
    for (const Case& c : {Case{0x00, ""}, Case{0x01, "A"}, Case{0x03, "A | B"}, Case{0x43, "A | B | HIGH"},
                          Case{0x82, "B | 0x80"}, Case{0x30, "0x30"}, Case{0xC1, "A | HIGH | 0x80"}}) {
        EXPECT_EQ(TestFlags::from_bits_retain(c.bits).to_string(), c.text) << int(c.bits);
    }
    // A composite name listed first covers its parts: "A" adds nothing new after "AB".
    EXPECT_EQ(ComboFirst::from_bits_retain(0x07).to_string(), "AB | C");
    EXPECT_EQ(ComboFirst::from_bits_retain(0x01).to_string(), "A");

    // 0xC3 yields A, B and HIGH: BOTH adds no new bits and 0x80 has no name.
    auto names = TestFlags::from_bits_retain(0xC3).iter_names();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0].first, "A");
    EXPECT_EQ(names[2].first, "HIGH");
    EXPECT_EQ(names[2].second.bits(), 0x40);

    // Empty prints "0x0" through operator<<, while to_string gives "" (case 0x00 above).
    EXPECT_EQ(debug_text(TestFlags::empty()), "0x0");
    EXPECT_EQ(debug_text(TestFlags::BOTH), "A | B");
    // 0x4A is 1001010 in binary and 112 in octal; hex is lower case unless the second argument
    // asks for upper.
    EXPECT_EQ(TestFlags::from_bits_retain(0x4A).format(Radix::Binary), "1001010");
    EXPECT_EQ(TestFlags::from_bits_retain(0x4A).format(Radix::Octal), "112");
    EXPECT_EQ(TestFlags::from_bits_retain(0xCA).format(Radix::Hex), "ca");
    EXPECT_EQ(TestFlags::from_bits_retain(0xCA).format(Radix::Hex, true), "CA");
}

TEST(Flags, ParsingRoundTripsAndRejectsBadParts) {
    // Every 8-bit value must survive to_string then from_str unchanged, including unnamed bits.
    for (unsigned bits = 0; bits < 256; ++bits) {
        const TestFlags f = TestFlags::from_bits_retain(static_cast<std::uint8_t>(bits));
        auto parsed = TestFlags::from_str(f.to_string());
        ASSERT_TRUE(parsed.is_ok()) << f.to_string();
        EXPECT_EQ(parsed.value(), f);
    }
    // Text of only whitespace parses to the empty set.
    EXPECT_EQ(TestFlags::from_str("  \t ").value(), TestFlags::empty());
    // Spaces around parts are ignored, and part order does not matter.
    EXPECT_EQ(TestFlags::from_str(" B|A ").value(), TestFlags::BOTH);
    // Hex digits are accepted in either case.
    EXPECT_EQ(TestFlags::from_str("0xFf").value().bits(), 0xFF);
    // A zero hex part adds nothing.
    EXPECT_EQ(TestFlags::from_str("BOTH | 0x0").value(), TestFlags::BOTH);

    using Kind = ParseFlagsError::Kind;
    struct Bad {
        const char* text;
        Kind kind;
        const char* shown;
    };
    // Empty parts around a separator, unknown or wrong-case names, a bare number without 0x, and
    // hex that is empty, signed, has junk or exceeds 8 bits each give a distinct error kind and
    // message.
    for (const Bad& b : {Bad{"A |", Kind::EmptyFlag, "encountered empty flag"},
                         Bad{"| A", Kind::EmptyFlag, "encountered empty flag"},
                         Bad{"A || B", Kind::EmptyFlag, "encountered empty flag"},
                         Bad{"A | C", Kind::InvalidNamedFlag, "unrecognized named flag `C`"},
                         Bad{"a", Kind::InvalidNamedFlag, "unrecognized named flag `a`"},
                         Bad{"0x", Kind::InvalidHexFlag, "invalid hex flag `0x`"},
                         Bad{"0xg1", Kind::InvalidHexFlag, "invalid hex flag `0xg1`"},
                         Bad{"0x100", Kind::InvalidHexFlag, "invalid hex flag `0x100`"},
                         Bad{"0x-1", Kind::InvalidHexFlag, "invalid hex flag `0x-1`"},
                         Bad{"0x+1", Kind::InvalidHexFlag, "invalid hex flag `0x+1`"},
                         Bad{"0x1g", Kind::InvalidHexFlag, "invalid hex flag `0x1g`"},
                         Bad{"12", Kind::InvalidNamedFlag, "unrecognized named flag `12`"}}) {
        auto parsed = TestFlags::from_str(b.text);
        ASSERT_FALSE(parsed.is_ok()) << b.text;
        EXPECT_EQ(parsed.error().kind, b.kind) << b.text;
        EXPECT_EQ(debug_text(parsed.error()), b.shown) << b.text;
    }
    // Calling value() on a failed parse is fatal.
    EXPECT_DEATH(TestFlags::from_str("nope").value(), "The text is not a valid flag set\\.");
}

TEST(UnionFind, JoinsSetsAndRejectsUnknownKeys) {
    UnionFind<IntKey> uf;
    std::array<IntKey, 6> k{};
    for (std::uint32_t i = 0; i < k.size(); ++i) {
        // Keys are handed out with consecutive indices starting at 0.
        k[i] = uf.new_key();
        EXPECT_EQ(k[i].index(), i);
    }
    EXPECT_EQ(uf.len(), 6u);
    uf.union_keys(k[0], k[1]);
    uf.union_keys(k[2], k[3]);
    // This joins {0,1} with {2,3}, so 0 and 2 become connected.
    uf.union_keys(k[3], k[1]);
    // Joining a key with itself leaves it alone.
    uf.union_keys(k[4], k[4]);
    EXPECT_TRUE(uf.unioned(k[0], k[2]));
    EXPECT_EQ(uf.find(k[3]), uf.find(k[0]));
    EXPECT_FALSE(uf.unioned(k[0], k[4]));
    EXPECT_FALSE(uf.unioned(k[5], k[4]));
    // A key never joined is its own representative.
    EXPECT_EQ(uf.find(k[5]), k[5]);
    EXPECT_EQ(debug_text(k[5]), "IntKey(5)");
    // A key past the last issued index is fatal.
    EXPECT_DEATH(uf.find(IntKey{6}), "index out of bounds");
}

namespace {
// The sink is a plain function, so it reaches the test's vector through this pointer, which the
// test sets and then clears.
std::vector<std::string>* g_logged = nullptr;
void record_log(vistel2d::LogLevel level, std::string_view target, std::string_view message) {
    g_logged->push_back(std::to_string(static_cast<int>(level)) + " " + std::string(target) + ": " +
                        std::string(message));
}
}  // namespace

TEST(Log, SilentUntilASinkAndALevelAreSet) {
    std::vector<std::string> logged;
    g_logged = &logged;
    // With no sink installed, the message is dropped.
    vistel2d::log(vistel2d::LogLevel::Error, "t", "dropped: no sink");
    vistel2d::set_log_sink(record_log);
    // With a sink but no level set, the message is still dropped.
    vistel2d::log(vistel2d::LogLevel::Error, "t", "dropped: filter off");
    vistel2d::set_max_log_level(vistel2d::LogLevel::Warn);
    vistel2d::log(vistel2d::LogLevel::Debug, "t", "dropped: below the filter");
    // Warn passes the Warn ceiling, while Debug above did not.
    vistel2d::log(vistel2d::LogLevel::Warn, "a::b", "kept");
    // Logging is switched off and the sink removed, so later tests see logging disabled again.
    vistel2d::set_log_off();
    vistel2d::set_log_sink(nullptr);
    vistel2d::log(vistel2d::LogLevel::Error, "t", "dropped again");
    ASSERT_EQ(logged.size(), 1u);
    // The sink receives the level as its integer value, 2 for Warn.
    EXPECT_EQ(logged[0], "2 a::b: kept");
    g_logged = nullptr;
}

TEST(OrderedReal, SortsNumbersThenEveryNaN) {
    const Real nan = std::nanf("");
    // The input mixes both NaN signs, both zeros and both infinities.
    std::vector<Real> keys = {3.0f, nan, -1.0f, -nan, 0.0f, -INFINITY, -0.0f, INFINITY, 2.0f};
    std::stable_sort(keys.begin(), keys.end(), [](Real a, Real b) { return OrderedReal{a} < OrderedReal{b}; });
    const std::vector<Real> numbers = {-INFINITY, -1.0f, 0.0f, -0.0f, 2.0f, 3.0f, INFINITY};
    ASSERT_EQ(keys.size(), numbers.size() + 2);
    for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(std::bit_cast<std::uint32_t>(keys[i]), std::bit_cast<std::uint32_t>(numbers[i]));
    // The zeros are equal, so the stable sort keeps their order; so are the NaNs, whatever their sign.
    EXPECT_TRUE(std::isnan(keys[7]) && std::isnan(keys[8]));
    // The positive NaN came first in the input and stays first, because NaNs compare equal.
    EXPECT_FALSE(std::signbit(keys[7]));
    EXPECT_TRUE(OrderedReal{0.0f} == OrderedReal{-0.0f});
    EXPECT_TRUE(OrderedReal{nan} == OrderedReal{-nan});
    // Every NaN sorts above +infinity.
    EXPECT_TRUE(OrderedReal{INFINITY} < OrderedReal{-nan});
}
