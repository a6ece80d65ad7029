#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "vistel2d/src/query/closest_points.hpp"
#include "vistel2d/src/query/contact.hpp"
#include "vistel2d/src/query/distance.hpp"
#include "vistel2d/src/query/intersection_test.hpp"
#include "vistel2d/src/query/shape_cast.hpp"
#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/capsule.hpp"
#include "vistel2d/src/shape/convex_polygon.hpp"
#include "vistel2d/src/shape/cuboid.hpp"
#include "vistel2d/src/shape/heightfield.hpp"
#include "vistel2d/src/shape/round_shape.hpp"
#include "vistel2d/src/shape/segment.hpp"
#include "vistel2d/src/shape/shared_shape.hpp"
#include "vistel2d/src/shape/triangle.hpp"
#include "vistel2d/src/shape/trimesh.hpp"
#include "vistel2d/tests/query_test_support.hpp"

// Answers of the pairwise queries, ray casts and point queries at the edges of their input: sides
// that face each other exactly, segments that cross, shapes of a few millimetres or of no size
// at all, directions far shorter than the shapes, and coordinates far beyond them.

using namespace vistel2d;

namespace {

using Dispatcher = vistel2d::testing::TestDispatcher;
using Manifold = vistel2d::testing::TestManifold;

const Dispatcher& dispatcher() {
    static const Dispatcher instance;
    return instance;
}

bool finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// The one manifold of a convex pair, fresh at pos12.
Manifold manifold_of(const Shape& s1, const Shape& s2, const Iso2& pos12, Real prediction) {
    std::vector<Manifold> manifolds;
    OptionalWorkspace workspace;
    EXPECT_TRUE(dispatcher().contact_manifolds(pos12, s1, s2, prediction, manifolds, workspace).is_ok());
    if (manifolds.empty()) return Manifold::with_data(0, 0, vistel2d::testing::ManifoldTag{});
    return manifolds[0];
}

Real deepest(const Manifold& m) {
    Real d = REAL_MAX;
    for (const auto& c : m.points) d = std::fmin(d, c.distance);
    return d;
}

// A pose from the cosine and sine of its angle and its translation, as the engine stores it.
Iso2 pose(Real c, Real s, Real x, Real y) { return {Rot2{c, s}, {x, y}}; }

// A linear cast of shape 2 against shape 1, both moving, up to time 1.
std::optional<ShapeCastHit> cast(const Shape& s1, const Iso2& pose1, Vec2 vel1, const Shape& s2, const Iso2& pose2,
                                 Vec2 vel2, Real target_distance) {
    ShapeCastSettings settings;
    settings.max_time_of_impact = 1.0f;
    settings.target_distance = target_distance;
    const Result<std::optional<ShapeCastHit>> hit = dispatcher().cast_shapes(
        pose1.inv_mul(pose2), pose1.inverse_transform_vector(vel2 - vel1), s1, s2, settings);
    EXPECT_TRUE(hit.is_ok());
    return hit.is_ok() ? *hit : std::nullopt;
}

// Two shapes at their world poses.
struct PlacedPair {
    const char* what;
    SharedShape s1;
    Iso2 pose1;
    SharedShape s2;
    Iso2 pose2;
};

// Calls f(shape 1, pose 1, shape 2, pose 2) with the pair in its order, then exchanged.
template <class F>
void in_both_orders(const PlacedPair& p, F&& f) {
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "in order");
        if (swapped) {
            f(*p.s2, p.pose2, *p.s1, p.pose1);
        } else {
            f(*p.s1, p.pose1, *p.s2, p.pose2);
        }
    }
}

ConvexPolygon polygon(std::vector<Vec2> points) {
    std::optional<ConvexPolygon> p = ConvexPolygon::from_convex_polyline(std::move(points));
    EXPECT_TRUE(p.has_value());
    return p ? *p : ConvexPolygon::from_convex_hull(std::vector<Vec2>{{0, 0}, {1, 0}, {0, 1}}).value();
}

}  // namespace

// Two cuboids whose facing sides are parallel, or within rounding of it: the distance is the gap
// between the sides wherever their ranges overlap, and agrees with the contact query.
TEST(DistanceQuery, CuboidsWithParallelSidesMeasureTheGapBetweenTheSides) {
    struct Case {
        const char* what;
        Vec2 half1;
        Iso2 pose1;
        Vec2 half2;
        Iso2 pose2;
        Real expected;
    };
    const Case cases[] = {
        {"both half a turn round, sides 2.25 apart", {0.25f, 2}, Iso2::new_({-3.625f, 2.375f}, PI), {1, 2},
         Iso2::new_({-0.125f, 3.75f}, PI), 2.25f},
        {"the second longer, past both ends of the first", {0.5f, 0.5f}, Iso2::identity(), {0.5f, 3},
         Iso2::from_translation({2, 0.25f}), 1.0f},
        {"overlapping at one end only", {0.5f, 1}, Iso2::identity(), {0.5f, 1}, Iso2::from_translation({1.5f, 1.5f}),
         0.5f},
        {"a quarter turn apart", {0.25f, 2}, Iso2::identity(), {2, 1}, Iso2::new_({3, 2.5f}, FRAC_PI_2), 1.75f},
        {"ranges apart: corner to corner", {0.5f, 0.5f}, Iso2::identity(), {0.5f, 0.5f}, Iso2::from_translation({2, 3}),
         2.236068f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Cuboid a(c.half1), b(c.half2);
        EXPECT_NEAR(*distance(c.pose1, a, c.pose2, b), c.expected, 2e-6f);
        // Both ways round, and as the contact query sees it.
        EXPECT_NEAR(*distance(c.pose2, b, c.pose1, a), c.expected, 2e-6f);
        const std::optional<Contact> contact_found = *contact(c.pose1, a, c.pose2, b, 10.0f);
        ASSERT_TRUE(contact_found.has_value());
        EXPECT_NEAR(contact_found->dist, c.expected, 1.1e-3f * c.expected);
    }
}

// Crossing segments have no closest pair to take a normal from: the capsules part along the
// normal of either segment that needs the least penetration undone, as the contact query finds.
TEST(ContactManifoldQuery, CapsulesWhoseSegmentsCrossPartAlongTheShallowerSegmentNormal) {
    struct Case {
        const char* what;
        Capsule c1;
        Iso2 pose1;
        Capsule c2;
        Iso2 pose2;
        Real depth;
        Vec2 normal;  // world frame; zero: taken from the contact query
    };
    const Case cases[] = {
        {"crossing far from the origin", Capsule({-0.125797316f, 0.0208574235f}, {0.0785312653f, 0.0425682068f},
                                                 0.0414001569f),
         Iso2::new_({-262.254669f, 418.051392f}, -2.6419191757409695f),
         Capsule({-0.434987456f, 0.590191603f}, {0.590576053f, -0.503174067f}, 0.305549294f),
         Iso2::new_({-262.238129f, 417.947235f}, 0.36241796609619159f), 0.435852509f, {}},
        {"a cross, shallower across the long bar", Capsule({-1, 0}, {1, 0}, 0.1f), Iso2::identity(),
         Capsule({0, -0.5f}, {0, 0.5f}, 0.2f), Iso2::from_translation({0.25f, 0.1f}), 0.7f, {0, 1}},
        {"an end resting on the other's middle, from below", Capsule({-1, 0}, {1, 0}, 0.1f), Iso2::identity(),
         Capsule({0, 0}, {0, -1}, 0.2f), Iso2::identity(), 0.3f, {0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Iso2 pos12 = c.pose1.inv_mul(c.pose2);
        const Manifold m = manifold_of(c.c1, c.c2, pos12, 0.0f);
        ASSERT_FALSE(m.points.empty());
        const std::optional<Contact> found = *contact(c.pose1, c.c1, c.pose2, c.c2, 0.0f);
        ASSERT_TRUE(found.has_value());
        // Rounding of the poses far from the origin, and the expanding polytope's tolerance.
        EXPECT_NEAR(deepest(m), -c.depth, 3e-5f);
        EXPECT_NEAR(found->dist, -c.depth, 3e-5f);
        const Vec2 normal = c.pose1.transform_vector(m.local_normal1);
        const Vec2 expected = c.normal == Vec2::zeros() ? found->normal1 : c.normal;
        EXPECT_NEAR(normal.x, expected.x, 1e-4f);
        EXPECT_NEAR(normal.y, expected.y, 1e-4f);
    }
}

// Shapes of a few millimetres keep features above the fixed tolerances of the support-map
// queries only if those shrink with them.
TEST(ContactQuery, MillimetreShapesOverlapByTheirOwnDepth) {
    const ConvexPolygon p1 = polygon({{-0.00940503087f, 0.00203783927f},
                                      {-0.00689850654f, 0.000499660149f},
                                      {0.00128720514f, -0.00356162968f},
                                      {-0.00744698988f, 0.00523789413f}});
    const RoundConvexPolygon p2(polygon({{-0.0116436519f, 0.00609180471f},
                                         {0.00921644736f, -0.0213705301f},
                                         {0.0146137951f, -0.0195318684f},
                                         {0.0221330337f, 0.00375979207f},
                                         {0.0104846116f, 0.0178766679f}}),
                                0.00471581332f);
    const Iso2 pose1 = Iso2::new_({0.0856352746f, -0.17335169f}, -0.92659816547783636f);
    const Iso2 pose2 = Iso2::new_({0.0596416369f, -0.15053387f}, -0.60036813964731195f);
    EXPECT_TRUE(*intersection_test(pose1, p1, pose2, p2));
    EXPECT_EQ(*distance(pose1, p1, pose2, p2), 0.0f);
    const std::optional<Contact> found = *contact(pose1, p1, pose2, p2, 0.0f);
    ASSERT_TRUE(found.has_value());
    EXPECT_NEAR(found->dist, -4.81e-5f, 1e-6f);
    EXPECT_EQ(*closest_points(pose1, p1, pose2, p2, 0.0f), ClosestPoints::intersecting());

    // One configuration at every size: two squares, the second turned and sunk 1% into the first.
    for (const Real size : {1e-4f, 1e-3f, 1e-2f, 1.0f}) {
        SCOPED_TRACE(::testing::Message() << "size " << size);
        const Cuboid a({size, size});
        const Cuboid b({size, size});
        const Iso2 pos12 = Iso2::new_({size * (2.0f + 0.4142136f - 0.02f), 0}, FRAC_PI_4);
        const std::optional<Contact> sunk = contact_support_map_support_map(pos12, a, b, 0.0f);
        ASSERT_TRUE(sunk.has_value());
        EXPECT_NEAR(sunk->dist / size, -0.02f, 1e-4f);
        EXPECT_TRUE(intersection_test_support_map_support_map(pos12, a, b));
    }
}

// Times are in units of the direction: a direction far shorter than the shape still hits where it
// should, and a ray through a corner hits that corner.
TEST(RayCastQuery, ShortDirectionsAndRaysThroughCornersHit) {
    struct Case {
        const char* what;
        std::shared_ptr<const Shape> shape;
        Iso2 pose;
        Ray ray;  // world frame
        Real max_time;
        Real time;
    };
    const Iso2 capsule_pose = Iso2::new_({0.823319077f, -0.111436777f}, -1.1833943522055801f);
    const Case cases[] = {
        {"starting inside a capsule of under a millimetre",
         std::make_shared<Capsule>(Vec2{0.00227818685f, -0.00242625619f}, Vec2{0.000127411506f, 0.000555543054f},
                                   0.00075804349f),
         capsule_pose, Ray{{0.82438996f, -0.111791425f}, {-0.00339075287f, 0.00286199181f}}, 0.768491387f, 0.0f},
        {"a flat heightfield, direction 3e-4 long", std::make_shared<HeightField>(std::vector<Real>{0, 0}, Vec2{2, 1}),
         Iso2::identity(), Ray{{0, 1}, {0, -3e-4f}}, 1e6f, 1.0f / 3e-4f},
        {"through a triangle's apex, direction 1e-3 long",
         std::make_shared<Triangle>(Vec2{-1, -1}, Vec2{1, -1}, Vec2{0, 1}), Iso2::identity(), Ray{{0, 5}, {0, -1e-3f}},
         REAL_MAX, 4000.0f},
        {"through a triangle's apex, direction 0.3 long",
         std::make_shared<Triangle>(Vec2{-1, -1}, Vec2{1, -1}, Vec2{0, 1}), Iso2::identity(), Ray{{0, 5}, {0, -0.3f}},
         REAL_MAX, 4.0f / 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<Real> t = c.shape->cast_ray(c.pose, c.ray, c.max_time, true);
        ASSERT_TRUE(t.has_value());
        EXPECT_NEAR(*t, c.time, 2e-6f * c.time);
    }
}

// Shapes that never meet within the interval give no impact, however long the interval, and an
// open-ended interval finds the impact where it is.
TEST(NonlinearShapeCastQuery, ImpactsOnlyWhereTheShapesMeet) {
    const Ball ball(0.3f);
    const NonlinearRigidMotion still = NonlinearRigidMotion::identity();
    NonlinearRigidMotion apart = NonlinearRigidMotion::constant_position(Iso2::from_translation({3, 0}));
    for (const Real end : {16.0f, 17.0f, 100.0f, 1e30f, INFINITY}) {
        SCOPED_TRACE(::testing::Message() << "end " << end);
        EXPECT_FALSE(dispatcher().cast_shapes_nonlinear(still, ball, apart, ball, 0.0f, end, true)->has_value());
        EXPECT_FALSE(dispatcher().cast_shapes_nonlinear(still, ball, apart, ball, 0.0f, end, false)->has_value());
    }
    NonlinearRigidMotion approaching = apart;
    approaching.linvel = {-1, 0};
    NonlinearRigidMotion leaving = apart;
    leaving.linvel = {2, 0};
    for (const Real end : {17.0f, 1e30f, INFINITY}) {
        SCOPED_TRACE(::testing::Message() << "end " << end);
        const std::optional<ShapeCastHit> hit =
            *dispatcher().cast_shapes_nonlinear(still, ball, approaching, ball, 0.0f, end, true);
        ASSERT_TRUE(hit.has_value());
        EXPECT_NEAR(hit->time_of_impact, 2.4f, 1e-5f);
        // Far enough on, the leaving ball's position no longer fits a float: no impact there.
        EXPECT_FALSE(dispatcher().cast_shapes_nonlinear(still, ball, leaving, ball, 0.0f, end, true)->has_value());
    }
}

// Finite input gets an answer, however large: a velocity of 1e30 overflows the squares of the
// direction's length, not the cast.
TEST(ShapeCastQuery, HugeVelocitiesGetAnAnswer) {
    const TriMesh mesh = TriMesh::new_({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}, {{0, 1, 2}, {0, 2, 3}});
    const Ball ball(0.5f);
    ShapeCastSettings settings;
    settings.max_time_of_impact = 1.0f;
    const std::optional<ShapeCastHit> overlapping =
        *dispatcher().cast_shapes(Iso2::new_({0.9f, 0.2f}, 0.3f), {1e30f, 0}, mesh, ball, settings);
    ASSERT_TRUE(overlapping.has_value());
    EXPECT_EQ(overlapping->time_of_impact, 0.0f);

    const std::optional<ShapeCastHit> incoming =
        *dispatcher().cast_shapes(Iso2::new_({-3.0f, 0.2f}, 0.3f), {1e30f, 0}, mesh, ball, settings);
    ASSERT_TRUE(incoming.has_value());
    EXPECT_NEAR(incoming->time_of_impact, 1.5e-30f, 1e-35f);
    EXPECT_FALSE(dispatcher().cast_shapes(Iso2::new_({-3.0f, 0.2f}, 0.3f), {-1e30f, 0}, mesh, ball, settings)
                     ->has_value());
}

// Far points lie outside, however far: the comparison must not overflow, nor underflow for
// shapes of no size.
TEST(PointQuery, ContainmentFarAwayAndAtNoSize) {
    const RoundCuboid rounded(Cuboid({0.5f, 0.5f}), 0.2f);
    struct Case {
        const char* what;
        const Shape* shape;
        Vec2 point;
        bool inside;
    };
    const Ball tiny(1e-30f);
    const Case cases[] = {
        {"rounded, 1e20 away", &rounded, {1e20f, 0.5f}, false},
        {"rounded, the largest float away", &rounded, {REAL_MAX, -REAL_MAX}, false},
        {"rounded, in its border", &rounded, {0.65f, 0.6f}, true},
        {"rounded, beyond its corner", &rounded, {0.66f, 0.66f}, false},
        {"a ball of 1e-30, three radii away", &tiny, {3e-30f, 0}, false},
        {"a ball of 1e-30, half a radius in", &tiny, {0, 5e-31f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.shape->contains_local_point(c.point), c.inside);
        const PointProjection p = c.shape->project_local_point(c.point, false);
        EXPECT_TRUE(finite(p.point));
        EXPECT_EQ(p.is_inside, c.inside);
    }
}

// Shapes or features too small to measure give no contact or a finite one, never a point,
// normal or distance that is not a number.
TEST(ContactManifoldQuery, ShapesOfNoSizeGiveFiniteAnswers) {
    const Capsule capsule({-0.5f, 0}, {0.5f, 0}, 0.3f);
    const Iso2 pos12 = Iso2::new_({0.8f, 0.3f}, 0.3f);
    for (const Real size : {1e-30f, 1e-38f, 1.4e-45f}) {
        SCOPED_TRACE(::testing::Message() << "size " << size);
        const Cuboid box({size, size});
        const Ball ball(size);
        const Triangle triangle({0, 0}, {size, 0}, {0, size});
        const Shape* small[] = {&box, &ball, &triangle};
        for (const Shape* s : small) {
            SCOPED_TRACE(::testing::Message() << *s);
            for (const bool swapped : {false, true}) {
                const Shape& s1 = swapped ? static_cast<const Shape&>(capsule) : *s;
                const Shape& s2 = swapped ? *s : static_cast<const Shape&>(capsule);
                const Iso2 pose = swapped ? pos12.inverse() : pos12;
                const Manifold m = manifold_of(s1, s2, pose, 1.0f);
                EXPECT_FALSE(m.points.empty());
                for (const auto& c : m.points) {
                    EXPECT_TRUE(finite(c.local_point1) && finite(c.local_point2)) << c.local_point1;
                    EXPECT_TRUE(std::isfinite(c.distance));
                }
                EXPECT_TRUE(finite(m.local_normal1) && finite(m.local_normal2));
                const std::optional<Contact> found = *dispatcher().contact(pose, s1, s2, 1.0f);
                ASSERT_TRUE(found.has_value());
                EXPECT_TRUE(finite(found->point1) && finite(found->point2) && finite(found->normal1) &&
                            std::isfinite(found->dist));
                EXPECT_NEAR(*dispatcher().distance(pose, s1, s2), found->dist, 1.1e-3f * found->dist);
            }
        }
    }
}

// A box's side against a capsule's cap on quarter units: the polytope's faces along both axes
// tie in support, one of them a chord deep inside the cap. The depth is the overlap, 0.375,
// whichever axis answers.
TEST(ContactQuery, DepthAtATieOfSupportDistancesIsTheOverlap) {
    const Cuboid box({0.25f, 0.5f});
    const Capsule capsule({-0.25f, 0}, {0.25f, 0}, 0.25f);
    const Iso2 pose1 = Iso2::from_translation({1, 0.125f});
    const Iso2 pose2 = Iso2::from_translation({0.625f, 0.5f});
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "capsule first" : "box first");
        const Shape& s1 = swapped ? static_cast<const Shape&>(capsule) : box;
        const Shape& s2 = swapped ? static_cast<const Shape&>(box) : capsule;
        const Iso2& p1 = swapped ? pose2 : pose1;
        const Iso2& p2 = swapped ? pose1 : pose2;
        const std::optional<Contact> found = *contact(p1, s1, p2, s2, 0.0f);
        ASSERT_TRUE(found.has_value());
        EXPECT_NEAR(found->dist, -0.375f, 1e-4f);
        // The witnesses stand that far apart along the normal.
        EXPECT_NEAR((found->point2 - found->point1).dot(found->normal1), -0.375f, 1e-4f);
        EXPECT_NEAR(deepest(manifold_of(s1, s2, p1.inv_mul(p2), 0.0f)), -0.375f, 1e-4f);
    }
}

// A capsule standing on a rounded box's face exactly at the face's end: its segment has no span
// along the face, and the deepest contact is its end nearest the face, 0.125 into the border.
TEST(ContactManifoldQuery, SegmentAcrossAFaceEndKeepsItsNearestPoint) {
    const RoundCuboid rounded(Cuboid({0.5f, 1}), 0.125f);
    const Capsule capsule({-0.5f, 0}, {0.5f, 0}, 0.25f);
    // Exact half and quarter turns.
    const Iso2 pose1{Rot2{-1.0f, 0.0f}, {0, 2.625f}};
    const Iso2 pose2{Rot2{0.0f, 1.0f}, {0.5f, 0.875f}};
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "capsule first" : "rounded box first");
        const Shape& s1 = swapped ? static_cast<const Shape&>(capsule) : rounded;
        const Shape& s2 = swapped ? static_cast<const Shape&>(rounded) : capsule;
        const Iso2 pos12 = swapped ? pose2.inv_mul(pose1) : pose1.inv_mul(pose2);
        const Manifold m = manifold_of(s1, s2, pos12, 0.0f);
        ASSERT_FALSE(m.points.empty());
        EXPECT_NEAR(deepest(m), -0.125f, 1e-3f);
    }
}

// A ball whose centre lies exactly on the other shape's surface takes the normal of the surface
// there, not the direction of the shape's origin, in the contact query and in the manifold; so
// does one a hair off a rounded shape's surface.
TEST(ContactQuery, BallCentredOnTheSurfaceTakesTheSurfaceNormal) {
    struct Case {
        const char* what;
        Real radius;
        Vec2 ball_at;
        std::shared_ptr<const Shape> shape;
        Vec2 shape_at;
        Vec2 normal;  // world frame, from the ball toward the shape
    };
    const Case cases[] = {
        {"on a capsule's flat side", 0.5f, {-0.5f, -0.75f},
         std::make_shared<Capsule>(Vec2{-0.25f, 0}, Vec2{0.25f, 0}, 0.25f), {-0.625f, -0.5f}, {0, 1}},
        {"on a rounded box's face", 0.25f, {-0.375f, 0.375f},
         std::make_shared<RoundCuboid>(Cuboid({0.5f, 0.25f}), 0.125f), {-0.5f, 0}, {0, -1}},
        {"on a polygon's side", 0.25f, {0.5f, 0.25f},
         std::make_shared<ConvexPolygon>(polygon({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}})), {-0.5f, 0.5f}, {-1, 0}},
        {"on a triangle's long side", 0.25f, {1, 1},
         std::make_shared<Triangle>(Vec2{0, 0}, Vec2{2, 0}, Vec2{0, 2}), {0, 0}, {-0.70710678f, -0.70710678f}},
        // A segment's end faces away from the segment, as a capsule's cap would.
        {"on a segment's end", 1.5f, {1, -0.5f}, std::make_shared<Segment>(Vec2{-1, -0.5f}, Vec2{1, -0.5f}), {0, 0},
         {-1, 0}},
        // Half a micrometre inside the flat of the border, over the core's side: the direction to
        // the projection found by the polytope is mostly the rounding of its coordinates.
        {"a hair inside a rounded polygon's border", 0.0302507f, {0.0218051281f, -6.53937459e-05f},
         std::make_shared<RoundConvexPolygon>(polygon({{0.0193426f, -0.0290381f}, {0.0133432f, 0.0281411f},
                                                       {-0.0206126f, 0.00250465f}, {0.0029975f, -0.0231947f}}),
                                              0.00547288f),
         {0, 0}, {-0.99454063f, -0.10435f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Ball ball(c.radius);
        const Iso2 ball_pose = Iso2::from_translation(c.ball_at);
        const Iso2 shape_pose = Iso2::from_translation(c.shape_at);
        for (const bool swapped : {false, true}) {
            SCOPED_TRACE(swapped ? "shape first" : "ball first");
            const Shape& s1 = swapped ? *c.shape : static_cast<const Shape&>(ball);
            const Shape& s2 = swapped ? static_cast<const Shape&>(ball) : *c.shape;
            const Iso2& p1 = swapped ? shape_pose : ball_pose;
            const Iso2& p2 = swapped ? ball_pose : shape_pose;
            const Vec2 expected = swapped ? -c.normal : c.normal;
            const std::optional<Contact> found = *contact(p1, s1, p2, s2, 0.0f);
            ASSERT_TRUE(found.has_value());
            EXPECT_NEAR(found->normal1.x, expected.x, 1e-3f);
            EXPECT_NEAR(found->normal1.y, expected.y, 1e-3f);
            EXPECT_NEAR(found->dist, -c.radius, 1e-5f);
            const Manifold m = manifold_of(s1, s2, p1.inv_mul(p2), 0.0f);
            ASSERT_EQ(m.points.size(), 1u);
            const Vec2 normal = p1.transform_vector(m.local_normal1);
            EXPECT_NEAR(normal.x, expected.x, 1e-3f);
            EXPECT_NEAR(normal.y, expected.y, 1e-3f);
            EXPECT_NEAR(m.points[0].distance, -c.radius, 1e-5f);
        }
    }
}

// Overlaps at exact positions of a grid, where the origin lies on an edge of the polytopes that
// GJK and EPA build, or where the shapes' cores touch at one point: every query sees the overlap
// and measures its depth, in both orders.
TEST(ContactQuery, OverlapsOnAGridGiveTheirDepth) {
    struct Case {
        const char* what;
        std::shared_ptr<const Shape> s1, s2;
        Iso2 pos12;
        Real depth;
    };
    const Rot2 quarter{0, 1};
    const Case cases[] = {
        {"rounded boxes centred on a diagonal, 128 units", std::make_shared<RoundCuboid>(Cuboid({32, 32}), 38.4f),
         std::make_shared<RoundCuboid>(Cuboid({64, 64}), 19.2f), {quarter.inverse(), {32, 32}}, 121.6f},
        {"a box and a rounded box whose cores touch at a corner", std::make_shared<Cuboid>(Vec2{4, 16}),
         std::make_shared<RoundCuboid>(Cuboid({8, 12}), 2.4f), {quarter.inverse(), {16, 24}}, 2.4f},
        {"rounded boxes a polytope edge through the origin", std::make_shared<RoundCuboid>(Cuboid({64, 192}), 19.2f),
         std::make_shared<RoundCuboid>(Cuboid({192, 192}), 57.6f), {quarter, {128, 192}}, 204.8f},
        {"a box corner on a capsule's end, the capsule leaning away",
         std::make_shared<Cuboid>(Vec2{192, 128}), std::make_shared<Capsule>(Vec2{-64, -192}, Vec2{64, 256}, 64.0f),
         Iso2::from_translation({256, 64}), 64.0f},
        {"a ball inside a rounded box, on its diagonal", std::make_shared<RoundCuboid>(Cuboid({0.09375f, 0.09375f}), 0.01875f),
         std::make_shared<Ball>(0.0625f), {Rot2{-1, 0}, {0.0625f, -0.0625f}}, 0.1125f},
        {"a ball centred on a corner of a rounded polygon's core",
         std::make_shared<RoundConvexPolygon>(polygon({{8, 24}, {-24, 16}, {-16, -16}, {32, -8}, {16, 16}}), 9.6f),
         std::make_shared<Ball>(16.0f), Iso2::from_translation({16, 16}), 25.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Real tol = 2e-3f * c.depth;
        for (const bool swapped : {false, true}) {
            SCOPED_TRACE(swapped ? "swapped" : "in order");
            const Shape& s1 = swapped ? *c.s2 : *c.s1;
            const Shape& s2 = swapped ? *c.s1 : *c.s2;
            const Iso2 pos12 = swapped ? c.pos12.inverse() : c.pos12;
            EXPECT_TRUE(*dispatcher().intersection_test(pos12, s1, s2));
            EXPECT_EQ(*dispatcher().distance(pos12, s1, s2), 0.0f);
            const std::optional<Contact> found = *dispatcher().contact(pos12, s1, s2, 0.0f);
            ASSERT_TRUE(found.has_value());
            EXPECT_NEAR(found->dist, -c.depth, tol);
            EXPECT_NEAR(deepest(manifold_of(s1, s2, pos12, 0.0f)), -c.depth, tol);
        }
    }
}

// A segment reaching to 3e38: its support points are finite but placing them by the pose, or
// their difference, is not. Every query answers finitely, in both orders.
TEST(DistanceQuery, SegmentsReachingTheLargestFloatGetFiniteAnswers) {
    const Segment huge({0, 0}, {3e38f, 3e38f});
    const TriMesh mesh = TriMesh::new_({{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 1, 2}, {1, 3, 2}});
    const Cuboid cuboid({0.5f, 0.4f});
    const Capsule capsule({-0.5f, 0}, {0.5f, 0}, 0.25f);
    const ConvexPolygon hexagon = polygon({{1, 0}, {0.5f, 0.9f}, {-0.5f, 0.9f}, {-1, 0}, {-0.5f, -0.9f}, {0.5f, -0.9f}});
    const Segment segment({-0.5f, 0.1f}, {0.5f, -0.2f});
    const Shape* const others[] = {&cuboid, &hexagon, &capsule, &mesh, &segment};
    const Iso2 pose = Iso2::new_({0.8f, 0.3f}, 0.3f).inverse();
    const auto finite = [](Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); };
    for (const Shape* other : others) {
        for (const bool swapped : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "shape type " << static_cast<int>(other->shape_type())
                                              << (swapped ? ", swapped" : ""));
            const Shape& s1 = swapped ? static_cast<const Shape&>(huge) : *other;
            const Shape& s2 = swapped ? *other : static_cast<const Shape&>(huge);
            const Iso2 p1 = swapped ? Iso2::identity() : pose;
            const Iso2 p2 = swapped ? pose : Iso2::identity();
            const Result<Real> d = distance(p1, s1, p2, s2);
            ASSERT_TRUE(d.is_ok());
            EXPECT_TRUE(std::isfinite(*d)) << *d;
            const Result<ClosestPoints> c = closest_points(p1, s1, p2, s2, 10.0f);
            ASSERT_TRUE(c.is_ok());
            EXPECT_TRUE(finite(c->point1) && finite(c->point2));
            const Result<std::optional<Contact>> k = contact(p1, s1, p2, s2, 1.0f);
            ASSERT_TRUE(k.is_ok());
            if (*k) {
                EXPECT_TRUE(std::isfinite((*k)->dist) && finite((*k)->point1) && finite((*k)->normal1));
            }
            EXPECT_TRUE(intersection_test(p1, s1, p2, s2).is_ok());
        }
    }
    // Segments within range whose squared lengths multiply past the largest float still cross.
    const Segment long1({0, 0}, {1e15f, 1e15f}), long2({0, 1e14f}, {1e15f, -1e15f});
    EXPECT_EQ(*distance(Iso2::identity(), long1, Iso2::identity(), long2), 0.0f);
}

// Pairs a micrometre or less apart, where GJK stops on a segment that passes the origin within the
// rounding of its points and EPA cannot grow it: the contact query with any prediction, the
// manifold within its prediction and a cast that starts there and drives in still find the pair,
// at its distance.
TEST(ContactQuery, PairsAHairApartKeepTheirContact) {
    struct Case {
        PlacedPair pair;
        double distance;
        Vec2 vel1{}, vel2{};  // a cast when not both zero
        double time = 0.0;
    };
    const Case cases[] = {
        {{"a capsule and a rounded polygon",
          SharedShape::capsule({0.0553165898f, -0.636092067f}, {1.29112816f, -0.448214829f}, 0.730000019f),
          pose(0.999613702f, -0.0277930945f, 0.0711157024f, -4.15741348f),
          *SharedShape::round_convex_polyline({{-0.183168665f, -0.0161653087f}, {-0.163168505f, -0.0911342651f},
                                               {-0.0905331075f, -0.0741782188f}, {0.10218624f, 0.167388111f},
                                               {0.0234327279f, 0.227775395f}},
                                              0.0529999398f),
          pose(-0.0086974632f, -0.999962151f, 1.80466449f, -5.49766874f)},
         2.51744306e-06},
        {{"two polygons",
          *SharedShape::convex_polyline({{-0.118615031f, -0.0408545472f}, {-0.0746685639f, -0.090978466f},
                                         {0.0691270903f, -0.174552754f}, {0.135519609f, -0.0943714008f},
                                         {-0.118299469f, 0.116584606f}}),
          pose(0.794495761f, -0.607269704f, 1.12517571f, 4.46908617f),
          *SharedShape::convex_polyline({{-0.28900823f, -0.244482145f}, {-0.0204138067f, -0.237972453f},
                                         {0.273237795f, -0.212743029f}, {0.0567490123f, 0.316143185f},
                                         {-0.147913113f, 0.268187046f}}),
          pose(-0.460461527f, -0.887679636f, 1.08847833f, 4.80775261f)},
         4.69186825e-07},
        {{"a rounded polygon and a capsule closing in",
          *SharedShape::round_convex_polyline({{-0.409916282f, 0.799743652f}, {-0.297653168f, -0.284138203f},
                                               {0.128080621f, -0.879974127f}, {0.167098403f, 0.0420477949f}},
                                              0.203572333f),
          pose(0.145468384f, 0.989362895f, -1.09674549f, 0.200198203f),
          SharedShape::capsule({1.45424879f, -1.43720138f}, {-2.89713264f, 0.336990446f}, 0.72480911f),
          pose(0.853536844f, -0.521032512f, 2.51134753f, -2.42535329f)},
         2.12811041e-06,
         {-1.512717f, 0.825309696f},
         {-2.32310857f, 1.50756149f},
         2.20816582e-06},
    };
    for (const Case& c : cases) {
        const PlacedPair& p = c.pair;
        SCOPED_TRACE(p.what);
        const Result<std::optional<Contact>> found = contact(p.pose1, *p.s1, p.pose2, *p.s2, 1e30f);
        ASSERT_TRUE(found.is_ok() && found->has_value());
        EXPECT_NEAR((*found)->dist, c.distance, 1e-5);
        const Manifold m = manifold_of(*p.s1, *p.s2, p.pose1.inv_mul(p.pose2), 0.034f);
        ASSERT_FALSE(m.points.empty());
        EXPECT_NEAR(deepest(m), c.distance, 1e-5);
        if (c.vel1 != Vec2::zeros() || c.vel2 != Vec2::zeros()) {
            const std::optional<ShapeCastHit> hit = cast(*p.s1, p.pose1, c.vel1, *p.s2, p.pose2, c.vel2, 0.0f);
            ASSERT_TRUE(hit.has_value());
            EXPECT_NEAR(hit->time_of_impact, c.time, 1e-5);
        }
    }
}

// Curved pairs in penetration, where EPA's face of least support distance is a wide chord far
// inside the shapes: the contact, and a cast starting in penetration, measure the depth that
// EPA converged on, in both orders.
TEST(ContactQuery, CurvedPenetrationsGiveTheirDepth) {
    struct Case {
        PlacedPair pair;
        double distance;
    };
    const Case cases[] = {
        {{"two rounded polygons",
          *SharedShape::round_convex_polyline(
              {{-0.0774430931f, -0.0629827157f}, {-0.00224761688f, 0.139877826f}, {-0.0685642436f, 0.0896002874f}},
              0.0228115637f),
          pose(-0.396405548f, 0.918075502f, -3.95939112f, -1.97644317f),
          *SharedShape::round_convex_polyline({{-2.19490528f, 0.903911769f}, {-0.514193177f, -2.59038186f},
                                               {-0.126335427f, 3.08301163f}, {-1.2102654f, 3.19607282f},
                                               {-1.86397183f, 1.74363112f}},
                                              0.560930431f),
          pose(0.51835978f, -0.855162621f, -4.45796728f, -5.0382061f)},
         -0.111213375},
        {{"two capsules",
          SharedShape::capsule({0.189220428f, -0.199394703f}, {0.0225797892f, 0.425857902f}, 0.118054725f),
          pose(-0.966483414f, -0.256729066f, 5.60540962f, -1.19733107f),
          SharedShape::capsule({0.110637255f, -0.135860279f}, {0.505732536f, 0.347988665f}, 0.470073074f),
          pose(-0.924370885f, 0.381495088f, 5.43698406f, -1.14265609f)},
         -0.526398816},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pair.what);
        in_both_orders(c.pair, [&](const Shape& s1, const Iso2& pose1, const Shape& s2, const Iso2& pose2) {
            const Result<std::optional<Contact>> found = contact(pose1, s1, pose2, s2, 0.0f);
            ASSERT_TRUE(found.is_ok() && found->has_value());
            EXPECT_NEAR((*found)->dist, c.distance, 1e-4);
            // Witnesses as far apart along the normal as the depth.
            EXPECT_NEAR(((*found)->point2 - (*found)->point1).dot((*found)->normal1), c.distance, 1e-4);
            const std::optional<ShapeCastHit> hit = cast(s1, pose1, {}, s2, pose2, {1.0f, 0.0f}, 0.0f);
            ASSERT_TRUE(hit.has_value());
            EXPECT_EQ(hit->time_of_impact, 0.0f);
            const Iso2 pos12 = pose1.inv_mul(pose2);
            EXPECT_NEAR((pos12.transform_point(hit->witness2) - hit->witness1).dot(hit->normal1), c.distance, 1e-4);
        });
    }
}

// Casts that reach the surface but cannot step closer: a ray creeping by steps lost in rounding
// near a rounded border, a cast with a target distance along a rounded corner, and a cast at ten
// thousand units whose final test would ask for an absolute micrometre.
TEST(ShapeCast, CastsThatReachTheSurfaceHit) {
    const SharedShape rounded = *SharedShape::round_convex_polyline(
        {{-0.196940646f, -0.219575509f}, {-0.0542113334f, -0.473095208f}, {0.207806796f, -0.298160374f},
         {0.323894292f, 0.158000022f}, {-0.0911913216f, 0.163653538f}},
        0.0762749091f);
    const std::optional<Real> ray = rounded->cast_ray(pose(0.957946777f, -0.286945909f, 5.09357166f, -2.65379453f),
                                                      Ray{{4.62687407f, -2.94610199f}, {0.33946353f, 0.29538963f}},
                                                      0.593031168f, true);
    ASSERT_TRUE(ray.has_value());
    EXPECT_NEAR(*ray, 0.413893367, 1e-4);

    struct Case {
        PlacedPair pair;
        Vec2 vel1, vel2;
        Real target_distance;
        double time, tol;
    };
    const Case cases[] = {
        {{"two boxes passing 0.0034 apart, target 0.02", SharedShape::cuboid(2.0f, 2.0f), pose(1, 0, -1, -1.25f),
          SharedShape::cuboid(0.5f, 0.25f), pose(1, 0, -3.5f, -3.625f)},
         {2.80703635f, -1.32048942f},
         {2.68647698f, 3.12928517f},
         0.02f,
         0.0236425804,
         1e-4},
        {{"a ball into a triangle at 1e4",
          SharedShape::triangle({-6916.11523f, -2187.10718f}, {6916.11523f, -2187.10718f}, {-668.504028f, 4374.21436f}),
          pose(0.999563992f, -0.0295256916f, 34969.2461f, 48345.582f), SharedShape::ball(4298.93848f),
          pose(-0.949813247f, 0.312817425f, 46088.1055f, 44482.2734f)},
         {0, 0},
         {-17897.711f, 9404.84876f},
         0.0f,
         0.0109285216,
         1e-5},
    };
    for (const Case& c : cases) {
        const PlacedPair& p = c.pair;
        SCOPED_TRACE(p.what);
        const std::optional<ShapeCastHit> hit = cast(*p.s1, p.pose1, c.vel1, *p.s2, p.pose2, c.vel2, c.target_distance);
        ASSERT_TRUE(hit.has_value());
        EXPECT_NEAR(hit->time_of_impact, c.time, c.tol);
    }
}

// Overlaps along sides a hundred-thousandth of a radian from parallel, where the search direction
// from a projection close to a long segment is mostly rounding and its support point repeats a
// stored one: every query sees the overlap and its depth, in both orders.
TEST(ContactQuery, OverlapsAlongNearParallelSidesAreSeen) {
    struct Case {
        PlacedPair pair;
        double distance, tol;
    };
    const Case cases[] = {
        {{"a capsule and a box of 1e4", SharedShape::capsule({-8563.67518f, 0}, {8563.67518f, 0}, 89.7491608f),
          pose(-0.618290842f, -0.785949349f, -12610.0518f, 2713.55322f), SharedShape::cuboid(6782.79492f, 3348.0144f),
          pose(-0.617504597f, -0.786567271f, -8699.54395f, 2122.35986f)},
         -5.38519225,
         1e-2},
        {{"a capsule and a triangle of unit size",
          SharedShape::capsule({-0.812567118f, 0}, {0.812567118f, 0}, 0.0250680782f),
          pose(0.954809129f, -0.297219634f, 5.82520819f, 2.84334278f),
          SharedShape::triangle({-0.898746431f, -0.0912438259f}, {0.898746431f, -0.0912438259f},
                                {-0.122632504f, 0.182487652f}),
          pose(0.954812109f, -0.297210097f, 5.84224653f, 2.95970678f)},
         -0.000150296798,
         2e-5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pair.what);
        in_both_orders(c.pair, [&](const Shape& s1, const Iso2& pose1, const Shape& s2, const Iso2& pose2) {
            EXPECT_TRUE(*intersection_test(pose1, s1, pose2, s2));
            EXPECT_EQ(*distance(pose1, s1, pose2, s2), 0.0f);
            const Result<std::optional<Contact>> found = contact(pose1, s1, pose2, s2, 0.0f);
            ASSERT_TRUE(found.is_ok() && found->has_value());
            EXPECT_NEAR((*found)->dist, c.distance, c.tol);
        });
    }
}

namespace {

// How far shape 2 lies beyond shape 1 along the world direction n: the gap between their support
// points, negative when they overlap along it.
double support_separation(const PlacedPair& p, bool swapped, Vec2 n) {
    const Shape& s1 = swapped ? *p.s2 : *p.s1;
    const Shape& s2 = swapped ? *p.s1 : *p.s2;
    const Vec2 a = s1.as_support_map()->support_point(swapped ? p.pose2 : p.pose1, n);
    const Vec2 b = s2.as_support_map()->support_point(swapped ? p.pose1 : p.pose2, -n);
    return double(n.x) * (double(b.x) - double(a.x)) + double(n.y) * (double(b.y) - double(a.y));
}

}  // namespace

// Thin shapes crossing, pairs a hair into each other or apart, at sizes from a millimetre to ten
// thousand units, where GJK or EPA end on a stop rule: contact() and the manifold, in both orders,
// give the pair's own distance along a normal from the first shape toward the second, and the two
// shapes' supports along that normal stand that distance apart (a reversed normal misses it by
// their width). Distances and normals from an exact computation on the same floats.
TEST(ContactQuery, ThinCrossingAndNearTouchingPairsMeasureAlongTheirOwnNormal) {
    struct Case {
        PlacedPair pair;
        double distance;
        Vec2 normal;  // world frame, shape 1 toward shape 2; zero where it is not unique
        Real prediction;  // of the manifold
        double tol;  // the rounding of the coordinates, and GJK's stop turning a long shape's normal
    };
    const SharedShape polygon6 = *SharedShape::convex_polyline(
        {{-0.482147902f, 0.12134143f}, {-0.465437442f, -0.0258100722f}, {-0.363081634f, -0.104408093f},
         {-0.00723190466f, -0.103741638f}, {0.440065175f, 0.266030401f}, {-0.300356567f, 0.517273784f}});
    const Case cases[] = {
        {{"a capsule 2.6e-7 into a polygon",
          SharedShape::capsule({-0.129331604f, -0.0315603726f}, {0.0270962492f, 0.0225470439f}, 0.085734278f),
          pose(-0.357152015f, 0.934046268f, -4.51927614f, -8.07637691f), polygon6,
          pose(0.39566052f, -0.918396831f, -4.5582304f, -7.87394285f)},
         -2.55936437e-07, {0.455746f, 0.890110f}, 0.0f, 2e-6},
        {{"two thin capsules crossing, 1.5e-4 deep",
          SharedShape::capsule({-0.62414944f, 0}, {0.62414944f, 0}, 0.000323800312f),
          pose(-0.999592662f, 0.0285387151f, 3.73353481f, 7.60104036f),
          SharedShape::capsule({-0.994284319f, 0}, {0.994284319f, 0}, 0.000468979648f),
          pose(-0.743527949f, -0.668704867f, 3.70746493f, 8.15738201f)},
         -0.00014996397, {-0.668705f, 0.743528f}, 0.0f, 2e-6},
        {{"a thin capsule across a sliver triangle",
          SharedShape::capsule({-0.897913086f, 0}, {0.897913086f, 0}, 0.000676480588f),
          pose(0.441913277f, 0.897057772f, 0.444420338f, 2.07909226f),
          SharedShape::triangle({-0.557372808f, -0.000139973417f}, {0.557372808f, -0.000139973417f},
                                {0.185606763f, 0.000279946835f}),
          pose(0.708120465f, -0.706091642f, 0.629221857f, 1.25820649f)},
         -0.00015824579, {0.897058f, -0.441913f}, 0.0f, 5e-6},
        {{"a capsule of 1e4 resting 5.8e-4 above a rounded box",
          SharedShape::capsule({-7080.05906f, 0}, {7080.05906f, 0}, 0.00457455404f),
          pose(0.7162323f, -0.69786191f, 11744.3086f, -17211.0195f),
          SharedShape::round_cuboid(3327.104f, 1557.98157f, 0.0163474176f),
          pose(-0.12571153f, 0.99206686f, 13264.0176f, -14096.7031f)},
         0.00058163744, {0.697862f, 0.716232f}, 0.01f, 4e-3},
        {{"a capsule's core end on a box's corner", SharedShape::cuboid(0.5f, 0.5f),
          pose(6.12323426e-17f, -1, 1.375f, 0.375f), SharedShape::capsule({-0.25f, 0}, {0.25f, 0}, 0.25f),
          pose(-1, 1.22464685e-16f, 2.125f, 0.875f)},
         -0.25, {}, 0.0f, 1e-5},
        {{"a sliver triangle across a thin rounded box at 1e-3",
          SharedShape::triangle({-0.000994610833f, -2.25816621e-07f}, {0.000994610833f, -2.25816621e-07f},
                                {-0.000373502175f, 4.51633241e-07f}),
          pose(-0.979132712f, 0.203221872f, -0.0040980787f, 0.00617386121f),
          SharedShape::round_cuboid(0.000497880683f, 3.39116724e-07f, 1.69558362e-07f),
          pose(0.627376199f, 0.778716326f, -0.00474751508f, 0.00585587695f)},
         -1.87310617e-07, {-0.203707f, -0.979032f}, 0.0f, 1e-8},
        // GJK between the cores met its relative stop on the sliver's far side.
        {{"a sliver triangle a hair into a rounded polygon at 1e-3",
          SharedShape::triangle({-0.000486495555f, -7.1010156e-08f}, {0.000486495555f, -7.1010156e-08f},
                                {0.000128181156f, 1.42020312e-07f}),
          pose(0.410741597f, -0.911751807f, 0.000161965188f, -0.00272697792f),
          *SharedShape::round_convex_polyline(
              {{0.000655822689f, -8.30997014e-05f}, {0.000505403499f, 0.000300712942f},
               {4.78294241e-05f, 0.000459864386f}, {-0.000577094499f, 0.000230910227f},
               {-0.000660734193f, 6.17541737e-05f}, {-0.000444463803f, -0.00034366714f},
               {0.000175612804f, -0.000444772275f}, {0.000512048486f, -0.000295288628f}},
              0.0002305261f),
          pose(-0.972818434f, 0.231569126f, 0.00105031941f, -0.00271637831f)},
         -1.17159297e-07, {0.911996f, 0.410199f}, 0.0f, 1e-8},
    };
    for (const Case& c : cases) {
        const PlacedPair& p = c.pair;
        SCOPED_TRACE(p.what);
        for (const bool swapped : {false, true}) {
            SCOPED_TRACE(swapped ? "swapped" : "in order");
            const Shape& s1 = swapped ? *p.s2 : *p.s1;
            const Shape& s2 = swapped ? *p.s1 : *p.s2;
            const Iso2& pose1 = swapped ? p.pose2 : p.pose1;
            const Iso2& pose2 = swapped ? p.pose1 : p.pose2;
            const Vec2 expected = swapped ? -c.normal : c.normal;

            const Result<std::optional<Contact>> found = contact(pose1, s1, pose2, s2, 1e30f);
            ASSERT_TRUE(found.is_ok() && found->has_value());
            const Contact& k = **found;
            EXPECT_NEAR(k.dist, c.distance, c.tol);
            EXPECT_NEAR(support_separation(p, swapped, k.normal1), c.distance, c.tol) << "normal " << k.normal1;
            if (c.normal != Vec2::zeros()) {
                EXPECT_GT(k.normal1.dot(expected), 0.99999f) << k.normal1;
            }

            const Manifold m = manifold_of(s1, s2, pose1.inv_mul(pose2), c.prediction);
            ASSERT_FALSE(m.points.empty());
            EXPECT_NEAR(deepest(m), c.distance, c.tol);
            const Vec2 normal = pose1.transform_vector(m.local_normal1);
            EXPECT_NEAR(support_separation(p, swapped, normal), c.distance, c.tol) << "manifold normal " << normal;
            if (c.normal != Vec2::zeros()) {
                EXPECT_GT(normal.dot(expected), 0.99999f) << normal;
            }
        }
    }
}
