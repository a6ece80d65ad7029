#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "vistel2d/src/bounding_volume/ray_aabb.hpp"
#include "vistel2d/src/query/clip.hpp"
#include "vistel2d/src/query/sat.hpp"
#include "vistel2d/src/shape/cuboid.hpp"
#include "vistel2d/tests/vec_near.hpp"

using namespace vistel2d;

namespace {

// A segment's support map: a when a·d > b·d, else b.
struct TestSegment {
    Vec2 a, b;
    Vec2 local_support_point_toward(Vec2 d) const { return a.dot(d) > b.dot(d) ? a : b; }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Separating axes

TEST(CuboidCuboidSeparatingNormal, PicksTheBestAxisOrientedTowardTheOtherCuboid) {
    struct Case {
        Iso2 pos12;
        Real separation;
        Vec2 normal;
    };
    const Cuboid unit(Vec2{1.0f, 1.0f});
    const Case cases[] = {
        {Iso2::from_translation({2.5f, 0.0f}), 0.5f, {1.0f, 0.0f}},
        {Iso2::from_translation({-2.5f, 0.0f}), 0.5f, {-1.0f, 0.0f}},
        // t.x = +0 gives the x candidate (+1, 0); the y axis wins.
        {Iso2::from_translation({0.0f, 2.5f}), 0.5f, {0.0f, 1.0f}},
        // −0 selects the negative side.
        {Iso2::from_translation({-0.0f, -2.5f}), 0.5f, {0.0f, -1.0f}},
        // A tie keeps the x axis.
        {Iso2::from_translation({2.5f, 2.5f}), 0.5f, {1.0f, 0.0f}},
        // Penetration: the shallower axis wins.
        {Iso2::from_translation({1.5f, 0.2f}), -0.5f, {1.0f, 0.0f}},
        // Cuboid 2 turned by 45°: its corner reaches 3 − √2.
        {Iso2::new_({3.0f, 0.0f}, PI / 4.0f), 2.0f - std::sqrt(2.0f), {1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos12);
        const SeparatingNormal r = cuboid_cuboid_find_local_separating_normal_oneway(unit, unit, c.pos12);
        EXPECT_NEAR(r.separation, c.separation, 1.0e-5f);
        EXPECT_EQ(r.normal, c.normal);
    }
}

TEST(CuboidSupportMapSeparatingNormal, TestsTheFourFaceNormals) {
    const Cuboid unit(Vec2{1.0f, 1.0f});
    // A segment lying on the +x face.
    const TestSegment on_face{{1.0f, -0.5f}, {1.0f, 0.5f}};
    SeparatingNormal r = cuboid_support_map_find_local_separating_normal_oneway(unit, on_face, Iso2::identity());
    EXPECT_EQ(r.separation, 0.0f);
    EXPECT_EQ(r.normal, (Vec2{1.0f, 0.0f}));

    // A cuboid below and turned: the −y normal wins.
    r = cuboid_support_map_find_local_separating_normal_oneway(unit, unit, Iso2::new_({0.2f, -3.0f}, PI / 4.0f));
    EXPECT_NEAR(r.separation, 2.0f - std::sqrt(2.0f), 1.0e-5f);
    EXPECT_EQ(r.normal, (Vec2{0.0f, -1.0f}));
}

TEST(TriangleCuboidSeparatingNormal, GivesTheSameAnswerForEveryCornerOrder) {
    // The triangle (0,0), (2,0), (0,2) and a small cuboid beyond its hypotenuse.
    const Vec2 corners[3] = {{0.0f, 0.0f}, {2.0f, 0.0f}, {0.0f, 2.0f}};
    const Cuboid small(Vec2{0.5f, 0.5f});
    const Real inv_sqrt2 = 1.0f / std::sqrt(2.0f);
    struct Case {
        Iso2 pos12;
        Real separation;
    };
    const Case cases[] = {
        {Iso2::from_translation({2.0f, 2.0f}), 1.5f * std::sqrt(2.0f) - std::sqrt(2.0f)},
        // Turned by 45°, the cuboid presents a face to the hypotenuse.
        {Iso2::new_({2.0f, 2.0f}, PI / 4.0f), 2.0f * std::sqrt(2.0f) - 0.5f - std::sqrt(2.0f)},
        // Overlapping the hypotenuse.
        {Iso2::from_translation({1.2f, 1.2f}), 0.7f * std::sqrt(2.0f) - std::sqrt(2.0f)},
    };
    std::array<int, 3> order = {0, 1, 2};
    int clockwise_orders = 0;
    do {
        const Vec2 a = corners[order[0]], b = corners[order[1]], c = corners[order[2]];
        if ((b - a).perp(c - a) < 0.0f) ++clockwise_orders;
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << "order " << order[0] << order[1] << order[2] << " pose " << k.pos12);
            const SeparatingNormal r = triangle_cuboid_find_local_separating_normal_oneway(a, b, c, small, k.pos12);
            EXPECT_NEAR(r.separation, k.separation, 1.0e-5f);
            expect_vec_near(r.normal, {inv_sqrt2, inv_sqrt2});
        }
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(clockwise_orders, 3);
}

TEST(TriangleCuboidSeparatingNormal, SkipsDegenerateEdges) {
    const Cuboid small(Vec2{0.5f, 0.5f});
    const Iso2 pos12 = Iso2::from_translation({0.0f, 3.0f});
    // a = b: only the edges b→c and c→a remain, both normals of the same line.
    const SeparatingNormal r =
        triangle_cuboid_find_local_separating_normal_oneway({0.0f, 0.0f}, {0.0f, 0.0f}, {2.0f, 0.0f}, small, pos12);
    EXPECT_EQ(r.normal, (Vec2{0.0f, 1.0f}));
    EXPECT_NEAR(r.separation, 2.5f, 1.0e-6f);
    // A single point: no usable edge.
    const SeparatingNormal none =
        triangle_cuboid_find_local_separating_normal_oneway({1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}, small, pos12);
    EXPECT_EQ(none, SeparatingNormal{});
}

TEST(SegmentAndPointCuboidSeparatingNormal, TurnTheNormalTowardTheCuboid) {
    const Cuboid small(Vec2{0.5f, 0.5f});
    // The segment's own normal (0, −1) points away from the cuboid above it.
    SeparatingNormal r = segment_cuboid_find_local_separating_normal_oneway({0.0f, 0.0f}, {2.0f, 0.0f}, small,
                                                                            Iso2::from_translation({1.0f, 1.5f}));
    EXPECT_EQ(r.normal, (Vec2{0.0f, 1.0f}));
    EXPECT_EQ(r.separation, 1.0f);
    // Turned by 45°, the cuboid's corner comes closest.
    r = segment_cuboid_find_local_separating_normal_oneway({0.0f, 0.0f}, {2.0f, 0.0f}, small,
                                                           Iso2::new_({1.0f, -1.5f}, PI / 4.0f));
    EXPECT_EQ(r.normal, (Vec2{0.0f, -1.0f}));
    EXPECT_NEAR(r.separation, 1.5f - std::sqrt(0.5f), 1.0e-6f);
    // A degenerate segment has no normal.
    EXPECT_EQ(segment_cuboid_find_local_separating_normal_oneway({1.0f, 1.0f}, {1.0f, 1.0f}, small,
                                                                 Iso2::from_translation({0.0f, 3.0f})),
              SeparatingNormal{});

    EXPECT_EQ(point_cuboid_find_local_separating_normal_oneway({0.0f, 0.0f}, std::nullopt, small,
                                                               Iso2::from_translation({0.0f, 3.0f})),
              SeparatingNormal{});
    r = point_cuboid_find_local_separating_normal_oneway({0.0f, 1.0f}, Vec2{-1.0f, 0.0f}, small,
                                                         Iso2::from_translation({2.0f, 1.0f}));
    EXPECT_EQ(r.normal, (Vec2{1.0f, 0.0f}));
    EXPECT_EQ(r.separation, 1.5f);
}

TEST(SupportMapSeparation, MeasuresTheGapAlongTheDirection) {
    const Cuboid unit(Vec2{1.0f, 1.0f});
    EXPECT_EQ(support_map_support_map_compute_separation(unit, unit, Iso2::from_translation({3.0f, 0.5f}),
                                                         Vec2{1.0f, 0.0f}),
              1.0f);
    EXPECT_NEAR(support_map_support_map_compute_separation(unit, unit, Iso2::new_({3.0f, 0.0f}, PI / 4.0f),
                                                           Vec2{1.0f, 0.0f}),
                2.0f - std::sqrt(2.0f), 1.0e-6f);
    // Against the direction the gap is negative.
    EXPECT_EQ(support_map_support_map_compute_separation(unit, unit, Iso2::from_translation({3.0f, 0.0f}),
                                                         Vec2{-1.0f, 0.0f}),
              -5.0f);
}

// ---------------------------------------------------------------------------------------------
// Polygon against a half-plane

TEST(ClipHalfspacePolygon, KeepsTheInsidePartInOrder) {
    const std::vector<Vec2> square = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
    struct Case {
        Vec2 center;
        Vec2 normal;
        std::vector<Vec2> expected;
    };
    const Case cases[] = {
        {{0.0f, 0.0f}, {1.0f, 0.0f}, {{-1.0f, 1.0f}, {-1.0f, -1.0f}, {0.0f, -1.0f}, {0.0f, 1.0f}}},
        // The two corners on the boundary are kept once; no crossing at t = 0 or 1 is added.
        {{0.0f, 0.0f}, {1.0f, 1.0f}, {{-1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}}},
        // Keeps y ≥ 0.
        {{0.0f, 0.0f}, {0.0f, -1.0f}, {{-1.0f, 1.0f}, {-1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}}},
        // All inside: the closing vertex comes first.
        {{0.0f, 2.0f}, {0.0f, 1.0f}, {{-1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}}},
    };
    std::vector<Vec2> out = {{9.0f, 9.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.center << " " << c.normal);
        clip_halfspace_polygon(c.center, c.normal, square, out);
        EXPECT_EQ(out, c.expected);
    }
    // All outside.
    clip_halfspace_polygon({0.0f, -2.0f}, {0.0f, 1.0f}, square, out);
    EXPECT_TRUE(out.empty());
}

TEST(ClipHalfspacePolygon, HandlesTinyPolygons) {
    std::vector<Vec2> out = {{9.0f, 9.0f}};
    clip_halfspace_polygon({0.0f, 0.0f}, {1.0f, 0.0f}, {}, out);
    EXPECT_TRUE(out.empty());

    const std::vector<Vec2> inside = {{-1.0f, 3.0f}};
    clip_halfspace_polygon({0.0f, 0.0f}, {1.0f, 0.0f}, inside, out);
    EXPECT_EQ(out, inside);
    const std::vector<Vec2> outside = {{1.0f, 3.0f}};
    clip_halfspace_polygon({0.0f, 0.0f}, {1.0f, 0.0f}, outside, out);
    EXPECT_TRUE(out.empty());

    // A segment crossing the boundary is cut at the crossing.
    const std::vector<Vec2> seg = {{-1.0f, 0.0f}, {3.0f, 4.0f}};
    clip_halfspace_polygon({0.0f, 0.0f}, {1.0f, 0.0f}, seg, out);
    EXPECT_EQ(out, (std::vector<Vec2>{{0.0f, 1.0f}, {-1.0f, 0.0f}, {0.0f, 1.0f}}));
}

// ---------------------------------------------------------------------------------------------
// Segment against segment

TEST(ClipSegmentSegment, KeepsThePartOfSegment2InsideTheSlabOfSegment1) {
    const std::array<Vec2, 2> seg1 = {Vec2{0.0f, 0.0f}, Vec2{4.0f, 0.0f}};
    struct Case {
        std::array<Vec2, 2> seg2;
        ClippedSegments expected;
    };
    const Case cases[] = {
        // Entirely inside the slab: both of segment 2's vertices, over segment 1's interior.
        {{Vec2{1.0f, 1.0f}, Vec2{3.0f, 2.0f}},
         {{{{1.0f, 0.0f}, {1.0f, 1.0f}, 1, 0}, {{3.0f, 0.0f}, {3.0f, 2.0f}, 1, 2}}}},
        // Reversed: the near end is d.
        {{Vec2{3.0f, 2.0f}, Vec2{1.0f, 1.0f}},
         {{{{1.0f, 0.0f}, {1.0f, 1.0f}, 1, 2}, {{3.0f, 0.0f}, {3.0f, 2.0f}, 1, 0}}}},
        // Overhanging both ends: segment 1's vertices, segment 2's interior.
        {{Vec2{-1.0f, 1.0f}, Vec2{5.0f, 1.0f}},
         {{{{0.0f, 0.0f}, {0.0f, 1.0f}, 0, 1}, {{4.0f, 0.0f}, {4.0f, 1.0f}, 2, 1}}}},
        // Touching b's side of the slab at one corner.
        {{Vec2{4.0f, 1.0f}, Vec2{6.0f, 1.0f}},
         {{{{4.0f, 0.0f}, {4.0f, 1.0f}, 1, 0}, {{4.0f, 0.0f}, {4.0f, 1.0f}, 2, 1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seg2[0] << " " << c.seg2[1]);
        const auto r = clip_segment_segment(seg1, c.seg2);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(*r, c.expected);
    }
    EXPECT_FALSE(clip_segment_segment(seg1, {Vec2{5.0f, 0.0f}, Vec2{6.0f, 1.0f}}).has_value());
    EXPECT_FALSE(clip_segment_segment(seg1, {Vec2{-2.0f, 0.0f}, Vec2{-1.0f, 3.0f}}).has_value());
}

TEST(ClipSegmentSegment, SegmentAcrossAnEndKeepsFinitePoints) {
    // Segment 2 perpendicular to segment 1 at one of its ends: both projections are equal.
    const std::array<Vec2, 2> seg1 = {Vec2{0.0f, 0.0f}, Vec2{2.0f, 0.0f}};
    auto r = clip_segment_segment(seg1, {Vec2{0.0f, -1.0f}, Vec2{0.0f, 1.0f}});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, (ClippedSegments{{{{0.0f, 0.0f}, {0.0f, -1.0f}, 0, 1}, {{0.0f, 0.0f}, {0.0f, 1.0f}, 1, 2}}}));

    r = clip_segment_segment(seg1, {Vec2{2.0f, -1.0f}, Vec2{2.0f, 1.0f}});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, (ClippedSegments{{{{2.0f, 0.0f}, {2.0f, -1.0f}, 1, 0}, {{2.0f, 0.0f}, {2.0f, -1.0f}, 2, 1}}}));

    // A degenerate segment 1 has every projection equal to 0.
    r = clip_segment_segment({Vec2{1.0f, 1.0f}, Vec2{1.0f, 1.0f}}, {Vec2{2.0f, 2.0f}, Vec2{3.0f, 1.0f}});
    ASSERT_TRUE(r.has_value());
    for (const ClippedSegmentEnd& end : *r) {
        EXPECT_TRUE(is_finite(end.point1) && is_finite(end.point2)) << end.point1 << " " << end.point2;
        EXPECT_EQ(end.point2, (Vec2{2.0f, 2.0f}));
    }
}

TEST(ClipSegmentSegmentWithNormal, ReordersAlongTheTangentAndClips) {
    // Overlapping collinear segments; the tangent (−1, 0) reverses both.
    std::array<Vec2, 2> seg1 = {Vec2{0.0f, 0.0f}, Vec2{2.0f, 0.0f}};
    std::array<Vec2, 2> seg2 = {Vec2{1.0f, 0.0f}, Vec2{3.0f, 0.0f}};
    auto r = clip_segment_segment_with_normal(seg1, seg2, {0.0f, 1.0f});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, (ClippedSegments{{{{2.0f, 0.0f}, {2.0f, 0.0f}, 2, 1}, {{1.0f, 0.0f}, {1.0f, 0.0f}, 1, 0}}}));
    EXPECT_EQ(seg1, (std::array<Vec2, 2>{Vec2{2.0f, 0.0f}, Vec2{0.0f, 0.0f}}));
    EXPECT_EQ(seg2, (std::array<Vec2, 2>{Vec2{3.0f, 0.0f}, Vec2{1.0f, 0.0f}}));
}

TEST(ClipSegmentSegmentWithNormal, ParallelFacesAndTouchingCorners) {
    struct Case {
        std::array<Vec2, 2> seg1, seg2;
        std::optional<ClippedSegments> expected;
    };
    const Case cases[] = {
        // Two faces of equal extent facing each other: equal bounds keep segment 1's vertices and
        // put segment 2's ends on its interior.
        {{Vec2{0.0f, 0.0f}, Vec2{2.0f, 0.0f}},
         {Vec2{2.0f, 1.0f}, Vec2{0.0f, 1.0f}},
         ClippedSegments{{{{2.0f, 0.0f}, {2.0f, 1.0f}, 2, 1}, {{0.0f, 0.0f}, {0.0f, 1.0f}, 0, 1}}}},
        // Parallel faces, the upper one shorter and inside: its vertices, over segment 1's interior.
        {{Vec2{0.0f, 0.0f}, Vec2{4.0f, 0.0f}},
         {Vec2{3.0f, 1.0f}, Vec2{1.0f, 1.0f}},
         ClippedSegments{{{{3.0f, 0.0f}, {3.0f, 1.0f}, 1, 0}, {{1.0f, 0.0f}, {1.0f, 1.0f}, 1, 2}}}},
        // Corners touching at x = 1: both ends meet there.
        {{Vec2{0.0f, 0.0f}, Vec2{1.0f, 0.0f}},
         {Vec2{1.0f, 1.0f}, Vec2{2.0f, 1.0f}},
         ClippedSegments{{{{1.0f, 0.0f}, {1.0f, 1.0f}, 2, 1}, {{1.0f, 0.0f}, {1.0f, 1.0f}, 1, 0}}}},
        // Apart along the tangent.
        {{Vec2{0.0f, 0.0f}, Vec2{1.0f, 0.0f}}, {Vec2{1.5f, 1.0f}, Vec2{2.0f, 1.0f}}, std::nullopt},
    };
    for (Case c : cases) {
        SCOPED_TRACE(testing::Message() << c.seg1[0] << c.seg1[1] << " / " << c.seg2[0] << c.seg2[1]);
        EXPECT_EQ(clip_segment_segment_with_normal(c.seg1, c.seg2, {0.0f, 1.0f}), c.expected);
    }
}

TEST(ClipSegmentSegmentWithNormal, ZeroLengthSegmentsStayFinite) {
    std::array<Vec2, 2> point = {Vec2{1.0f, 0.0f}, Vec2{1.0f, 0.0f}};
    std::array<Vec2, 2> seg = {Vec2{0.0f, 1.0f}, Vec2{2.0f, 1.0f}};
    const auto r = clip_segment_segment_with_normal(point, seg, {0.0f, 1.0f});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, (ClippedSegments{{{{1.0f, 0.0f}, {1.0f, 1.0f}, 0, 1}, {{1.0f, 0.0f}, {1.0f, 1.0f}, 2, 1}}}));

    std::array<Vec2, 2> seg1 = {Vec2{0.0f, 0.0f}, Vec2{2.0f, 0.0f}};
    std::array<Vec2, 2> point2 = {Vec2{0.5f, 1.0f}, Vec2{0.5f, 1.0f}};
    const auto q = clip_segment_segment_with_normal(seg1, point2, {0.0f, 1.0f});
    ASSERT_TRUE(q.has_value());
    for (const ClippedSegmentEnd& end : *q) {
        EXPECT_EQ(end.point1, (Vec2{0.5f, 0.0f}));
        EXPECT_EQ(end.point2, (Vec2{0.5f, 1.0f}));
    }
}

// ---------------------------------------------------------------------------------------------
// Box against a line

TEST(ClipAabbLine, FaceNormalsAndCornerNormals) {
    const Aabb box{{-1.0f, -1.0f}, {1.0f, 1.0f}};
    // Parallel to x: enters through x = mins.x, leaves through x = maxs.x.
    auto r = clip_aabb_line(box, {-3.0f, 0.5f}, {2.0f, 0.0f});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->entry.t, 1.0f);
    EXPECT_EQ(r->entry.normal, (Vec2{-1.0f, 0.0f}));
    EXPECT_EQ(r->entry.side, 1);
    EXPECT_EQ(r->exit.t, 2.0f);
    EXPECT_EQ(r->exit.normal, (Vec2{-1.0f, 0.0f}));
    EXPECT_EQ(r->exit.side, -1);

    // Through two opposite corners: both ends unbound, normal −d/|d|.
    r = clip_aabb_line(box, {-2.0f, -2.0f}, {1.0f, 1.0f});
    ASSERT_TRUE(r.has_value());
    const Vec2 back = Vec2{-1.0f, -1.0f} / std::sqrt(2.0f);
    EXPECT_EQ(r->entry.t, 1.0f);
    EXPECT_EQ(r->exit.t, 3.0f);
    EXPECT_EQ(r->entry.normal, back);
    EXPECT_EQ(r->exit.normal, back);

    // Down through the top: the y face takes over the entry.
    r = clip_aabb_line(box, {0.0f, 3.0f}, {0.0f, -1.0f});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->entry.t, 2.0f);
    EXPECT_EQ(r->entry.side, -2);
    EXPECT_EQ(r->entry.normal, (Vec2{0.0f, 1.0f}));

    EXPECT_FALSE(clip_aabb_line(box, {-3.0f, 2.0f}, {1.0f, 0.0f}).has_value());
    // The box lies entirely behind the origin.
    EXPECT_FALSE(clip_aabb_line(box, {3.0f, 0.0f}, {1.0f, 0.0f}).has_value());
}

TEST(ClipAabbLine, CuboidRayCastsReportTheirNormals) {
    const Cuboid cuboid(Vec2{1.0f, 2.0f});
    auto hit = cuboid.cast_local_ray_and_get_normal(Ray{{-3.0f, 0.0f}, {1.0f, 0.0f}}, 10.0f, true);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->time_of_impact, 2.0f);
    EXPECT_EQ(hit->normal, (Vec2{-1.0f, 0.0f}));
    EXPECT_EQ(hit->feature, FeatureId::face(0));

    hit = cuboid.cast_local_ray_and_get_normal(Ray{{0.0f, 5.0f}, {0.0f, -1.0f}}, 10.0f, true);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->time_of_impact, 3.0f);
    EXPECT_EQ(hit->normal, (Vec2{0.0f, 1.0f}));
    EXPECT_EQ(hit->feature, FeatureId::face(4));

    // From inside, hollow: the exit through +x, normal pointing back in.
    hit = cuboid.cast_local_ray_and_get_normal(Ray{{0.0f, 0.0f}, {1.0f, 0.0f}}, 10.0f, false);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->time_of_impact, 1.0f);
    EXPECT_EQ(hit->normal, (Vec2{-1.0f, 0.0f}));
    EXPECT_EQ(hit->feature, FeatureId::face(3));

    EXPECT_FALSE(cuboid.cast_local_ray_and_get_normal(Ray{{-3.0f, 0.0f}, {1.0f, 0.0f}}, 1.5f, true).has_value());
}
