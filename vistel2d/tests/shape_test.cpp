/*
 * Exercises the 2D ball and cuboid shapes, the shared shape handle and feature ids through
 * GoogleTest cases, each pinning exact numbers. The SharedShape tests follow the reference count
 * as handles are copied, moved, reassigned and detached by make_mut. The shape tests build a Ball
 * or Cuboid and compare its bounding boxes, ray casts, point projections, support points, outlines
 * and debug text with values worked out by hand. Ray-cast cases go through the check_ray_cases
 * helper from the shared support header. The last tests fix the FeatureId and PackedFeatureId
 * encodings and the fatal messages printed when an index or a kind is wrong.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <vector>

#include "shape_test_support.hpp"
#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/cuboid.hpp"
#include "vistel2d/src/shape/shared_shape.hpp"
#include "vistel2d/src/types/feature_id.hpp"
#include "vistel2d/src/types/point_projection.hpp"

using namespace vistel2d;

using vistel2d::testing::check_ray_cases;
using vistel2d::testing::debug_text;
using vistel2d::testing::expect_near;
using vistel2d::testing::RayCase;

// ---------------------------------------------------------------------------------------------
// SharedShape and the shape interface

TEST(SharedShape, MakeMutDetachesASharedHandle) {
    // Copying the handle shares one Ball, so the count is 2 before make_mut. Because b is not
    // unique, make_mut gives b its own copy: a keeps the original object and radius 1, b sees
    // radius 2, and both counts fall to 1.
    SharedShape a = SharedShape::ball(1.0f);
    SharedShape b = a;
    EXPECT_EQ(a.strong_count(), 2u);
    const Shape* original = &a.get();
    Shape& s = b.make_mut();
    s.as_ball_mut()->radius = 2.0f;
    EXPECT_FALSE(a.ptr_eq(b));
    EXPECT_EQ(&a.get(), original);
    EXPECT_NE(&b.get(), original);
    EXPECT_EQ(a->as_ball()->radius, 1.0f);
    EXPECT_EQ(b->as_ball()->radius, 2.0f);
    EXPECT_EQ(a.strong_count(), 1u);
    EXPECT_EQ(b.strong_count(), 1u);
    // The detached handle is unique now: a second call works in place.
    EXPECT_EQ(&b.make_mut(), &b.get());
}

// With a single owner, make_mut must hand back the object already held, with no copy, so the
// address taken before the call still matches afterwards.
TEST(SharedShape, MakeMutWorksInPlaceOnAUniqueHandle) {
    SharedShape a = SharedShape::cuboid(1.0f, 2.0f);
    const Shape* before = &a.get();
    Shape& s = a.make_mut();
    EXPECT_EQ(&s, before);
    s.as_cuboid_mut()->half_extents = {3.0f, 4.0f};
    EXPECT_EQ(a->as_cuboid()->half_extents, (Vec2{3.0f, 4.0f}));
}

// Inside the block a, b and c all point at the cuboid, giving a count of 3. Self-assignment must
// leave the count alone, and moving c into d only moves the reference, so the count stays 3. When
// b and d go out of scope the count drops back to 1.
TEST(SharedShape, CopiesAndReleasesKeepTheCountsRight) {
    SharedShape a = SharedShape::cuboid(1.0f, 1.0f);
    {
        SharedShape b = a;
        SharedShape c = SharedShape::ball(1.0f);
        c = b;  // releases the ball, shares the cuboid
        EXPECT_EQ(a.strong_count(), 3u);
        EXPECT_TRUE(c.ptr_eq(a));
        c = c;
        EXPECT_EQ(a.strong_count(), 3u);
        SharedShape d = std::move(c);
        EXPECT_EQ(a.strong_count(), 3u);
    }
    EXPECT_EQ(a.strong_count(), 1u);
    // Move-assigning into e releases e's ball and takes over a's cuboid without adding a
    // reference, so e ends up as the only owner.
    SharedShape e = SharedShape::ball(2.0f);
    e = std::move(a);
    EXPECT_EQ(e.strong_count(), 1u);
    EXPECT_NE(e->as_cuboid(), nullptr);
}

TEST(SharedShape, DebugTextNamesTheShape) {
    // The wrapper prints as SharedShape(Kind(inner text)). A TypedShape of kind Custom with a null
    // shape prints just the kind name.
    EXPECT_EQ(debug_text(SharedShape::ball(0.5f)), "SharedShape(Ball(Ball { radius: 0.5 }))");
    EXPECT_EQ(debug_text(SharedShape::cuboid(1.0f, 2.0f)),
              "SharedShape(Cuboid(Cuboid { half_extents: [1, 2] }))");
    EXPECT_EQ(debug_text(TypedShape{ShapeType::Custom, nullptr}), "Custom");
}

// Each downcast returns the same address when the dynamic type matches exactly and nullptr
// otherwise, for the const, the mutable and the templated as_shape forms alike.
TEST(Shape, DowncastsCompareTheExactType) {
    Ball ball(1.0f);
    Cuboid cuboid({1.0f, 1.0f});
    Shape& s = ball;
    EXPECT_EQ(s.as_ball(), &ball);
    EXPECT_EQ(s.as_ball_mut(), &ball);
    EXPECT_EQ(s.as_cuboid(), nullptr);
    EXPECT_EQ(s.as_cuboid_mut(), nullptr);
    const Shape& c = cuboid;
    EXPECT_EQ(c.as_cuboid(), &cuboid);
    EXPECT_EQ(c.as_shape<Ball>(), nullptr);
}

// The enum value 13 is fixed so that the numbering of ShapeType stays stable.
TEST(Shape, TypesAndCapabilities) {
    Ball ball(1.0f);
    Cuboid cuboid({2.0f, 1.0f});
    EXPECT_EQ(ball.shape_type(), ShapeType::Ball);
    EXPECT_EQ(cuboid.shape_type(), ShapeType::Cuboid);
    EXPECT_EQ(static_cast<int>(ShapeType::RoundConvexPolygon), 13);
    EXPECT_EQ(ball.as_typed_shape().kind, ShapeType::Ball);
    EXPECT_EQ(ball.as_typed_shape().shape, &ball);
    // Both shapes expose themselves as a support map. Only the cuboid offers a polygonal feature
    // map, and its border radius is 0 because its corners are sharp.
    EXPECT_TRUE(ball.is_convex());
    EXPECT_TRUE(cuboid.is_convex());
    EXPECT_EQ(ball.as_support_map(), static_cast<const SupportMap*>(&ball));
    EXPECT_EQ(cuboid.as_support_map(), static_cast<const SupportMap*>(&cuboid));
    EXPECT_EQ(ball.as_composite_shape(), nullptr);
    EXPECT_FALSE(ball.as_polygonal_feature_map().has_value());
    auto map = cuboid.as_polygonal_feature_map();
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->map, static_cast<const PolygonalFeatureMap*>(&cuboid));
    EXPECT_EQ(map->border_radius, 0.0f);
    EXPECT_FALSE(cuboid.is_convex_polyhedron());
    // CCD thickness is the ball's radius, and for a cuboid the smaller half extent: 1 for {2, 1}
    // and 0.5 for {0.5, 3}. The angular thicknesses are pi for the ball and pi/2 for the cuboid,
    // written as floats.
    EXPECT_EQ(ball.ccd_thickness(), 1.0f);
    EXPECT_EQ(ball.ccd_angular_thickness(), 3.1415927f);
    EXPECT_EQ(cuboid.ccd_thickness(), 1.0f);
    EXPECT_EQ(Cuboid({0.5f, 3.0f}).ccd_thickness(), 0.5f);
    EXPECT_EQ(cuboid.ccd_angular_thickness(), 1.5707964f);

    // clone_box returns a new object at a different address with equal half extents. clone_dyn
    // gives the same for the ball.
    auto copy = cuboid.clone_box();
    ASSERT_NE(copy->as_cuboid(), nullptr);
    EXPECT_EQ(copy->as_cuboid()->half_extents, cuboid.half_extents);
    EXPECT_NE(copy.get(), &cuboid);
    EXPECT_EQ(ball.clone_dyn()->as_ball()->radius, 1.0f);
}

// ---------------------------------------------------------------------------------------------
// Boxes, spheres

TEST(BallAndCuboid, BoxesAndSpheresAtRotatedPoses) {
    // The ball's box is centred on the translation (1, -2) with half size 0.5, giving [0.5, 1.5] x
    // [-2.5, -1.5], whatever the rotation.
    Ball ball(0.5f);
    Cuboid cuboid({2.0f, 1.0f});
    Iso2 pose = Iso2::new_({1.0f, -2.0f}, PI / 6.0f);

    EXPECT_EQ(ball.compute_local_aabb(), (Aabb{{-0.5f, -0.5f}, {0.5f, 0.5f}}));
    EXPECT_EQ(ball.compute_aabb(pose), (Aabb{{0.5f, -2.5f}, {1.5f, -1.5f}}));
    EXPECT_EQ(cuboid.compute_local_aabb(), (Aabb{{-2.0f, -1.0f}, {2.0f, 1.0f}}));

    // The rotated box encloses the rotated corners exactly.
    std::vector<Vec2> corners = cuboid.to_polyline();
    // The expected box is built from the four corners moved by the pose. At 30 degrees the width
    // is 2(cos30*2 + sin30*1) ≈ 4.46 and the height is 2(sin30*2 + cos30*1) ≈ 3.73.
    Aabb expected = point_cloud_aabb(pose, corners);
    Aabb got = cuboid.compute_aabb(pose);
    expect_near(got.mins, expected.mins);
    expect_near(got.maxs, expected.maxs);
    Real c = std::cos(PI / 6.0f), s = std::sin(PI / 6.0f);
    EXPECT_FLOAT_EQ(got.maxs.x - got.mins.x, 2.0f * (c * 2.0f + s * 1.0f));
    EXPECT_FLOAT_EQ(got.maxs.y - got.mins.y, 2.0f * (s * 2.0f + c * 1.0f));

    // Both bounding spheres sit at the pose's translation. The cuboid's radius is the half
    // diagonal, sqrt(2² + 1²) = sqrt 5.
    BoundingSphere bs = ball.compute_bounding_sphere(pose);
    expect_near(bs.center, pose.translation, 1e-6f);
    EXPECT_EQ(bs.radius, 0.5f);
    BoundingSphere cs = cuboid.compute_bounding_sphere(pose);
    expect_near(cs.center, pose.translation, 1e-6f);
    EXPECT_FLOAT_EQ(cs.radius, std::sqrt(5.0f));
    EXPECT_EQ(cuboid.compute_local_bounding_sphere(), (BoundingSphere{{0.0f, 0.0f}, std::sqrt(5.0f)}));

    // A swept box is the merge of the boxes at the start and end poses. For the ball, [0.5, 1.5] x
    // [-2.5, -1.5] merged with [5.5, 6.5] x [2.5, 3.5] around (6, 3) gives [0.5, 6.5] x [-2.5,
    // 3.5].
    Iso2 end = Iso2::new_({6.0f, 3.0f}, 0.5f * PI);
    Aabb swept = cuboid.compute_swept_aabb(pose, end);
    EXPECT_EQ(swept, cuboid.compute_aabb(pose).merged(cuboid.compute_aabb(end)));
    EXPECT_EQ(ball.compute_swept_aabb(pose, end), (Aabb{{0.5f, -2.5f}, {6.5f, 3.5f}}));
}

// ---------------------------------------------------------------------------------------------
// Ray casts

TEST(Ball, RayCasts) {
    // Each case gives name, origin, direction, max time, solid flag, expected time, normal and
    // feature. Time is counted in lengths of the direction: from -3 the surface at x = -1 is 2
    // away, which is t = 2 with direction (1, 0) and t = 1 with (2, 0). A max equal to the time
    // still hits, while 1.99 misses. The grazing ray touches (0, 1) at t = 3.
    check_ray_cases(Ball(1.0f), {
        {"outside", {-3.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, true, 2.0f, {-1.0f, 0.0f}, FeatureId::face(0)},
        {"outside, hollow", {-3.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, false, 2.0f, {-1.0f, 0.0f}, FeatureId::face(0)},
        {"scaled direction", {-3.0f, 0.0f}, {2.0f, 0.0f}, 10.0f, true, 1.0f, {-1.0f, 0.0f}, FeatureId::face(0)},
        {"max exactly", {-3.0f, 0.0f}, {1.0f, 0.0f}, 2.0f, true, 2.0f, {-1.0f, 0.0f}, FeatureId::face(0)},
        {"max short", {-3.0f, 0.0f}, {1.0f, 0.0f}, 1.99f, true, std::nullopt},
        {"moving away", {-3.0f, 0.0f}, {-1.0f, 0.0f}, 10.0f, true, std::nullopt},
        {"passing by", {-3.0f, 1.5f}, {1.0f, 0.0f}, 10.0f, true, std::nullopt},
        {"grazing", {-3.0f, 1.0f}, {1.0f, 0.0f}, 10.0f, true, 3.0f, {0.0f, 1.0f}, FeatureId::face(0)},
        {"inside, solid", {0.5f, 0.0f}, {1.0f, 0.0f}, 10.0f, true, 0.0f, {-1.0f, 0.0f}, FeatureId::face(0)},
        // Hollow from inside: the exit, with the normal pointing back into the ball.
        {"inside, hollow", {0.5f, 0.0f}, {1.0f, 0.0f}, 10.0f, false, 0.5f, {-1.0f, 0.0f}, FeatureId::face(0)},
        {"inside, hollow, backwards", {0.0f, 0.5f}, {0.0f, -2.0f}, 10.0f, false, 0.75f, {0.0f, 1.0f},
         FeatureId::face(0)},
        {"inside, hollow, max short", {0.5f, 0.0f}, {1.0f, 0.0f}, 0.4f, false, std::nullopt},
        {"zero direction inside", {0.0f, 0.5f}, {0.0f, 0.0f}, 10.0f, false, 0.0f, {0.0f, -1.0f}, FeatureId::face(0)},
        {"zero direction outside", {0.0f, 1.5f}, {0.0f, 0.0f}, 10.0f, true, std::nullopt},
    }, 1e-6f);
}

// The ball ignores the 0.9 rotation. The ray from (5, 2) going up meets the bottom of the ball at
// (5, 4) at t = 2, with normal (0, -1), so intersects_ray succeeds for a max of 2.01 and fails for
// 1.5.
TEST(Ball, WorldFrameRayCastRotatesTheNormal) {
    Ball ball(1.0f);
    Iso2 pose = Iso2::new_({5.0f, 5.0f}, 0.9f);
    Ray ray{{5.0f, 2.0f}, {0.0f, 1.0f}};
    auto hit = ball.cast_ray_and_get_normal(pose, ray, 10.0f, true);
    ASSERT_TRUE(hit.has_value());
    EXPECT_FLOAT_EQ(hit->time_of_impact, 2.0f);
    expect_near(hit->normal, {0.0f, -1.0f});
    EXPECT_FLOAT_EQ(*ball.cast_ray(pose, ray, 10.0f, true), 2.0f);
    EXPECT_TRUE(ball.intersects_ray(pose, ray, 2.01f));
    EXPECT_FALSE(ball.intersects_ray(pose, ray, 1.5f));
}

// From +x the direction (-2, 0) covers the 3 units to x = 2 by t = 1.5. The slanted ray reaches
// (-2, -0.5) at t = 1. A ray along y = 1 hits the corner (-2, 1) and reports the -x face. Inside
// and hollow, (1, 0.5) moving (0, 0.25) needs 0.5 / 0.25 = 2 to reach y = 1.
TEST(Cuboid, RayCastsWithNormalsAndFeatures) {
    // Ray-cast features: −x face 0, −y face 1, +x face 3, +y face 4.
    check_ray_cases(Cuboid({2.0f, 1.0f}), {
        {"from -x", {-5.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, true, 3.0f, {-1.0f, 0.0f}, FeatureId::face(0)},
        {"from -y", {0.0f, -3.0f}, {0.0f, 1.0f}, 10.0f, false, 2.0f, {0.0f, -1.0f}, FeatureId::face(1)},
        {"from +x", {5.0f, 0.5f}, {-2.0f, 0.0f}, 10.0f, true, 1.5f, {1.0f, 0.0f}, FeatureId::face(3)},
        {"from +y", {0.5f, 4.0f}, {0.0f, -1.0f}, 10.0f, true, 3.0f, {0.0f, 1.0f}, FeatureId::face(4)},
        {"slanted", {-4.0f, -1.5f}, {2.0f, 1.0f}, 10.0f, true, 1.0f, {-1.0f, 0.0f}, FeatureId::face(0)},
        {"grazing the top", {-5.0f, 1.0f}, {1.0f, 0.0f}, 10.0f, true, 3.0f, {-1.0f, 0.0f}, FeatureId::face(0)},
        {"parallel above", {-5.0f, 1.01f}, {1.0f, 0.0f}, 10.0f, true, std::nullopt},
        {"max exactly", {-5.0f, 0.0f}, {1.0f, 0.0f}, 3.0f, true, 3.0f, {-1.0f, 0.0f}, FeatureId::face(0)},
        {"max short", {-5.0f, 0.0f}, {1.0f, 0.0f}, 2.99f, true, std::nullopt},
        {"behind", {5.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, true, std::nullopt},
        // From inside: solid stops at once with no normal; hollow leaves with the inward normal.
        {"inside, solid", {0.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, true, 0.0f, {0.0f, 0.0f}, FeatureId::face(3)},
        {"inside, hollow", {0.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, false, 2.0f, {-1.0f, 0.0f}, FeatureId::face(3)},
        {"inside, hollow, up", {1.0f, 0.5f}, {0.0f, 0.25f}, 10.0f, false, 2.0f, {0.0f, -1.0f}, FeatureId::face(4)},
        {"inside, hollow, max short", {0.0f, 0.0f}, {1.0f, 0.0f}, 1.5f, false, std::nullopt},
    }, 1e-6f);
}

// The ray reaches the corner (-1, -1) at t = 1. The normal reported there is the reversed ray
// direction, normalised to (-1, -1)/sqrt 2.
TEST(Cuboid, RayThroughACornerGetsTheBackwardDirectionAsNormal) {
    Cuboid square({1.0f, 1.0f});
    auto hit = square.cast_local_ray_and_get_normal(Ray{{-2.0f, -2.0f}, {1.0f, 1.0f}}, 10.0f, true);
    ASSERT_TRUE(hit.has_value());
    EXPECT_FLOAT_EQ(hit->time_of_impact, 1.0f);
    expect_near(hit->normal, Vec2{-1.0f, -1.0f} / std::sqrt(2.0f));
}

// A zero direction from inside a solid cuboid stops at t = 0 with a zero normal and an unknown
// feature, unlike the moving inside case that reports face 3. Hollow, or starting outside, the ray
// never moves and so never hits.
TEST(Cuboid, ZeroDirectionRayAgreesWithThePlainCast) {
    Cuboid cuboid({2.0f, 1.0f});
    Ray inside{{0.5f, 0.5f}, {0.0f, 0.0f}};
    auto hit = cuboid.cast_local_ray_and_get_normal(inside, 7.0f, true);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->time_of_impact, 0.0f);
    EXPECT_EQ(*cuboid.cast_local_ray(inside, 7.0f, true), 0.0f);
    EXPECT_EQ(hit->normal, Vec2::zeros());
    EXPECT_EQ(hit->feature, FeatureId::unknown());
    // Hollow: a ray that stays inside never reaches the boundary.
    EXPECT_FALSE(cuboid.cast_local_ray_and_get_normal(inside, 7.0f, false).has_value());
    EXPECT_FALSE(cuboid.cast_local_ray(inside, 7.0f, false).has_value());
    Ray outside{{2.5f, 0.0f}, {0.0f, 0.0f}};
    EXPECT_FALSE(cuboid.cast_local_ray_and_get_normal(outside, 7.0f, true).has_value());
    EXPECT_FALSE(cuboid.cast_local_ray(outside, 7.0f, true).has_value());
}

// Turning by 90 degrees maps local x to world y, so half extents (2, 1) around (10, 0) span x ∈
// [9, 11]. The ray reaches x = 9 at t = 9. Local +y turns to world -x, so the feature stays the
// local face 4 while the normal comes out as (-1, 0).
TEST(Cuboid, WorldFrameRayCastRotatesTheNormalAndKeepsTheLocalFeature) {
    Cuboid cuboid({2.0f, 1.0f});
    Iso2 pose = Iso2::new_({10.0f, 0.0f}, 0.5f * PI);  // spans x ∈ [9, 11], y ∈ [−2, 2]
    auto hit = cuboid.cast_ray_and_get_normal(pose, Ray{{0.0f, 0.0f}, {1.0f, 0.0f}}, 100.0f, true);
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->time_of_impact, 9.0f, 1e-5f);
    expect_near(hit->normal, {-1.0f, 0.0f});
    EXPECT_EQ(hit->feature, FeatureId::face(4));  // the local +y side
}

// ---------------------------------------------------------------------------------------------
// Point projections

TEST(Ball, PointProjections) {
    // Outside, (3, 4) has length 5 and is scaled onto radius 2, giving (1.2, 1.6). Inside, a solid
    // projection returns the point itself, while a hollow one goes out to the boundary, (2, 0),
    // still marked inside.
    Ball ball(2.0f);
    PointProjection out = ball.project_local_point({3.0f, 4.0f}, true);
    EXPECT_FALSE(out.is_inside);
    expect_near(out.point, {1.2f, 1.6f});
    EXPECT_EQ(ball.project_local_point({1.0f, 0.0f}, true), (PointProjection{true, {1.0f, 0.0f}}));
    EXPECT_EQ(ball.project_local_point({1.0f, 0.0f}, false), (PointProjection{true, {2.0f, 0.0f}}));

    // The feature variant always projects onto the circle, as a hollow projection would: (0, -0.5)
    // goes to (0, -2). The ball has only face 0.
    auto [proj, feature] = ball.project_local_point_and_get_feature({0.0f, -0.5f});
    EXPECT_EQ(proj, (PointProjection{true, {0.0f, -2.0f}}));
    EXPECT_EQ(feature, FeatureId::face(0));
    auto [outside, outside_feature] = ball.project_local_point_and_get_feature({0.0f, 5.0f});
    EXPECT_EQ(outside, (PointProjection{false, {0.0f, 2.0f}}));
    EXPECT_EQ(outside_feature, FeatureId::face(0));

    // The distance outside is 5 - 2 = 3. Inside, solid gives 0 and hollow gives the negative depth
    // 0.5 - 2 = -1.5. A point exactly on the circle counts as contained.
    EXPECT_FLOAT_EQ(ball.distance_to_local_point({3.0f, 4.0f}, true), 3.0f);
    EXPECT_EQ(ball.distance_to_local_point({0.5f, 0.0f}, true), 0.0f);
    EXPECT_EQ(ball.distance_to_local_point({0.5f, 0.0f}, false), -1.5f);
    EXPECT_TRUE(ball.contains_local_point({2.0f, 0.0f}));
    EXPECT_FALSE(ball.contains_local_point({2.0f, 0.01f}));
    // The rules every shape inherits give the same answers as the ball's own.
    EXPECT_EQ(ball.Shape::distance_to_local_point({0.5f, 0.0f}, false), -1.5f);
    EXPECT_EQ(ball.Shape::contains_local_point({2.0f, 0.01f}), false);
}

// Point queries number the faces differently from ray casts. The loop also checks that a hollow
// project_local_point and contains_local_point agree with the feature query. At the centre (0, 0)
// the y sides are nearest (1 against 2) and tie with each other, and the -y side, face 3, wins.
TEST(Cuboid, PointProjectionsAndFeatures) {
    Cuboid cuboid({2.0f, 1.0f});
    struct Case {
        Vec2 p;
        bool inside;
        Vec2 projected;
        FeatureId feature;
    };
    // Point-query faces: 0 +x, 1 +y, 2 −x, 3 −y; vertex bit 0 for negative x, bit 1 for negative y.
    const Case cases[] = {
        {{3.0f, 0.5f}, false, {2.0f, 0.5f}, FeatureId::face(0)},
        {{-3.0f, 0.5f}, false, {-2.0f, 0.5f}, FeatureId::face(2)},
        {{0.5f, 3.0f}, false, {0.5f, 1.0f}, FeatureId::face(1)},
        {{0.5f, -3.0f}, false, {0.5f, -1.0f}, FeatureId::face(3)},
        {{3.0f, 2.0f}, false, {2.0f, 1.0f}, FeatureId::vertex(0)},
        {{-3.0f, 2.0f}, false, {-2.0f, 1.0f}, FeatureId::vertex(1)},
        {{3.0f, -2.0f}, false, {2.0f, -1.0f}, FeatureId::vertex(2)},
        {{-3.0f, -2.0f}, false, {-2.0f, -1.0f}, FeatureId::vertex(3)},
        // Inside: onto the nearest side.
        {{0.5f, 0.75f}, true, {0.5f, 1.0f}, FeatureId::face(1)},
        {{-1.75f, 0.0f}, true, {-2.0f, 0.0f}, FeatureId::face(2)},
        {{1.5f, -0.25f}, true, {2.0f, -0.25f}, FeatureId::face(0)},
        {{0.0f, 0.0f}, true, {0.0f, -1.0f}, FeatureId::face(3)},
        // On the boundary: the side it lies on; a corner answers x before y.
        {{2.0f, 0.3f}, true, {2.0f, 0.3f}, FeatureId::face(0)},
        {{-2.0f, 0.3f}, true, {-2.0f, 0.3f}, FeatureId::face(2)},
        {{0.5f, 1.0f}, true, {0.5f, 1.0f}, FeatureId::face(1)},
        {{0.5f, -1.0f}, true, {0.5f, -1.0f}, FeatureId::face(3)},
        {{2.0f, 1.0f}, true, {2.0f, 1.0f}, FeatureId::face(0)},
        {{-2.0f, -1.0f}, true, {-2.0f, -1.0f}, FeatureId::face(2)},
    };
    for (const Case& c : cases) {
        auto [proj, feature] = cuboid.project_local_point_and_get_feature(c.p);
        EXPECT_EQ(proj.is_inside, c.inside) << c.p;
        EXPECT_EQ(proj.point, c.projected) << c.p;
        EXPECT_EQ(feature, c.feature) << c.p << ": " << feature;
        EXPECT_EQ(cuboid.project_local_point(c.p, false), proj) << c.p;
        EXPECT_EQ(cuboid.contains_local_point(c.p), c.inside) << c.p;
    }
    // Solid, an inside point projects to itself. Outside, (5, 5) clamps to the corner (2, 1).
    EXPECT_EQ(cuboid.project_local_point({0.5f, 0.75f}, true), (PointProjection{true, {0.5f, 0.75f}}));
    EXPECT_EQ(cuboid.project_local_point({5.0f, 5.0f}, true), (PointProjection{false, {2.0f, 1.0f}}));
}

// From (5, 5) to the corner (2, 1) the offsets are (3, 4), so the distance is 5 whether solid or
// hollow. Inside, (0, 0.5) is 0.5 from the top, giving -0.5 when hollow, and (-1.5, 0) is 0.5 from
// the -x side.
TEST(Cuboid, Distances) {
    Cuboid cuboid({2.0f, 1.0f});
    EXPECT_EQ(cuboid.distance_to_local_point({5.0f, 5.0f}, true), 5.0f);
    EXPECT_EQ(cuboid.distance_to_local_point({5.0f, 5.0f}, false), 5.0f);
    EXPECT_EQ(cuboid.distance_to_local_point({0.0f, 3.0f}, false), 2.0f);
    EXPECT_EQ(cuboid.distance_to_local_point({0.0f, 0.5f}, true), 0.0f);
    EXPECT_EQ(cuboid.distance_to_local_point({0.0f, 0.5f}, false), -0.5f);
    EXPECT_EQ(cuboid.distance_to_local_point({-1.5f, 0.0f}, false), -0.5f);
    // The rule every shape inherits agrees.
    for (Vec2 p : {Vec2{5.0f, 5.0f}, Vec2{0.0f, 0.5f}, Vec2{-1.5f, 0.0f}, Vec2{2.0f, 0.0f}})
        for (bool solid : {true, false})
            EXPECT_FLOAT_EQ(cuboid.distance_to_local_point(p, solid), cuboid.Shape::distance_to_local_point(p, solid))
                << p << " " << solid;
    // Turned 90 degrees about (0, 10), the box spans x ∈ [-1, 1] and y ∈ [8, 12]. So (0, 14) is 2
    // away, (0.5, 11.5) is inside and (1.5, 10) is outside.
    Iso2 pose = Iso2::new_({0.0f, 10.0f}, 0.5f * PI);
    EXPECT_NEAR(cuboid.distance_to_point(pose, {0.0f, 14.0f}, true), 2.0f, 1e-5f);
    EXPECT_TRUE(cuboid.contains_point(pose, {0.5f, 11.5f}));
    EXPECT_FALSE(cuboid.contains_point(pose, {1.5f, 10.0f}));
}

// The maximum is inclusive. A projection exactly 3 away is returned for a max of 3 and rejected
// for 2.99 or 2.5.
TEST(Shape, ProjectionsWithAMaximumDistanceAcceptTheExactDistance) {
    Ball ball(2.0f);
    Cuboid cuboid({2.0f, 1.0f});
    // Each projection lies exactly 3 away.
    auto b = ball.project_local_point_with_max_dist({5.0f, 0.0f}, true, 3.0f);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->point, (Vec2{2.0f, 0.0f}));
    EXPECT_FALSE(ball.project_local_point_with_max_dist({5.0f, 0.0f}, true, 2.99f).has_value());
    auto c = cuboid.project_local_point_with_max_dist({2.0f, 4.0f}, false, 3.0f);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(*c, (PointProjection{false, {2.0f, 1.0f}}));
    EXPECT_FALSE(cuboid.project_local_point_with_max_dist({2.0f, 4.0f}, false, 2.5f).has_value());
    // Inside, hollow: the distance to the boundary counts; solid: the point itself, at 0.
    EXPECT_TRUE(cuboid.project_local_point_with_max_dist({0.0f, 0.5f}, false, 0.5f).has_value());
    EXPECT_FALSE(cuboid.project_local_point_with_max_dist({0.0f, 0.5f}, false, 0.4f).has_value());
    EXPECT_TRUE(cuboid.project_local_point_with_max_dist({0.0f, 0.5f}, true, 0.0f).has_value());

    // World frame: the maximum is tested in the local frame and the point comes back moved.
    Iso2 pose = Iso2::new_({10.0f, 0.0f}, PI);
    auto w = cuboid.project_point_with_max_dist(pose, {10.0f, -4.0f}, true, 3.0f);
    ASSERT_TRUE(w.has_value());
    expect_near(w->point, {10.0f, -1.0f});
    EXPECT_FALSE(cuboid.project_point_with_max_dist(pose, {10.0f, -4.0f}, true, 2.9f).has_value());
}

// The box now spans x ∈ [2, 4], so (6, 0.5) projects to (4, 0.5). Local -y turned by 90 degrees
// points along +x, so the feature is the local face 3.
TEST(Shape, WorldFramePointQueriesMoveThePointsAndKeepFeatures) {
    Cuboid cuboid({2.0f, 1.0f});
    Iso2 pose = Iso2::new_({3.0f, 0.0f}, 0.5f * PI);  // spans x ∈ [2, 4], y ∈ [−2, 2]
    PointProjection p = cuboid.project_point(pose, {6.0f, 0.5f}, true);
    EXPECT_FALSE(p.is_inside);
    expect_near(p.point, {4.0f, 0.5f});
    auto [proj, feature] = cuboid.project_point_and_get_feature(pose, {6.0f, 0.5f});
    expect_near(proj.point, {4.0f, 0.5f});
    EXPECT_EQ(feature, FeatureId::face(3));  // the local −y side faces +x here
    // is_inside_eps compares the given point's distance to the projection with eps. (6, 0.5) is
    // exactly 2 away, so eps 2 fails and 2.01 passes.
    EXPECT_TRUE(p.is_inside_eps({4.0f, 0.5f}, 0.001f));
    EXPECT_FALSE(p.is_inside_eps({6.0f, 0.5f}, 2.0f));  // strictly less than eps is needed
    EXPECT_TRUE(p.is_inside_eps({6.0f, 0.5f}, 2.01f));
}

// ---------------------------------------------------------------------------------------------
// Support maps and features

TEST(Cuboid, SupportPointsFollowTheSignBit) {
    // Each coordinate of the support point takes the sign of the matching direction component, and
    // a negative zero counts as negative. So (1, -0) gives (2, -1) and (-0, 0) gives (-2, 1),
    // while the all-zero direction gives (2, 1).
    Cuboid cuboid({2.0f, 1.0f});
    EXPECT_EQ(cuboid.local_support_point({1.0f, -0.0f}), (Vec2{2.0f, -1.0f}));
    EXPECT_EQ(cuboid.local_support_point({-0.0f, 0.0f}), (Vec2{-2.0f, 1.0f}));
    EXPECT_EQ(cuboid.local_support_point({0.0f, 0.0f}), (Vec2{2.0f, 1.0f}));
    EXPECT_EQ(cuboid.local_support_point_toward({-0.6f, 0.8f}), (Vec2{-2.0f, 1.0f}));
    // Negative half extents: the magnitudes are used.
    EXPECT_EQ(Cuboid({-2.0f, 1.0f}).local_support_point({1.0f, 1.0f}), (Vec2{2.0f, 1.0f}));
    // The pose is undone for the direction before choosing the corner, then the corner is moved by
    // the pose. (-0.6, -0.8) becomes (-0.8, 0.6) locally, which selects (-2, 1).
    Iso2 pose = Iso2::new_({1.0f, 1.0f}, 0.5f * PI);
    // The direction is turned into the local frame: (1, 0.3) becomes (0.3, −1) there.
    expect_near(cuboid.support_point(pose, {1.0f, 0.3f}), pose.transform_point({2.0f, -1.0f}));
    expect_near(cuboid.support_point_toward(pose, {-0.6f, -0.8f}), pose.transform_point({-2.0f, 1.0f}));
}

// The support point is the centre plus the radius along the normalised direction: (3, 4) gives 2 *
// (0.6, 0.8) = (1.2, 1.6). Posed at (1, 1), direction (3, 0) gives (3, 1) and direction (0, 1)
// gives (1, 3).
TEST(Ball, SupportPointsIgnoreTheRotation) {
    Ball ball(2.0f);
    expect_near(ball.local_support_point({3.0f, 4.0f}), {1.2f, 1.6f}, 1e-6f);
    EXPECT_EQ(ball.local_support_point_toward({0.0f, -1.0f}), (Vec2{0.0f, -2.0f}));
    Iso2 pose = Iso2::new_({1.0f, 1.0f}, 0.5f * PI);
    EXPECT_EQ(ball.support_point(pose, {3.0f, 0.0f}), (Vec2{3.0f, 1.0f}));
    EXPECT_EQ(ball.support_point_toward(pose, {0.0f, 1.0f}), (Vec2{1.0f, 3.0f}));
}

// The cases show the side whose direction component is larger in magnitude winning. When the
// magnitudes tie, as for (1, 1) and (-1, -1), the face normal to y is chosen. The face ids are
// fixed expected values. support_feature and the out-parameter form must return the same feature
// as support_face.
TEST(Cuboid, SupportFaceTiesPickTheFaceNormalToY) {
    Cuboid cuboid({2.0f, 1.0f});
    struct Case {
        Vec2 dir;
        Vec2 a, b;
        std::uint32_t ia, ib, face;
    };
    const Case cases[] = {
        {{1.0f, 1.0f}, {2.0f, 1.0f}, {-2.0f, 1.0f}, 0, 1, 52},  // tie: +y
        {{1.0f, 0.5f}, {2.0f, 1.0f}, {2.0f, -1.0f}, 0, 2, 56},
        {{-1.0f, 0.2f}, {-2.0f, 1.0f}, {-2.0f, -1.0f}, 1, 3, 61},
        {{0.3f, -1.0f}, {2.0f, -1.0f}, {-2.0f, -1.0f}, 2, 3, 62},
        {{-1.0f, -1.0f}, {2.0f, -1.0f}, {-2.0f, -1.0f}, 2, 3, 62},  // tie: −y
    };
    for (const Case& c : cases) {
        PolygonalFeature f = cuboid.support_face(c.dir);
        EXPECT_EQ(f.vertex_count, 2u) << c.dir;
        EXPECT_EQ(f.vertices[0], c.a) << c.dir;
        EXPECT_EQ(f.vertices[1], c.b) << c.dir;
        EXPECT_EQ(f.vertex_ids[0], PackedFeatureId::vertex(c.ia)) << c.dir;
        EXPECT_EQ(f.vertex_ids[1], PackedFeatureId::vertex(c.ib)) << c.dir;
        EXPECT_EQ(f.face_id, PackedFeatureId::face(c.face)) << c.dir;
        EXPECT_EQ(cuboid.support_feature(c.dir), f);
        PolygonalFeature out;
        cuboid.local_support_feature(c.dir, out);
        EXPECT_EQ(out, f);
    }
}

// feature_normal_at_point uses the point-query numbering, 0 to 3. Face 4, a number used only by
// ray casts, vertex 4 and the unknown id all give no normal. Vertex normals point along the corner
// diagonals, following the sign bits.
TEST(BallAndCuboid, FeatureNormals) {
    Cuboid cuboid({2.0f, 1.0f});
    EXPECT_EQ(cuboid.feature_normal_at_point(FeatureId::face(0), {}), (Vec2{1.0f, 0.0f}));
    EXPECT_EQ(cuboid.feature_normal_at_point(FeatureId::face(1), {}), (Vec2{0.0f, 1.0f}));
    EXPECT_EQ(cuboid.feature_normal_at_point(FeatureId::face(2), {}), (Vec2{-1.0f, 0.0f}));
    EXPECT_EQ(cuboid.feature_normal_at_point(FeatureId::face(3), {}), (Vec2{0.0f, -1.0f}));
    EXPECT_FALSE(cuboid.feature_normal_at_point(FeatureId::face(4), {}).has_value());  // a ray-cast feature
    EXPECT_FALSE(cuboid.feature_normal_at_point(FeatureId::vertex(4), {}).has_value());
    EXPECT_FALSE(cuboid.feature_normal_at_point(FeatureId::unknown(), {}).has_value());
    Real d = 1.0f / std::sqrt(2.0f);
    expect_near(*cuboid.feature_normal(FeatureId::vertex(0)), {d, d}, 1e-7f);
    expect_near(*cuboid.feature_normal(FeatureId::vertex(1)), {-d, d}, 1e-7f);
    expect_near(*cuboid.feature_normal(FeatureId::vertex(2)), {d, -d}, 1e-7f);
    expect_near(*cuboid.feature_normal(FeatureId::vertex(3)), {-d, -d}, 1e-7f);

    // The ball ignores the feature and normalises the point, so (3, 4) gives (0.6, 0.8). A point
    // as short as (1e-8, 0) gives no normal.
    Ball ball(1.0f);
    expect_near(*ball.feature_normal_at_point(FeatureId::unknown(), {3.0f, 4.0f}), {0.6f, 0.8f}, 1e-6f);
    EXPECT_FALSE(ball.feature_normal_at_point(FeatureId::face(0), {1e-8f, 0.0f}).has_value());
}

// ---------------------------------------------------------------------------------------------
// Scaling, outlines, debug text

TEST(Cuboid, ScalingByNegativeFactors) {
    // scaled multiplies the half extents as they are, so negative values are kept. scale_dyn takes
    // magnitudes, turning (-1, 2) into half extents (2, 2). With density 1 that box has area 4 * 4
    // = 16 as its mass.
    Cuboid cuboid({2.0f, 1.0f});
    // The plain product is kept by `scaled`.
    EXPECT_EQ(cuboid.scaled({-1.0f, 1.0f}).half_extents, (Vec2{-2.0f, 1.0f}));
    // `scale_dyn` gives a proper box: a mirror image of a box is the same box.
    auto mirrored = cuboid.scale_dyn({-1.0f, 2.0f}, 8);
    ASSERT_NE(mirrored, nullptr);
    ASSERT_NE(mirrored->as_cuboid(), nullptr);
    EXPECT_EQ(mirrored->as_cuboid()->half_extents, (Vec2{2.0f, 2.0f}));
    Aabb box = mirrored->compute_local_aabb();
    EXPECT_LE(box.mins.x, box.maxs.x);
    EXPECT_LE(box.mins.y, box.maxs.y);
    MassProperties mp = mirrored->mass_properties(1.0f);
    EXPECT_FLOAT_EQ(mp.mass(), 16.0f);
    EXPECT_GT(mp.inverse_angular_inertia_sqrt, 0.0f);
    EXPECT_TRUE(mirrored->contains_local_point({1.5f, -1.5f}));
    // Both factors negative still give positive half extents: (2 * 0.5, 1 * 3) = (1, 3).
    auto both = cuboid.scale_dyn({-0.5f, -3.0f}, 8);
    EXPECT_EQ(both->as_cuboid()->half_extents, (Vec2{1.0f, 3.0f}));
}

TEST(Ball, UniformScalingKeepsABall) {
    // A uniform factor of -2 keeps the shape a ball, with radius |-2| * 1.5 = 3.
    auto scaled = Ball(1.5f).scale_dyn({-2.0f, -2.0f}, 16);
    ASSERT_NE(scaled, nullptr);
    ASSERT_NE(scaled->as_ball(), nullptr);
    EXPECT_EQ(scaled->as_ball()->radius, 3.0f);
}

// Zero subdivisions give an empty outline. Otherwise the points are evenly spaced on the circle,
// counter-clockwise from (r, 0).
TEST(Outlines, BallCuboidAndUnitRectangle) {
    EXPECT_TRUE(Ball(2.0f).to_polyline(0).empty());
    std::vector<Vec2> circle = Ball(2.0f).to_polyline(4);
    ASSERT_EQ(circle.size(), 4u);
    EXPECT_EQ(circle[0], (Vec2{2.0f, 0.0f}));
    expect_near(circle[1], {0.0f, 2.0f});
    expect_near(circle[2], {-2.0f, 0.0f});
    expect_near(circle[3], {0.0f, -2.0f});
    std::vector<Vec2> fine = Ball(1.0f).to_polyline(100);
    ASSERT_EQ(fine.size(), 100u);
    for (Vec2 p : fine) EXPECT_NEAR(p.norm(), 1.0f, 1e-6f);
    // Counter-clockwise: every turn is to the left.
    for (std::size_t i = 0; i < fine.size(); ++i) {
        Vec2 a = fine[i], b = fine[(i + 1) % fine.size()], c = fine[(i + 2) % fine.size()];
        EXPECT_GT((b - a).perp(c - b), 0.0f) << i;
    }

    // The cuboid's outline runs counter-clockwise from the (-x, -y) corner. unit_rectangle is the
    // same ordering with half extents 0.5.
    EXPECT_EQ(Cuboid({2.0f, 1.0f}).to_polyline(),
              (std::vector<Vec2>{{-2.0f, -1.0f}, {2.0f, -1.0f}, {2.0f, 1.0f}, {-2.0f, 1.0f}}));
    EXPECT_EQ(unit_rectangle(), (std::vector<Vec2>{{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}}));
}

TEST(BallAndCuboid, DebugText) {
    EXPECT_EQ(debug_text(Ball(0.25f)), "Ball { radius: 0.25 }");
    EXPECT_EQ(debug_text(Cuboid({1.5f, 2.0f})), "Cuboid { half_extents: [1.5, 2] }");
    Cuboid c({1.0f, 2.0f});
    EXPECT_EQ(debug_text(c.as_typed_shape()), "Cuboid(Cuboid { half_extents: [1, 2] })");
}

// ---------------------------------------------------------------------------------------------
// Feature ids

TEST(FeatureId, UnwrapsAndTheirFatalErrors) {
    // The unwrap calls print these messages when the kind is wrong, and the expected text escapes
    // the dot because EXPECT_DEATH reads it as a regular expression. The Kind values 0, 1 and 2
    // are fixed.
    EXPECT_EQ(FeatureId::face(3).unwrap_face(), 3u);
    EXPECT_EQ(FeatureId::vertex(7).unwrap_vertex(), 7u);
    EXPECT_DEATH(static_cast<void>(FeatureId::vertex(1).unwrap_face()), "The feature id does not identify a face\\.");
    EXPECT_DEATH(static_cast<void>(FeatureId::unknown().unwrap_face()), "The feature id does not identify a face\\.");
    EXPECT_DEATH(static_cast<void>(FeatureId::face(1).unwrap_vertex()),
                 "The feature id does not identify a vertex\\.");
    EXPECT_DEATH(static_cast<void>(FeatureId::unknown().unwrap_vertex()),
                 "The feature id does not identify a vertex\\.");
    EXPECT_EQ(static_cast<int>(FeatureId::Kind::Vertex), 0);
    EXPECT_EQ(static_cast<int>(FeatureId::Kind::Face), 1);
    EXPECT_EQ(static_cast<int>(FeatureId::Kind::Unknown), 2);
    EXPECT_NE(FeatureId::face(1), FeatureId::vertex(1));
    EXPECT_EQ(debug_text(FeatureId::face(2)), "Face(2)");
    EXPECT_EQ(debug_text(FeatureId::vertex(0)), "Vertex(0)");
    EXPECT_EQ(debug_text(FeatureId::unknown()), "Unknown");
}

TEST(PackedFeatureId, PackingAndTheIndexAssertion) {
    // Packing puts the kind in the top two bits and the index in the low 30. Unknown is 0,
    // vertices carry 0x40000000 and faces 0xC0000000, so face 0 and unknown stay distinct and the
    // largest index, 0x3FFFFFFF, fills the rest.
    EXPECT_EQ(PackedFeatureId::unknown().value, 0u);
    EXPECT_EQ(PackedFeatureId::face(0).value, 0xC0000000u);
    EXPECT_NE(PackedFeatureId::face(0), PackedFeatureId::unknown());
    EXPECT_NE(PackedFeatureId::face(5), PackedFeatureId::vertex(5));
    EXPECT_EQ(PackedFeatureId::vertex(0x3FFFFFFFu).value, 0x7FFFFFFFu);
    EXPECT_EQ(PackedFeatureId::face(0x3FFFFFFFu).value, 0xFFFFFFFFu);
    auto vs = PackedFeatureId::vertices({1u, 2u});
    EXPECT_EQ(vs[0].value, 0x40000001u);
    EXPECT_EQ(vs[1].value, 0x40000002u);
    EXPECT_EQ(PackedFeatureId::from(FeatureId::vertex(9)).value, 0x40000009u);
    EXPECT_EQ(PackedFeatureId::from(FeatureId::face(9)).value, 0xC0000009u);
    EXPECT_EQ(PackedFeatureId::from(FeatureId::unknown()).value, 0u);
    EXPECT_TRUE(PackedFeatureId::face(4).is_face());
    EXPECT_TRUE(PackedFeatureId::vertex(4).is_vertex());
    EXPECT_EQ(PackedFeatureId::face(4).index(), 4u);
    // Debug text shows the packed value as lowercase hexadecimal.
    EXPECT_EQ(debug_text(PackedFeatureId::face(0x38)), "PackedFeatureId(0xc0000038)");

    // An index needs 30 bits at most: the masked high bits are reported against 0.
    const char* assertion = "assertion `left == right` failed\n  left: 1073741824\n right: 0";
    EXPECT_DEATH(static_cast<void>(PackedFeatureId::vertex(0x40000000u)), assertion);
    EXPECT_DEATH(static_cast<void>(PackedFeatureId::face(0x40000000u)), assertion);
    EXPECT_DEATH(static_cast<void>(PackedFeatureId::vertices({0u, 0x40000000u})), assertion);
    EXPECT_DEATH(static_cast<void>(PackedFeatureId::from(FeatureId::face(0x40000000u))), assertion);
    EXPECT_DEATH(static_cast<void>(PackedFeatureId::vertex(0xFFFFFFFFu)), "left: 3221225472\n right: 0");
}

TEST(PolygonalFeature, DefaultAndTransform) {
    // A default feature has no vertices, zero positions and unknown ids.
    PolygonalFeature f;
    EXPECT_EQ(f.vertex_count, 0u);
    EXPECT_EQ(f.vertices[0], Vec2::zeros());
    EXPECT_EQ(f.vertices[1], Vec2::zeros());
    EXPECT_EQ(f.vertex_ids[0], PackedFeatureId::unknown());
    EXPECT_EQ(f.face_id, PackedFeatureId::unknown());

    // transform_by moves both vertices by the pose and leaves the ids and the count of 2 as they
    // were.
    PolygonalFeature g = Cuboid({2.0f, 1.0f}).support_face({1.0f, 0.0f});
    PolygonalFeature moved = g;
    Iso2 pose = Iso2::new_({1.0f, 2.0f}, 0.5f * PI);
    moved.transform_by(pose);
    EXPECT_EQ(moved.vertices[0], pose.transform_point(g.vertices[0]));
    EXPECT_EQ(moved.vertices[1], pose.transform_point(g.vertices[1]));
    EXPECT_EQ(moved.vertex_ids, g.vertex_ids);
    EXPECT_EQ(moved.face_id, g.face_id);
    EXPECT_EQ(moved.vertex_count, 2u);
}
