/*
 * Exercises the 2D proximity queries layer by layer: triangle projection by Voronoi region, the
 * VoronoiSimplex that GJK reduces, GJK itself, ray casts and sweeps on the Minkowski obstacle,
 * EPA, and the pairwise contact, distance, intersection and closest-point functions. Each GJK or
 * EPA run here takes a VoronoiSimplex that the caller first seeds with one point through
 * reset_to_point, and GJK leaves its final simplex there for EPA to start from. Fixed cases pin
 * exact numbers. Two randomized sweeps check balls and boxes against a double-precision reference
 * that models each shape as a convex core grown by a radius. Two instrumented support maps count
 * support calls and force a run to its iteration limit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "vistel2d/src/query/closest_points.hpp"
#include "vistel2d/src/query/contact.hpp"
#include "vistel2d/src/query/distance.hpp"
#include "vistel2d/src/query/epa.hpp"
#include "vistel2d/src/query/gjk.hpp"
#include "vistel2d/src/query/intersection_test.hpp"
#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/cuboid.hpp"
#include "vistel2d/src/shape/round_shape.hpp"
#include "vistel2d/src/shape/segment.hpp"
#include "vistel2d/src/shape/triangle.hpp"
#include "vistel2d/src/shape/triangle_projection.hpp"
#include "vistel2d/tests/vec_near.hpp"

using namespace vistel2d;

namespace {

// Base tolerance for GJK results; checks on witness points and directions allow twice this value.
constexpr Real REL = GJK_EPS_TOL_SQRT;

// Builds the starting configuration-space point of the pair along dir. The runs below reseed with
// it each time, because a simplex left by an earlier run would start the next run from that run's
// final state.
CSOPoint seed(const Iso2& pos12, const SupportMap& g1, const SupportMap& g2, Vec2 dir) {
    return CSOPoint::from_shapes(pos12, g1, g2, dir);
}

// Counts support calls, to show which paths reach the shapes.
struct CountingBall final : SupportMap {
    // Unit-radius disc whose support points the wrapper passes through unchanged.
    Ball ball{1.0f};
    // Mutable so the const support function can count; a test reads it to show that no support
    // call happened.
    mutable int calls = 0;
    Vec2 local_support_point(Vec2 d) const override {
        ++calls;
        return ball.local_support_point(d);
    }
};

// Not a convex shape: each support point is the previous one turned a little and pulled a little
// inward, so every GJK step makes some progress and none converges.
struct Spiral final : SupportMap {
    // Mutable state that the const support function advances; it starts on the x axis at length 1.
    mutable Vec2 last{1.0f, 0.0f};
    mutable int calls = 0;
    Vec2 local_support_point(Vec2) const override {
        // The first call returns the starting point untouched. After 1 + N calls, last has been
        // turned N times by 0.07 rad and has length 0.997^N, which is still positive.
        if (calls++ == 0) return last;
        last = (Rot2::from_angle(0.07f) * last) * 0.997f;
        return last;
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Triangle projection by Voronoi regions (the reduction of a three-point simplex uses it).

TEST(TriangleLocation, RegionsOfACounterClockwiseTriangle) {
    // Counter-clockwise right triangle. Edge 0 is ab, edge 1 is bc and edge 2 is ca, and the first
    // edge weight belongs to the lower-numbered vertex: (−2, 3) projects to (0, 3) = 0.25·a +
    // 0.75·c.
    const Vec2 a{0, 0}, b{4, 0}, c{0, 4};
    using Loc = TrianglePointLocation;
    // Input point, expected projection, expected region, and whether the point counts as inside.
    struct Case {
        Vec2 p;
        Vec2 proj;
        Loc loc;
        bool inside;
    };
    // One point per region: each vertex region, each edge region, the interior, and the vertex a
    // itself, which reports its vertex region yet counts as inside.
    const Case cases[] = {
        {{-1, -1}, a, Loc::on_vertex(0), false},
        {{0, 0}, a, Loc::on_vertex(0), true},
        {{5, -1}, b, Loc::on_vertex(1), false},
        {{-1, 5}, c, Loc::on_vertex(2), false},
        {{1, -2}, {1, 0}, Loc::on_edge(0, 0.75f, 0.25f), false},
        {{-2, 3}, {0, 3}, Loc::on_edge(2, 0.25f, 0.75f), false},
        {{3, 3}, {2, 2}, Loc::on_edge(1, 0.5f, 0.5f), false},
        {{1, 1}, {1, 1}, Loc::on_solid(), true},
    };
    for (const Case& k : cases) {
        // The last argument asks for a solid triangle, so an interior point projects to itself
        // with on_solid, unlike the hollow case tested next.
        auto [proj, loc] = project_point_on_triangle(a, b, c, k.p, true);
        // Compared exactly; the streamed point names the failing case.
        EXPECT_EQ(proj.point, k.proj) << k.p;
        EXPECT_EQ(proj.is_inside, k.inside) << k.p;
        EXPECT_EQ(loc, k.loc) << k.p;
    }
}

TEST(TriangleLocation, HollowTrianglesProjectInsidePointsOnTheNearestEdgeWithTiesToTheLaterEdge) {
    const Vec2 a{0, 0}, b{4, 0}, c{0, 4};
    // Nearest edge: ab.
    auto [p0, l0] = project_point_on_triangle(a, b, c, {2.0f, 0.5f}, false);
    // (2, 0.5) lies 0.5 from ab, 2 from ac and about 1.06 from bc, so it lands on ab at (2, 0).
    EXPECT_TRUE(p0.is_inside);
    expect_vec_near(p0.point, {2.0f, 0.0f}, 1e-6f);
    EXPECT_EQ(l0.kind, TrianglePointLocation::Kind::OnEdge);
    EXPECT_EQ(l0.index, 0u);
    // Equidistant from ab and ac: ac wins.
    auto [p1, l1] = project_point_on_triangle(a, b, c, {1.0f, 1.0f}, false);
    // (1, 1) lies 1 from both ab and ac; the later edge 2 takes it, and the projection is (0, 1).
    EXPECT_EQ(l1.index, 2u);
    expect_vec_near(p1.point, {0.0f, 1.0f}, 1e-6f);
    // Equidistant from ab and bc (on the bisector at b): bc wins.
    const Vec2 q{2.5f, 2.5f * std::tan(0.3926991f)};
    auto [p2, l2] = project_point_on_triangle(a, b, c, {4.0f - q.x, q.y}, false);
    (void)p2;
    EXPECT_EQ(l2.index, 1u);
}

TEST(TriangleLocation, BarycentricCoordinates) {
    using Loc = TrianglePointLocation;
    // Vertex i puts weight 1 in slot i, edge 1 fills slots 1 and 2, and edge 2 fills slots 0 and
    // 2. A solid location has no coordinates, and out-of-range indices abort; EXPECT_DEATH runs
    // each one in a child process.
    EXPECT_EQ(*Loc::on_vertex(1).barycentric_coordinates(), (std::array<Real, 3>{0, 1, 0}));
    EXPECT_EQ(*Loc::on_edge(1, 0.25f, 0.75f).barycentric_coordinates(), (std::array<Real, 3>{0, 0.25f, 0.75f}));
    EXPECT_EQ(*Loc::on_edge(2, 0.25f, 0.75f).barycentric_coordinates(), (std::array<Real, 3>{0.25f, 0, 0.75f}));
    EXPECT_FALSE(Loc::on_solid().barycentric_coordinates().has_value());
    EXPECT_DEATH(Loc::on_vertex(3).barycentric_coordinates(), "index out of bounds");
    EXPECT_DEATH(Loc::on_edge(3, 0.5f, 0.5f).barycentric_coordinates(), "unreachable");
}

// ---------------------------------------------------------------------------------------------
// VoronoiSimplex

TEST(VoronoiSimplex, RefusedDuplicateStillSavesThePreviousState) {
    VoronoiSimplex s;
    // Segment from (1, 2) to (1, 0): the origin's nearest point is the end (1, 0), which sits in
    // slot 1.
    s.reset_to_point(CSOPoint::single_point({1, 2}));
    ASSERT_TRUE(s.add_point(CSOPoint::single_point({1, 0})));
    s.project_origin_and_reduce();  // the far end is nearest: slots swap
    ASSERT_EQ(s.dim, 0u);
    // last_order {1, 0, 2} records that the old slot 1 now sits in slot 0.
    EXPECT_EQ(s.last_order, (std::array<std::size_t, 3>{1, 0, 2}));
    EXPECT_EQ(s.point(0).point, (Vec2{1, 0}));

    ASSERT_TRUE(s.add_point(CSOPoint::single_point({-1, 0})));
    // Weights set by hand so that their saved copy can be recognised.
    s.weights = {0.25f, 0.75f};
    // Within squared distance 1.1920929e-6 of slot 1.
    EXPECT_FALSE(s.add_point(CSOPoint::single_point({-1.0f, 0.001f})));
    // (−1, 0.001) is 1e−6 away in squared distance, inside the tolerance. So dim stays 1, while
    // the last_ fields take the current dim and weights and the order resets to identity.
    EXPECT_EQ(s.dim, 1u);
    EXPECT_EQ(s.last_dim, 1u);
    EXPECT_EQ(s.last_weights, (std::array<Real, 2>{0.25f, 0.75f}));
    EXPECT_EQ(s.last_order, (std::array<std::size_t, 3>{0, 1, 2}));
    // Just outside the tolerance it is taken.
    EXPECT_TRUE(s.add_point(CSOPoint::single_point({-1.0f, 0.0011f})));
    // The squared offset 1.21e−6 exceeds the tolerance, so the point fills slot 2.
    EXPECT_EQ(s.dim, 2u);
    // A full triangle has no free slot, so a fourth point aborts.
    EXPECT_DEATH(s.add_point(CSOPoint::single_point({5, 5})), "index out of bounds");
}

TEST(VoronoiSimplex, SegmentReductionKeepsTrackOfPreviousSlots) {
    VoronoiSimplex s;
    // Segment along y = 1 from x = 3 to x = 1: clamping puts the origin's projection on the end
    // (1, 1), so the segment reduces to that vertex.
    s.reset_to_point(CSOPoint::new_({3, 1}, {0, 0}));
    ASSERT_TRUE(s.add_point(CSOPoint::new_({1, 1}, {0, 0})));
    // project_origin is read before the reducing call, and both must give the same point.
    const Vec2 before = s.project_origin();
    const Vec2 p = s.project_origin_and_reduce();
    EXPECT_EQ(before, p);
    EXPECT_EQ(p, (Vec2{1, 1}));
    EXPECT_EQ(s.dim, 0u);
    // prev_point(0) is still the point that was in slot 0 before the add.
    EXPECT_EQ(s.prev_point(0).point, (Vec2{3, 1}));

    // Here the projection (0, 1) is interior. The weights 0.75 and 0.25 give 0.75·(−1) + 0.25·3 =
    // 0, and max_sq_len is the larger squared length: 10 for (3, 1) against 2 for (−1, 1).
    s.reset_to_point(CSOPoint::single_point({-1, 1}));
    s.add_point(CSOPoint::single_point({3, 1}));
    EXPECT_EQ(s.project_origin_and_reduce(), (Vec2{0, 1}));
    EXPECT_EQ(s.dim, 1u);
    EXPECT_EQ(s.weights, (std::array<Real, 2>{0.75f, 0.25f}));
    EXPECT_EQ(s.max_sq_len(), 10.0f);
    // contains_point matches (3, 1) but not the point one float step above it.
    EXPECT_TRUE(s.contains_point({3, 1}));
    EXPECT_FALSE(s.contains_point({3, 1.0000001f}));
}

TEST(VoronoiSimplex, TriangleReductionSwapsSlotsAndWeights) {
    // The origin projects on edge 1 (slots 1 and 2): slots 0 and 2 swap and the weights follow.
    VoronoiSimplex s;
    s.reset_to_point(CSOPoint::single_point({-3, -1}));
    s.add_point(CSOPoint::single_point({-1, 3}));
    s.add_point(CSOPoint::single_point({-1, -3}));
    // Junk weights, to show that the reduction overwrites both.
    s.weights = {9, 9};
    // The edge from (−1, 3) to (−1, −3) lies on x = −1 and faces the origin, so the projection is
    // its midpoint (−1, 0), with coordinate 0.5.
    const Vec2 p = s.project_origin_and_reduce();
    expect_vec_near(p, {-1, 0}, 1e-6f);
    ASSERT_EQ(s.dim, 1u);
    EXPECT_EQ(s.point(0).point, (Vec2{-1, -3}));
    EXPECT_EQ(s.point(1).point, (Vec2{-1, 3}));
    EXPECT_FLOAT_EQ(s.proj_coord(0), 0.5f);
    // last_order {2, 1, 0} says slot 0 now holds the old slot 2, and slot 2 the old slot 0.
    EXPECT_EQ(s.last_order, (std::array<std::size_t, 3>{2, 1, 0}));
    // A triangle around the origin is kept whole.
    s.reset_to_point(CSOPoint::single_point({-1, -1}));
    s.add_point(CSOPoint::single_point({2, -1}));
    s.add_point(CSOPoint::single_point({0, 2}));
    // The origin lies inside, so the projection is the origin itself and all three points stay.
    EXPECT_EQ(s.project_origin_and_reduce(), Vec2::zeros());
    EXPECT_EQ(s.dim, 2u);
}

TEST(VoronoiSimplex, AccessorsBeyondTheSimplexAreFatal) {
    VoronoiSimplex s;
    s.reset_to_point(CSOPoint::single_point({1, 0}));
    // With one point, every accessor for slot 1 aborts with the same message.
    EXPECT_DEATH(s.point(1), "Index out of bounds\\.");
    EXPECT_DEATH(s.prev_point(1), "Index out of bounds\\.");
    EXPECT_DEATH(s.proj_coord(1), "Index out of bounds\\.");
    EXPECT_DEATH(s.prev_proj_coord(1), "Index out of bounds\\.");
    s.add_point(CSOPoint::single_point({0, 1}));
    s.add_point(CSOPoint::single_point({-1, -1}));
    // At dim 2, proj_coord(2) aborts with the lowercase message.
    EXPECT_DEATH(s.proj_coord(2), "index out of bounds");
    // dim is forced past a triangle, which the reduction asserts against.
    s.dim = 3;
    EXPECT_DEATH(s.project_origin_and_reduce(), "assertion failed: self\\.dim == 2");
}

// ---------------------------------------------------------------------------------------------
// gjk::closest_points

TEST(GjkClosestPoints, DiscsThreeApart) {
    const Ball disc(1.0f);
    // The centre of disc 2 is at 3·(0.6, 0.8), so the centres are 3 apart and the gap is 3 − 1 − 1
    // = 1; the rotation 0.7 changes nothing for a disc.
    const Iso2 pos12 = Iso2::new_({3.0f * 0.6f, 3.0f * 0.8f}, 0.7f);
    const Vec2 dir{0.6f, 0.8f};
    VoronoiSimplex s;
    s.reset_to_point(seed(pos12, disc, disc, dir));
    // REAL_MAX as margin means no cutoff. The witness points come back in the first shape's frame:
    // dir on disc 1, and 3·dir − dir = 2·dir on disc 2.
    GjkOutcome r = gjk::closest_points(pos12, disc, disc, REAL_MAX, true, s);
    ASSERT_EQ(r.kind, GjkOutcome::Kind::WitnessPoints);
    expect_vec_near(r.point1, dir, 2 * REL);
    expect_vec_near(r.point2, dir * 2.0f, 2 * REL);
    expect_vec_near(r.dir, dir, 2 * REL);

    s.reset_to_point(seed(pos12, disc, disc, dir));
    // The gap of 1 exceeds the margin of 0.5, so the run stops with BeyondMargin.
    EXPECT_EQ(gjk::closest_points(pos12, disc, disc, 0.5f, true, s).kind, GjkOutcome::Kind::BeyondMargin);
    s.reset_to_point(seed(pos12, disc, disc, dir));
    // Margin 2 covers the gap, and with the flag false the run reports WithinMargin and its
    // direction.
    GjkOutcome w = gjk::closest_points(pos12, disc, disc, 2.0f, false, s);
    EXPECT_EQ(w.kind, GjkOutcome::Kind::WithinMargin);
    expect_vec_near(w.dir, dir, 2 * REL);
}

TEST(GjkClosestPoints, OverlapAndDegenerateSeeds) {
    const Ball disc(1.0f);
    const Cuboid square({2.0f, 2.0f});
    const Iso2 pos12 = Iso2::new_({0.5f, -1.0f}, 0.3f);
    VoronoiSimplex s;
    s.reset_to_point(seed(pos12, square, disc, {1, 0}));
    // The disc, centred at (0.5, −1), overlaps the square, so GJK encloses the origin.
    EXPECT_EQ(gjk::closest_points(pos12, square, disc, REAL_MAX, true, s).kind, GjkOutcome::Kind::OriginEnclosed);

    // A seed at the origin itself ends the run before any support call.
    CountingBall counted;
    s.reset_to_point(CSOPoint::origin());
    EXPECT_EQ(gjk::closest_points(Iso2::identity(), counted, counted, 1.0f, true, s).kind,
              GjkOutcome::Kind::OriginEnclosed);
    EXPECT_EQ(counted.calls, 0);
}

TEST(GjkClosestPoints, NonFiniteInputIsFatal) {
    const Ball disc(1.0f);
    // A NaN in the pose must abort on the min_bound finiteness assertion.
    const Iso2 pos12 = Iso2::from_translation({NAN, 3.0f});
    VoronoiSimplex s;
    s.reset_to_point(CSOPoint::single_point({-3, 0}));
    EXPECT_DEATH(gjk::closest_points(pos12, disc, disc, REAL_MAX, true, s),
                 "assertion failed: min_bound\\.is_finite\\(\\)");
}

TEST(GjkClosestPoints, IterationLimitGivesBeyondMarginAlongX) {
    Spiral spiral;
    VoronoiSimplex s;
    // Against a constant origin, the configuration-space obstacle is the spiral itself, so each
    // iteration gains a little and none meets the stopping test.
    s.reset_to_point(seed(Iso2::identity(), spiral, ConstantOrigin{}, {1, 0}));
    GjkOutcome r = gjk::closest_points(Iso2::identity(), spiral, ConstantOrigin{}, REAL_MAX, true, s);
    // Hitting the limit yields BeyondMargin along the x axis, not a distance.
    EXPECT_EQ(r, GjkOutcome::beyond_margin({1, 0}));
    // One call for the seed, plus one per iteration up to GJK_MAX_ITERATIONS.
    EXPECT_EQ(spiral.calls, 1 + GJK_MAX_ITERATIONS);
}

// A distance query whose run stops at the iteration limit used to answer 0 (contact); it now
// reports its last upper bound: the distance between the simplex's witness points.
TEST(GjkDistance, IterationLimitReportsTheLastUpperBoundNotContact) {
    Spiral spiral;
    VoronoiSimplex s;
    // No initial direction is given, so the query seeds itself, which takes the first support
    // call.
    const Real d = distance_support_map_support_map_with_params(Iso2::identity(), spiral, ConstantOrigin{}, s,
                                                                std::nullopt);
    ASSERT_EQ(spiral.calls, 1 + GJK_MAX_ITERATIONS);
    // Well away from zero, so the answer cannot be read as contact.
    EXPECT_GT(d, 0.5f);
    // With the second shape at the origin, the reported distance equals the length of the spiral's
    // last support point, 0.997^GJK_MAX_ITERATIONS.
    EXPECT_FLOAT_EQ(d, spiral.last.norm());
}

TEST(GjkProjectOrigin, InsideOutsideAndIterationLimit) {
    const Cuboid square({1.0f, 1.0f});
    // Puts the origin at q relative to the square by translating the square by −q, then seeds
    // toward q. It returns the projection in the square's own frame, or nothing when q is inside.
    auto project = [&](Vec2 q) {
        VoronoiSimplex s;
        const Iso2 m = Iso2::from_translation(-q);
        s.reset_to_point(CSOPoint::from_shapes(m.inverse(), square, ConstantOrigin{}, unit_or_x_axis(q)));
        return gjk::project_origin(m, square, s);
    };
    // (0.5, 0.2) lies inside the unit square, so there is no projection.
    EXPECT_FALSE(project({0.5f, 0.2f}).has_value());
    auto out = project({3.0f, 0.5f});
    ASSERT_TRUE(out.has_value());
    // (3, 0.5) projects onto the right side at (1, 0.5).
    expect_vec_near(*out, {1.0f, 0.5f}, 1e-6f);

    // A run that never converges still answers with its best point, not "inside".
    Spiral spiral;
    VoronoiSimplex s;
    s.reset_to_point(seed(Iso2::identity(), spiral, ConstantOrigin{}, {1, 0}));
    auto p = gjk::project_origin(Iso2::identity(), spiral, s);
    ASSERT_TRUE(p.has_value());
    // After the iteration limit, the answer is exactly the spiral's last support point.
    EXPECT_EQ(*p, spiral.last);
}

// ---------------------------------------------------------------------------------------------
// Ray casts and translational distances on the obstacle

TEST(MinkowskiRayCast, HitsInsideAwayAndBeyondTheMaximum) {
    const Cuboid box({1.0f, 2.0f});
    const Iso2 pos12 = Iso2::from_translation({-3.0f, 0.5f});
    const Ball disc(0.5f);
    // Obstacle = box − disc at (−3, 0.5): a rounded box around (3, −0.5).
    VoronoiSimplex s;
    // The ray starts at (−2, −0.5) with speed 2 along x. The rounded box's left side is at 3 − 1 −
    // 0.5 = 1.5, reached after 3.5 / 2 = 1.75, with normal −x.
    auto hit = minkowski_ray_cast(pos12, box, disc, Ray{{-2, -0.5f}, {2, 0}}, REAL_MAX, s);
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->first, 1.75f, 1e-3f);
    expect_vec_near(hit->second, {-1, 0}, 1e-3f);

    // The origin (3, 0) is inside the obstacle: the time is 0, and the normal is exactly −y,
    // opposite the ray's direction (0, 3).
    auto inside = minkowski_ray_cast(pos12, box, disc, Ray{{3, 0}, {0, 3}}, REAL_MAX, s);
    ASSERT_TRUE(inside.has_value());
    EXPECT_EQ(inside->first, 0.0f);
    EXPECT_EQ(inside->second, (Vec2{0, -1}));

    // Misses: a ray pointing away, a maximum of 1.7 below the hit time 1.75, and a zero or
    // near-zero direction.
    EXPECT_FALSE(minkowski_ray_cast(pos12, box, disc, Ray{{-2, -0.5f}, {-1, 0}}, REAL_MAX, s).has_value());
    EXPECT_FALSE(minkowski_ray_cast(pos12, box, disc, Ray{{-2, -0.5f}, {2, 0}}, 1.7f, s).has_value());
    EXPECT_FALSE(minkowski_ray_cast(pos12, box, disc, Ray{{-2, -0.5f}, {0, 0}}, REAL_MAX, s).has_value());
    EXPECT_FALSE(minkowski_ray_cast(pos12, box, disc, Ray{{-2, -0.5f}, {1e-8f, 0}}, REAL_MAX, s).has_value());
}

TEST(DirectionalDistance, TimeNormalAndWitnessesAtTheStartingPoses) {
    const Cuboid a({1.0f, 1.0f});
    const Cuboid b({0.5f, 0.5f});
    VoronoiSimplex s;
    // b at (4, 0.2) moving along −x touches a when its left side reaches x = 1.
    const Iso2 pos12 = Iso2::from_translation({4.0f, 0.2f});
    // With velocity −2 along x, b's left side at 4 − 0.5 = 3.5 reaches a's right side at 1 after
    // 2.5 / 2 = 1.25.
    auto r = directional_distance(pos12, a, b, {-2.0f, 0.0f}, s);
    ASSERT_TRUE(r.has_value());
    EXPECT_NEAR(r->time, 1.25f, 1e-5f);
    expect_vec_near(r->normal, {1, 0}, 1e-5f);
    // Witnesses are given at the starting poses, both in frame 1: x = 1 on a and x = 3.5 on b.
    // They share one height within both shapes' y ranges, [−1, 1] and [−0.3, 0.7].
    EXPECT_NEAR(r->witness1.x, 1.0f, 1e-5f);
    EXPECT_NEAR(r->witness2.x, 3.5f, 1e-5f);
    EXPECT_NEAR(r->witness1.y, r->witness2.y, 1e-5f);
    EXPECT_LE(std::fabs(r->witness1.y), 1.0f + 1e-5f);
    EXPECT_GE(r->witness2.y, -0.3f - 1e-5f);

    // Moving b away along +x never touches.
    EXPECT_FALSE(directional_distance(pos12, a, b, {1.0f, 0.0f}, s).has_value());

    // b at 1.2 already overlaps a, since its left side at 0.7 is below 1. So the time is 0 and
    // both witnesses are the zero vector.
    auto touching = directional_distance(Iso2::from_translation({1.2f, 0}), a, b, {1, 0}, s);
    ASSERT_TRUE(touching.has_value());
    EXPECT_EQ(touching->time, 0.0f);
    EXPECT_EQ(touching->witness1, Vec2::zeros());
    EXPECT_EQ(touching->witness2, Vec2::zeros());
}

// ---------------------------------------------------------------------------------------------
// EPA

namespace {

// Seeds toward the second shape's centre, requires GJK to end with the origin enclosed, and hands
// that final simplex to EPA. A GJK failure is reported, but EPA still runs.
std::optional<EpaClosestPoints> epa_after_gjk(const Iso2& pos12, const SupportMap& g1, const SupportMap& g2) {
    VoronoiSimplex s;
    s.reset_to_point(seed(pos12, g1, g2, unit_or_x_axis(pos12.translation)));
    GjkOutcome r = gjk::closest_points(pos12, g1, g2, REAL_MAX, true, s);
    EXPECT_EQ(r.kind, GjkOutcome::Kind::OriginEnclosed);
    EPA epa;
    return epa.closest_points(pos12, g1, g2, s);
}

}  // namespace

TEST(Epa, DiscsOneAndAHalfApart) {
    const Ball disc(1.0f);
    const Vec2 u{0.8f, -0.6f};
    // Centres 1.5 apart along u with radii 1 give depth 2 − 1.5 = 0.5, with point1 = u on disc 1
    // and point2 = 1.5·u − u = 0.5·u on disc 2.
    auto r = epa_after_gjk(Iso2::new_(u * 1.5f, 2.0f), disc, disc);
    ASSERT_TRUE(r.has_value());
    expect_vec_near(r->normal, u, 5e-3f);
    // point2 − point1 along the normal is minus the depth.
    EXPECT_NEAR((r->point2 - r->point1).dot(r->normal), -0.5f, 1e-4f);
    expect_vec_near(r->point1, u, 1e-2f);
    expect_vec_near(r->point2, u * 0.5f, 1e-2f);
}

TEST(Epa, IdenticalSquaresOnTheSameSpot) {
    const Cuboid square({1.0f, 1.0f});
    // Coinciding unit squares overlap by 2 along either axis, so the normal must be an exact axis.
    auto r = epa_after_gjk(Iso2::identity(), square, square);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(std::fabs(r->normal.x) + std::fabs(r->normal.y), 1.0f);
    EXPECT_NEAR((r->point2 - r->point1).dot(r->normal), -2.0f, EPA_CONVERGENCE_GAP);
}

TEST(Epa, SinglePointSeedRefinesTheNormalAtTheTouchingPoint) {
    // Two squares touching corner to corner at (1, 1).
    const Cuboid square({1.0f, 1.0f});
    const Iso2 pos12 = Iso2::from_translation({2.0f, 2.0f});
    VoronoiSimplex s;
    // Both support points are the touching corner (1, 1) in frame 1, so the seed is the origin of
    // configuration space.
    s.reset_to_point(CSOPoint::new_({1, 1}, {1, 1}));
    EPA epa;
    auto r = epa.closest_points(pos12, square, square, s);
    ASSERT_TRUE(r.has_value());
    // The witnesses are the touching corner on each square, in the first square's frame.
    EXPECT_EQ(r->point1, Vec2(1.0f, 1.0f));
    EXPECT_EQ(r->point2, Vec2(1.0f, 1.0f));
    EXPECT_NEAR(r->normal.norm(), 1.0f, 1e-6f);
    // The refined normal no longer points into the first square's corner region.
    EXPECT_GE(r->normal.x, -1e-6f);
    EXPECT_GE(r->normal.y, -1e-6f);
}

TEST(Epa, ClockwiseTriangleSeedIsTurnedSoNormalsPointOutward) {
    const Cuboid square({1.0f, 1.0f});
    // The square minus a point at the origin is the square itself, which holds the origin at depth
    // 1.
    const ConstantOrigin origin;
    VoronoiSimplex s;
    s.reset_to_point(CSOPoint::single_point({1, 1}));
    s.add_point(CSOPoint::single_point({1, -1}));  // clockwise order
    s.add_point(CSOPoint::single_point({-1, 0}));
    EPA epa;
    auto r = epa.closest_points(Iso2::identity(), square, origin, s);
    ASSERT_TRUE(r.has_value());
    // Since the origin is inside the polytope, an outward face normal has a non-negative dot
    // product with the face's midpoint; removed faces are skipped.
    for (const EPA::Face& f : epa.faces()) {
        if (f.removed) continue;
        const Vec2 mid = (epa.points()[f.ends[0]].point + epa.points()[f.ends[1]].point) * 0.5f;
        EXPECT_GE(f.normal.dot(mid), -1e-6f);
    }
    EXPECT_NEAR(r->normal.norm(), 1.0f, 1e-6f);
    // Depth 1 is the distance to the nearest side of the unit square.
    EXPECT_NEAR(-(r->point2 - r->point1).dot(r->normal), 1.0f, 1e-5f);
}

TEST(Epa, SegmentSeedMissingTheOriginGivesNothing) {
    const Cuboid square({1.0f, 1.0f});
    VoronoiSimplex s;
    // The segment runs 1e−3 above the origin and does not contain it, so EPA gives no answer.
    s.reset_to_point(CSOPoint::single_point({-1, 1e-3f}));
    s.add_point(CSOPoint::single_point({1, 1e-3f}));
    EPA epa;
    EXPECT_FALSE(epa.closest_points(Iso2::identity(), square, ConstantOrigin{}, s).has_value());
    // At 1e−7 above it, the segment counts as passing through the origin, and the answer reaches a
    // side of the square at distance 1.
    s.reset_to_point(CSOPoint::single_point({-1, 1e-7f}));
    s.add_point(CSOPoint::single_point({1, 1e-7f}));
    auto r = epa.closest_points(Iso2::identity(), square, ConstantOrigin{}, s);
    ASSERT_TRUE(r.has_value());
    EXPECT_NEAR(r->point1.norm(), 1.0f, 1e-5f);
}

TEST(Epa, HugeShapesStopWhenTheSupportPointIsAlreadyOnTheFace) {
    // Points 1e15 out round by about 1e8, far above the convergence gap: the run used to add the
    // same support point again and again up to the cap (104 points) at every contact query.
    const RoundTriangle tri(Triangle({-1e15f, -0.9e15f}, {1.1e15f, -1e15f}, {0.1e15f, 1e15f}), 2e13f);
    const Segment seg({-13.0f, -5.0f}, {13.0f, 5.6f});
    int enclosed = 0;
    for (int i = 0; i < 40; ++i) {
        // Forty poses whose distance is scaled by 1/3, 2/3 or 1 through i % 3, with the rotation
        // tied to the angle.
        const Real a = Real(i) * 0.37f;
        const Iso2 pos12 = Iso2::new_({std::cos(a) * 4e14f * Real(i % 3 + 1) / 3.0f, std::sin(a) * 3e14f}, a * 1.7f);
        VoronoiSimplex s;
        s.reset_to_point(seed(pos12, tri, seg, unit_or_x_axis(pos12.translation)));
        // Only the poses that GJK finds overlapping go on to EPA.
        if (gjk::closest_points(pos12, tri, seg, REAL_MAX, true, s).kind != GjkOutcome::Kind::OriginEnclosed)
            continue;
        ++enclosed;
        EPA epa;
        const auto r = epa.closest_points(pos12, tri, seg, s);
        ASSERT_TRUE(r.has_value()) << i;
        // A bound of 20 points shows that the polytope stopped growing well before its cap.
        EXPECT_LT(epa.points().size(), 20u) << i;
        // The answer still lies on the obstacle's support line along its normal.
        const Vec2 n = r->normal;
        // support is the obstacle's support value along n: the triangle's support along n minus
        // the second shape's support toward −n mapped into frame 1. This is the penetration depth
        // along n.
        const Real support = n.dot(tri.local_support_point(n) - pos12.transform_point(seg.local_support_point(
                                                                    pos12.inverse_transform_vector(-n))));
        EXPECT_NEAR(n.norm(), 1.0f, 1e-6f) << i;
        // The depth along n must match within 1e−6 relative to the 1e15 scale.
        EXPECT_NEAR(-(r->point2 - r->point1).dot(n), support, 1e-6f * 1e15f) << i;
    }
    // More than 10 of the 40 poses must reach EPA.
    EXPECT_GT(enclosed, 10);
}

// ---------------------------------------------------------------------------------------------
// Pairwise queries: fixed cases

TEST(PairwiseContact, SupportMapDiscs) {
    const Ball disc(1.0f);
    // The gap 2.5 − 2 = 0.5 is within the prediction of 1. normal2 is −x seen from shape 2's
    // frame, which is turned by 1 rad, hence the rotation by −1; on a unit disc, point2 equals
    // normal2.
    auto c = contact_support_map_support_map(Iso2::new_({2.5f, 0}, 1.0f), disc, disc, 1.0f);
    ASSERT_TRUE(c.has_value());
    EXPECT_NEAR(c->dist, 0.5f, 2 * REL);
    expect_vec_near(c->normal1, {1, 0}, 2 * REL);
    expect_vec_near(c->normal2, Rot2::from_angle(-1.0f) * Vec2{-1, 0}, 2 * REL);
    expect_vec_near(c->point1, {1, 0}, 2 * REL);
    expect_vec_near(c->point2, c->normal2, 2 * REL);
    // A prediction of 0.4 is below the gap of 0.5, so there is no contact.
    EXPECT_FALSE(contact_support_map_support_map(Iso2::from_translation({2.5f, 0}), disc, disc, 0.4f).has_value());

    // Centres 1.5 apart give depth 0.5, checked with looser tolerances than the separated case.
    auto pen = contact_support_map_support_map(Iso2::from_translation({1.5f, 0}), disc, disc, 0.0f);
    ASSERT_TRUE(pen.has_value());
    EXPECT_NEAR(pen->dist, -0.5f, 1e-4f);
    expect_vec_near(pen->normal1, {1, 0}, 5e-3f);
    expect_vec_near(pen->normal2, {-1, 0}, 5e-3f);
}

TEST(PairwiseContact, WithParamsMapsEpaIntoWitnessPoints) {
    const Cuboid square({1.0f, 1.0f});
    VoronoiSimplex s;
    // The overlap is 2 − 1.5 = 0.5 along x. The penetrating result comes back as WitnessPoints,
    // with its direction and a negative separation along it.
    GjkOutcome r = contact_support_map_support_map_with_params(Iso2::from_translation({1.5f, 0.2f}), square, square,
                                                               0.0f, s, Vec2{1, 0});
    ASSERT_EQ(r.kind, GjkOutcome::Kind::WitnessPoints);
    expect_vec_near(r.dir, {1, 0}, 1e-6f);
    EXPECT_NEAR((r.point2 - r.point1).dot(r.dir), -0.5f, 1e-5f);
    // The same simplex is reused without an initial direction; the gap 3.5 − 2 = 1.5 exceeds the
    // margin of 1.
    r = contact_support_map_support_map_with_params(Iso2::from_translation({3.5f, 0.2f}), square, square, 1.0f, s,
                                                    std::nullopt);
    EXPECT_EQ(r.kind, GjkOutcome::Kind::BeyondMargin);
}

TEST(PairwiseContact, BallAgainstConvexShape) {
    const Ball ball(1.0f);
    const Cuboid square({2.0f, 2.0f});
    // Ball centre at (1.5, 0) in the square's frame: inside branch.
    const Iso2 pos12 = Iso2::from_translation({-1.5f, 0.0f});
    // The centre is 0.5 inside the side x = 2, so dist = −(0.5 + 1) = −1.5, and point1 is the
    // ball's point (−1, 0) facing that side.
    auto c = contact_ball_convex_polyhedron(pos12, ball, square, 0.0f);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->normal2, (Vec2{1, 0}));
    EXPECT_EQ(c->point2, (Vec2{2, 0}));
    EXPECT_EQ(c->normal1, (Vec2{-1, 0}));
    EXPECT_EQ(c->point1, (Vec2{-1, 0}));
    EXPECT_FLOAT_EQ(c->dist, -1.5f);

    // The mirror order gives the same contact with the sides exchanged.
    auto m = contact_convex_polyhedron_ball(pos12.inverse(), square, ball, 0.0f);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->point1, c->point2);
    EXPECT_EQ(m->normal1, c->normal2);
    EXPECT_EQ(m->point2, c->point1);
    EXPECT_EQ(m->normal2, c->normal1);
    EXPECT_EQ(m->dist, c->dist);

    // Centre exactly on the top side: the side's own normal and dist = −r.
    auto on = contact_ball_convex_polyhedron(Iso2::from_translation({-0.5f, -2.0f}), ball, square, 0.0f);
    ASSERT_TRUE(on.has_value());
    EXPECT_EQ(on->normal2, (Vec2{0, 1}));
    EXPECT_EQ(on->dist, -1.0f);

    // Outside and beyond the prediction.
    EXPECT_FALSE(contact_ball_convex_polyhedron(Iso2::from_translation({-4.0f, 0.0f}), ball, square, 0.9f));
    // The centre at (4, 0) in the square's frame gives a gap of 4 − 2 − 1 = 1: a prediction of 0.9
    // misses it and 1.0 just reaches it.
    auto near = contact_ball_convex_polyhedron(Iso2::from_translation({-4.0f, 0.0f}), ball, square, 1.0f);
    ASSERT_TRUE(near.has_value());
    EXPECT_FLOAT_EQ(near->dist, 1.0f);
    EXPECT_EQ(near->normal1, (Vec2{-1, 0}));
}

TEST(PairwiseBallBall, CoincidentAndTouchingDiscs) {
    const Ball a(1.0f), b(0.5f);
    // Coincident centres have no direction between them; the contact takes +x and depth 1 + 0.5.
    auto c = contact_ball_ball(Iso2::identity(), a, b, 0.0f);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->normal1, (Vec2{1, 0}));
    EXPECT_EQ(c->dist, -1.5f);
    EXPECT_EQ(distance_ball_ball(Iso2::identity(), a, b), 0.0f);
    EXPECT_TRUE(intersection_test_ball_ball(Iso2::identity(), a, b));
    EXPECT_EQ(closest_points_ball_ball(Iso2::identity(), a, b, 0.0f), ClosestPoints::intersecting());

    // Centres 1.5 apart equal the radius sum. The pair counts as intersecting at distance 0, yet a
    // zero prediction gives no contact.
    const Iso2 touching = Iso2::new_({0, 1.5f}, 0.5f);
    EXPECT_TRUE(intersection_test_ball_ball(touching, a, b));
    EXPECT_EQ(distance_ball_ball(touching, a, b), 0.0f);
    EXPECT_FALSE(contact_ball_ball(touching, a, b, 0.0f).has_value());

    const Iso2 apart = Iso2::new_({0, 3.0f}, 0.5f);
    // The gap is 3 − 1.5 = 1.5: margin 1 gives disjoint, and margin 1.5 reaches it.
    EXPECT_FLOAT_EQ(distance_ball_ball(apart, a, b), 1.5f);
    EXPECT_EQ(closest_points_ball_ball(apart, a, b, 1.0f), ClosestPoints::disjoint());
    ClosestPoints cp = closest_points_ball_ball(apart, a, b, 1.5f);
    ASSERT_EQ(cp.kind, ClosestPoints::Kind::Nearby);
    // point1 is on disc a facing b; point2, in b's frame, maps to (0, 3 − 0.5) = (0, 2.5).
    EXPECT_EQ(cp.point1, (Vec2{0, 1}));
    expect_vec_near(apart.transform_point(cp.point2), {0, 2.5f}, 1e-6f);
    // Negative or NaN margins abort.
    EXPECT_DEATH(closest_points_ball_ball(apart, a, b, -1.0f), "The proximity margin must be positive or null\\.");
    EXPECT_DEATH(closest_points_ball_ball(apart, a, b, NAN), "The proximity margin must be positive or null\\.");
}

TEST(PairwiseResults, TransformsOfContactAndClosestPoints) {
    // Fields in order: point1, point2, normal1, normal2, dist.
    Contact c{{1, 0}, {2, 0}, {0, 1}, {0, -1}, 0.5f};
    // Only side 1 moves. The point turns π/2 to (0, 1) and shifts by (1, 1) to (1, 2); the normal
    // only turns, to (−1, 0).
    c.transform1_by_mut(Iso2::new_({1, 1}, FRAC_PI_2));
    expect_vec_near(c.point1, {1, 2}, 1e-6f);
    expect_vec_near(c.normal1, {-1, 0}, 1e-6f);
    EXPECT_EQ(c.point2, (Vec2{2, 0}));
    const Iso2 p1 = Iso2::from_translation({1, 0}), p2 = Iso2::from_translation({0, 1});
    // Each point goes through its own pose; disjoint carries no points and stays as it is.
    EXPECT_EQ(ClosestPoints::nearby({0, 0}, {0, 0}).transform_by(p1, p2), ClosestPoints::nearby({1, 0}, {0, 1}));
    EXPECT_EQ(ClosestPoints::disjoint().transform_by(p1, p2), ClosestPoints::disjoint());
}

// ---------------------------------------------------------------------------------------------
// Randomized pairs of balls and cuboids, checked against an independent computation: each
// shape is a convex core (a disc's centre or a box's four corners) grown by a radius.

namespace {

// Reference model: the grown shape is every point within radius of the convex hull of verts.
struct Core {
    std::vector<Vec2> verts;  // counter-clockwise, frame 1; one point for a disc
    Real radius = 0.0f;
};

// A disc becomes its centre under pose. Any other shape is read as a cuboid whose four corners are
// listed counter-clockwise and mapped by pose.
Core core_of(const Shape& s, const Iso2& pose) {
    Core c;
    if (const Ball* b = s.as_ball()) {
        c.verts = {pose.translation};
        c.radius = b->radius;
    } else {
        const Vec2 h = s.as_cuboid()->half_extents;
        for (Vec2 v : {Vec2{-h.x, -h.y}, Vec2{h.x, -h.y}, Vec2{h.x, h.y}, Vec2{-h.x, h.y}})
            c.verts.push_back(pose.transform_point(v));
    }
    return c;
}

// Distance from p to segment ab in double: project onto ab, clamp the parameter to [0, 1], and
// measure to that point.
double seg_dist(Vec2 p, Vec2 a, Vec2 b) {
    const double abx = b.x - a.x, aby = b.y - a.y, apx = p.x - a.x, apy = p.y - a.y;
    double t = (abx * apx + aby * apy) / (abx * abx + aby * aby);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const double dx = apx - abx * t, dy = apy - aby * t;
    return std::sqrt(dx * dx + dy * dy);
}

// p is inside when it lies on or left of every counter-clockwise edge; a negative cross product
// puts it strictly right of an edge, hence outside. A single-point core never contains anything.
bool core_contains(const Core& c, Vec2 p) {
    if (c.verts.size() == 1) return false;
    for (std::size_t i = 0; i < c.verts.size(); ++i) {
        const Vec2 a = c.verts[i], b = c.verts[(i + 1) % c.verts.size()];
        if ((double(b.x) - a.x) * (double(p.y) - a.y) - (double(b.y) - a.y) * (double(p.x) - a.x) < 0) return false;
    }
    return true;
}

// Distance from a point to a core (0 inside).
double point_core_dist(Vec2 p, const Core& c) {
    // A disc core is its centre, so this is plain distance.
    if (c.verts.size() == 1) return std::hypot(double(p.x) - c.verts[0].x, double(p.y) - c.verts[0].y);
    if (core_contains(c, p)) return 0.0;
    double best = 1e30;
    // Outside a polygon, the nearest point lies on some edge, so the minimum over the edges is
    // exact.
    for (std::size_t i = 0; i < c.verts.size(); ++i)
        best = std::min(best, seg_dist(p, c.verts[i], c.verts[(i + 1) % c.verts.size()]));
    return best;
}

// Signed distance between the grown shapes: exact when apart, 0 when the cores overlap.
double shape_distance(const Core& a, const Core& b) {
    // Vertex-to-core distances find the gap between two convex hulls, since a closest pair always
    // includes a vertex of one of them; a vertex inside the other gives 0.
    double d = 1e30;
    for (Vec2 v : a.verts) d = std::min(d, point_core_dist(v, b));
    for (Vec2 v : b.verts) d = std::min(d, point_core_dist(v, a));
    // Two boxes can cross without a corner inside the other: separating axes decide then.
    bool separated = false;
    auto axes_of = [&](const Core& c) {
        for (std::size_t i = 0; c.verts.size() > 1 && i < c.verts.size(); ++i) {
            const Vec2 e = c.verts[(i + 1) % c.verts.size()] - c.verts[i];
            // For counter-clockwise corners, (e.y, −e.x) points out of the edge; for example, the
            // bottom edge (2h, 0) gives (0, −2h).
            const Vec2 n{e.y, -e.x};
            double amax = -1e30, bmin = 1e30;
            for (Vec2 v : c.verts) amax = std::max(amax, double(n.dot(v)));
            const Core& o = &c == &a ? b : a;
            for (Vec2 v : o.verts) bmin = std::min(bmin, double(n.dot(v)));
            // If the other core's lowest projection is beyond this core's highest, there is a gap
            // along this edge normal.
            if (bmin > amax) separated = true;
        }
    };
    axes_of(a);
    axes_of(b);
    // Two polygons with no separating edge normal overlap, so the gap is 0 even when no corner
    // lies inside. A disc core has no axes and relies on the vertex distances.
    if (a.verts.size() > 1 && b.verts.size() > 1 && !separated) d = 0.0;
    // Radii are then subtracted: two discs of radius 1 with centres 1.5 apart give 1.5 − 2 = −0.5.
    return d - a.radius - b.radius;
}

// Support value along n: the highest vertex projection plus the radius, which assumes n has unit
// length.
double support(const Core& c, Vec2 n) {
    double best = -1e30;
    for (Vec2 v : c.verts) best = std::max(best, double(n.dot(v)));
    return best + c.radius;
}

// Penetration depth along a unit direction n of shape 1 (how far shape 2 must move along n).
double depth_along(const Core& a, const Core& b, Vec2 n) { return support(a, n) + support(b, -n); }

// Minimum over the separating axes: edge normals, and the axes from a disc centre to the other
// shape's corners (or centre).
std::pair<double, Vec2> min_depth(const Core& a, const Core& b, double& second) {
    // Candidate axes: the outward unit normals of each polygon core's edges, and, for a disc core,
    // the unit directions from its centre to every vertex of the other core.
    std::vector<Vec2> axes;
    for (const Core* c : {&a, &b}) {
        const Core& o = c == &a ? b : a;
        if (c->verts.size() > 1) {
            for (std::size_t i = 0; i < c->verts.size(); ++i) {
                const Vec2 e = c->verts[(i + 1) % c->verts.size()] - c->verts[i];
                axes.push_back(Vec2{e.y, -e.x}.normalize());
            }
        } else {
            for (Vec2 v : o.verts) axes.push_back((v - c->verts[0]).normalize());
        }
    }
    double best = 1e30;
    Vec2 best_n{};
    second = 1e30;
    for (Vec2 axis : axes) {
        // Both signs of each axis are tried, because depth_along measures how far shape 2 must
        // move along that exact direction.
        for (Vec2 n : {axis, -axis}) {
            const double d = depth_along(a, b, n);
            // Skips a direction equal to the current best, so duplicated axes, such as a box's
            // opposite edges giving the same line, do not make second equal to best.
            if ((n - best_n).norm() < 1e-4f) continue;
            if (d < best) {
                // The old best becomes the runner-up; second lets callers check a normal only when
                // the best axis stands out.
                second = best;
                best = d;
                best_n = n;
            } else if (d < second) {
                second = d;
            }
        }
    }
    return {best, best_n};
}

struct RandomPair {
    // Both candidate shapes of each side exist; s[i] points at the one the draw picks.
    Ball balls[2];
    Cuboid boxes[2];
    const Shape* s[2];
    // Pose of shape 2 in shape 1's frame.
    Iso2 pos12;
};

// Bit i of kinds makes shape i a box: 0 is ball-ball, 1 box-ball, 2 ball-box and 3 box-box. Radii
// and box sizes lie in [0.2, 2], positions in [−4, 4] and angles in [−π, π].
RandomPair random_pair(std::mt19937& rng, int kinds) {
    std::uniform_real_distribution<float> size(0.2f, 2.0f), pos(-4.0f, 4.0f), ang(-PI, PI);
    RandomPair p;
    for (int i = 0; i < 2; ++i) {
        p.balls[i] = Ball(size(rng));
        p.boxes[i] = Cuboid({size(rng), size(rng)});
        p.s[i] = (kinds >> i) & 1 ? static_cast<const Shape*>(&p.boxes[i]) : &p.balls[i];
    }
    const Iso2 pose1 = Iso2::new_({pos(rng), pos(rng)}, ang(rng));
    const Iso2 pose2 = Iso2::new_({pos(rng), pos(rng)}, ang(rng));
    // inv_mul gives pose1⁻¹·pose2, which is shape 2's pose seen from shape 1.
    p.pos12 = pose1.inv_mul(pose2);
    return p;
}

}  // namespace

TEST(PairwiseRandomized, SupportMapPairsAgreeWithAnIndependentComputation) {
    // Fixed seed, so every run draws the same pairs and a failing iteration can be replayed by its
    // number.
    std::mt19937 rng(20240607);
    int separated = 0, overlapping = 0, normals_checked = 0;
    for (int iter = 0; iter < 4000; ++iter) {
        const int kinds = iter % 4;  // ball-ball, box-ball, ball-box, box-box
        RandomPair p = random_pair(rng, kinds);
        const Shape& s1 = *p.s[0];
        const Shape& s2 = *p.s[1];
        const SupportMap& g1 = *s1.as_support_map();
        const SupportMap& g2 = *s2.as_support_map();
        const Iso2& pos12 = p.pos12;
        // Reference cores are built in frame 1, where every query answer is compared.
        const Core c1 = core_of(s1, Iso2::identity());
        const Core c2 = core_of(s2, pos12);
        const double exact = shape_distance(c1, c2);
        SCOPED_TRACE(testing::Message() << "iteration " << iter << " kinds " << kinds << " exact " << exact);
        if (std::fabs(exact) < 1e-3) continue;  // too close to touching to tell

        // Points of the shapes (frame 1) lie within them, up to a tolerance.
        auto within = [](Vec2 q, const Core& c) { return point_core_dist(q, c) - c.radius; };

        // The intersection test must agree with the sign of the reference.
        EXPECT_EQ(intersection_test_support_map_support_map(pos12, g1, g2), exact <= 0);

        VoronoiSimplex simplex;
        const Real dist = distance_support_map_support_map_with_params(pos12, g1, g2, simplex, std::nullopt);
        // A prediction of 100 exceeds any gap the draw can make, since both centres lie in an
        // 8-by-8 square, so a contact must exist.
        auto contact = contact_support_map_support_map(pos12, g1, g2, 100.0f);
        ASSERT_TRUE(contact.has_value());
        const Vec2 q1 = contact->point1;
        // point2 and normal2 come in frame 2 and are mapped to frame 1 for comparison.
        const Vec2 q2 = pos12.transform_point(contact->point2);
        const Vec2 n2 = pos12.transform_vector(contact->normal2);
        // Once in one frame, the two normals must be opposite.
        EXPECT_NEAR(n2.x, -contact->normal1.x, 1e-5f);
        EXPECT_NEAR(n2.y, -contact->normal1.y, 1e-5f);
        EXPECT_LE(within(q1, c1), 1e-4);
        EXPECT_LE(within(q2, c2), 1e-4);

        if (exact > 0) {
            ++separated;
            // The tolerance grows with the gap; for example, a gap of 5 allows 1.2e−3·5 + 1e−4 =
            // 6.1e−3.
            const double tol = 1.2e-3 * exact + 1e-4;
            EXPECT_NEAR(dist, exact, tol);
            EXPECT_NEAR(contact->dist, exact, tol);
            EXPECT_NEAR((q2 - q1).norm(), exact, tol);
            // The normal joins the witness points.
            const Vec2 u = (q2 - q1) / (q2 - q1).norm();
            EXPECT_NEAR(u.dot(contact->normal1), 1.0f, 1e-3f);

            // A margin 0.1 above the gap must give nearby points, and one at 0.9·gap − 1e−3 must
            // give disjoint.
            const ClosestPoints cp = closest_points_support_map_support_map(pos12, g1, g2, Real(exact) + 0.1f);
            ASSERT_EQ(cp.kind, ClosestPoints::Kind::Nearby);
            const Vec2 w1 = cp.point1, w2 = pos12.transform_point(cp.point2);
            EXPECT_LE(within(w1, c1), 1e-4);
            EXPECT_LE(within(w2, c2), 1e-4);
            EXPECT_NEAR((w2 - w1).norm(), exact, tol);
            EXPECT_EQ(closest_points_support_map_support_map(pos12, g1, g2, Real(exact) * 0.9f - 1e-3f),
                      ClosestPoints::disjoint());
            if (kinds == 0) {
                // Two discs have one pair of closest points, on the line of centres.
                const Vec2 u12 = pos12.translation / pos12.translation.norm();
                // The tolerance widens with the gap, since the witness direction error moves
                // points farther on larger pairs.
                expect_vec_near(w1, u12 * p.balls[0].radius, 2e-3f * (1.0f + Real(exact)));
                expect_vec_near(w2, pos12.translation - u12 * p.balls[1].radius, 2e-3f * (1.0f + Real(exact)));
            }
        } else {
            ++overlapping;
            // Overlap clamps the distance to exactly 0, and closest points report intersecting.
            EXPECT_EQ(dist, 0.0f);
            EXPECT_EQ(closest_points_support_map_support_map(pos12, g1, g2, 1.0f), ClosestPoints::intersecting());
            double second;
            // Reference depth and axis, with the runner-up depth written into second.
            auto [depth, axis] = min_depth(c1, c2, second);
            const double tol = 1e-4 * (1.0 + depth);
            if (kinds == 3) {
                // Two boxes: the polytope reaches the obstacle's boundary exactly.
                EXPECT_NEAR(-contact->dist, depth, tol);
            } else {
                // Around a disc the answer's witness points come from a polytope edge, which lies
                // inside the curved obstacle: the depth is a lower bound, close to the true one.
                EXPECT_LE(-contact->dist, depth + tol);
                EXPECT_GE(-contact->dist, 0.9 * depth - tol);
            }
            // EPA's normal is an optimal separating direction, and the best axis when that one
            // stands out.
            EXPECT_NEAR(depth_along(c1, c2, contact->normal1), depth, 2 * tol);
            // The normal is checked against the reference axis only when that axis beats every
            // other by more than 0.05, since in a near-tie either axis could be picked.
            if (second - depth > 0.05) {
                ++normals_checked;
                expect_vec_near(contact->normal1, axis, kinds == 3 ? 1e-4f : 1e-2f);
            }
        }
    }
    // The draw covers both regimes well.
    EXPECT_GT(separated, 1500);
    EXPECT_GT(overlapping, 500);
    EXPECT_GT(normals_checked, 300);
}

TEST(PairwiseRandomized, BallPairsAndBallConvexPairsAgreeWithAnIndependentComputation) {
    // Fixed seed. kinds cycles through the three pairs that include a ball, each with its own
    // specialized functions.
    std::mt19937 rng(77);
    for (int iter = 0; iter < 3000; ++iter) {
        const int kinds = iter % 3;  // ball-ball, box-ball, ball-box
        RandomPair p = random_pair(rng, kinds);
        const Iso2& pos12 = p.pos12;
        const Core c1 = core_of(*p.s[0], Iso2::identity());
        const Core c2 = core_of(*p.s[1], pos12);
        const double exact = shape_distance(c1, c2);
        SCOPED_TRACE(testing::Message() << "iteration " << iter << " kinds " << kinds << " exact " << exact);
        // Cases within 1e−4 of touching are skipped.
        if (std::fabs(exact) < 1e-4) continue;
        // Tolerance relative to the gap; for example, 1e−5·(1 + 2) = 3e−5 for a gap of 2.
        const double tol = 1e-5 * (1.0 + std::fabs(exact));

        std::optional<Contact> contact;
        Real dist;
        bool hit;
        ClosestPoints cp;
        // Margin for the closest-point queries; gaps within 1e−4 of it are left unchecked.
        const Real margin = 0.5f;
        if (kinds == 0) {
            contact = contact_ball_ball(pos12, p.balls[0], p.balls[1], 100.0f);
            dist = distance_ball_ball(pos12, p.balls[0], p.balls[1]);
            hit = intersection_test_ball_ball(pos12, p.balls[0], p.balls[1]);
            cp = closest_points_ball_ball(pos12, p.balls[0], p.balls[1], margin);
        } else if (kinds == 1) {
            contact = contact_convex_polyhedron_ball(pos12, p.boxes[0], p.balls[1], 100.0f);
            dist = distance_convex_polyhedron_ball(pos12, p.boxes[0], p.balls[1]);
            hit = intersection_test_point_query_ball(pos12, p.boxes[0], p.balls[1]);
            cp = closest_points_convex_polyhedron_ball(pos12, p.boxes[0], p.balls[1], margin);
        } else {
            contact = contact_ball_convex_polyhedron(pos12, p.balls[0], p.boxes[1], 100.0f);
            dist = distance_ball_convex_polyhedron(pos12, p.balls[0], p.boxes[1]);
            hit = intersection_test_ball_point_query(pos12, p.balls[0], p.boxes[1]);
            cp = closest_points_ball_convex_polyhedron(pos12, p.balls[0], p.boxes[1], margin);
        }
        ASSERT_TRUE(contact.has_value());
        EXPECT_EQ(hit, exact <= 0);
        EXPECT_NEAR(dist, std::max(exact, 0.0), tol);
        const Vec2 q1 = contact->point1, q2 = pos12.transform_point(contact->point2);
        // point1 must lie on shape 1's boundary, while point2 need only be within shape 2.
        EXPECT_NEAR(point_core_dist(q1, c1) - c1.radius, 0.0, 1e-5 * (1.0 + std::fabs(exact)) + 1e-5);
        EXPECT_LE(point_core_dist(q2, c2) - c2.radius, 1e-5 * (1.0 + std::fabs(exact)) + 1e-5);
        if (exact > 0) {
            EXPECT_NEAR(contact->dist, exact, tol);
            EXPECT_NEAR((q2 - q1).norm(), exact, tol + 1e-5);
            // Beyond the margin, the closest-point query must report disjoint.
            if (exact > margin + 1e-4) {
                EXPECT_EQ(cp, ClosestPoints::disjoint());
            }
            if (exact < margin - 1e-4) {
                // Below the margin, it must return nearby points whose distance is the gap.
                ASSERT_EQ(cp.kind, ClosestPoints::Kind::Nearby);
                EXPECT_NEAR((pos12.transform_point(cp.point2) - cp.point1).norm(), exact, tol + 1e-5);
            }
        } else {
            double second;
            const double depth = min_depth(c1, c2, second).first;
            // Here the depth must match the reference within tolerance, unlike the lower bound
            // allowed for discs in the general support-map sweep.
            EXPECT_NEAR(-contact->dist, depth, 1e-5 * (1.0 + depth));
            EXPECT_NEAR(depth_along(c1, c2, contact->normal1), depth, 1e-4 * (1.0 + depth));
            // Any overlap makes the closest-point query report intersecting.
            EXPECT_EQ(cp, ClosestPoints::intersecting());
        }
    }
}
