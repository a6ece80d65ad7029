/*
 * Tests for `Triangle`: orientation, circumcircle, containment, support points and faces, point
 * projection with locations and features, ray casts, boxes, spheres, mass and its answers as a
 * generic shape. Two fixtures are shared read-only by the tests. `kRight` is a counter-clockwise
 * 3-4-5 right triangle whose edge normals are easy to name. `kFlat` has zero area, so the
 * degenerate paths can be exercised. Many expectations come from hand-computed numbers, given next
 * to the calls. Ties in support points, faces and hollow projections are pinned to one winner, so
 * a change in tie-breaking fails these tests.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vistel2d/src/shape/triangle.hpp"
#include "vistel2d/src/shape/triangle_projection.hpp"
#include "vistel2d/src/utils/constants.hpp"
#include "vistel2d/tests/shape_test_support.hpp"

using namespace vistel2d;
using namespace vistel2d::testing;

namespace {

using Loc = TrianglePointLocation;

static_assert(PointQueryWithLocation<Triangle>);

// Counter-clockwise, right angle at a. Outward edge normals: ab (0, −1), bc (0.6, 0.8), ca (−1, 0).
const Triangle kRight({0.0f, 0.0f}, {4.0f, 0.0f}, {0.0f, 3.0f});
// Zero area: three corners on the x axis.
const Triangle kFlat({0.0f, 0.0f}, {1.0f, 0.0f}, {2.0f, 0.0f});

}  // namespace

// ---------------------------------------------------------------------------------------------
// Geometry

TEST(Triangle, Orientation) {
    EXPECT_EQ(kRight.orientation(0.0f), TriangleOrientation::CounterClockwise);
    EXPECT_EQ(Triangle(kRight.a, kRight.c, kRight.b).orientation(0.0f), TriangleOrientation::Clockwise);
    EXPECT_EQ(kFlat.orientation(0.0f), TriangleOrientation::Degenerate);
    // The tolerance is on the doubled signed area.
    Triangle sliver({0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1e-3f});
    // The sliver's doubled signed area is 1 × 1e-3 = 1e-3. It clears a tolerance of 1e-4 but not
    // one of 1e-2.
    EXPECT_EQ(sliver.orientation(1e-4f), TriangleOrientation::CounterClockwise);
    EXPECT_EQ(sliver.orientation(1e-2f), TriangleOrientation::Degenerate);
    // Passing a, c, b flips the sign of the same area, so the small tolerance now reports
    // clockwise.
    EXPECT_EQ(Triangle::orientation2d(sliver.a, sliver.c, sliver.b, 1e-4f), TriangleOrientation::Clockwise);
    EXPECT_EQ(Triangle::orientation2d(sliver.a, sliver.c, sliver.b, 1e-2f), TriangleOrientation::Degenerate);
}

TEST(Triangle, Circumcircle) {
    // The right angle is at a, so the centre is the midpoint of the hypotenuse bc, (2, 1.5), and
    // the radius is half of its length 5.
    auto [centre, radius] = kRight.circumcircle();
    expect_near(centre, {2.0f, 1.5f});
    EXPECT_NEAR(radius, 2.5f, 1e-6f);
    // With base (0, 0)–(2, 0) and apex (1, 3), the centre (1, y) must satisfy 1 + y² = (3 − y)².
    // That gives y = 4/3 and radius √(1 + 16/9) = 5/3.
    auto [c2, r2] = Triangle({0.0f, 0.0f}, {2.0f, 0.0f}, {1.0f, 3.0f}).circumcircle();
    expect_near(c2, {1.0f, 4.0f / 3.0f});
    EXPECT_NEAR(r2, 5.0f / 3.0f, 1e-6f);

    // Collinear corners: the circle on the longest side, whichever corners span it.
    for (Triangle t : {Triangle({0.0f, 0.0f}, {3.0f, 0.0f}, {1.0f, 0.0f}), Triangle({0.0f, 0.0f}, {1.0f, 0.0f}, {3.0f, 0.0f}),
                       Triangle({1.0f, 0.0f}, {0.0f, 0.0f}, {3.0f, 0.0f})}) {
        // In each ordering the longest span runs from 0 to 3, so the centre is 1.5 and the radius
        // is 1.5, whichever corner holds the middle point.
        auto [c, r] = t.circumcircle();
        EXPECT_EQ(c, (Vec2{1.5f, 0.0f})) << t;
        EXPECT_EQ(r, 1.5f) << t;
    }
    // With all three corners equal, the circle sits on them with radius zero.
    auto [cp, rp] = Triangle({2.0f, 2.0f}, {2.0f, 2.0f}, {2.0f, 2.0f}).circumcircle();
    EXPECT_EQ(cp, (Vec2{2.0f, 2.0f}));
    EXPECT_EQ(rp, 0.0f);
}

TEST(Triangle, ContainsPointInEitherOrientation) {
    const Triangle cw(kRight.a, kRight.c, kRight.b);
    for (const Triangle& t : {kRight, cw}) {
        EXPECT_TRUE(t.contains_point({1.0f, 1.0f})) << t;
        EXPECT_FALSE(t.contains_point({3.0f, 3.0f})) << t;
        EXPECT_FALSE(t.contains_point({-0.5f, 1.0f})) << t;
        // A NaN coordinate fails containment in both orientations.
        EXPECT_FALSE(t.contains_point({NAN, 1.0f})) << t;
    }
    EXPECT_TRUE(kRight.contains_point({2.0f, 0.0f}));  // on an edge
}

TEST(Triangle, AngleClosestToARightAngle) {
    // Index 0 names the angle at b, 1 the angle at c, 2 the angle at a.
    EXPECT_EQ(kRight.angle_closest_to_90(), 2u);
    // The order b, a, c puts the right angle at the second corner, which is reported as index 0.
    // The order b, c, a puts it at the third corner, index 1.
    EXPECT_EQ(Triangle(kRight.b, kRight.a, kRight.c).angle_closest_to_90(), 0u);
    EXPECT_EQ(Triangle(kRight.b, kRight.c, kRight.a).angle_closest_to_90(), 1u);
    // With all corners equal no angle is defined, and index 0 comes back.
    EXPECT_EQ(Triangle({1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}).angle_closest_to_90(), 0u);
}

TEST(Triangle, InertiaFactorAndScaling) {
    // The squared sides 16, 25 and 9 sum to 50, and 50 / 12 = 25/6.
    EXPECT_FLOAT_EQ(kRight.unit_angular_inertia(), 25.0f / 6.0f);
    // Each corner is scaled componentwise: b (4, 0) becomes (8, 0) and c (0, 3) becomes (0, −3).
    // The negative y factor also mirrors the triangle.
    EXPECT_EQ(kRight.scaled({2.0f, -1.0f}), Triangle({0.0f, 0.0f}, {8.0f, 0.0f}, {0.0f, -3.0f}));
    // Mirrored or flattened, a scaled triangle is still a triangle.
    for (Vec2 s : {Vec2{-1.0f, 2.0f}, Vec2{0.0f, 1.0f}, Vec2{0.0f, 0.0f}}) {
        // The dynamic result must hold a `Triangle` equal to the direct `scaled` one, even when a
        // zero factor collapses it.
        auto scaled = kRight.scale_dyn(s, 4);
        ASSERT_NE(scaled, nullptr);
        ASSERT_NE(scaled->as_triangle(), nullptr);
        EXPECT_EQ(*scaled->as_triangle(), kRight.scaled(s));
    }
}

// ---------------------------------------------------------------------------------------------
// Support points and features

TEST(Triangle, SupportPointsTieToTheLaterCorner) {
    // For direction (1, 0) the corners score a 0, b 4 and c 0. For (0, 1), c scores highest at 3.
    EXPECT_EQ(kRight.local_support_point({1.0f, 0.0f}), kRight.b);
    EXPECT_EQ(kRight.local_support_point({0.0f, 1.0f}), kRight.c);
    EXPECT_EQ(kRight.local_support_point({-1.0f, -1.0f}), kRight.a);
    EXPECT_EQ(kRight.local_support_point({0.0f, -1.0f}), kRight.b);  // a vs b
    EXPECT_EQ(kRight.local_support_point({-1.0f, 0.0f}), kRight.c);  // a vs c
    // For (3, 4), b and c both score 12, so the later corner c wins.
    EXPECT_EQ(kRight.local_support_point({3.0f, 4.0f}), kRight.c);   // b vs c
    EXPECT_EQ(kRight.local_support_point_toward({0.0f, -1.0f}), kRight.b);
    // The world direction (0, 1) is (1, 0) in the frame rotated by π/2, which selects b, and the
    // pose maps b to (10, 4).
    expect_near(kRight.support_point(Iso2::new_({10.0f, 0.0f}, FRAC_PI_2), {0.0f, 1.0f}), {10.0f, 4.0f});
}

TEST(Triangle, SupportFaces) {
    struct Case {
        Vec2 dir;
        std::uint32_t edge;
    };
    for (Case k : {Case{{0.0f, -1.0f}, 0}, Case{{1.0f, 1.0f}, 1}, Case{{-1.0f, 0.0f}, 2},
                   // As aligned with ab's normal as with ca's: the earlier edge.
                   Case{{-1.0f, -1.0f}, 0}}) {
        SCOPED_TRACE(k.edge);
        const Vec2 corners[] = {kRight.a, kRight.b, kRight.c};
        // The face for edge k runs from corner k to corner (k + 1) mod 3, and its vertex and face
        // ids carry those same indices.
        const std::uint32_t next = (k.edge + 1) % 3;
        PolygonalFeature f = kRight.support_face(k.dir);
        EXPECT_EQ(f.vertices[0], corners[k.edge]);
        EXPECT_EQ(f.vertices[1], corners[next]);
        EXPECT_EQ(f.vertex_ids[0], PackedFeatureId::vertex(k.edge));
        EXPECT_EQ(f.vertex_ids[1], PackedFeatureId::vertex(next));
        EXPECT_EQ(f.face_id, PackedFeatureId::face(k.edge));
        EXPECT_EQ(f.vertex_count, 2u);
        PolygonalFeature out;
        // The out-parameter form must fill in exactly the feature that the returning form gives.
        kRight.local_support_feature(k.dir, out);
        EXPECT_EQ(out, f);
    }
    // Clockwise corners: the same sides face the same ways (edges a→c, c→b, b→a).
    const Triangle clockwise(kRight.a, kRight.c, kRight.b);
    EXPECT_EQ(clockwise.support_face({0.0f, -1.0f}).face_id, PackedFeatureId::face(2));
    EXPECT_EQ(clockwise.support_face({1.0f, 1.0f}).face_id, PackedFeatureId::face(1));
    EXPECT_EQ(clockwise.support_face({-1.0f, 0.0f}).face_id, PackedFeatureId::face(0));
    // An edge of zero length never wins, even when nothing else faces the direction.
    Triangle pinched({0.0f, 0.0f}, {0.0f, 0.0f}, {1.0f, 1.0f});
    // Corners a and b coincide, so edge 0 has zero length. Downward the next edge, b→c, is chosen,
    // and leftward edge 2, c→a.
    EXPECT_EQ(pinched.support_face({0.0f, -1.0f}).face_id, PackedFeatureId::face(1));
    EXPECT_EQ(pinched.support_face({-1.0f, 0.0f}).face_id, PackedFeatureId::face(2));
    EXPECT_FALSE(kRight.is_convex_polyhedron());
}

TEST(Triangle, SupportEdgeSegmentDropsTheLowestCorner) {
    // Direction (0, −1) scores a 0, b 0 and c −3. Corner c is lowest and dropped, leaving the
    // segment a to b.
    EXPECT_EQ(kRight.local_support_edge_segment({0.0f, -1.0f}), Segment(kRight.a, kRight.b));
    EXPECT_EQ(kRight.local_support_edge_segment({1.0f, 1.0f}), Segment(kRight.b, kRight.c));
    // Direction (−1, −1) scores a 0, b −4 and c −3. Corner b is dropped, and the segment runs c to
    // a.
    EXPECT_EQ(kRight.local_support_edge_segment({-1.0f, -1.0f}), Segment(kRight.c, kRight.a));
    EXPECT_EQ(kRight.local_support_edge_segment({0.0f, 1.0f}), Segment(kRight.b, kRight.c));  // a and b tie
}

// ---------------------------------------------------------------------------------------------
// Point queries

TEST(Triangle, ProjectionsAndFeatures) {
    struct Case {
        const char* what;
        Vec2 p;
        Vec2 proj;
        Loc location;
        FeatureId feature;
    };
    // Each corner case lies past both of that corner's edges. In the bc case, (4, 3) measured from
    // b along bc = (−4, 3) has parameter 9/25 = 0.36, giving the foot (2.56, 1.08) with weights
    // 0.64 on b and 0.36 on c.
    const Case cases[] = {
        {"corner a", {-1.0f, -1.0f}, kRight.a, Loc::on_vertex(0), FeatureId::vertex(0)},
        {"corner b", {5.0f, -1.0f}, kRight.b, Loc::on_vertex(1), FeatureId::vertex(1)},
        {"corner c", {-1.0f, 4.0f}, kRight.c, Loc::on_vertex(2), FeatureId::vertex(2)},
        {"edge ab", {2.0f, -1.0f}, {2.0f, 0.0f}, Loc::on_edge(0, 0.5f, 0.5f), FeatureId::face(0)},
        {"edge bc", {4.0f, 3.0f}, {2.56f, 1.08f}, Loc::on_edge(1, 0.64f, 0.36f), FeatureId::face(1)},
        {"edge ac", {-1.0f, 1.5f}, {0.0f, 1.5f}, Loc::on_edge(2, 0.5f, 0.5f), FeatureId::face(2)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto [proj, location] = kRight.project_local_point_and_get_location(k.p, false);
        expect_near(proj.point, k.proj);
        EXPECT_FALSE(proj.is_inside);
        EXPECT_EQ(location.kind, k.location.kind);
        EXPECT_EQ(location.index, k.location.index);
        EXPECT_NEAR(location.coords[0], k.location.coords[0], 1e-6f);
        EXPECT_NEAR(location.coords[1], k.location.coords[1], 1e-6f);
        auto [fproj, feature] = kRight.project_local_point_and_get_feature(k.p);
        // The feature form must give the same projection as the location form with solid off.
        EXPECT_EQ(fproj, proj);
        EXPECT_EQ(feature, k.feature);
    }

    // A point on a corner is inside and its own projection.
    auto [on_a, loc_a] = kRight.project_local_point_and_get_location(kRight.a, false);
    EXPECT_TRUE(on_a.is_inside);
    EXPECT_EQ(loc_a, Loc::on_vertex(0));

    // Inside: solid keeps the point; hollow goes to the nearest edge.
    auto [solid, solid_loc] = kRight.project_local_point_and_get_location({1.0f, 0.5f}, true);
    EXPECT_EQ(solid, (PointProjection{true, {1.0f, 0.5f}}));
    EXPECT_EQ(solid_loc, Loc::on_solid());
    // An on-solid location, unlike an edge or vertex location, yields no barycentric coordinates.
    EXPECT_FALSE(solid_loc.barycentric_coordinates().has_value());
    // The feature form projects hollow. The point (1, 0.5) is 0.5 from ab, 1 from ac and 1.4 from
    // bc, so it lands at (1, 0) on face 0.
    auto [hollow, feature] = kRight.project_local_point_and_get_feature({1.0f, 0.5f});
    EXPECT_TRUE(hollow.is_inside);
    expect_near(hollow.point, {1.0f, 0.0f});
    EXPECT_EQ(feature, FeatureId::face(0));
}

TEST(Triangle, HollowTiesBetweenEdges) {
    // Equidistant from ab and ac: ac.
    Triangle isosceles({0.0f, 0.0f}, {4.0f, 0.0f}, {0.0f, 4.0f});
    // The point (1, 1) is 1 from both ab and ac. Edge ac wins, and its foot (0, 1) is 0.75 of a
    // plus 0.25 of c (0, 4).
    auto [p1, l1] = isosceles.project_local_point_and_get_location({1.0f, 1.0f}, false);
    EXPECT_EQ(l1, Loc::on_edge(2, 0.75f, 0.25f));
    EXPECT_EQ(p1.point, (Vec2{0.0f, 1.0f}));
    // Equidistant from ab and bc: bc.
    Triangle t({0.0f, 0.0f}, {4.0f, 0.0f}, {4.0f, 4.0f});
    // The point (3, 1) is 1 from both ab and bc. Its foot (4, 1) is 0.75 of b plus 0.25 of c (4,
    // 4).
    auto [p2, l2] = t.project_local_point_and_get_location({3.0f, 1.0f}, false);
    EXPECT_EQ(l2, Loc::on_edge(1, 0.75f, 0.25f));
    EXPECT_EQ(p2.point, (Vec2{4.0f, 1.0f}));
}

// The edge test on its own: the region of each edge from the side of it the point lies on, in
// either orientation, and none (with the products that said so) inside or in a corner's region.
TEST(Triangle, EdgeVoronoiRegions) {
    struct Case {
        const char* what;
        Vec2 p;
        std::optional<VoronoiEdge> edge;
    };
    const Case cases[] = {
        {"below ab", {2.0f, -1.0f}, VoronoiEdge::Ab},
        {"left of ac", {-1.0f, 1.0f}, VoronoiEdge::Ac},
        {"beyond bc", {3.0f, 2.0f}, VoronoiEdge::Bc},
        {"inside", {1.0f, 1.0f}, std::nullopt},
        {"on ab", {2.0f, 0.0f}, std::nullopt},
        {"beyond corner b", {5.0f, -1.0f}, std::nullopt},
    };
    for (const bool clockwise : {false, true}) {
        // The same triangle with b and c exchanged: the region of ab is then that of ac.
        const Vec2 a = kRight.a, b = clockwise ? kRight.c : kRight.b, c = clockwise ? kRight.b : kRight.c;
        for (const Case& k : cases) {
            SCOPED_TRACE(::testing::Message() << k.what << (clockwise ? ", clockwise" : ""));
            const Vec2 ab = b - a, ac = c - a, bc = c - b, ap = k.p - a, bp = k.p - b, cp = k.p - c;
            const EdgeVoronoiCheck check = stable_check_edges_voronoi(
                ab, ac, bc, ap, bp, cp, ab.dot(ap), ac.dot(ap), ab.dot(bp), ac.dot(bp), ab.dot(cp), ac.dot(cp));
            std::optional<VoronoiEdge> want = k.edge;
            if (clockwise && want == VoronoiEdge::Ab) {
                want = VoronoiEdge::Ac;
            } else if (clockwise && want == VoronoiEdge::Ac) {
                want = VoronoiEdge::Ab;
            }
            EXPECT_EQ(check.edge, want);
            // Inside, the point lies on the inner side of every edge.
            if (k.p == Vec2{1.0f, 1.0f}) {
                for (const Real product : check.products) EXPECT_GT(product, 0.0f);
            }
        }
    }
}

// A ray through a corner into the triangle hits that corner, whatever the length of its
// direction: the parameter along an edge may round to just past its end there.
TEST(Triangle, RaysThroughACornerHitTheCorner) {
    const Triangle t({-1.0f, -1.0f}, {1.0f, -1.0f}, {0.0f, 1.0f});
    const Vec2 corners[] = {t.a, t.b, t.c};
    // The centroid (0, −1/3) sets the inward direction from each corner.
    const Vec2 centre = (t.a + t.b + t.c) * (1.0f / 3.0f);
    int checked = 0;
    for (const Vec2 corner : corners) {
        const Vec2 inward = (centre - corner).normalize();
        for (int k = -10; k <= 10; ++k) {
            // Directions spread over 20° about the one toward the centre: all enter the triangle.
            const Vec2 dir = Rot2::from_angle(0.017453292f * static_cast<Real>(k)) * inward;
            for (const Real len : {1e-4f, 1e-3f, 0.3f, 1.0f, 7.0f}) {
                SCOPED_TRACE(::testing::Message() << "corner " << corner << " k " << k << " len " << len);
                // The origin sits 4 units back along the unit direction, and the ray's direction
                // is that unit vector times len. The corner is therefore reached at time 4 / len,
                // so the hit time times len must give back 4.
                const Ray ray{corner - dir * 4.0f, dir * len};
                const std::optional<Real> hit = t.cast_local_ray(ray, REAL_MAX, false);
                ASSERT_TRUE(hit.has_value());
                EXPECT_NEAR(*hit * len, 4.0f, 1e-5f);
                ++checked;
            }
        }
    }
    // 3 corners × 21 angles × 5 lengths = 315 casts, and each one must have hit.
    EXPECT_EQ(checked, 315);
}

TEST(Triangle, DerivedPointQueries) {
    EXPECT_TRUE(kRight.contains_local_point({1.0f, 1.0f}));
    EXPECT_FALSE(kRight.contains_local_point({1.0f, -0.1f}));
    // The point (2, −1) lies 1 below ab.
    EXPECT_FLOAT_EQ(kRight.distance_to_local_point({2.0f, -1.0f}, true), 1.0f);
    EXPECT_FLOAT_EQ(kRight.distance_to_local_point({1.0f, 0.5f}, true), 0.0f);
    // Cast hollow, the inside point (1, 0.5) is 0.5 from its nearest edge ab, and that distance is
    // given as negative.
    EXPECT_FLOAT_EQ(kRight.distance_to_local_point({1.0f, 0.5f}, false), -0.5f);
    // The projection is at distance 1, which is beyond the bound of 0.5.
    EXPECT_FALSE(kRight.project_local_point_with_max_dist({2.0f, -1.0f}, true, 0.5f).has_value());

    const Iso2 pose = Iso2::new_({10.0f, 0.0f}, FRAC_PI_2);  // corners (10, 0), (10, 4), (7, 0)
    EXPECT_TRUE(kRight.contains_point(pose, {9.0f, 1.0f}));
    // The point (11, 2) is (2, −1) in the triangle's frame. It projects onto ab at (2, 0), which
    // maps back to (10, 2).
    auto [proj, feature] = kRight.project_point_and_get_feature(pose, {11.0f, 2.0f});
    expect_near(proj.point, {10.0f, 2.0f});
    EXPECT_EQ(feature, FeatureId::face(0));
}

TEST(Triangle, ProjectionOnATriangleWithoutArea) {
    struct Case {
        const char* what;
        Triangle t;
        Vec2 p;
        Vec2 proj;
        Loc location;
        bool inside;
    };
    // Corners a and b coincide, so edge 0 has zero length and projections fall on edge 1.
    const Triangle pinched({0.0f, 0.0f}, {0.0f, 0.0f}, {2.0f, 0.0f});
    const Case cases[] = {
        {"above the middle", kFlat, {1.5f, 1.0f}, {1.5f, 0.0f}, Loc::on_edge(1, 0.5f, 0.5f), false},
        {"below the middle", kFlat, {0.5f, -1.0f}, {0.5f, 0.0f}, Loc::on_edge(0, 0.5f, 0.5f), false},
        {"on it", kFlat, {0.5f, 0.0f}, {0.5f, 0.0f}, Loc::on_edge(0, 0.5f, 0.5f), true},
        {"beyond c", kFlat, {3.0f, 1.0f}, {2.0f, 0.0f}, Loc::on_vertex(2), false},
        {"two corners in one", pinched, {1.0f, 1.0f}, {1.0f, 0.0f}, Loc::on_edge(1, 0.5f, 0.5f), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A zero-area triangle must give the same projection and location whether it is queried as
        // solid or hollow.
        for (bool solid : {true, false}) {
            auto [proj, location] = k.t.project_local_point_and_get_location(k.p, solid);
            EXPECT_EQ(proj.point, k.proj);
            EXPECT_EQ(proj.is_inside, k.inside);
            EXPECT_EQ(location, k.location);
        }
    }
    EXPECT_FALSE(kFlat.contains_local_point({1.5f, 1.0f}));
    EXPECT_TRUE(kFlat.contains_local_point({1.5f, 0.0f}));
    // A point off a zero-area triangle is at a positive distance even when hollow: here 1 above
    // the foot (1.5, 0).
    EXPECT_FLOAT_EQ(kFlat.distance_to_local_point({1.5f, 1.0f}, false), 1.0f);
}

// ---------------------------------------------------------------------------------------------
// Ray casts

TEST(Triangle, RayCasts) {
    const Vec2 bc_normal{0.6f, 0.8f};
    check_ray_cases(kRight, {
        {"onto ab", {1.0f, -2.0f}, {0.0f, 1.0f}, 10.0f, false, 2.0f, {0.0f, -1.0f}, FeatureId::face(0)},
        {"onto ca, not the farther bc", {-2.0f, 1.0f}, {1.0f, 0.0f}, 10.0f, false, 2.0f, {-1.0f, 0.0f},
         FeatureId::face(0)},
        {"onto bc", {4.0f, 3.0f}, {-1.0f, -1.0f}, 10.0f, false, 12.0f / 7.0f, bc_normal, FeatureId::face(0)},
        {"beyond the maximum time", {1.0f, -2.0f}, {0.0f, 1.0f}, 1.5f, false, std::nullopt},
        {"passing beside it", {5.0f, 5.0f}, {1.0f, 0.0f}, 10.0f, false, std::nullopt},
        // Through corner a, where ab and ca are hit at the same time: the earlier edge.
        {"through a corner", {-1.0f, -1.0f}, {1.0f, 1.0f}, 10.0f, false, 1.0f, {0.0f, -1.0f}, FeatureId::face(0)},
        {"from inside, solid", {1.0f, 1.0f}, {1.0f, 0.0f}, 10.0f, true, 0.0f, {0.0f, 1.0f}, FeatureId::face(0)},
        {"from inside, hollow: the exit", {1.0f, 1.0f}, {1.0f, 0.0f}, 10.0f, false, 5.0f / 3.0f, -bc_normal,
         FeatureId::face(1)},
    }, 1e-5f);
    // A clockwise triangle is solid all the same.
    check_ray_cases(Triangle(kRight.a, kRight.c, kRight.b), {
        {"clockwise, from inside", {1.0f, 1.0f}, {1.0f, 0.0f}, 10.0f, true, 0.0f, {0.0f, 1.0f}, FeatureId::face(0)},
    }, 1e-5f);

    // In the frame rotated by π/2 about (10, 0), the ray starts at (1, −2) heading (0, 1) and hits
    // ab at t = 2. The normal of ab, (0, −1), turns to (1, 0) in the world.
    auto hit = kRight.cast_ray_and_get_normal(Iso2::new_({10.0f, 0.0f}, FRAC_PI_2), {{12.0f, 1.0f}, {-1.0f, 0.0f}},
                                              10.0f, false);
    ASSERT_TRUE(hit.has_value());
    EXPECT_FLOAT_EQ(hit->time_of_impact, 2.0f);
    expect_near(hit->normal, {1.0f, 0.0f});
    // A zero-length ray with a zero maximum time still intersects when its origin is inside.
    EXPECT_TRUE(kRight.intersects_local_ray({{1.0f, 1.0f}, {0.0f, 0.0f}}, 0.0f));
}

TEST(Triangle, RayCastsOnATriangleWithoutArea) {
    // Each expected hit on the zero-area triangle has normal (0, −1), including the hit along its
    // line that enters at corner a.
    check_ray_cases(kFlat, {
        {"across it", {1.5f, -1.0f}, {0.0f, 1.0f}, 10.0f, true, 1.0f, {0.0f, -1.0f}, FeatureId::face(0)},
        {"along its line, toward it", {-1.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, true, 1.0f, {0.0f, -1.0f},
         FeatureId::vertex(0)},
        // On its line but off it: not inside, even solid.
        {"along its line, away from it", {-1.0f, 0.0f}, {-1.0f, 0.0f}, 10.0f, true, std::nullopt},
        {"from a point on it", {0.5f, 0.0f}, {-1.0f, 0.0f}, 10.0f, true, 0.0f, {0.0f, -1.0f}, FeatureId::face(0)},
        {"beside it", {3.0f, -1.0f}, {0.0f, 1.0f}, 10.0f, true, std::nullopt},
    }, 1e-5f);
}

// ---------------------------------------------------------------------------------------------
// As a shape

TEST(Triangle, BoxesSpheresMassAndIdentity) {
    EXPECT_EQ(kRight.compute_local_aabb(), (Aabb{{0.0f, 0.0f}, {4.0f, 3.0f}}));
    Aabb placed = kRight.compute_aabb(Iso2::new_({10.0f, 0.0f}, FRAC_PI_2));
    expect_near(placed.mins, {7.0f, 0.0f});
    expect_near(placed.maxs, {10.0f, 4.0f});
    // Moving by (1, 0) stretches the box's right side from x = 4 to x = 5.
    EXPECT_EQ(kRight.compute_swept_aabb(Iso2::identity(), Iso2::from_translation({1.0f, 0.0f})),
              (Aabb{{0.0f, 0.0f}, {5.0f, 3.0f}}));

    BoundingSphere sphere = kRight.compute_local_bounding_sphere();
    // The centre is the centroid (4/3, 1), not the circumcentre (2, 1.5).
    expect_near(sphere.center, {4.0f / 3.0f, 1.0f});
    EXPECT_NEAR(sphere.radius, (sphere.center - kRight.b).norm(), 1e-6f);  // b is the farthest corner
    // Moving by (1, 1) takes the centroid to (7/3, 2).
    expect_near(kRight.compute_bounding_sphere(Iso2::from_translation({1.0f, 1.0f})).center, {7.0f / 3.0f, 2.0f});
    EXPECT_EQ(Triangle({1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}).compute_local_bounding_sphere().radius, 0.0f);

    EXPECT_EQ(kRight.mass_properties(2.0f), MassProperties::from_triangle(2.0f, kRight.a, kRight.b, kRight.c));
    // This is the area 6 times the density 2.
    EXPECT_NEAR(kRight.mass_properties(2.0f).mass(), 12.0f, 1e-5f);
    // A zero-area triangle is expected to give zero inverse mass.
    EXPECT_EQ(kFlat.mass_properties(2.0f).inverse_mass, 0.0f);

    // The triangle serves as its own support map and its own feature map, with zero border radius
    // and zero CCD thickness.
    expect_convex_capabilities(kRight, &kRight, 0.0f, &kRight, 0.0f);
    EXPECT_FALSE(kRight.feature_normal_at_point(FeatureId::face(0), {2.0f, 0.0f}).has_value());
    EXPECT_EQ(kRight.shape_type(), ShapeType::Triangle);
    EXPECT_EQ(debug_text(kRight.as_typed_shape()), "Triangle(Triangle { a: [0, 0], b: [4, 0], c: [0, 3] })");
    auto copy = kRight.clone_box();
    ASSERT_NE(copy->as_triangle(), nullptr);
    EXPECT_EQ(*copy->as_triangle(), kRight);
}
