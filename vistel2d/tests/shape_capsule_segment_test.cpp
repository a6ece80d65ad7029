/*
 * Checks segment and capsule geometry, point projections, ray casts, splits, bounds and mass, then
 * shared-shape construction and downcasts for capsules, segments and triangles. Each test builds
 * small shapes with easy numbers and compares exact or near results, using helpers from the shape
 * test support header such as expect_near for vectors, check_ray_cases for tables of rays,
 * expect_convex_capabilities and debug_text. Table-driven tests loop over a local Case array under
 * SCOPED_TRACE so a failure names its row. Death tests expect bad indices and failed assertions to
 * abort with the given message. No state is shared between tests; each builds its own shapes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/capsule.hpp"
#include "vistel2d/src/shape/segment.hpp"
#include "vistel2d/src/shape/shared_shape.hpp"
#include "vistel2d/src/shape/triangle.hpp"
#include "vistel2d/src/utils/constants.hpp"
#include "vistel2d/tests/shape_test_support.hpp"

using namespace vistel2d;
using namespace vistel2d::testing;

namespace {

using Split = SplitOutcome<Segment>;

// Checked at compile time, so the build fails, rather than a test, if Segment stops meeting the
// PointQueryWithLocation concept that the location projections below use.
static_assert(PointQueryWithLocation<Segment>);

// Turns degrees into a unit vector; 19 degrees gives about (0.9455, 0.3256), the direction of the
// short segment in the relative ray test.
Vec2 unit_at_degrees(Real deg) {
    Real rad = deg * PI / 180.0f;
    return {std::cos(rad), std::sin(rad)};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Segment geometry

TEST(Segment, DirectionsAndNormals) {
    // The offset (3, 4) has length 5, so the unit direction is (0.6, 0.8); the scaled normal is
    // the offset turned clockwise, (dy, −dx) = (4, −3), which normalises to (0.8, −0.6).
    Segment s({1.0f, 1.0f}, {4.0f, 5.0f});
    EXPECT_EQ(s.scaled_direction(), (Vec2{3.0f, 4.0f}));
    EXPECT_FLOAT_EQ(s.length(), 5.0f);
    expect_near(*s.direction(), {0.6f, 0.8f});
    EXPECT_EQ(s.scaled_normal(), (Vec2{4.0f, -3.0f}));
    expect_near(*s.normal(), {0.8f, -0.6f});

    // With a equal to b there is no direction to normalise, so both direction() and normal() come
    // back empty.
    Segment point({2.0f, 2.0f}, {2.0f, 2.0f});
    EXPECT_FALSE(point.direction().has_value());
    EXPECT_FALSE(point.normal().has_value());
    // Shorter than the vector tolerance counts as degenerate too.
    Segment tiny({0.0f, 0.0f}, {1e-8f, 0.0f});
    EXPECT_FALSE(tiny.direction().has_value());
    EXPECT_FALSE(tiny.normal().has_value());
}

// Vertex normals follow the segment's direction u = (0.6, 0.8): vertex 0 gives u and vertex 1
// gives −u.
TEST(Segment, FeatureNormals) {
    Segment s({1.0f, 1.0f}, {4.0f, 5.0f});
    const Vec2 u{0.6f, 0.8f};
    expect_near(*s.feature_normal(FeatureId::vertex(0)), u);
    expect_near(*s.feature_normal(FeatureId::vertex(1)), -u);
    // An index above 1 is not rejected: vertex 7 answers like vertex 1.
    expect_near(*s.feature_normal(FeatureId::vertex(7)), -u);
    // Face 0 carries the normal (dy, −dx)/|d| and face 1 its opposite; the unknown feature gets no
    // normal.
    expect_near(*s.feature_normal(FeatureId::face(0)), {0.8f, -0.6f});
    expect_near(*s.feature_normal(FeatureId::face(1)), {-0.8f, 0.6f});
    EXPECT_FALSE(s.feature_normal(FeatureId::unknown()).has_value());
    // The shape operation is the same function; the point is ignored.
    expect_near(*s.feature_normal_at_point(FeatureId::face(0), {100.0f, 100.0f}), {0.8f, -0.6f});

    // For a segment of length 0 every feature, unknown included, gets the +y axis (0, 1) instead
    // of an empty result.
    Segment point({2.0f, 2.0f}, {2.0f, 2.0f});
    for (FeatureId f : {FeatureId::vertex(0), FeatureId::vertex(1), FeatureId::face(0), FeatureId::face(1),
                        FeatureId::unknown()}) {
        // Streaming the feature names it in the failure message.
        EXPECT_EQ(point.feature_normal(f), (Vec2{0.0f, 1.0f})) << f;
    }
}

TEST(Segment, PointsAtLocationsScalingAndPlacement) {
    Segment s({1.0f, 2.0f}, {5.0f, -2.0f});
    EXPECT_EQ(s.point_at(SegmentPointLocation::on_vertex(0)), s.a);
    EXPECT_EQ(s.point_at(SegmentPointLocation::on_vertex(1)), s.b);
    // Edge weights are applied as w0·a + w1·b: 0.75·(1, 2) + 0.25·(5, −2) = (2, 1).
    expect_near(s.point_at(SegmentPointLocation::on_edge({0.75f, 0.25f})), {2.0f, 1.0f});
    // A vertex location may only name vertex 0 or 1; index 2 aborts with the bounds message.
    EXPECT_DEATH(s.point_at(SegmentPointLocation::on_vertex(2)), "index out of bounds");

    // Scaling is per component: a (1, 2)·(2, −1) = (2, −2) and b (5, −2)·(2, −1) = (10, 2).
    EXPECT_EQ(s.scaled({2.0f, -1.0f}), Segment({2.0f, -2.0f}, {10.0f, 2.0f}));
    // A quarter turn maps (x, y) to (−y, x) before the shift by (10, 0): a (1, 2) goes to (−2, 1)
    // + (10, 0) = (8, 1), and b (5, −2) to (2, 5) + (10, 0) = (12, 5).
    Segment moved = s.transformed(Iso2::new_({10.0f, 0.0f}, FRAC_PI_2));
    expect_near(moved.a, {8.0f, 1.0f});
    expect_near(moved.b, {12.0f, 5.0f});
}

// ---------------------------------------------------------------------------------------------
// Segment point projection

TEST(Segment, ProjectionWithLocation) {
    Segment s({0.0f, 0.0f}, {4.0f, 0.0f});
    // One row per query point: the expected projection, the expected location and whether the
    // point counts as on the segment.
    struct Case {
        const char* what;
        Vec2 p;
        Vec2 proj;
        SegmentPointLocation location;
        bool inside;
    };
    // Edge weights are (1 − t, t) for the parameter t along a to b: x = 1 on this length-4 segment
    // gives t = 0.25, so (0.75, 0.25). A point that projects exactly to parameter 0 or 1 is
    // reported on the vertex, not on the edge; being on the segment is decided by a distance
    // tolerance between 1e-7 and 1e-6 here.
    const Case cases[] = {
        {"before a", {-1.0f, 1.0f}, {0.0f, 0.0f}, SegmentPointLocation::on_vertex(0), false},
        {"exactly at parameter 0", {0.0f, 3.0f}, {0.0f, 0.0f}, SegmentPointLocation::on_vertex(0), false},
        {"on a", {0.0f, 0.0f}, {0.0f, 0.0f}, SegmentPointLocation::on_vertex(0), true},
        {"beyond b", {9.0f, -2.0f}, {4.0f, 0.0f}, SegmentPointLocation::on_vertex(1), false},
        {"exactly at parameter 1", {4.0f, -2.0f}, {4.0f, 0.0f}, SegmentPointLocation::on_vertex(1), false},
        {"beside the middle", {1.0f, 2.0f}, {1.0f, 0.0f}, SegmentPointLocation::on_edge({0.75f, 0.25f}), false},
        {"on the middle", {3.0f, 0.0f}, {3.0f, 0.0f}, SegmentPointLocation::on_edge({0.25f, 0.75f}), true},
        {"off by the tolerance", {2.0f, 1e-7f}, {2.0f, 0.0f}, SegmentPointLocation::on_edge({0.5f, 0.5f}), true},
        {"off by more", {2.0f, 1e-6f}, {2.0f, 0.0f}, SegmentPointLocation::on_edge({0.5f, 0.5f}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool solid : {false, true}) {  // no inside: the flag changes nothing
            // Each call gives the projection together with the location of the projected point.
            auto [proj, location] = s.project_local_point_and_get_location(c.p, solid);
            expect_near(proj.point, c.proj);
            // Streaming the location prints it when the comparison fails.
            EXPECT_EQ(location, c.location) << location;
            EXPECT_EQ(proj.is_inside, c.inside);
        }
    }
    // The tolerance is relative far from the origin: one unit in the last place at x = 1000.
    Segment far({1000.0f, 0.0f}, {1000.0f, 4000.0f});
    EXPECT_TRUE(far.project_local_point({1000.00006f, 2000.0f}, false).is_inside);
    // An offset of 0.01 is far beyond one step at this scale, so the point is off the segment.
    EXPECT_FALSE(far.project_local_point({1000.01f, 2000.0f}, false).is_inside);
}

TEST(Segment, ProjectionOfADegenerateSegment) {
    Segment point({1.0f, 1.0f}, {1.0f, 1.0f});
    // Any point projects onto a segment of length 0 at its single point, reported as vertex 0, and
    // counts as inside only when it equals that point.
    auto [proj, location] = point.project_local_point_and_get_location({5.0f, -3.0f}, false);
    EXPECT_EQ(proj.point, point.a);
    EXPECT_FALSE(proj.is_inside);
    EXPECT_EQ(location, SegmentPointLocation::on_vertex(0));
    // The point itself is contained, so the degenerate segment still answers containment.
    EXPECT_TRUE(point.contains_local_point({1.0f, 1.0f}));
    // Only non-finite input reaches the interior branch of a segment of length 0.
    EXPECT_DEATH(point.project_local_point({NAN, 0.0f}, false), "assertion failed: sqnab != 0\\.0");
    // Finite input gets there too: a segment too short to square, far from the point, whose offset
    // overflows against the segment's zero component. It answers as its first vertex.
    Segment tiny({-3e38f, 0.0f}, {-3e38f, 1.4e-45f});
    const auto [far_proj, far_location] = tiny.project_local_point_and_get_location({3e38f, 0.0f}, false);
    EXPECT_EQ(far_proj.point, tiny.a);
    EXPECT_EQ(far_location, SegmentPointLocation::on_vertex(0));
}

TEST(Segment, ProjectionFeaturesAndDerivedQueries) {
    Segment s({0.0f, 0.0f}, {4.0f, 0.0f});  // face 0 is below (toward (0, −1))
    // Points below the line get face 0 and points above get face 1; a point exactly on the line
    // also gets face 0.
    EXPECT_EQ(s.project_local_point_and_get_feature({2.0f, -1.0f}).second, FeatureId::face(0));
    EXPECT_EQ(s.project_local_point_and_get_feature({2.0f, 1.0f}).second, FeatureId::face(1));
    EXPECT_EQ(s.project_local_point_and_get_feature({2.0f, 0.0f}).second, FeatureId::face(0));
    // Points whose projection clamps to an end get that end's vertex instead of a face.
    EXPECT_EQ(s.project_local_point_and_get_feature({-1.0f, 1.0f}).second, FeatureId::vertex(0));
    EXPECT_EQ(s.project_local_point_and_get_feature({5.0f, 1.0f}).second, FeatureId::vertex(1));

    // The point lies 3 above the middle, so its distance is 3 whether or not the segment is
    // treated as solid.
    EXPECT_FLOAT_EQ(s.distance_to_local_point({2.0f, 3.0f}, true), 3.0f);
    EXPECT_FLOAT_EQ(s.distance_to_local_point({2.0f, 0.0f}, false), 0.0f);
    EXPECT_TRUE(s.contains_local_point({1.0f, 0.0f}));
    // An offset of 0.01 is beyond the on-segment tolerance, so the point is not contained.
    EXPECT_FALSE(s.contains_local_point({1.0f, 0.01f}));
    // The maximum distance is inclusive: a point at exactly 3 is kept with a limit of 3 and
    // dropped with 2.9.
    EXPECT_TRUE(s.project_local_point_with_max_dist({2.0f, 3.0f}, false, 3.0f).has_value());
    EXPECT_FALSE(s.project_local_point_with_max_dist({2.0f, 3.0f}, false, 2.9f).has_value());

    const Iso2 pose = Iso2::new_({0.0f, 10.0f}, FRAC_PI_2);  // the segment runs from (0, 10) up to (0, 14)
    // Undoing the pose maps (1, 12) to local (2, −1), below the local segment, hence face 0; its
    // local projection (2, 0) maps back to (0, 12).
    auto [proj, feature] = s.project_point_and_get_feature(pose, {1.0f, 12.0f});
    expect_near(proj.point, {0.0f, 12.0f});
    EXPECT_EQ(feature, FeatureId::face(0));
}

// ---------------------------------------------------------------------------------------------
// Segment ray casts

TEST(Segment, RayCastsAcrossAndAlong) {
    Segment s({0.0f, 0.0f}, {2.0f, 0.0f});  // normal (dy, −dx)/|d| = (0, −1)
    const Vec2 n{0.0f, -1.0f};
    // Each row gives a name, ray origin, direction, maximum time, a flag, and then the expected
    // time, normal and feature, or std::nullopt for a miss; the last argument is the tolerance.
    // Collinear rays hit the nearer end: from (−3, 0) moving +x they reach a at time 3, reported
    // as vertex 0 with the face normal. A parallel offset of 1e-8 still counts as collinear, while
    // 2e-7 misses.
    check_ray_cases(s, {
        {"across from face 0's side", {1.0f, -1.0f}, {0.0f, 1.0f}, 10.0f, false, 1.0f, n, FeatureId::face(0)},
        {"reversed, from face 1's side", {1.0f, 1.0f}, {0.0f, -1.0f}, 10.0f, false, 1.0f, -n, FeatureId::face(1)},
        {"times in units of the direction", {1.0f, -1.0f}, {0.0f, 2.0f}, 10.0f, true, 0.5f, n, FeatureId::face(0)},
        {"slanted", {-1.0f, -1.0f}, {1.0f, 1.0f}, 10.0f, false, 1.0f, n, FeatureId::face(0)},
        {"beyond the maximum time", {1.0f, -1.0f}, {0.0f, 1.0f}, 0.5f, false, std::nullopt},
        {"past the end", {3.0f, -1.0f}, {0.0f, 1.0f}, 10.0f, false, std::nullopt},
        {"pointing away", {1.0f, 1.0f}, {0.0f, 1.0f}, 10.0f, false, std::nullopt},
        {"collinear toward a", {-3.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, false, 3.0f, n, FeatureId::vertex(0)},
        {"collinear toward b", {5.0f, 0.0f}, {-1.0f, 0.0f}, 10.0f, false, 3.0f, n, FeatureId::vertex(1)},
        {"collinear, too far", {-3.0f, 0.0f}, {1.0f, 0.0f}, 2.0f, false, std::nullopt},
        {"collinear from on the segment", {1.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, false, 0.0f, n, FeatureId::face(0)},
        {"collinear pointing away", {-3.0f, 0.0f}, {-1.0f, 0.0f}, 10.0f, false, std::nullopt},
        {"parallel, within the tolerance", {-3.0f, 1e-8f}, {1.0f, 0.0f}, 10.0f, false, 3.0f, n,
         FeatureId::vertex(0)},
        {"parallel, ε away", {-3.0f, 2e-7f}, {1.0f, 0.0f}, 10.0f, false, std::nullopt},
    }, 1e-5f);
}

TEST(Segment, RayCastTestsAreRelativeToTheLengths) {
    Segment s({0.0f, 0.0f}, {2.0f, 0.0f});
    const Vec2 n{0.0f, -1.0f};
    // A zero direction turns the cast into a point test, and a direction of length 1e-4 needs time
    // 5e4 to cover the 5 units to the segment, so a maximum time of 1 is too short.
    check_ray_cases(s, {
        // A ray that does not move is a point: it hits only where it lies on the segment.
        {"still, far from the segment", {1.0f, 5.0f}, {0.0f, 0.0f}, 10.0f, false, std::nullopt},
        {"still, on the segment", {1.0f, 0.0f}, {0.0f, 0.0f}, 10.0f, false, 0.0f, n, FeatureId::face(0)},
        {"still, on an end point", {2.0f, 0.0f}, {0.0f, 0.0f}, 10.0f, false, 0.0f, n, FeatureId::face(0)},
        {"still, just beyond an end point", {2.001f, 0.0f}, {0.0f, 0.0f}, 10.0f, false, std::nullopt},
        // A slow ray is an ordinary ray: its times are in units of its short direction.
        {"slow, too far for the maximum time", {1.0f, -5.0f}, {0.0f, 1e-4f}, 1.0f, false, std::nullopt},
        {"slow, far enough", {1.0f, -5.0f}, {0.0f, 1e-4f}, 1e5f, false, 5e4f, n, FeatureId::face(0)},
    }, 0.01f);

    // A 1 mm segment crossed at 19° by a unit ray is crossed, not parallel.
    const Vec2 u = unit_at_degrees(19.0f);
    // A segment 1e-3 long through the origin along u; the ray from (−1, 0) moving +x crosses it at
    // the origin at time 1.
    Segment short_segment(u * -5e-4f, u * 5e-4f);
    // The normal is (sin 19°, −cos 19°); the ray's direction has a positive component along it, so
    // the ray arrives from the −sn side, face 1, whose normal is −sn.
    const Vec2 sn = *short_segment.normal();
    check_ray_cases(short_segment, {
        {"short segment, 19 degrees", {-1.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, false, 1.0f, -sn, FeatureId::face(1)},
        {"short segment, passing beside it", {-1.0f, 0.01f}, {1.0f, 0.0f}, 10.0f, false, std::nullopt},
    }, 1e-5f);
}

TEST(Segment, RayCastOnADegenerateSegment) {
    // A point: hit only where the ray passes through it.
    Segment point({1.0f, 0.0f}, {1.0f, 0.0f});
    // A segment of length 0 reports a zero normal and face 0 on every hit. With direction (2, 0)
    // the 4 units to the point take time 2; the point behind the origin at x = 2 is not hit, and a
    // ray starting on the point hits at time 0.
    check_ray_cases(point, {
        {"through the point", {-3.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, false, 4.0f, Vec2::zeros(), FeatureId::face(0)},
        {"within the tolerance", {-3.0f, 5e-8f}, {2.0f, 0.0f}, 10.0f, false, 2.0f, Vec2::zeros(), FeatureId::face(0)},
        {"passing beside it", {-3.0f, 1.0f}, {1.0f, 0.0f}, 10.0f, false, std::nullopt},
        {"passing ε beside it", {-3.0f, 2e-7f}, {1.0f, 0.0f}, 10.0f, false, std::nullopt},
        {"through it, beyond the maximum time", {-3.0f, 0.0f}, {1.0f, 0.0f}, 3.0f, false, std::nullopt},
        {"starting on it, moving away", {1.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, false, 0.0f, Vec2::zeros(),
         FeatureId::face(0)},
        {"behind the origin", {2.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, false, std::nullopt},
        {"still, on it", {1.0f, 0.0f}, {0.0f, 0.0f}, 10.0f, false, 0.0f, Vec2::zeros(), FeatureId::face(0)},
        {"still, elsewhere", {4.0f, -7.0f}, {0.0f, 0.0f}, 10.0f, false, std::nullopt},
    }, 1e-5f);
}

TEST(Segment, RayCastInAPose) {
    Segment s({0.0f, 0.0f}, {2.0f, 0.0f});
    const Iso2 pose = Iso2::new_({5.0f, 0.0f}, FRAC_PI_2);  // the segment runs from (5, 0) up to (5, 2)
    // In the segment's frame the ray starts at (1, 5) and moves along (0, −1), meeting the segment
    // from above, face 1, whose local normal (0, 1) turns into (−1, 0) in the world; the 5 units
    // to x = 5 take time 5.
    auto hit = s.cast_ray_and_get_normal(pose, {{0.0f, 1.0f}, {1.0f, 0.0f}}, 10.0f, false);
    ASSERT_TRUE(hit.has_value());
    EXPECT_FLOAT_EQ(hit->time_of_impact, 5.0f);
    expect_near(hit->normal, {-1.0f, 0.0f});
    EXPECT_EQ(hit->feature, FeatureId::face(1));
    EXPECT_TRUE(s.intersects_ray(pose, {{0.0f, 1.0f}, {1.0f, 0.0f}}, 10.0f));
    // At y = 3 the ray passes above the placed segment, which ends at y = 2.
    EXPECT_FALSE(s.intersects_ray(pose, {{0.0f, 3.0f}, {1.0f, 0.0f}}, 10.0f));
}

// ---------------------------------------------------------------------------------------------
// Segment splits

TEST(Segment, SplitByALine) {
    Segment s({0.0f, 0.0f}, {2.0f, 0.0f});
    const Vec2 p{0.5f, 0.0f};
    // Each row gives the line's normal and bias, and the split expected.
    struct Case {
        const char* what;
        Vec2 n;
        Real bias;
        Split expected;
    };
    // The sign of n·x − bias decides the side, and a pair lists the negative-side piece first.
    // With n = (1, 0) and bias 0.5, a gives −0.5, so the negative piece is from a to p = (0.5, 0);
    // flipping n and bias flips the sides and swaps the pieces. A segment lying on the line, or
    // touching it only at b, counts as negative. A crossing within the tolerance of an end, 5e-4
    // against 1e-3, is treated as a crossing at that end.
    const Case cases[] = {
        {"cut, a on the negative side", {1.0f, 0.0f}, 0.5f, Split::pair({s.a, p}, {p, s.b})},
        {"cut, a on the positive side", {-1.0f, 0.0f}, -0.5f, Split::pair({p, s.b}, {s.a, p})},
        {"parallel, on the negative side", {0.0f, 1.0f}, 1.0f, Split::negative_side()},
        {"parallel, on the line", {0.0f, 1.0f}, 0.0f, Split::negative_side()},
        {"parallel, on the positive side", {0.0f, 1.0f}, -1.0f, Split::positive_side()},
        {"line beyond b", {1.0f, 0.0f}, 3.0f, Split::negative_side()},
        {"line before a", {1.0f, 0.0f}, -1.0f, Split::positive_side()},
        {"line through b", {1.0f, 0.0f}, 2.0f, Split::negative_side()},
        {"line through b, reversed", {-1.0f, 0.0f}, -2.0f, Split::positive_side()},
        // The crossing lies at a: a's own side says nothing, b's side decides.
        {"line through a", {1.0f, 0.0f}, 0.0f, Split::positive_side()},
        {"line through a, reversed", {-1.0f, 0.0f}, 0.0f, Split::negative_side()},
        {"line within epsilon of a", {1.0f, 0.0f}, 5e-4f, Split::positive_side()},
        {"line within epsilon of b", {1.0f, 0.0f}, 2.0f - 5e-4f, Split::negative_side()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(s.local_split(c.n, c.bias, 1e-3f), c.expected);
    }

    // Besides the split it returns the crossing point and its parameter along the segment: 0.5 out
    // of a length of 2 gives 0.25.
    auto [outcome, crossing] = s.local_split_and_get_intersection({1.0f, 0.0f}, 0.5f, 1e-3f);
    EXPECT_EQ(outcome, Split::pair({s.a, p}, {p, s.b}));
    ASSERT_TRUE(crossing.has_value());
    EXPECT_EQ(crossing->first, p);
    EXPECT_FLOAT_EQ(crossing->second, 0.25f);
    // No crossing is reported when the line passes through a or runs parallel to the segment.
    EXPECT_FALSE(s.local_split_and_get_intersection({1.0f, 0.0f}, 0.0f, 1e-3f).second.has_value());
    EXPECT_FALSE(s.local_split_and_get_intersection({0.0f, 1.0f}, 0.0f, 1e-3f).second.has_value());
}

TEST(Segment, CanonicalSplit) {
    Segment s({0.0f, -1.0f}, {0.0f, 3.0f});
    // The first argument picks the axis, 1 being y, so this cuts at y = 1, making p = (0, 1).
    EXPECT_EQ(s.canonical_split(1, 1.0f, 1e-3f), Split::pair({{0.0f, -1.0f}, {0.0f, 1.0f}}, {{0.0f, 1.0f}, {0.0f, 3.0f}}));
    Segment down({0.0f, 3.0f}, {0.0f, -1.0f});
    // For the reversed segment the pieces keep its direction: the negative piece runs from the
    // crossing to b, the positive from a to the crossing.
    EXPECT_EQ(down.canonical_split(1, 1.0f, 1e-3f),
              Split::pair({{0.0f, 1.0f}, {0.0f, -1.0f}}, {{0.0f, 3.0f}, {0.0f, 1.0f}}));
    // On axis 0 the line is x = ±1, which the segment at x = 0 never crosses; the bias alone picks
    // the side.
    EXPECT_EQ(s.canonical_split(0, 1.0f, 1e-3f), Split::negative_side());
    EXPECT_EQ(s.canonical_split(0, -1.0f, 1e-3f), Split::positive_side());
    // Only axes 0 and 1 exist; axis 2 aborts on the matrix bounds check.
    EXPECT_DEATH(s.canonical_split(2, 0.0f, 1e-3f), "Matrix index out of bounds\\.");
}

// ---------------------------------------------------------------------------------------------
// Segment as a shape

TEST(Segment, SupportPointsAndFeature) {
    Segment s({0.0f, 0.0f}, {2.0f, 1.0f});
    // The support point is the end with the larger dot product with the direction.
    EXPECT_EQ(s.local_support_point({-1.0f, 0.0f}), s.a);
    EXPECT_EQ(s.local_support_point({3.0f, 0.0f}), s.b);
    // Along (1, −2), a gives 0 and b gives 2 − 2 = 0.
    EXPECT_EQ(s.local_support_point({1.0f, -2.0f}), s.b);  // a tie goes to b
    EXPECT_EQ(s.local_support_point_toward({0.0f, -1.0f}), s.a);
    // The half turn maps the direction (1, 0) to local (−1, 0), picking a, which then lands on the
    // translation (1, 1).
    expect_near(s.support_point(Iso2::new_({1.0f, 1.0f}, PI), {1.0f, 0.0f}), {1.0f, 1.0f});

    PolygonalFeature f;
    // Even for a direction across the segment, the feature is the whole segment: both ends and the
    // face.
    s.local_support_feature({0.0f, -1.0f}, f);
    EXPECT_EQ(f, PolygonalFeature::from(s));
    EXPECT_EQ(f.vertices[0], s.a);
    EXPECT_EQ(f.vertices[1], s.b);
    // The raw values pin how vertex and face ids are stored inside the feature.
    EXPECT_EQ(f.vertex_ids[0].value, 0x40000000u);
    EXPECT_EQ(f.vertex_ids[1].value, 0x40000002u);
    EXPECT_EQ(f.face_id.value, 0xC0000001u);
    EXPECT_EQ(f.vertex_count, 2u);
    EXPECT_FALSE(s.is_convex_polyhedron());
}

TEST(Segment, BoxesSpheresMassAndIdentity) {
    Segment s({3.0f, -1.0f}, {1.0f, 2.0f});
    EXPECT_EQ(s.compute_local_aabb(), (Aabb{{1.0f, -1.0f}, {3.0f, 2.0f}}));
    Aabb placed = s.compute_aabb(Iso2::new_({10.0f, 0.0f}, FRAC_PI_2));  // ends at (11, 3) and (8, 1)
    expect_near(placed.mins, {8.0f, 1.0f});
    expect_near(placed.maxs, {11.0f, 3.0f});
    // The swept box joins the box at the start with the box shifted by 5, so the maximum x grows
    // from 3 to 8.
    Aabb swept = s.compute_swept_aabb(Iso2::identity(), Iso2::from_translation({5.0f, 0.0f}));
    EXPECT_EQ(swept, (Aabb{{1.0f, -1.0f}, {8.0f, 2.0f}}));
    BoundingSphere sphere = s.compute_local_bounding_sphere();
    EXPECT_EQ(sphere.center, (Vec2{2.0f, 0.5f}));
    // The sphere is centred on the midpoint, with half the length as radius: the offset (−2, 3)
    // halves to (−1, 1.5), and 1 + 2.25 is its squared length.
    EXPECT_FLOAT_EQ(sphere.radius, std::sqrt(1.0f + 2.25f));
    EXPECT_EQ(s.compute_bounding_sphere(Iso2::from_translation({1.0f, 1.0f})).center, (Vec2{3.0f, 1.5f}));

    // A segment has no area, so its mass properties are zero at any density.
    EXPECT_TRUE(s.mass_properties(1.0f).is_zero());
    EXPECT_TRUE(s.mass_properties(1000.0f).is_zero());
    // A segment serves as its own support and feature map, with no border radius.
    expect_convex_capabilities(s, &s, 0.0f, &s, 0.0f);
    EXPECT_EQ(s.shape_type(), ShapeType::Segment);
    EXPECT_EQ(debug_text(s), "Segment { a: [3, -1], b: [1, 2] }");
    EXPECT_EQ(debug_text(s.as_typed_shape()), "Segment(Segment { a: [3, -1], b: [1, 2] })");

    // The copy has its own storage yet compares equal to the source.
    auto copy = s.clone_dyn();
    ASSERT_NE(copy->as_segment(), nullptr);
    EXPECT_EQ(*copy->as_segment(), s);
    // Scaling is per component: a (3, −1) becomes (−3, −2) and b (1, 2) becomes (−1, 4).
    auto mirrored = s.scale_dyn({-1.0f, 2.0f}, 8);
    ASSERT_NE(mirrored, nullptr);
    ASSERT_NE(mirrored->as_segment(), nullptr);
    EXPECT_EQ(*mirrored->as_segment(), Segment({-3.0f, -2.0f}, {-1.0f, 4.0f}));
}

// ---------------------------------------------------------------------------------------------
// Capsule geometry

TEST(Capsule, ConstructionAndGeometry) {
    // The first argument is a half length, so the core runs from −2 to 2 along the chosen axis.
    Capsule x = Capsule::new_x(2.0f, 0.5f);
    EXPECT_EQ(x.segment, Segment({-2.0f, 0.0f}, {2.0f, 0.0f}));
    EXPECT_EQ(x.radius, 0.5f);
    Capsule y = Capsule::new_y(2.0f, 0.5f);
    EXPECT_EQ(y.segment, Segment({0.0f, -2.0f}, {0.0f, 2.0f}));

    Capsule c({1.0f, 1.0f}, {4.0f, 5.0f}, 0.25f);
    // Height is the core's length, 5 for the offset (3, 4); the centre is the midpoint.
    EXPECT_FLOAT_EQ(c.height(), 5.0f);
    EXPECT_FLOAT_EQ(c.half_height(), 2.5f);
    EXPECT_EQ(c.center(), (Vec2{2.5f, 3.0f}));
    Capsule moved = c.transform_by(Iso2::from_translation({1.0f, -1.0f}));
    EXPECT_EQ(moved.segment, Segment({2.0f, 0.0f}, {5.0f, 4.0f}));
    EXPECT_EQ(moved.radius, 0.25f);
}

TEST(Capsule, OrientationCarriesTheYAxisOntoTheSegment) {
    Capsule c({1.0f, 1.0f}, {4.0f, 5.0f}, 0.25f);
    // The segment taken upward: the same whichever end comes first.
    expect_near(c.rotation_wrt_y() * Vec2::y_axis(), {0.6f, 0.8f});
    Capsule reversed({4.0f, 5.0f}, {1.0f, 1.0f}, 0.25f);
    EXPECT_EQ(reversed.rotation_wrt_y(), c.rotation_wrt_y());
    // The pose of the upright capsule of the same size.
    Iso2 pose = c.transform_wrt_y();
    // Two accessors give the same pose: this rotation, applied at the centre.
    EXPECT_EQ(pose, c.canonical_transform());
    Capsule upright = Capsule::new_y(c.half_height(), c.radius);
    expect_near(pose.transform_point(upright.segment.a), c.segment.a);
    expect_near(pose.transform_point(upright.segment.b), c.segment.b);

    // Along the x axis the rotation turns y onto (1, 0).
    expect_near(Capsule::new_x(1.0f, 1.0f).rotation_wrt_y() * Vec2::y_axis(), {1.0f, 0.0f});
    Capsule point({3.0f, 3.0f}, {3.0f, 3.0f}, 1.0f);
    // With no direction to follow, a zero-length capsule keeps the identity rotation and is only
    // moved to its point.
    EXPECT_EQ(point.rotation_wrt_y(), Rot2::identity());
    EXPECT_EQ(point.canonical_transform(), Iso2::from_translation({3.0f, 3.0f}));
}

TEST(Capsule, Outline) {
    // One point per cap, before placement: (r, h) and (−r, −h).
    auto two = Capsule::new_y(2.0f, 1.0f).to_polyline(1);
    ASSERT_EQ(two.size(), 2u);
    expect_near(two[0], {1.0f, 2.0f});
    expect_near(two[1], {-1.0f, -2.0f});

    // With two points per cap the steps are a quarter turn: the top cap goes from (1, 2) to (0,
    // 3), and the bottom cap from (−1, −2) to (0, −3).
    auto four = Capsule::new_y(2.0f, 1.0f).to_polyline(2);
    ASSERT_EQ(four.size(), 4u);
    expect_near(four[0], {1.0f, 2.0f});
    expect_near(four[1], {0.0f, 3.0f});
    expect_near(four[2], {-1.0f, -2.0f});
    expect_near(four[3], {0.0f, -3.0f});

    // A capsule of zero length is placed unrotated at its point.
    auto round = Capsule({3.0f, 4.0f}, {3.0f, 4.0f}, 1.0f).to_polyline(2);
    ASSERT_EQ(round.size(), 4u);
    expect_near(round[0], {4.0f, 4.0f});
    expect_near(round[1], {3.0f, 5.0f});
    expect_near(round[2], {2.0f, 4.0f});
    expect_near(round[3], {3.0f, 3.0f});

    // Zero points per cap gives an empty outline.
    EXPECT_TRUE(Capsule::new_x(1.0f, 1.0f).to_polyline(0).empty());

    // A slanted capsule: every point on the border, counter-clockwise; both end orders agree.
    Capsule c({1.0f, 1.0f}, {3.0f, 2.0f}, 0.5f);
    auto outline = c.to_polyline(8);
    // Eight points per cap give 16 points in all.
    ASSERT_EQ(outline.size(), 16u);
    EXPECT_EQ(outline, Capsule(c.segment.b, c.segment.a, c.radius).to_polyline(8));
    // The cross products of neighbouring points sum to twice the signed area, positive only when
    // the outline runs counter-clockwise.
    Real twice_area = 0.0f;
    for (std::size_t i = 0; i < outline.size(); ++i) {
        // Every outline point must lie one radius, 0.5, from the core segment.
        EXPECT_NEAR(c.segment.distance_to_local_point(outline[i], true), 0.5f, 1e-5f) << i;
        twice_area += outline[i].perp(outline[(i + 1) % outline.size()]);
    }
    EXPECT_GT(twice_area, 0.0f);
}

TEST(Capsule, Scaling) {
    Capsule c({1.0f, 0.0f}, {2.0f, 1.0f}, 0.5f);
    // The uniform factor −2 maps a (1, 0) to (−2, 0) and b (2, 1) to (−4, −2), and the radius 0.5
    // becomes 1.
    auto mirrored = c.scale_dyn({-2.0f, -2.0f}, 8);
    ASSERT_NE(mirrored, nullptr);
    ASSERT_NE(mirrored->as_capsule(), nullptr);
    EXPECT_EQ(mirrored->as_capsule()->segment, Segment({-2.0f, 0.0f}, {-4.0f, -2.0f}));
    EXPECT_EQ(mirrored->as_capsule()->radius, 1.0f);
}

// ---------------------------------------------------------------------------------------------
// Capsule queries

TEST(Capsule, SupportPoints) {
    Capsule c = Capsule::new_x(1.0f, 0.5f);
    const Real h = 0.35355339f;
    // The core's support point is pushed out one radius along the unit direction: 0.5·(0.7071,
    // 0.7071) ≈ (h, h) added to b (1, 0).
    expect_near(c.local_support_point({2.0f, 2.0f}), {1.0f + h, h});
    expect_near(c.local_support_point({-3.0f, 0.0f}), {-1.5f, 0.0f});
    // A zero direction looks along +y; the tie between the ends goes to b.
    expect_near(c.local_support_point({0.0f, 0.0f}), {1.0f, 0.5f});
    // Along (0, −1) both ends tie, so b is taken and moved down by the radius.
    expect_near(c.local_support_point_toward({0.0f, -1.0f}), {1.0f, -0.5f});
    // The quarter turn maps the world direction (0, 1) to local (1, 0), giving local (1.5, 0),
    // which lands at (0, 1.5) + (0, 5).
    expect_near(c.support_point(Iso2::new_({0.0f, 5.0f}, FRAC_PI_2), {0.0f, 1.0f}), {0.0f, 6.5f});
}

TEST(Capsule, RayCasts) {
    Capsule c = Capsule::new_x(1.0f, 0.5f);
    const FeatureId unknown = FeatureId::unknown();
    // The caps are circles of radius 0.5 round (±1, 0). A ray at y = 0.4 meets the left one where
    // x = −1 − √(0.25 − 0.16) = −1.3, at time 3.7, with normal (−0.3, 0.4)/0.5 = (−0.6, 0.8). From
    // inside and not solid, the ray reaches the border at x = 1.5 at time 1.5, or 0.75 with
    // direction (2, 0). Capsule hits carry the unknown feature.
    check_ray_cases(c, {
        {"onto the left cap", {-5.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, false, 3.5f, {-1.0f, 0.0f}, unknown},
        {"onto the cap's side", {-5.0f, 0.4f}, {1.0f, 0.0f}, 10.0f, false, 3.7f, {-0.6f, 0.8f}, unknown},
        {"onto the flat side", {0.5f, 3.0f}, {0.0f, -1.0f}, 10.0f, false, 2.5f, {0.0f, 1.0f}, unknown},
        {"beyond the maximum time", {-5.0f, 0.0f}, {1.0f, 0.0f}, 3.0f, false, std::nullopt},
        {"passing beside it", {-5.0f, 0.6f}, {1.0f, 0.0f}, 10.0f, false, std::nullopt},
        {"pointing away", {-5.0f, 0.0f}, {-1.0f, 0.0f}, 10.0f, false, std::nullopt},
        {"from inside, solid", {0.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, true, 0.0f, {-1.0f, 0.0f}, unknown},
        {"from inside, hollow: the exit", {0.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, false, 1.5f, {-1.0f, 0.0f}, unknown},
        {"from inside, hollow, fast ray", {0.0f, 0.0f}, {2.0f, 0.0f}, 10.0f, false, 0.75f, {-1.0f, 0.0f}, unknown},
        {"a zero direction", {-5.0f, 0.0f}, {0.0f, 0.0f}, 10.0f, false, std::nullopt},
    }, 1e-3f);

    // A capsule of zero length is a disc.
    Capsule disc({1.0f, 1.0f}, {1.0f, 1.0f}, 1.0f);
    // A disc of radius 1 round (1, 1): from x = −3 the ray reaches x = 0 at time 3, and at y = 2.5
    // it passes above the disc, which ends at y = 2.
    check_ray_cases(disc, {
        {"disc", {-3.0f, 1.0f}, {1.0f, 0.0f}, 10.0f, false, 3.0f, {-1.0f, 0.0f}, unknown},
        {"disc, beside it", {-3.0f, 2.5f}, {1.0f, 0.0f}, 10.0f, false, std::nullopt},
    }, 1e-3f);

    // The pose stands the capsule upright at x = 10, so its side facing the origin is at x = 9.5.
    auto hit = c.cast_ray_and_get_normal(Iso2::new_({10.0f, 0.0f}, FRAC_PI_2), {{0.0f, 0.0f}, {1.0f, 0.0f}}, 20.0f,
                                         false);
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->time_of_impact, 9.5f, 1e-3f);
    expect_near(hit->normal, {-1.0f, 0.0f}, 1e-3f);
    // The ray starts inside the capsule, so it intersects even with a maximum time of 0.
    EXPECT_TRUE(c.intersects_local_ray({{0.0f, 0.0f}, {1.0f, 0.0f}}, 0.0f));
}

TEST(Capsule, PointProjections) {
    Capsule c = Capsule::new_x(1.0f, 0.5f);
    struct Case {
        const char* what;
        Vec2 p;
        bool solid;
        Vec2 proj;
        bool inside;
    };
    // Outside points go to the nearest border point: (−1.6, 0.8) lies 1 from the cap centre (−1,
    // 0), so it is pulled in to (−1, 0) + 0.5·(−0.6, 0.8) = (−1.3, 0.4). Inside, a solid capsule
    // keeps the point, while a hollow one moves it to the nearest border, here up to y = 0.5, and
    // still reports it inside.
    const Case cases[] = {
        {"above the side", {0.0f, 2.0f}, false, {0.0f, 0.5f}, false},
        {"beyond the cap", {3.0f, 0.0f}, true, {1.5f, 0.0f}, false},
        {"beside the cap", {-1.0f - 0.6f, 0.8f}, false, {-1.3f, 0.4f}, false},
        {"inside, solid", {0.3f, 0.2f}, true, {0.3f, 0.2f}, true},
        {"inside, hollow", {0.3f, 0.2f}, false, {0.3f, 0.5f}, true},
        {"on the core, solid", {0.3f, 0.0f}, true, {0.3f, 0.0f}, true},
        // On the core segment the boundary is taken toward (dy, −dx)/|d| = (0, −1).
        {"on the core, hollow", {0.3f, 0.0f}, false, {0.3f, -0.5f}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        PointProjection proj = c.project_local_point(k.p, k.solid);
        expect_near(proj.point, k.proj);
        EXPECT_EQ(proj.is_inside, k.inside);
    }
    // This call asks for no solidity flag and moves the inside point up to the border, y = 0.5;
    // the feature is pinned at face 0.
    auto [proj, feature] = c.project_local_point_and_get_feature({0.3f, 0.2f});
    expect_near(proj.point, {0.3f, 0.5f});
    EXPECT_TRUE(proj.is_inside);
    EXPECT_EQ(feature, FeatureId::face(0));

    // A hollow capsule gives inside points a negative distance, 0.2 − 0.5 = −0.3; a solid one
    // gives 0, and outside points their gap to the border, 2 − 0.5 = 1.5.
    EXPECT_NEAR(c.distance_to_local_point({0.0f, 0.2f}, false), -0.3f, 1e-6f);
    EXPECT_EQ(c.distance_to_local_point({0.0f, 0.2f}, true), 0.0f);
    EXPECT_NEAR(c.distance_to_local_point({0.0f, 2.0f}, true), 1.5f, 1e-6f);
    // Above the end (1, 0) the border lies at 0.5, so 0.49 is inside and 0.51 outside.
    EXPECT_TRUE(c.contains_local_point({1.0f, 0.49f}));
    EXPECT_FALSE(c.contains_local_point({1.0f, 0.51f}));
    // The pose stands the core upright at x = 5, spanning y from −1 to 1, so (5, 1.4) lies 0.4
    // from its top end, within the radius.
    EXPECT_TRUE(c.contains_point(Iso2::new_({5.0f, 0.0f}, FRAC_PI_2), {5.0f, 1.4f}));

    // A capsule of zero length: a point at its centre goes up to the border.
    Capsule disc({1.0f, 1.0f}, {1.0f, 1.0f}, 0.5f);
    PointProjection centre = disc.project_local_point({1.0f, 1.0f}, false);
    expect_near(centre.point, {1.0f, 1.5f});
    EXPECT_TRUE(centre.is_inside);
    // A point outside is pulled along its offset to the border: (4, 1) becomes (1.5, 1).
    expect_near(disc.project_local_point({4.0f, 1.0f}, false).point, {1.5f, 1.0f});
}

// ---------------------------------------------------------------------------------------------
// Capsule as a shape

TEST(Capsule, BoxesSpheresAndIdentity) {
    Capsule c = Capsule::new_x(1.0f, 0.5f);
    EXPECT_EQ(c.compute_local_aabb(), (Aabb{{-1.5f, -0.5f}, {1.5f, 0.5f}}));
    Aabb placed = c.compute_aabb(Iso2::new_({10.0f, 0.0f}, FRAC_PI_2));
    // The quarter turn swaps the box's extents: 0.5 across in x and 1.5 along y, round (10, 0).
    expect_near(placed.mins, {9.5f, -1.5f});
    expect_near(placed.maxs, {10.5f, 1.5f});
    // The ends' box, (−2, −1) to (2, 3), grows by the radius 1 on every side.
    EXPECT_EQ(Capsule({2.0f, -1.0f}, {-2.0f, 3.0f}, 1.0f).compute_local_aabb(), (Aabb{{-3.0f, -2.0f}, {3.0f, 4.0f}}));
    BoundingSphere sphere = Capsule({1.0f, 1.0f}, {4.0f, 5.0f}, 0.5f).compute_local_bounding_sphere();
    EXPECT_EQ(sphere.center, (Vec2{2.5f, 3.0f}));
    // The radius is half the core length plus the capsule radius: 2.5 + 0.5 = 3.
    EXPECT_FLOAT_EQ(sphere.radius, 3.0f);

    // The feature map is the core segment, with the radius as border.
    expect_convex_capabilities(c, &c, 0.5f, &c.segment, 0.5f);
    // Asking a capsule for a feature normal gives no value, even for face 0 at a border point.
    EXPECT_FALSE(c.feature_normal_at_point(FeatureId::face(0), {0.0f, 0.5f}).has_value());
    EXPECT_EQ(c.shape_type(), ShapeType::Capsule);
    EXPECT_EQ(debug_text(c), "Capsule { segment: Segment { a: [-1, 0], b: [1, 0] }, radius: 0.5 }");
    auto copy = c.clone_dyn();
    ASSERT_NE(copy->as_capsule(), nullptr);
    EXPECT_EQ(copy->as_capsule()->segment, c.segment);
    EXPECT_EQ(copy->as_capsule()->radius, c.radius);
}

TEST(Capsule, MassProperties) {
    // m = ρ(πr² + 4hr); I = ρ(πr²·r²/2 + 4hr(h²/3 + r²/3)) + ρπr²(3rL/8 + L²/4) with L = 2h.
    Capsule c({1.0f, 2.0f}, {1.0f, 4.0f}, 0.5f);
    // The core from (1, 2) to (1, 4) gives h = 1 with r = 0.5 and ρ = 2: mass 2·(0.7854 + 2) =
    // 5.5708, and inertia 2·(0.0982 + 0.8333) + 2·0.7854·1.375 = 4.0229 about the midpoint.
    MassProperties mp = c.mass_properties(2.0f);
    EXPECT_EQ(mp.local_center_of_mass, (Vec2{1.0f, 3.0f}));
    EXPECT_NEAR(mp.mass(), 5.5707964f, 1e-5f);
    EXPECT_NEAR(mp.principal_inertia(), 4.0228612f, 1e-4f);
    // The capsule's own mass properties match the free constructor given the same density, ends
    // and radius.
    EXPECT_EQ(mp, MassProperties::from_capsule(2.0f, c.segment.a, c.segment.b, c.radius));
    // A capsule of zero length weighs what its disc weighs.
    MassProperties disc = Capsule({1.0f, 1.0f}, {1.0f, 1.0f}, 0.5f).mass_properties(3.0f);
    EXPECT_TRUE(disc.relative_eq(MassProperties::from_ball(3.0f, 0.5f).transform_by(Iso2::from_translation({1.0f, 1.0f})),
                                 1e-6f, 1e-5f));
    // A zero radius means zero area, and the inverse mass comes out 0.
    EXPECT_TRUE(Capsule({0.0f, 0.0f}, {1.0f, 0.0f}, 0.0f).mass_properties(1.0f).inverse_mass == 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Shared shapes and downcasts

TEST(SharedShape, CapsuleSegmentAndTriangleConstructors) {
    // Each shared constructor builds the matching shape, reachable through the downcast.
    SharedShape x = SharedShape::capsule_x(2.0f, 0.5f);
    ASSERT_NE(x->as_capsule(), nullptr);
    EXPECT_EQ(x->as_capsule()->segment, Segment({-2.0f, 0.0f}, {2.0f, 0.0f}));
    EXPECT_EQ(x->as_capsule()->radius, 0.5f);
    SharedShape y = SharedShape::capsule_y(2.0f, 0.5f);
    EXPECT_EQ(y->as_capsule()->segment, Segment({0.0f, -2.0f}, {0.0f, 2.0f}));
    SharedShape any = SharedShape::capsule({1.0f, 2.0f}, {3.0f, 4.0f}, 0.25f);
    EXPECT_EQ(any->as_capsule()->segment, Segment({1.0f, 2.0f}, {3.0f, 4.0f}));
    EXPECT_EQ(any->as_capsule()->radius, 0.25f);
    EXPECT_EQ(debug_text(any),
              "SharedShape(Capsule(Capsule { segment: Segment { a: [1, 2], b: [3, 4] }, radius: 0.25 }))");

    SharedShape s = SharedShape::segment({1.0f, 2.0f}, {3.0f, 4.0f});
    ASSERT_NE(s->as_segment(), nullptr);
    EXPECT_EQ(*s->as_segment(), Segment({1.0f, 2.0f}, {3.0f, 4.0f}));
    EXPECT_EQ(s->shape_type(), ShapeType::Segment);

    SharedShape t = SharedShape::triangle({0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f});
    ASSERT_NE(t->as_triangle(), nullptr);
    EXPECT_EQ(*t->as_triangle(), Triangle({0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}));
    EXPECT_EQ(t->shape_type(), ShapeType::Triangle);

    // Writes through a detached copy leave the shared shape alone.
    SharedShape copy = s;
    // make_mut gives write access through the copy.
    copy.make_mut().as_segment_mut()->b = {9.0f, 9.0f};
    EXPECT_EQ(s->as_segment()->b, (Vec2{3.0f, 4.0f}));
    EXPECT_EQ(copy->as_segment()->b, (Vec2{9.0f, 9.0f}));
}

TEST(Shape, DowncastsOfCapsulesSegmentsAndTriangles) {
    Capsule capsule = Capsule::new_x(1.0f, 0.5f);
    Segment segment({0.0f, 0.0f}, {1.0f, 0.0f});
    Triangle triangle({0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f});
    // Viewing each concrete shape through a Shape reference tests the downcasts, which return the
    // object's own address for its own type and nullptr for every other type, in both const and
    // mutable forms.
    Shape& c = capsule;
    Shape& s = segment;
    Shape& t = triangle;
    EXPECT_EQ(c.as_capsule(), &capsule);
    EXPECT_EQ(c.as_capsule_mut(), &capsule);
    EXPECT_EQ(c.as_segment(), nullptr);
    EXPECT_EQ(c.as_ball(), nullptr);
    EXPECT_EQ(s.as_segment(), &segment);
    EXPECT_EQ(s.as_segment_mut(), &segment);
    EXPECT_EQ(s.as_capsule(), nullptr);
    EXPECT_EQ(s.as_triangle_mut(), nullptr);
    EXPECT_EQ(t.as_triangle(), &triangle);
    EXPECT_EQ(t.as_triangle_mut(), &triangle);
    EXPECT_EQ(t.as_capsule_mut(), nullptr);
    EXPECT_EQ(t.as_segment(), nullptr);
}
