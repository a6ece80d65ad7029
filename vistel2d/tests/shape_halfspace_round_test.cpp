/*
 * Checks the half-space and the rounded shapes (RoundCuboid, RoundConvexPolygon, RoundTriangle and
 * the borrowing RoundShapeRef). The half-space tests cover ray casts, including parallel and
 * zero-direction rays, point queries, pose-independent unbounded boxes and spheres, zero mass, and
 * scaling that keeps inside points inside. The rounded-shape tests check that support points,
 * boxes, spheres, ray hits, projections and outlines are those of the inner shape grown by the
 * border radius, that mass ignores the border, and that a bad radius or zero subdivisions abort.
 * The polygon and square helpers build convex polygons, and check_ray_cases and debug_text come
 * from the shared test support.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "vistel2d/src/shape/convex_polygon.hpp"
#include "vistel2d/src/shape/cuboid.hpp"
#include "vistel2d/src/shape/half_space.hpp"
#include "vistel2d/src/shape/round_shape.hpp"
#include "vistel2d/src/shape/shared_shape.hpp"
#include "vistel2d/src/shape/triangle.hpp"
#include "vistel2d/tests/shape_test_support.hpp"

using namespace vistel2d;
using namespace vistel2d::testing;

namespace {

constexpr Real NaN = std::numeric_limits<Real>::quiet_NaN();
constexpr Real INF = std::numeric_limits<Real>::infinity();
// 1/√2, used to build unit diagonal directions.
const Real SQRT_HALF = std::sqrt(0.5f);

// Builds a ConvexPolygon from points given in convex order, and records a test failure when
// from_convex_polyline rejects them.
ConvexPolygon polygon(std::vector<Vec2> points) {
    auto poly = ConvexPolygon::from_convex_polyline(std::move(points));
    if (!poly) ADD_FAILURE() << "not a polygon";
    return *poly;
}

// Corners (±1, ±1).
ConvexPolygon square() { return polygon({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Half-space

TEST(HalfSpace, RayCasts) {
    // The normal is (0, 1), and the solid side is y ≤ 0, as the containment checks below show.
    HalfSpace ground({0, 1});
    // Each case gives a name, origin, direction, maximum time, solid flag and expected time
    // (nullopt for a miss), then optionally the expected normal and feature. Times are in units of
    // the direction's length: falling from y = 3 at speed 2 hits at 1.5. A solid ray that starts
    // inside hits at 0 with a zero normal. A hollow ray from y = −3 rising at speed 2 leaves at t
    // = 1.5.
    check_ray_cases(ground,
                    {
                        {"falling from above", {2, 3}, {0, -1}, INF, false, 3.0f, {0, 1}, FeatureId::face(0)},
                        {"falling, twice as fast", {2, 3}, {0, -2}, INF, true, 1.5f, {0, 1}, FeatureId::face(0)},
                        {"falling, too short", {2, 3}, {0, -1}, 2.9f, true, std::nullopt},
                        {"rising from above", {2, 3}, {0, 1}, INF, true, std::nullopt},
                        {"inside, solid", {2, -3}, {1, 0}, INF, true, 0.0f, {0, 0}, FeatureId::face(0)},
                        {"inside, hollow, rising", {2, -3}, {0, 2}, INF, false, 1.5f, {0, -1}, FeatureId::face(0)},
                        {"inside, hollow, sinking", {2, -3}, {0, -1}, INF, false, std::nullopt},
                        {"on the line, sinking", {2, 0}, {1, -1}, INF, false, 0.0f, {0, 1}, FeatureId::face(0)},
                        {"on the line, rising", {2, 0}, {1, 1}, INF, true, 0.0f, {0, 1}, FeatureId::face(0)},
                        {"zero direction above", {0, 1}, {0, 0}, INF, true, std::nullopt},
                        {"zero direction inside, solid", {0, -1}, {0, 0}, INF, true, 0.0f, {0, 0},
                         FeatureId::face(0)},
                    },
                    1e-6f);
    // A ray starting on the line and sinking into it hits at +0, not −0.
    auto t = ground.cast_local_ray(Ray{{2, 0}, {1, -1}}, INF, false);
    ASSERT_TRUE(t.has_value());
    // signbit tells +0 from −0, which compare equal.
    EXPECT_FALSE(std::signbit(*t));
}

TEST(HalfSpace, ARayParallelToTheBoundaryNeverHits) {
    // Even with an unbounded maximum time, a parallel ray has no crossing to report.
    HalfSpace ground({0, 1});
    // REAL_MAX and a finite limit are tried alongside infinity, so a large maximum cannot produce
    // a far-away hit.
    for (Real max : {INF, REAL_MAX, 10.0f}) {
        for (Vec2 origin : {Vec2{0, 2}, Vec2{0, 0}, Vec2{0, -2}}) {
            Ray ray{origin, {1, 0}};
            EXPECT_FALSE(ground.cast_local_ray(ray, max, false).has_value()) << origin << " max " << max;
            EXPECT_FALSE(ground.cast_local_ray_and_get_normal(ray, max, false).has_value()) << origin;
            // intersects_local_ray is only checked for origins on or above the boundary.
            if (origin.y >= 0) {
                EXPECT_FALSE(ground.intersects_local_ray(ray, max)) << origin;
            }
        }
    }
    // Solid, from strictly inside: the origin itself is the hit.
    EXPECT_EQ(ground.cast_local_ray(Ray{{0, -2}, {1, 0}}, INF, true), 0.0f);
}

TEST(HalfSpace, WorldFrameRayCastTurnsTheNormal) {
    HalfSpace wall({1, 0});
    // A quarter turn maps local (1, 0) to world (0, 1), so the boundary becomes the line y = 5; a
    // ray from (3, 9) moving at 2 per unit time down reaches it at t = 2.
    Iso2 pose = Iso2::new_({0, 5}, FRAC_PI_2);  // the outward normal now points along +y
    auto hit = wall.cast_ray_and_get_normal(pose, Ray{{3, 9}, {0, -2}}, INF, true);
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->time_of_impact, 2.0f, 1e-6f);
    expect_near(hit->normal, {0, 1});
    EXPECT_EQ(hit->feature, FeatureId::face(0));
}

TEST(HalfSpace, PointQueries) {
    // Normal (1, 1)/√2. The point (2, 2) is 4/√2 = 2√2 outside and projects to the origin. The
    // point (−1, −2) is 3/√2 inside, so its hollow projection moves by 3/√2 along the normal to
    // (−1 + 1.5, −2 + 1.5) = (0.5, −0.5).
    HalfSpace h(Vec2{1, 1} * SQRT_HALF);
    Vec2 out{2, 2};
    Vec2 in{-1, -2};
    PointProjection po = h.project_local_point(out, true);
    EXPECT_FALSE(po.is_inside);
    expect_near(po.point, {0, 0});
    EXPECT_EQ(h.project_local_point(in, true), (PointProjection{true, in}));
    PointProjection pi = h.project_local_point(in, false);
    EXPECT_TRUE(pi.is_inside);
    expect_near(pi.point, {0.5f, -0.5f});
    auto [pf, feature] = h.project_local_point_and_get_feature(in);
    EXPECT_TRUE(pf.is_inside);
    expect_near(pf.point, {0.5f, -0.5f});
    EXPECT_EQ(feature, FeatureId::face(0));

    EXPECT_NEAR(h.distance_to_local_point(out, true), 2 * std::sqrt(2.0f), 1e-5f);
    EXPECT_NEAR(h.distance_to_local_point(out, false), 2 * std::sqrt(2.0f), 1e-5f);
    EXPECT_EQ(h.distance_to_local_point(in, true), 0.0f);
    EXPECT_NEAR(h.distance_to_local_point(in, false), -3 * SQRT_HALF, 1e-5f);
    EXPECT_TRUE(h.contains_local_point(in));
    // (1, −1) has zero dot product with the normal, and the boundary itself counts as inside.
    EXPECT_TRUE(h.contains_local_point({1, -1}));  // on the line
    EXPECT_FALSE(h.contains_local_point(out));

    // With translation (10, 0), world (9, 0) is local (−1, 0), and world (12, 2) is local (2, 2),
    // which projects to world (10, 0).
    Iso2 pose = Iso2::from_translation({10, 0});
    EXPECT_TRUE(h.contains_point(pose, {9, 0}));
    EXPECT_NEAR(h.distance_to_point(pose, {12, 2}, true), 2 * std::sqrt(2.0f), 1e-5f);
    expect_near(h.project_point(pose, {12, 2}, true).point, {10, 0});
    // 2.8 is just under 2√2 ≈ 2.83, so no projection is returned.
    EXPECT_FALSE(h.project_local_point_with_max_dist(out, true, 2.8f).has_value());
}

TEST(HalfSpace, BoxesAndSpheresIgnoreThePose) {
    HalfSpace h({0, 1});
    // The same fixed box comes back at any pose or sweep; its width maxs − mins stays finite, as
    // checked below.
    const Aabb unbounded{{-1.7014117e38f, -1.7014117e38f}, {1.7014117e38f, 1.7014117e38f}};
    EXPECT_EQ(h.compute_local_aabb(), unbounded);
    Iso2 far = Iso2::new_({1e30f, -1e30f}, 1.0f);
    EXPECT_EQ(h.compute_aabb(far), unbounded);
    EXPECT_EQ(h.compute_swept_aabb(Iso2::identity(), far), unbounded);
    // Sums of its coordinates stay finite.
    EXPECT_TRUE(std::isfinite(unbounded.maxs.x - unbounded.mins.x));
    // The sphere's centre follows the pose translation while its radius stays REAL_MAX.
    EXPECT_EQ(h.compute_local_bounding_sphere(), (BoundingSphere{{0, 0}, REAL_MAX}));
    EXPECT_EQ(h.compute_bounding_sphere(Iso2::from_translation({3, 4})), (BoundingSphere{{3, 4}, REAL_MAX}));
    // A half-space has zero mass at any density.
    EXPECT_TRUE(h.mass_properties(5.0f).is_zero());
    EXPECT_EQ(h.ccd_thickness(), REAL_MAX);
    EXPECT_EQ(h.ccd_angular_thickness(), PI);
}

TEST(HalfSpace, ScalingMapsTheSetOntoTheScaledSet) {
    // Points inside stay inside after scaling, outside stay outside: the normal follows the
    // inverse transpose of the scale, not the scale itself.
    std::mt19937 rng(3);
    std::uniform_real_distribution<Real> coord(-5.0f, 5.0f);
    const HalfSpace halves[] = {HalfSpace({1, 0}), HalfSpace({0, -1}), HalfSpace(Vec2{1, 1} * SQRT_HALF),
                                HalfSpace(Vec2{-3, 4} / 5.0f)};
    const Vec2 scales[] = {{2, 2}, {4, 1}, {-1, 1}, {1, -3}, {-2, -0.5f}, {0.25f, 8}};
    for (const HalfSpace& h : halves) {
        for (Vec2 s : scales) {
            auto hs = h.scaled(s);
            ASSERT_TRUE(hs.has_value()) << h.normal << " by " << s;
            EXPECT_NEAR(hs->normal.norm(), 1.0f, 1e-6f);
            for (int i = 0; i < 50; ++i) {
                Vec2 p{coord(rng), coord(rng)};
                // Points within 1e-3 of the boundary are skipped, because rounding could put them
                // on either side.
                if (std::fabs(h.normal.dot(p)) < 1e-3f) continue;
                // Point p in the original corresponds to p scaled componentwise in the scaled
                // half-space, and both must give the same inside or outside answer.
                EXPECT_EQ(h.contains_local_point(p), hs->contains_local_point(p.component_mul(s)))
                    << h.normal << " by " << s << " at " << p;
            }
        }
    }
    // Worked: normal (1, 1)/√2 divided componentwise by the scale (2, 1) gives a direction along
    // (1, 2), which normalises to (1, 2)/√5. The mirror (−1, 1) just flips x.
    expect_near(HalfSpace(Vec2{1, 1} * SQRT_HALF).scaled({2, 1})->normal, Vec2{1, 2} / std::sqrt(5.0f));
    expect_near(HalfSpace({1, 0}).scaled({-1, 1})->normal, {-1, 0});
}

TEST(HalfSpace, ScalingThatCollapsesThePlaneGivesNothing) {
    HalfSpace h({1, 0});
    // A zero or NaN component makes both scaled and scale_dyn give nothing for this normal.
    for (Vec2 s : {Vec2{0, 1}, Vec2{1, 0}, Vec2{0, 0}, Vec2{NaN, 1}, Vec2{1, NaN}}) {
        EXPECT_FALSE(h.scaled(s).has_value()) << s;
        EXPECT_EQ(h.scale_dyn(s, 8), nullptr) << s;
    }
    // The second argument of 0 does not stop a half-space from scaling; the x mirror turns the
    // normal (1, 0) into (−1, 0).
    std::unique_ptr<Shape> s = h.scale_dyn({-2, 3}, 0);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->as_halfspace(), nullptr);
    EXPECT_EQ(s->as_halfspace()->normal, (Vec2{-1, 0}));
}

TEST(HalfSpace, ShapeInterface) {
    SharedShape shared = SharedShape::halfspace({0, 1});
    const Shape& s = *shared;
    EXPECT_EQ(s.shape_type(), ShapeType::HalfSpace);
    EXPECT_EQ(s.as_typed_shape().kind, ShapeType::HalfSpace);
    ASSERT_NE(s.as_halfspace(), nullptr);
    EXPECT_EQ(s.as_halfspace()->normal, (Vec2{0, 1}));
    EXPECT_EQ(s.as_cuboid(), nullptr);
    // The half-space counts as convex yet has neither a support map nor a polygonal feature map.
    EXPECT_TRUE(s.is_convex());
    EXPECT_EQ(s.as_support_map(), nullptr);
    EXPECT_FALSE(s.as_polygonal_feature_map().has_value());
    EXPECT_EQ(s.as_composite_shape(), nullptr);
    EXPECT_FALSE(s.feature_normal_at_point(FeatureId::face(0), {0, 0}).has_value());
    std::unique_ptr<Shape> c = s.clone_dyn();
    ASSERT_NE(c->as_halfspace(), nullptr);
    // The clone is a separate object.
    EXPECT_NE(c.get(), &s);
    EXPECT_EQ(debug_text(s), "HalfSpace { normal: [0, 1] }");
    EXPECT_EQ(debug_text(shared), "SharedShape(HalfSpace(HalfSpace { normal: [0, 1] }))");
}

// ---------------------------------------------------------------------------------------------
// Rounded shapes: support points

TEST(RoundShape, SupportPointsAddTheBorderAlongTheDirection) {
    // Inner half extents (1, 2) with a border of 0.5.
    RoundCuboid rc(Cuboid({1, 2}), 0.5f);
    // +0 picks the positive side, −0 the negative one.
    EXPECT_EQ(rc.local_support_point({1, 0}), (Vec2{1.5f, 2}));
    // With the y component −0, the tie on y goes to the negative side, giving y = −2.
    EXPECT_EQ(rc.local_support_point({-1, -0.0f}), (Vec2{-1.5f, -2}));
    // Any length: the direction is normalised first.
    expect_near(rc.local_support_point({3, 4}), Vec2{1, 2} + Vec2{0.6f, 0.8f} * 0.5f);
    // The unit form does not normalise.
    EXPECT_EQ(rc.local_support_point_toward({0, 2}), (Vec2{1, 3}));
    // World direction (1, 1) at a quarter turn is (1, −1) locally.
    Iso2 pose = Iso2::new_({10, 0}, FRAC_PI_2);
    // World (1, 1) turned back a quarter turn is local (1, −1). The inner corner (1, −2) plus 0.5
    // along (1, −1)/√2 gives the local point, and the quarter turn maps local (x, y) to (−y, x)
    // before adding (10, 0).
    const Vec2 local = Vec2{1, -2} + Vec2{1, -1} * (SQRT_HALF * 0.5f);
    expect_near(rc.support_point(pose, {1, 1}), Vec2{10 - local.y, local.x});
    expect_near(rc.support_point_toward(pose, Vec2{1, 1} * SQRT_HALF), Vec2{10 - local.y, local.x});

    RoundConvexPolygon rp(square(), 0.25f);
    // (1, 0) ties vertices 1 and 2: the first wins.
    EXPECT_EQ(rp.local_support_point({1, 0}), (Vec2{1.25f, -1}));
    expect_near(rp.local_support_point({1, 1}), Vec2{1, 1} + Vec2{1, 1} * (SQRT_HALF * 0.25f));

    // The reference form dilates any support map the same way.
    Cuboid inner({1, 2});
    // RoundShapeRef refers to the cuboid `inner` and must give exactly the same support points as
    // the owning RoundCuboid.
    RoundShapeRef ref(inner, 0.5f);
    for (Vec2 d : {Vec2{1, 0}, Vec2{-1, -0.0f}, Vec2{3, 4}, Vec2{-0.2f, 7}})
        EXPECT_EQ(ref.local_support_point(d), rc.local_support_point(d)) << d;
    expect_near(ref.support_point(pose, {1, 1}), rc.support_point(pose, {1, 1}));
}

// ---------------------------------------------------------------------------------------------
// Rounded shapes: boxes, spheres, mass

TEST(RoundShape, BoxesAndSpheresIncludeTheBorder) {
    RoundCuboid rc(Cuboid({1, 2}), 0.5f);
    // The inner box ±(1, 2) is grown by 0.5 on every side.
    EXPECT_EQ(rc.compute_local_aabb(), (Aabb{{-1.5f, -2.5f}, {1.5f, 2.5f}}));
    // A quarter turn swaps the half extents to (2.5, 1.5) around (10, 0), giving x from 7.5 to
    // 12.5 and y from −1.5 to 1.5.
    Aabb turned = rc.compute_aabb(Iso2::new_({10, 0}, FRAC_PI_2));
    expect_near(turned.mins, {7.5f, -1.5f});
    expect_near(turned.maxs, {12.5f, 1.5f});
    Aabb swept = rc.compute_swept_aabb(Iso2::identity(), Iso2::from_translation({4, 0}));
    // The sweep from the origin to (4, 0) covers the union of the start and end boxes.
    EXPECT_EQ(swept, (Aabb{{-1.5f, -2.5f}, {5.5f, 2.5f}}));
    BoundingSphere bs = rc.compute_local_bounding_sphere();
    EXPECT_EQ(bs.center, (Vec2{0, 0}));
    // The inner half-diagonal √(1 + 4) = √5, plus the border.
    EXPECT_NEAR(bs.radius, std::sqrt(5.0f) + 0.5f, 1e-6f);
    EXPECT_EQ(rc.compute_bounding_sphere(Iso2::from_translation({1, 1})).center, (Vec2{1, 1}));

    // The triangle spans [0, 4] × [0, 2], so with the border its box spans [−0.5, 4.5] × [−0.5,
    // 2.5].
    RoundConvexPolygon rp(polygon({{0, 0}, {4, 0}, {0, 2}}), 0.5f);
    EXPECT_EQ(rp.compute_local_aabb(), (Aabb{{-0.5f, -0.5f}, {4.5f, 2.5f}}));
    // (x, y) maps to (−y + 1, x + 1), so x spans −2.5 + 1 to 0.5 + 1 and y spans −0.5 + 1 to 4.5 +
    // 1.
    Aabb placed = rp.compute_aabb(Iso2::new_({1, 1}, FRAC_PI_2));
    expect_near(placed.mins, {-1.5f, 0.5f});
    expect_near(placed.maxs, {1.5f, 5.5f});
    BoundingSphere ps = rp.compute_local_bounding_sphere();
    BoundingSphere inner = rp.inner_shape.compute_local_bounding_sphere();
    EXPECT_EQ(ps.center, inner.center);
    // Same centre as the inner polygon's sphere, with the radius grown by exactly the border.
    EXPECT_EQ(ps.radius, inner.radius + 0.5f);
}

TEST(RoundShapeDeathTest, ABadBorderRadiusMakesBoxesAndSpheresFatal) {
    // A negative or NaN border radius makes every box and sphere query abort with the
    // loosening-margin message.
    for (Real r : {-0.1f, NaN}) {
        RoundCuboid rc(Cuboid({1, 1}), r);
        RoundConvexPolygon rp(square(), r);
        // Matched as a regular expression, so the final dot is escaped.
        const char* msg = "The loosening margin must be positive\\.";
        EXPECT_DEATH(static_cast<void>(rc.compute_local_aabb()), msg);
        EXPECT_DEATH(static_cast<void>(rc.compute_aabb(Iso2::identity())), msg);
        EXPECT_DEATH(static_cast<void>(rc.compute_local_bounding_sphere()), msg);
        EXPECT_DEATH(static_cast<void>(rp.compute_aabb(Iso2::identity())), msg);
        EXPECT_DEATH(static_cast<void>(rp.compute_bounding_sphere(Iso2::identity())), msg);
        EXPECT_DEATH(static_cast<void>(rp.compute_swept_aabb(Iso2::identity(), Iso2::identity())), msg);
    }
}

TEST(RoundShape, MassIgnoresTheBorderAndThicknessIncludesIt) {
    RoundCuboid rc(Cuboid({1, 2}), 0.5f);
    // The mass properties equal the inner cuboid's exactly, so the border adds no mass.
    EXPECT_EQ(rc.mass_properties(3.0f), Cuboid({1, 2}).mass_properties(3.0f));
    // 1.5 is the smaller inner half extent, 1, plus the 0.5 border.
    EXPECT_EQ(rc.ccd_thickness(), 1.5f);
    EXPECT_EQ(rc.ccd_angular_thickness(), FRAC_PI_2);

    RoundConvexPolygon rp(polygon({{-2, -1}, {2, -1}, {2, 1}, {-2, 1}}), 0.25f);
    EXPECT_EQ(rp.mass_properties(2.0f), rp.inner_shape.mass_properties(2.0f));
    // The rectangle's smaller half extent is 1, and adding the 0.25 border gives 1.25.
    EXPECT_EQ(rp.ccd_thickness(), 1.25f);
    EXPECT_EQ(rp.ccd_angular_thickness(), FRAC_PI_4);
}

// ---------------------------------------------------------------------------------------------
// Rounded shapes: scaling

TEST(RoundShape, ScalingKeepsTheBorderAndMirroredBoxesStayBoxes) {
    RoundCuboid rc(Cuboid({1, 2}), 0.5f);
    // For every sign combination the half extents become |(1, 2)·s| = (2, 6), the result stays a
    // RoundCuboid, and the border keeps its 0.5.
    for (Vec2 s : {Vec2{2, 3}, Vec2{-2, 3}, Vec2{2, -3}, Vec2{-2, -3}}) {
        std::unique_ptr<Shape> out = rc.scale_dyn(s, 8);
        ASSERT_NE(out, nullptr);
        const RoundCuboid* r = out->as_round_cuboid();
        ASSERT_NE(r, nullptr) << s;
        EXPECT_EQ(r->inner_shape.half_extents, (Vec2{2, 6})) << s;
        EXPECT_EQ(r->border_radius, 0.5f);
        EXPECT_GT(r->mass_properties(1.0f).mass(), 0.0f);
        // (2, 6) grown by the unchanged 0.5 border.
        EXPECT_EQ(r->compute_local_aabb(), (Aabb{{-2.5f, -6.5f}, {2.5f, 6.5f}}));
    }

    RoundConvexPolygon rp(polygon({{0, 0}, {2, 0}, {0, 1}}), 0.25f);
    // Mirroring x and doubling y sends the triangle to (0, 0), (−2, 0), (0, 2); the checks below
    // require positive mass and outward normals on the result.
    std::unique_ptr<Shape> mirrored = rp.scale_dyn({-1, 2}, 8);
    ASSERT_NE(mirrored, nullptr);
    const RoundConvexPolygon* m = mirrored->as_round_convex_polygon();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->border_radius, 0.25f);
    EXPECT_GT(m->inner_shape.mass_properties(1.0f).mass(), 0.0f);
    for (std::size_t i = 0; i < 3; ++i) {
        Vec2 e = m->inner_shape.points()[(i + 1) % 3] - m->inner_shape.points()[i];
        // A negative perp of the edge with the normal puts the normal to the right of the edge,
        // which is outward for a counter-clockwise ring.
        EXPECT_LT(e.perp(m->inner_shape.normals()[i]), 0.0f);  // outward
    }
    // A zero x scale gives nothing for the rounded polygon.
    EXPECT_EQ(rp.scale_dyn({0, 2}, 8), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Rounded shapes: ray casts and point projections

TEST(RoundShape, RayCastsHitTheBorder) {
    // Inner half extents (1, 1) with a border of 0.5, so the outer sides are at ±1.5.
    RoundCuboid rc(Cuboid({1, 1}), 0.5f);
    const Vec2 diag = Vec2{1, 1} * SQRT_HALF;
    // Worked values: from x = −5 the side at −1.5 is reached after 3.5. The diagonal ray reaches
    // the inner corner (−1, −1) after 4√2 and meets the border 0.5 sooner. At y = 1.4 the corner
    // arc around (−1, 1) is met at x = −1 − √(0.25 − 0.16) = −1.3, so t = 3.7, with normal (−0.3,
    // 0.4)/0.5. y = 1.55 passes above the outer top at 1.5.
    check_ray_cases(rc,
                    {
                        {"onto the left side", {-5, 0}, {1, 0}, INF, true, 3.5f, {-1, 0}},
                        {"onto the left side, too short", {-5, 0}, {1, 0}, 3.4f, true, std::nullopt},
                        // Along the diagonal the corner arc is met at 4√2 − 0.5 from the origin.
                        {"onto the rounded corner", {-5, -5}, diag, INF, true, 4 * std::sqrt(2.0f) - 0.5f, -diag},
                        // Just beyond the inner box's corner, but within the border's reach.
                        {"grazing the rounded corner", {-5, 1.4f}, {1, 0}, INF, true,
                         5 - 1 - std::sqrt(0.25f - 0.16f), Vec2{-std::sqrt(0.25f - 0.16f), 0.4f} / 0.5f},
                        {"above the rounded corner", {-5, 1.55f}, {1, 0}, INF, true, std::nullopt},
                        {"from inside, solid", {0, 0}, {1, 0}, INF, true, 0.0f, {-1, 0}},
                        {"from inside, hollow", {0, 0}, {1, 0}, INF, false, 1.5f, {-1, 0}},
                        {"from inside, hollow, exit past max", {0, 0}, {1, 0}, 1.4f, false, std::nullopt},
                        {"from inside through the corner, hollow", {0, 0}, diag, INF, false,
                         std::sqrt(2.0f) + 0.5f, -diag},
                    },
                    2e-3f);

    // The distance from (5, 5) to the hypotenuse x + y = 4 is √50 − √8 = 3√2, and the border of 1
    // shortens it. From (1, −5) up, the grown bottom at y = −1 is 4 away.
    RoundConvexPolygon rp(polygon({{0, 0}, {4, 0}, {0, 4}}), 1.0f);
    check_ray_cases(rp,
                    {
                        {"onto the slanted side", {5, 5}, -Vec2{1, 1} * SQRT_HALF, INF, true,
                         std::sqrt(50.0f) - std::sqrt(8.0f) - 1.0f, Vec2{1, 1} * SQRT_HALF},
                        {"from below onto the bottom", {1, -5}, {0, 1}, INF, true, 4.0f, {0, -1}},
                    },
                    2e-3f);

    // The shape sits at (0, 10) turned a quarter turn, so its outer bottom is at y = 10 − 1.5 and
    // the upward ray from the origin meets it after 8.5.
    Iso2 pose = Iso2::new_({0, 10}, FRAC_PI_2);
    auto world = rc.cast_ray_and_get_normal(pose, Ray{{0, 0}, {0, 1}}, INF, true);
    ASSERT_TRUE(world.has_value());
    EXPECT_NEAR(world->time_of_impact, 8.5f, 2e-3f);
    expect_near(world->normal, {0, -1}, 2e-3f);
    // The hit at 3.5 falls within a limit of 3.6 but not within 3.4.
    EXPECT_TRUE(rc.intersects_local_ray(Ray{{-5, 0}, {1, 0}}, 3.6f));
    EXPECT_FALSE(rc.intersects_local_ray(Ray{{-5, 0}, {1, 0}}, 3.4f));
}

TEST(RoundShape, PointProjectionsReachTheBorder) {
    RoundCuboid rc(Cuboid({1, 1}), 0.5f);
    const Vec2 diag = Vec2{1, 1} * SQRT_HALF;
    // (3, 3) projects onto the corner arc: the inner corner (1, 1) plus 0.5 along the diagonal.
    PointProjection corner = rc.project_local_point({3, 3}, true);
    EXPECT_FALSE(corner.is_inside);
    expect_near(corner.point, Vec2{1, 1} + diag * 0.5f, 1e-4f);
    PointProjection side = rc.project_local_point({4, 0.5f}, false);
    EXPECT_FALSE(side.is_inside);
    expect_near(side.point, {1.5f, 0.5f}, 1e-4f);
    // (0, 1.2) lies in the border above the inner top y = 1; a solid projection returns it, and a
    // hollow one pushes it out to the outer edge at y = 1.5.
    EXPECT_EQ(rc.project_local_point({0, 1.2f}, true), (PointProjection{true, {0, 1.2f}}));
    PointProjection hollow = rc.project_local_point({0, 1.2f}, false);
    EXPECT_TRUE(hollow.is_inside);
    expect_near(hollow.point, {0, 1.5f}, 1e-4f);

    auto [proj, feature] = rc.project_local_point_and_get_feature({0, 1.2f});
    EXPECT_TRUE(proj.is_inside);
    expect_near(proj.point, {0, 1.5f}, 1e-4f);
    // Rounded shapes report no specific feature here.
    EXPECT_TRUE(feature.is_unknown());

    // Containment and distances come from the projection: within the border of a corner is
    // inside, beyond it is not.
    EXPECT_TRUE(rc.contains_local_point({1.3f, 1.3f}));
    EXPECT_FALSE(rc.contains_local_point({1.4f, 1.4f}));
    // 4 − 1.5 = 2.5. An inside point has zero solid distance, and its hollow distance is −(1.5 −
    // 1.2).
    EXPECT_NEAR(rc.distance_to_local_point({4, 0}, true), 2.5f, 1e-4f);
    EXPECT_EQ(rc.distance_to_local_point({0, 0}, true), 0.0f);
    EXPECT_NEAR(rc.distance_to_local_point({0, 1.2f}, false), -0.3f, 1e-4f);

    RoundConvexPolygon rp(square(), 0.5f);
    // (−3, 0.25) projects onto the grown left side at x = −1.5, within GJK's tolerance.
    PointProjection pp = rp.project_local_point({-3, 0.25f}, true);
    EXPECT_FALSE(pp.is_inside);
    // GJK stops within its tolerance of a curved boundary.
    expect_near(pp.point, {-1.5f, 0.25f}, 1e-3f);
    Iso2 pose = Iso2::from_translation({10, 0});
    // With translation (10, 0), world (7, 0.25) is local (−3, 0.25), so the result is the earlier
    // projection moved by 10.
    expect_near(rp.project_point(pose, {7, 0.25f}, true).point, {8.5f, 0.25f}, 1e-3f);
    // World (8.6, 0) is local (−1.4, 0), inside the 0.5 border around x = −1.
    EXPECT_TRUE(rp.contains_point(pose, {8.6f, 0}));
}

// ---------------------------------------------------------------------------------------------
// Rounded shapes: outlines

TEST(RoundShape, RoundedCuboidOutline) {
    // With one subdivision each corner contributes the two points where its arc meets the adjacent
    // sides, giving 8 points that start at the lower left and run counter-clockwise.
    RoundCuboid rc(Cuboid({2, 1}), 0.5f);
    const std::vector<Vec2> corners{{-2.5f, -1}, {-2, -1.5f}, {2, -1.5f}, {2.5f, -1},
                                    {2.5f, 1},   {2, 1.5f},   {-2, 1.5f}, {-2.5f, 1}};
    EXPECT_EQ(rc.to_polyline(1), corners);
    std::vector<Vec2> fine = rc.to_polyline(4);
    // Four corners with four subdivisions give 4·(4 + 1) = 20 points.
    ASSERT_EQ(fine.size(), 20u);
    // Every point lies on the border, and the ring turns counter-clockwise.
    for (Vec2 p : fine) EXPECT_NEAR(rc.inner_shape.distance_to_local_point(p, true), 0.5f, 1e-5f) << p;
    auto poly = ConvexPolygon::from_convex_polyline(fine);
    ASSERT_TRUE(poly.has_value());
    // from_convex_polyline accepts the ring as convex and keeps its first point first.
    EXPECT_EQ(poly->points().front(), fine.front());
}

TEST(RoundShape, RoundedPolygonOutline) {
    RoundConvexPolygon rp(polygon({{0, 0}, {2, 0}, {0, 2}}), 0.5f);
    const Real d = 0.5f * SQRT_HALF;
    std::vector<Vec2> coarse = rp.to_polyline(1);
    // Each corner's arc runs from one side's outward normal to the next, offset by 0.5. At (0, 0)
    // it goes from (−1, 0) to (0, −1); at (2, 0) from (0, −1) to the diagonal (d, d); at (0, 2)
    // from the diagonal to (−1, 0).
    const std::vector<Vec2> want{{-0.5f, 0}, {0, -0.5f}, {2, -0.5f}, {2 + d, d}, {d, 2 + d}, {-0.5f, 2}};
    ASSERT_EQ(coarse.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) expect_near(coarse[i], want[i]);
    std::vector<Vec2> fine = rp.to_polyline(3);
    // Three corners with three subdivisions give 3·(3 + 1) = 12 points.
    ASSERT_EQ(fine.size(), 6u + 3 * 2);
    for (Vec2 p : fine) EXPECT_NEAR(rp.inner_shape.distance_to_local_point(p, true), 0.5f, 1e-4f) << p;
    EXPECT_TRUE(ConvexPolygon::from_convex_polyline(fine).has_value());
}

TEST(RoundShapeDeathTest, OutlineWithoutSubdivisionsIsFatal) {
    // A subdivision count of zero aborts with an assertion, for both rounded cuboids and rounded
    // polygons.
    EXPECT_DEATH(static_cast<void>(RoundCuboid(Cuboid({1, 1}), 0.5f).to_polyline(0)),
                 "assertion failed: nsubdivs > 0");
    EXPECT_DEATH(static_cast<void>(RoundConvexPolygon(square(), 0.5f).to_polyline(0)),
                 "assertion failed: nsubdivs > 0");
}

// ---------------------------------------------------------------------------------------------
// Rounded shapes: the shape interface

TEST(RoundShape, ShapeInterface) {
    SharedShape shared = SharedShape::round_cuboid(1, 2, 0.5f);
    const Shape& s = *shared;
    EXPECT_EQ(s.shape_type(), ShapeType::RoundCuboid);
    EXPECT_EQ(s.as_typed_shape().kind, ShapeType::RoundCuboid);
    EXPECT_EQ(s.as_cuboid(), nullptr);
    const RoundCuboid* rc = s.as_round_cuboid();
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(rc->inner_shape.half_extents, (Vec2{1, 2}));
    EXPECT_EQ(rc->border_radius, 0.5f);
    EXPECT_EQ(s.as_round_convex_polygon(), nullptr);
    EXPECT_TRUE(s.is_convex());
    // The support map is the rounded shape itself, while the polygonal feature map exposes the
    // inner cuboid with the border radius passed separately.
    EXPECT_EQ(s.as_support_map(), static_cast<const SupportMap*>(rc));
    auto pfm = s.as_polygonal_feature_map();
    ASSERT_TRUE(pfm.has_value());
    EXPECT_EQ(pfm->map, static_cast<const PolygonalFeatureMap*>(&rc->inner_shape));
    EXPECT_EQ(pfm->border_radius, 0.5f);
    EXPECT_EQ(s.as_composite_shape(), nullptr);
    EXPECT_FALSE(s.feature_normal_at_point(FeatureId::face(0), {1.5f, 0}).has_value());
    EXPECT_EQ(debug_text(s), "RoundShape { inner_shape: Cuboid { half_extents: [1, 2] }, border_radius: 0.5 }");
    EXPECT_EQ(debug_text(s.as_typed_shape()),
              "RoundCuboid(RoundShape { inner_shape: Cuboid { half_extents: [1, 2] }, border_radius: 0.5 })");

    // Written through make_mut, the rounded shape can be changed in place.
    SharedShape copy = shared;
    // make_mut gives `copy` its own value before the write, so `shared` keeps its radius of 0.5.
    copy.make_mut().as_round_cuboid_mut()->border_radius = 1.0f;
    EXPECT_EQ(shared->as_round_cuboid()->border_radius, 0.5f);
    EXPECT_EQ(copy->as_round_cuboid()->border_radius, 1.0f);

    RoundConvexPolygon rp(square(), 0.25f);
    const Shape& ps = rp;
    EXPECT_EQ(ps.shape_type(), ShapeType::RoundConvexPolygon);
    EXPECT_EQ(ps.as_round_convex_polygon(), &rp);
    EXPECT_EQ(ps.as_convex_polygon(), nullptr);
    EXPECT_EQ(ps.as_polygonal_feature_map()->map, static_cast<const PolygonalFeatureMap*>(&rp.inner_shape));
    std::unique_ptr<Shape> c = ps.clone_dyn();
    ASSERT_NE(c->as_round_convex_polygon(), nullptr);
    // The clone's points live in their own storage (a different data pointer) but have the same
    // values.
    EXPECT_NE(c->as_round_convex_polygon()->inner_shape.points().data(), rp.inner_shape.points().data());
    EXPECT_EQ(c->as_round_convex_polygon()->inner_shape.points(), rp.inner_shape.points());
    EXPECT_EQ(c->as_round_convex_polygon()->border_radius, 0.25f);
}

// ---------------------------------------------------------------------------------------------
// Rounded triangles

TEST(RoundTriangle, EveryShapeOperation) {
    // Inner right triangle with legs of 3 and a border of 0.5.
    RoundTriangle rt(Triangle({0, 0}, {3, 0}, {0, 3}), 0.5f);
    // Support: the inner corner plus the border along the direction.
    EXPECT_EQ(rt.local_support_point({1, 0}), (Vec2{3.5f, 0}));
    expect_near(rt.local_support_point({-1, -1}), Vec2{0, 0} - Vec2{1, 1} * (SQRT_HALF * 0.5f));

    EXPECT_EQ(rt.compute_local_aabb(), (Aabb{{-0.5f, -0.5f}, {3.5f, 3.5f}}));
    // A quarter turn and then (10, 0) map (x, y) to (10 − y, x), so x spans 10 − 3.5 to 10 + 0.5
    // and y spans −0.5 to 3.5.
    Aabb placed = rt.compute_aabb(Iso2::new_({10, 0}, FRAC_PI_2));
    expect_near(placed.mins, {6.5f, -0.5f});
    expect_near(placed.maxs, {10.5f, 3.5f});
    BoundingSphere bs = rt.compute_local_bounding_sphere();
    // Centred on the centroid (1, 1); the farthest vertex (3, 0) is √5 away, and the border adds
    // 0.5.
    expect_near(bs.center, {1, 1});
    EXPECT_NEAR(bs.radius, std::sqrt(5.0f) + 0.5f, 1e-5f);

    // The mass is that of the inner triangle alone.
    EXPECT_EQ(rt.mass_properties(2.0f), MassProperties::from_triangle(2.0f, {0, 0}, {3, 0}, {0, 3}));
    EXPECT_EQ(rt.ccd_thickness(), 0.5f);
    EXPECT_EQ(rt.ccd_angular_thickness(), FRAC_PI_2);

    // From (1, −5) the grown bottom at y = −0.5 is 4.5 away. From (1, 1) moving left, the hollow
    // exit at x = −0.5 comes after 1.5. x = −0.6 passes outside the border.
    check_ray_cases(rt,
                    {
                        {"from below", {1, -5}, {0, 1}, INF, true, 4.5f, {0, -1}},
                        {"from inside, hollow", {1, 1}, {-1, 0}, INF, false, 1.5f, {1, 0}},
                        {"from inside, solid", {1, 1}, {-1, 0}, INF, true, 0.0f, {1, 0}},
                        {"passing beyond the border", {-0.6f, -5}, {0, 1}, INF, true, std::nullopt},
                    },
                    2e-3f);
    // (−2, 1) projects onto the grown left leg at x = −0.5; −0.4 is inside it and −0.6 outside.
    PointProjection left = rt.project_local_point({-2, 1}, true);
    EXPECT_FALSE(left.is_inside);
    expect_near(left.point, {-0.5f, 1}, 1e-3f);
    EXPECT_TRUE(rt.contains_local_point({-0.4f, 1}));
    EXPECT_FALSE(rt.contains_local_point({-0.6f, 1}));
    EXPECT_TRUE(rt.project_local_point_and_get_feature({-2, 1}).second.is_unknown());

    // Scaling keeps the border and never fails, mirrored or flattened.
    for (Vec2 s : {Vec2{-1, 2}, Vec2{0, 1}}) {
        std::unique_ptr<Shape> scaled = rt.scale_dyn(s, 8);
        ASSERT_NE(scaled, nullptr);
        const RoundTriangle* r = scaled->as_round_triangle();
        ASSERT_NE(r, nullptr) << s;
        EXPECT_EQ(r->inner_shape, Triangle(Vec2{0, 0}, Vec2{3 * s.x, 0}, Vec2{0, 3 * s.y}));
        EXPECT_EQ(r->border_radius, 0.5f);
    }
}

TEST(RoundTriangle, SharedConstructorAndDowncasts) {
    SharedShape shared = SharedShape::round_triangle({0, 0}, {1, 0}, {0, 1}, 0.25f);
    const Shape& s = *shared;
    EXPECT_EQ(s.shape_type(), ShapeType::RoundTriangle);
    EXPECT_EQ(s.as_typed_shape().kind, ShapeType::RoundTriangle);
    EXPECT_EQ(s.as_triangle(), nullptr);
    EXPECT_EQ(s.as_round_cuboid(), nullptr);
    const RoundTriangle* rt = s.as_round_triangle();
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(rt->inner_shape, Triangle(Vec2{0, 0}, Vec2{1, 0}, Vec2{0, 1}));
    EXPECT_EQ(rt->border_radius, 0.25f);
    auto pfm = s.as_polygonal_feature_map();
    ASSERT_TRUE(pfm.has_value());
    EXPECT_EQ(pfm->map, static_cast<const PolygonalFeatureMap*>(&rt->inner_shape));
    EXPECT_EQ(pfm->border_radius, 0.25f);
    EXPECT_EQ(s.as_support_map(), static_cast<const SupportMap*>(rt));
    EXPECT_FALSE(s.feature_normal_at_point(FeatureId::face(0), {0.5f, -0.25f}).has_value());
    // rfind with position 0 returns 0 only for a prefix match.
    EXPECT_EQ(debug_text(s).rfind("RoundShape { inner_shape: Triangle", 0), 0u);
    SharedShape copy = shared;
    // make_mut gives `copy` its own triangle, leaving `shared` at 0.25.
    copy.make_mut().as_round_triangle_mut()->border_radius = 1.0f;
    EXPECT_EQ(shared->as_round_triangle()->border_radius, 0.25f);
    EXPECT_EQ(copy->as_round_triangle()->border_radius, 1.0f);
}
