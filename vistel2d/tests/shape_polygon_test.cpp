/*
 * Checks the convex polygon shape and the SharedShape factories that build it. Tests build
 * polygons from point rings, hulls, scaling and offsetting, then assert on points, normals,
 * features, support, bounds, mass, ray casts and projections. Most tests build through polygon()
 * or square() and then call expect_valid_polygon(), which checks the structural rules every result
 * must keep. Refused inputs are gathered in PointsCase tables and run through the ConvexPolygon
 * factory and the matching SharedShape factories alike, so all of them must agree on what they
 * refuse. The last tests cover balls and capsules that non-uniform scaling turns into polygons.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/capsule.hpp"
#include "vistel2d/src/shape/convex_polygon.hpp"
#include "vistel2d/src/shape/cuboid.hpp"
#include "vistel2d/src/shape/round_shape.hpp"
#include "vistel2d/src/shape/shared_shape.hpp"
#include "vistel2d/tests/shape_test_support.hpp"

using namespace vistel2d;
using namespace vistel2d::testing;

namespace {

// Quiet NaN and infinity serve as bad coordinates, scales and offset amounts in the refusal and
// death tests.
constexpr Real NaN = std::numeric_limits<Real>::quiet_NaN();
constexpr Real INF = std::numeric_limits<Real>::infinity();

// The sizes must match before any pair is compared. ASSERT_EQ returns only from this helper, so
// the calling test still runs its later checks after a size mismatch.
void expect_points(const std::vector<Vec2>& got, const std::vector<Vec2>& want, Real tol = 1e-5f) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) expect_near(got[i], want[i], tol);
}

// What every polygon must be: more than two vertices, counter-clockwise, each normal the unit
// outward normal of its edge, and every vertex behind every edge.
void expect_valid_polygon(const ConvexPolygon& poly) {
    // Both lists are read by reference, so the checks see the polygon's stored arrays directly.
    const auto& p = poly.points();
    const auto& n = poly.normals();
    ASSERT_GT(p.size(), 2u);
    ASSERT_EQ(n.size(), p.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        // The modulo closes the ring, so the last edge runs from the last vertex back to vertex 0.
        Vec2 e = p[(i + 1) % p.size()] - p[i];
        EXPECT_NEAR(n[i].norm(), 1.0f, 1e-5f);
        // The tolerance grows with edge length, so a long edge is not held to a tighter angle than
        // a short one.
        EXPECT_NEAR(n[i].dot(e), 0.0f, 1e-4f * e.norm()) << "normal " << i << " is not perpendicular to its edge";
        // For square edge 0, e = (2, 0) and n = (0, −1), the outward normal expected by the first
        // construction test. This check requires that pairing to come out negative.
        EXPECT_LT(e.perp(n[i]), 0.0f) << "normal " << i << " points inward";
        // Each vertex, p[i] and p[i + 1] included, must lie on or behind edge i's line within
        // 1e-4.
        for (Vec2 q : p) EXPECT_LE(n[i].dot(q - p[i]), 1e-4f);
    }
}

// Builds a polygon that the calling test expects to be valid. A refused ring is reported as a
// failure at this helper.
ConvexPolygon polygon(std::vector<Vec2> points) {
    auto poly = ConvexPolygon::from_convex_polyline(std::move(points));
    if (!poly) ADD_FAILURE() << "not a polygon";
    return *poly;
}

// Corners (±1, ±1), counter-clockwise from (−1, −1): edge 0 is the bottom side.
ConvexPolygon square() { return polygon({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}); }

// Gives the unit vector at the angle. It is used for the star's points on the unit circle and for
// support directions a degree or two off an axis.
Vec2 from_angle(Real radians) { return {std::cos(radians), std::sin(radians)}; }

// A list of points that some constructor must refuse.
struct PointsCase {
    // Streamed after a failed expectation so the failing row is named in the output.
    const char* what;
    std::vector<Vec2> points;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

TEST(ConvexPolygon, FromConvexPolylineKeepsTheRingAndComputesNormals) {
    ConvexPolygon sq = square();
    expect_points(sq.points(), {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
    // Each normal belongs to the edge that starts at the same index: normal 0 points down from the
    // bottom side.
    expect_points(sq.normals(), {{0, -1}, {1, 0}, {0, 1}, {-1, 0}});
    expect_valid_polygon(sq);
}

TEST(ConvexPolygon, VerticesBetweenParallelEdgesAreDropped) {
    // An extra vertex in the middle of the right side.
    ConvexPolygon a = polygon({{-1, -1}, {1, -1}, {1, 0}, {1, 1}, {-1, 1}});
    // The point (1, 0) is dropped, and the normals list shrinks with it to four entries.
    expect_points(a.points(), {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
    expect_points(a.normals(), {{0, -1}, {1, 0}, {0, 1}, {-1, 0}});
    // The first vertex in the middle of the bottom side: the ring starts at the former vertex 1.
    ConvexPolygon b = polygon({{0, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}});
    // The dropped vertex was the first one, so the kept ring starts at the next vertex and every
    // normal shifts with it: normal 0 is now the right side's (1, 0).
    expect_points(b.points(), {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}});
    expect_points(b.normals(), {{1, 0}, {0, 1}, {-1, 0}, {0, -1}});
    // Nearly straight (well under a degree) also counts as straight.
    ConvexPolygon c = polygon({{-1, -1}, {0, -1.001f}, {1, -1}, {1, 1}, {-1, 1}});
    // The middle point sits 0.001 below a side of half-length 1, a bend of about 0.06 degrees, so
    // it is dropped as straight.
    EXPECT_EQ(c.points().size(), 4u);
}

TEST(ConvexPolygon, ClockwiseRingIsReversedFromItsFirstPoint) {
    ConvexPolygon p = polygon({{-1, -1}, {-1, 1}, {1, 1}, {1, -1}});
    // Read clockwise, the input is A(−1,−1), B(−1,1), C(1,1), D(1,−1). Keeping A first and walking
    // the rest backwards gives A, D, C, B, the ring expected here.
    expect_points(p.points(), {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
    expect_valid_polygon(p);
    // Positive mass shows the reversed ring gives a positive area.
    EXPECT_GT(p.mass_properties(1.0f).mass(), 0.0f);
}

TEST(ConvexPolygon, FromConvexPolylineRefusesWhatIsNotAConvexPolygon) {
    // Each row must be refused by all three constructors, including the round one with a 0.1
    // border.
    const PointsCase cases[] = {
        {"no points", {}},
        {"one point", {{1, 2}}},
        {"two points", {{0, 0}, {1, 0}}},
        {"two coincident consecutive points", {{0, 0}, {1, 0}, {1, 0}, {0, 1}}},
        {"first and last points coincide", {{0, 0}, {1, 0}, {0, 1}, {0, 0}}},
        {"edge shorter than the tolerance", {{0, 0}, {1, 0}, {1, 1e-8f}, {0, 1}}},
        {"three collinear points", {{0, 0}, {1, 0}, {2, 0}}},
        {"a reflex corner", {{0, 0}, {2, 0}, {1, 0.5f}, {2, 2}, {0, 2}}},
        {"a reflex corner, clockwise", {{0, 0}, {0, 2}, {2, 2}, {1, 0.5f}, {2, 0}}},
        {"a spike going back along its edge", {{0, 0}, {2, 0}, {1, 0}, {1, 1}}},
        {"a star that winds twice", {from_angle(0.0f), from_angle(4 * PI / 5), from_angle(8 * PI / 5),
                                     from_angle(2 * PI / 5), from_angle(6 * PI / 5)}},
        {"a bow tie", {{0, 0}, {1, 1}, {1, 0}, {0, 1}}},
        {"a NaN coordinate", {{0, 0}, {1, 0}, {NaN, 1}}},
        {"an infinite coordinate", {{0, 0}, {1, 0}, {0, INF}}},
    };
    for (const PointsCase& c : cases) {
        // The same points vector is passed to each constructor in turn, so each call sees the
        // unchanged input.
        EXPECT_FALSE(ConvexPolygon::from_convex_polyline(c.points).has_value()) << c.what;
        EXPECT_FALSE(SharedShape::convex_polyline(c.points).has_value()) << c.what;
        EXPECT_FALSE(SharedShape::round_convex_polyline(c.points, 0.1f).has_value()) << c.what;
    }
}

TEST(ConvexPolygon, FromConvexHullOfARandomCloud) {
    // The fixed seed makes every run test the same twenty clouds.
    std::mt19937 rng(7);
    std::uniform_real_distribution<Real> coord(-10.0f, 10.0f);
    for (int round = 0; round < 20; ++round) {
        std::vector<Vec2> cloud(40);
        for (Vec2& p : cloud) p = {coord(rng), coord(rng)};
        // Appending a copy of an existing point makes the hull cope with repeated input.
        cloud.push_back(cloud[3]);  // a duplicate point
        auto poly = ConvexPolygon::from_convex_hull(cloud);
        ASSERT_TRUE(poly.has_value());
        expect_valid_polygon(*poly);
        // Every hull vertex is a point of the cloud, and every point of the cloud is inside, but
        // for the slivers beyond hull corners of under 1.5 degrees that the polygon drops.
        const auto& pts = poly->points();
        for (std::size_t i = 0; i < pts.size(); ++i) {
            Real edge = (pts[(i + 1) % pts.size()] - pts[i]).norm();
            // The slack is 1e-4 plus 1% of the edge length, so cloud points just beyond a dropped
            // near-straight hull corner still pass.
            for (Vec2 q : cloud) EXPECT_LE(poly->normals()[i].dot(q - pts[i]), 1e-4f + 0.01f * edge);
        }
        // The comparison is exact, so hull vertices must be copies of cloud points, not values
        // recomputed from them.
        for (Vec2 v : poly->points()) EXPECT_NE(std::find(cloud.begin(), cloud.end(), v), cloud.end());
    }
}

TEST(ConvexPolygon, FromConvexHullGivesNothingWhereTheHullWouldEndTheProcess) {
    // The smallest positive subnormal. Squaring it underflows to zero, so the two points of that
    // row differ while their squared spread is zero.
    const Real tiny = std::numeric_limits<Real>::denorm_min();
    const PointsCase cases[] = {
        {"no points", {}},
        {"one point", {{1, 2}}},
        {"two equal points", {{1, 2}, {1, 2}}},
        {"many equal points", {{1, 2}, {1, 2}, {1, 2}, {1, 2}}},
        {"+0 and -0", {{0.0f, 0.0f}, {-0.0f, -0.0f}}},
        {"points whose spread squares to zero", {{tiny, 0}, {0, 0}}},
        {"a NaN point", {{0, 0}, {1, 0}, {NaN, NaN}, {0, 1}}},
        {"an infinite point", {{0, 0}, {1, 0}, {INF, 1}, {0, 1}}},
        {"a point at minus infinity", {{0, 0}, {1, 0}, {0, -INF}}},
        {"points all on one line", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"two distinct points", {{0, 0}, {1, 0}}},
    };
    for (const PointsCase& c : cases) {
        // Every row must give an empty result from all three hull constructors, with no abort.
        EXPECT_FALSE(ConvexPolygon::from_convex_hull(c.points).has_value()) << c.what;
        EXPECT_FALSE(SharedShape::convex_hull(c.points).has_value()) << c.what;
        EXPECT_FALSE(SharedShape::round_convex_hull(c.points, 0.5f).has_value()) << c.what;
    }
    // A tiny but representable triangle is still a polygon.
    std::vector<Vec2> small{{0, 0}, {1e-3f, 0}, {0, 1e-3f}};
    // A triangle with 1e-3 sides is accepted, so whatever cutoff the hull uses lies below that
    // scale.
    EXPECT_TRUE(ConvexPolygon::from_convex_hull(small).has_value());
}

TEST(SharedShape, ConvexConstructorsBuildPolygons) {
    // (1, 1) lies inside the square spanned by the other four points, so the hull keeps four
    // points.
    std::vector<Vec2> cloud{{0, 0}, {2, 0}, {1, 1}, {2, 2}, {0, 2}};
    auto hull = SharedShape::convex_hull(cloud);
    ASSERT_TRUE(hull.has_value());
    ASSERT_NE((*hull)->as_convex_polygon(), nullptr);
    EXPECT_EQ((*hull)->as_convex_polygon()->points().size(), 4u);
    // The freshly built shared handle is its shape's only owner.
    EXPECT_EQ(hull->strong_count(), 1u);

    auto round_hull = SharedShape::round_convex_hull(cloud, 0.25f);
    ASSERT_TRUE(round_hull.has_value());
    const RoundConvexPolygon* rh = (*round_hull)->as_round_convex_polygon();
    ASSERT_NE(rh, nullptr);
    EXPECT_EQ(rh->border_radius, 0.25f);
    // The round hull's inner polygon has the same points as the plain hull's.
    EXPECT_EQ(rh->inner_shape.points(), (*hull)->as_convex_polygon()->points());

    auto line = SharedShape::convex_polyline({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ((*line)->shape_type(), ShapeType::ConvexPolygon);
    auto round_line = SharedShape::round_convex_polyline({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 0.5f);
    ASSERT_TRUE(round_line.has_value());
    EXPECT_EQ((*round_line)->shape_type(), ShapeType::RoundConvexPolygon);
    // A round polygon does not answer as a plain convex polygon, so callers must ask for the round
    // type separately.
    EXPECT_EQ((*round_line)->as_convex_polygon(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Scaling and offsetting

TEST(ConvexPolygon, UniformScalingScalesThePoints) {
    auto s = square().scaled({2, 2});
    ASSERT_TRUE(s.has_value());
    expect_points(s->points(), {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}});
    // A uniform positive scale leaves every edge direction and its normal unchanged.
    expect_points(s->normals(), square().normals());
    // (−1, −1) is a half turn: no mirroring, the ring stays counter-clockwise.
    auto turned = square().scaled({-1, -1});
    ASSERT_TRUE(turned.has_value());
    // Each point is negated and the order is kept: (−1, −1) becomes (1, 1) and stays first.
    expect_points(turned->points(), {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}});
    expect_valid_polygon(*turned);
}

TEST(ConvexPolygon, NonUniformScalingRecomputesTheNormalsFromTheEdges) {
    // Multiplying a slanted normal by the scale is not perpendicular to the scaled edge.
    ConvexPolygon tri = polygon({{0, 0}, {1, 0}, {0, 1}});
    // Edge 1 runs from (4, 0) to (0, 1), direction (−4, 1). Its outward normal is (1, 4)/√17.
    // Scaling the old normal (1, 1)/√2 by (4, 1) gives the direction (4, 1), whose dot product
    // with (−4, 1) is −15, not zero.
    auto s = tri.scaled({4, 1});
    ASSERT_TRUE(s.has_value());
    expect_points(s->points(), {{0, 0}, {4, 0}, {0, 1}});
    expect_valid_polygon(*s);
    expect_near(s->normals()[1], Vec2{1, 4} / std::sqrt(17.0f));
}

TEST(ConvexPolygon, MirroringScaleKeepsTheRingCounterClockwise) {
    ConvexPolygon tri = polygon({{0, 0}, {2, 0}, {0, 1}});
    // Each scale has exactly one negative component, so each one mirrors the triangle.
    for (Vec2 scale : {Vec2{-1, 1}, Vec2{1, -3}, Vec2{-2, 0.5f}}) {
        auto s = tri.scaled(scale);
        ASSERT_TRUE(s.has_value()) << scale;
        expect_valid_polygon(*s);
        // The first point stays first; the others are walked the other way.
        expect_near(s->points()[0], Vec2{0, 0});
        expect_near(s->points()[1], Vec2{0, scale.y});
        expect_near(s->points()[2], Vec2{2 * scale.x, 0});
        // Positive mass shows each mirrored ring still gives a positive area.
        EXPECT_GT(s->mass_properties(1.0f).mass(), 0.0f);
    }
}

TEST(ConvexPolygon, ScalingThatFlattensGivesNothing) {
    // A zero or NaN component, or a uniform scale of 1e-30, must all be refused.
    for (Vec2 scale : {Vec2{0, 1}, Vec2{1, 0}, Vec2{0, 0}, Vec2{NaN, 1}, Vec2{1e-30f, 1e-30f}}) {
        EXPECT_FALSE(square().scaled(scale).has_value()) << scale;
        // The boxed scaling path returns null for the same scales, whatever its second argument.
        EXPECT_EQ(square().scale_dyn(scale, 8), nullptr) << scale;
    }
    auto moved = square();
    // The overload that consumes the polygon must refuse as well.
    EXPECT_FALSE(std::move(moved).scaled({0, 0}).has_value());
}

TEST(ConvexPolygon, ScaleDynGivesAnOwnedPolygon) {
    // (3, −1) both stretches and mirrors the square, and a second argument of 0 still yields a
    // polygon.
    std::unique_ptr<Shape> s = square().scale_dyn({3, -1}, 0);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->as_convex_polygon(), nullptr);
    expect_valid_polygon(*s->as_convex_polygon());
    // The mirrored square is symmetric, so its box is just the stretched square's box, compared
    // exactly.
    EXPECT_EQ(s->compute_local_aabb(), (Aabb{{-3, -1}, {3, 1}}));
}

TEST(ConvexPolygon, OffsettingMovesEveryEdgeOutward) {
    // Each side moves out by 0.5, so each corner moves 0.5 along both axes.
    ConvexPolygon grown = square().offsetted(0.5f);
    expect_points(grown.points(), {{-1.5f, -1.5f}, {1.5f, -1.5f}, {1.5f, 1.5f}, {-1.5f, 1.5f}});
    // The normals are compared exactly: offsetting keeps them as they were.
    EXPECT_EQ(grown.normals(), square().normals());
    // A slanted corner moves so that both adjacent edges move by the amount.
    ConvexPolygon tri = polygon({{0, 0}, {1, 0}, {0, 1}});
    ConvexPolygon t2 = tri.offsetted(0.25f);
    for (std::size_t i = 0; i < 3; ++i) {
        // Both endpoints of edge i must have moved 0.25 along that edge's own normal.
        EXPECT_NEAR(t2.normals()[i].dot(t2.points()[i] - tri.points()[i]), 0.25f, 1e-6f);
        EXPECT_NEAR(t2.normals()[i].dot(t2.points()[(i + 1) % 3] - tri.points()[(i + 1) % 3]), 0.25f, 1e-6f);
    }
    // −0 passes the non-negative check and leaves the points exactly equal.
    EXPECT_EQ(square().offsetted(-0.0f).points(), square().points());
}

TEST(ConvexPolygonDeathTest, OffsettingByABadAmountIsFatal) {
    // The expected message is matched as a regular expression, hence the escaped dot. The three
    // rows also fix how −0.5, infinity and NaN are printed.
    EXPECT_DEATH(square().offsetted(-0.5f), "Offset amount must be a non-negative finite number, got -0\\.5");
    EXPECT_DEATH(square().offsetted(INF), "Offset amount must be a non-negative finite number, got inf");
    EXPECT_DEATH(square().offsetted(NaN), "Offset amount must be a non-negative finite number, got NaN");
}

// ---------------------------------------------------------------------------------------------
// Features and support

TEST(ConvexPolygon, FeatureNormals) {
    ConvexPolygon sq = square();
    // A face's normal is that edge's normal, returned as an optional and compared with a plain
    // vector.
    EXPECT_EQ(sq.feature_normal(FeatureId::face(1)), (Vec2{1, 0}));
    // Vertex 0 sits between the last edge and edge 0.
    expect_near(*sq.feature_normal(FeatureId::vertex(0)), Vec2{-1, -1} / std::sqrt(2.0f));
    expect_near(*sq.feature_normal(FeatureId::vertex(2)), Vec2{1, 1} / std::sqrt(2.0f));
    // An unknown feature gives no normal.
    EXPECT_FALSE(sq.feature_normal(FeatureId::unknown()).has_value());
    // For a face, the far-away point does not change the answer: it is still that edge's normal.
    EXPECT_EQ(sq.feature_normal_at_point(FeatureId::face(3), {100, 100}), (Vec2{-1, 0}));
}

TEST(ConvexPolygonDeathTest, FeatureIndexBeyondTheListIsFatal) {
    // With four edges, face 4 and vertex 7 are out of range. The cast discards the returned value
    // inside the death statement.
    EXPECT_DEATH(static_cast<void>(square().feature_normal(FeatureId::face(4))), "index out of bounds");
    EXPECT_DEATH(static_cast<void>(square().feature_normal(FeatureId::vertex(7))), "index out of bounds");
}

TEST(ConvexPolygon, SupportFeatureIdPrefersAFaceWithinOneDegree) {
    ConvexPolygon sq = square();
    const Real deg = PI / 180.0f;
    // Edge 1 has the normal (1, 0).
    EXPECT_EQ(sq.support_feature_id_toward(from_angle(0.5f * deg)), FeatureId::face(1));
    EXPECT_EQ(sq.support_feature_id_toward(from_angle(-0.5f * deg)), FeatureId::face(1));
    // Two degrees off leans toward the vertex on that side: upward toward vertex 2 at (1, 1),
    // downward toward vertex 1 at (1, −1).
    EXPECT_EQ(sq.support_feature_id_toward(from_angle(2.0f * deg)), FeatureId::vertex(2));
    EXPECT_EQ(sq.support_feature_id_toward(from_angle(-2.0f * deg)), FeatureId::vertex(1));
}

TEST(ConvexPolygon, SupportPointsTakeTheFirstMaximum) {
    ConvexPolygon sq = square();
    EXPECT_EQ(sq.local_support_point({1, 1}), (Vec2{1, 1}));
    // (1, 0) ties vertices 1 and 2: the first wins.
    EXPECT_EQ(sq.local_support_point({1, 0}), (Vec2{1, -1}));
    // (0, 1) ties vertices 2 and 3, and vertex 2 comes first.
    EXPECT_EQ(sq.local_support_point({0, 1}), (Vec2{1, 1}));
    // (−1, 0) ties vertices 0 and 3, so vertex 0 wins.
    EXPECT_EQ(sq.local_support_point_toward({-1, 0}), (Vec2{-1, -1}));
    Iso2 pose = Iso2::new_({10, 0}, FRAC_PI_2);
    // The world direction (1, 0) is (0, −1) locally: vertex 0 wins the tie, placed at (11, −1).
    expect_near(sq.support_point(pose, {1, 0}), Vec2{11, -1});
    expect_near(sq.support_point_toward(pose, {1, 0}), Vec2{11, -1});
}

TEST(ConvexPolygon, SupportFeatureIsTheMostAlignedEdge) {
    ConvexPolygon sq = square();
    PolygonalFeature f;
    // The result is written into f. Edge 0 faces (0, −1) exactly, and its endpoints come in ring
    // order.
    sq.local_support_feature({0, -1}, f);
    EXPECT_EQ(f.vertices[0], (Vec2{-1, -1}));
    EXPECT_EQ(f.vertices[1], (Vec2{1, -1}));
    EXPECT_EQ(f.vertex_ids[0].value, 0x40000000u);
    EXPECT_EQ(f.vertex_ids[1].value, 0x40000002u);
    EXPECT_EQ(f.face_id.value, 0xC0000001u);
    EXPECT_EQ(f.vertex_count, 2u);
    // The last edge closes onto vertex 0.
    PolygonalFeature g = sq.support_feature({-1, 0.1f});
    EXPECT_EQ(g.vertices[0], (Vec2{-1, 1}));
    EXPECT_EQ(g.vertices[1], (Vec2{-1, -1}));
    EXPECT_EQ(g.vertex_ids[0].value, 0x40000006u);
    EXPECT_EQ(g.vertex_ids[1].value, 0x40000000u);
    EXPECT_EQ(g.face_id.value, 0xC0000007u);
    // A flat polygon does not report itself as a polyhedron.
    EXPECT_FALSE(sq.is_convex_polyhedron());
}

// ---------------------------------------------------------------------------------------------
// Shape operations

TEST(ConvexPolygon, BoxesAndSpheres) {
    ConvexPolygon tri = polygon({{0, 0}, {4, 0}, {0, 2}});
    EXPECT_EQ(tri.compute_local_aabb(), (Aabb{{0, 0}, {4, 2}}));
    Iso2 pose = Iso2::new_({1, 1}, FRAC_PI_2);
    // A quarter turn maps (0,0), (4,0), (0,2) to (0,0), (0,4), (−2,0). The shift (1, 1) gives
    // (1,1), (1,5), (−1,1), hence the expected box.
    Aabb placed = tri.compute_aabb(pose);
    expect_near(placed.mins, {-1, 1});
    expect_near(placed.maxs, {1, 5});
    Aabb swept = tri.compute_swept_aabb(Iso2::identity(), Iso2::from_translation({10, 0}));
    // The box covers the triangle at both poses, from x = 0 to 4 + 10.
    EXPECT_EQ(swept, (Aabb{{0, 0}, {14, 2}}));

    BoundingSphere s = tri.compute_local_bounding_sphere();
    // The expected center is the mean of the three vertices. From there, (4, 0) is the farthest
    // vertex at about 2.75, ahead of (0, 2) at about 1.89.
    expect_near(s.center, Vec2{4.0f / 3.0f, 2.0f / 3.0f});
    EXPECT_NEAR(s.radius, (Vec2{4, 0} - s.center).norm(), 1e-5f);
    BoundingSphere ws = tri.compute_bounding_sphere(pose);
    expect_near(ws.center, pose.transform_point(s.center));
    // A rigid pose moves the center but must leave the radius exactly as it was.
    EXPECT_EQ(ws.radius, s.radius);
}

TEST(ConvexPolygon, MassAndThickness) {
    // The rectangle is 4 by 2: area 8 at density 2 gives mass 16.
    ConvexPolygon rect = polygon({{-2, -1}, {2, -1}, {2, 1}, {-2, 1}});
    MassProperties mp = rect.mass_properties(2.0f);
    MassProperties box = Cuboid({2, 1}).mass_properties(2.0f);
    EXPECT_NEAR(mp.mass(), 16.0f, 1e-4f);
    // The Cuboid built from (2, 1) is expected to match the rectangle's inertia.
    EXPECT_NEAR(mp.principal_inertia(), box.principal_inertia(), 1e-3f);
    expect_near(mp.local_center_of_mass, {0, 0});
    // Exact equality: the polygon's mass properties must match the direct computation from its
    // points bit for bit.
    EXPECT_EQ(mp, MassProperties::from_convex_polygon(2.0f, rect.points()));
    EXPECT_EQ(rect.ccd_thickness(), 1.0f);
    EXPECT_EQ(rect.ccd_angular_thickness(), 0.7853982f);
}

TEST(ConvexPolygon, RayCasts) {
    ConvexPolygon sq = square();
    check_ray_cases(sq,
                    {
                        {"from the left", {-5, 0}, {1, 0}, REAL_MAX, true, 4.0f, {-1, 0}},
                        {"from the left, too short", {-5, 0}, {1, 0}, 3.0f, true, std::nullopt},
                        {"slanted onto the top", {0, 5}, {0.1f, -1}, REAL_MAX, false, 4.0f, {0, 1}},
                        {"from inside, solid", {0, 0}, {1, 0}, REAL_MAX, true, 0.0f, {-1, 0}},
                        {"from inside, hollow", {0, 0}, {1, 0}, REAL_MAX, false, 1.0f, {-1, 0}},
                        {"from inside, hollow, faster", {0, 0}, {2, 0}, REAL_MAX, false, 0.5f, {-1, 0}},
                        {"from inside, hollow, exit beyond max", {0, 0}, {1, 0}, 0.5f, false, std::nullopt},
                        {"pointing away", {-5, 0}, {-1, 0}, REAL_MAX, true, std::nullopt},
                        {"passing by", {-5, 2}, {1, 0}, REAL_MAX, true, std::nullopt},
                        {"zero direction outside", {-5, 0}, {0, 0}, REAL_MAX, true, std::nullopt},
                        {"zero direction inside", {0, 0}, {0, 0}, REAL_MAX, false, std::nullopt},
                    },
                    1e-4f);
    // World frame: the polygon turned a quarter and moved; the normal comes back turned.
    Iso2 pose = Iso2::new_({0, 10}, FRAC_PI_2);
    // The polygon is centered at (0, 10). A ray from the origin straight up meets its bottom side
    // at y = 9, with the normal pointing back down.
    auto world = sq.cast_ray_and_get_normal(pose, Ray{{0, 0}, {0, 1}}, REAL_MAX, true);
    ASSERT_TRUE(world.has_value());
    EXPECT_NEAR(world->time_of_impact, 9.0f, 1e-4f);
    expect_near(world->normal, {0, -1}, 1e-4f);
    // A limit of 9.5 covers the hit at time 9, and 8.5 falls short of it.
    EXPECT_TRUE(sq.intersects_ray(pose, Ray{{0, 0}, {0, 1}}, 9.5f));
    EXPECT_FALSE(sq.intersects_ray(pose, Ray{{0, 0}, {0, 1}}, 8.5f));
}

TEST(ConvexPolygon, PointProjectionsAndFeatures) {
    ConvexPolygon sq = square();
    PointProjection out = sq.project_local_point({3, 0}, true);
    EXPECT_FALSE(out.is_inside);
    expect_near(out.point, {1, 0});
    // When solid, an inside point projects to itself, exactly.
    PointProjection solid = sq.project_local_point({0.5f, 0}, true);
    EXPECT_TRUE(solid.is_inside);
    EXPECT_EQ(solid.point, (Vec2{0.5f, 0}));
    // When hollow, the same inside point projects to the nearest boundary point, (1, 0), half a
    // unit away.
    PointProjection hollow = sq.project_local_point({0.5f, 0}, false);
    EXPECT_TRUE(hollow.is_inside);
    expect_near(hollow.point, {1, 0}, 1e-4f);

    struct Case {
        const char* what;
        Vec2 point;
        Vec2 projected;
        bool inside;
        FeatureId feature;
    };
    const Case cases[] = {
        {"beside the right edge", {3, 0.5f}, {1, 0.5f}, false, FeatureId::face(1)},
        {"beside the bottom edge", {0.2f, -4}, {0.2f, -1}, false, FeatureId::face(0)},
        {"in the top-left corner region", {-3, 2}, {-1, 1}, false, FeatureId::vertex(3)},
        {"inside near the top", {0.1f, 0.7f}, {0.1f, 1}, true, FeatureId::face(2)},
        {"just inside the left edge", {-0.9999f, 0.3f}, {-1, 0.3f}, true, FeatureId::face(3)},
        {"on the right edge", {1, 0.5f}, {1, 0.5f}, true, FeatureId::unknown()},
    };
    for (const Case& c : cases) {
        auto [proj, feature] = sq.project_local_point_and_get_feature(c.point);
        EXPECT_EQ(proj.is_inside, c.inside) << c.what;
        expect_near(proj.point, c.projected, 1e-4f);
        EXPECT_EQ(feature, c.feature) << c.what << ": " << feature;
    }

    // World frame: the feature stays local, the point comes back placed.
    Iso2 pose = Iso2::new_({5, 5}, PI);
    // Taking off the shift (5, 5) and undoing the half turn maps (8, 5.5) to (−3, −0.5) locally.
    // That point is nearest the left side (face 3) at (−1, −0.5), which placed back is (6, 5.5).
    auto [wp, wf] = sq.project_point_and_get_feature(pose, {8, 5.5f});
    expect_near(wp.point, {6, 5.5f}, 1e-4f);
    EXPECT_EQ(wf, FeatureId::face(3));
}

TEST(ConvexPolygon, ContainmentAndDistances) {
    // The slanted edge lies on x + y = 4.
    ConvexPolygon tri = polygon({{0, 0}, {4, 0}, {0, 4}});
    EXPECT_TRUE(tri.contains_local_point({1, 1}));
    EXPECT_TRUE(tri.contains_local_point({2, 2}));  // on the slanted edge
    EXPECT_FALSE(tri.contains_local_point({2.1f, 2.1f}));
    EXPECT_FALSE(tri.contains_local_point({-0.1f, 1}));
    // From (−3, 1), the nearest boundary point is (0, 1), three units away.
    EXPECT_NEAR(tri.distance_to_local_point({-3, 1}, true), 3.0f, 1e-5f);
    EXPECT_EQ(tri.distance_to_local_point({1, 1}, true), 0.0f);
    // Nearest the slanted edge x + y = 4.
    EXPECT_NEAR(tri.distance_to_local_point({1, 2}, false), -1.0f / std::sqrt(2.0f), 1e-4f);
    Iso2 pose = Iso2::from_translation({10, 0});
    EXPECT_TRUE(tri.contains_point(pose, {11, 1}));
    // The translation (10, 0) maps (7, 1) to (−3, 1) locally, the same point as the local distance
    // check.
    EXPECT_NEAR(tri.distance_to_point(pose, {7, 1}, true), 3.0f, 1e-5f);
    auto within = tri.project_local_point_with_max_dist({-3, 1}, true, 3.0f);
    ASSERT_TRUE(within.has_value());
    // The point lies 3 away: a limit of 3 still projects it, and 2.9 does not.
    EXPECT_FALSE(tri.project_local_point_with_max_dist({-3, 1}, true, 2.9f).has_value());
}

TEST(ConvexPolygon, ShapeInterface) {
    ConvexPolygon sq = square();
    const Shape& s = sq;
    EXPECT_EQ(s.shape_type(), ShapeType::ConvexPolygon);
    EXPECT_EQ(s.as_typed_shape().kind, ShapeType::ConvexPolygon);
    EXPECT_EQ(s.as_typed_shape().shape, &s);
    EXPECT_TRUE(s.is_convex());
    // The support map and feature map are the same object seen through its base classes.
    EXPECT_EQ(s.as_support_map(), static_cast<const SupportMap*>(&sq));
    ASSERT_TRUE(s.as_polygonal_feature_map().has_value());
    EXPECT_EQ(s.as_polygonal_feature_map()->map, static_cast<const PolygonalFeatureMap*>(&sq));
    // A plain polygon reports a border radius of zero.
    EXPECT_EQ(s.as_polygonal_feature_map()->border_radius, 0.0f);
    EXPECT_EQ(s.as_composite_shape(), nullptr);
    EXPECT_EQ(s.as_convex_polygon(), &sq);
    EXPECT_EQ(s.as_cuboid(), nullptr);
    EXPECT_EQ(s.as_round_convex_polygon(), nullptr);

    // Clones are deep: changing the clone's source later does not matter.
    std::unique_ptr<Shape> c = s.clone_dyn();
    ASSERT_NE(c->as_convex_polygon(), nullptr);
    // The clone holds its own point storage but equal values.
    EXPECT_NE(c->as_convex_polygon()->points().data(), sq.points().data());
    EXPECT_EQ(c->as_convex_polygon()->points(), sq.points());
    EXPECT_EQ(c->as_convex_polygon()->normals(), sq.normals());
    EXPECT_NE(s.clone_box()->as_convex_polygon(), nullptr);

    ConvexPolygon tri = polygon({{0, 0}, {1, 0}, {0, 1}});
    EXPECT_EQ(debug_text(static_cast<const Shape&>(tri)),
              "ConvexPolygon { points: [[0, 0], [1, 0], [0, 1]], normals: [[0, -1], [0.707107, 0.707107], [-1, -0]] }");
    // An rfind starting at position 0 that returns 0 checks that the text starts with this prefix.
    EXPECT_EQ(debug_text(tri.as_typed_shape()).rfind("ConvexPolygon(ConvexPolygon { points:", 0), 0u);
}

// ---------------------------------------------------------------------------------------------
// Balls scaled into polygons

TEST(Ball, NonUniformScalingGivesThePolygonOfTheScaledOutline) {
    Ball ball(2.0f);
    // A radius 2 ball scaled by (2, 0.5) becomes an ellipse with semi-axes 4 and 1, sampled here
    // at 16 points.
    std::unique_ptr<Shape> s = ball.scale_dyn({2, 0.5f}, 16);
    ASSERT_NE(s, nullptr);
    const ConvexPolygon* poly = s->as_convex_polygon();
    ASSERT_NE(poly, nullptr);
    ASSERT_EQ(poly->points().size(), 16u);
    expect_valid_polygon(*poly);
    // Every vertex lies on the ellipse with semi-axes 4 and 1.
    for (Vec2 p : poly->points()) EXPECT_NEAR(p.x * p.x / 16 + p.y * p.y, 1.0f, 1e-4f);
    expect_near(poly->points()[0], {4, 0});
    // With 16 points evenly round, point 4 is a quarter turn from point 0.
    expect_near(poly->points()[4], {0, 1});

    // A mirroring scale gives the same ellipse, still counter-clockwise.
    std::unique_ptr<Shape> m = ball.scale_dyn({-2, 0.5f}, 16);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->as_convex_polygon(), nullptr);
    expect_valid_polygon(*m->as_convex_polygon());
    // The mirroring scale turns point 0 to (−4, 0), yet the area, and so the mass, match the
    // unmirrored ellipse.
    expect_near(m->as_convex_polygon()->points()[0], {-4, 0});
    EXPECT_NEAR(m->mass_properties(1.0f).mass(), s->mass_properties(1.0f).mass(), 1e-4f);
}

TEST(Ball, ScalingIntoNothing) {
    Ball ball(1.0f);
    EXPECT_EQ(ball.scale_dyn({1, 0}, 16), nullptr);     // flattened
    EXPECT_EQ(ball.scale_dyn({NaN, 1}, 16), nullptr);   // not a number
    // A count of two gives no polygon; three gives a triangle.
    EXPECT_EQ(ball.scale_dyn({2, 1}, 2), nullptr);      // two points are no polygon
    ASSERT_NE(ball.scale_dyn({2, 1}, 3), nullptr);
    EXPECT_EQ(ball.scale_dyn({2, 1}, 3)->as_convex_polygon()->points().size(), 3u);
}

TEST(Capsule, NonUniformScalingGivesThePolygonOfTheScaledOutline) {
    // The segment from (0, −1) to (0, 1) with radius 1 spans x in [−1, 1] and y in [−2, 2].
    Capsule cap({0, -1}, {0, 1}, 1.0f);
    for (Vec2 scale : {Vec2{2, 1}, Vec2{-2, 1}, Vec2{1, 3}}) {
        std::unique_ptr<Shape> s = cap.scale_dyn(scale, 8);
        ASSERT_NE(s, nullptr) << scale;
        const ConvexPolygon* poly = s->as_convex_polygon();
        ASSERT_NE(poly, nullptr) << scale;
        expect_valid_polygon(*poly);
        // The outline's extreme points scale with it: the box is the scaled box.
        Aabb box = poly->compute_local_aabb();
        // The box scales with the shape: half-width |scale.x| and half-height 2·scale.y. The
        // absolute value covers the mirrored case.
        expect_near(box.maxs, Vec2{std::fabs(scale.x), 2 * scale.y}, 1e-4f);
        expect_near(box.mins, -Vec2{std::fabs(scale.x), 2 * scale.y}, 1e-4f);
    }
    EXPECT_EQ(cap.scale_dyn({1, 0}, 8), nullptr);
    // A uniform scale keeps the capsule a capsule rather than a polygon.
    ASSERT_NE(cap.scale_dyn({2, 2}, 8)->as_capsule(), nullptr);
}
