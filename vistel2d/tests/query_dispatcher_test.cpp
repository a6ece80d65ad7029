#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vistel2d/src/query/closest_points.hpp"
#include "vistel2d/src/query/contact.hpp"
#include "vistel2d/src/query/distance.hpp"
#include "vistel2d/src/query/intersection_test.hpp"
#include "vistel2d/src/query/persistent_query_dispatcher.hpp"
#include "vistel2d/src/query/query_dispatcher.hpp"
#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/capsule.hpp"
#include "vistel2d/src/shape/compound.hpp"
#include "vistel2d/src/shape/convex_polygon.hpp"
#include "vistel2d/src/shape/cuboid.hpp"
#include "vistel2d/src/shape/half_space.hpp"
#include "vistel2d/src/shape/heightfield.hpp"
#include "vistel2d/src/shape/round_shape.hpp"
#include "vistel2d/src/shape/segment.hpp"
#include "vistel2d/src/shape/shared_shape.hpp"
#include "vistel2d/src/shape/triangle.hpp"
#include "vistel2d/tests/shape_test_support.hpp"

using namespace vistel2d;
using vistel2d::testing::expect_near;

namespace {

struct NoData {
    bool operator==(const NoData&) const = default;
};
using Manifold = ContactManifold<NoData, NoData>;

ConvexPolygon hexagon() {
    return *ConvexPolygon::from_convex_polyline(
        {{0.6f, 0.0f}, {0.3f, 0.45f}, {-0.3f, 0.45f}, {-0.6f, 0.0f}, {-0.3f, -0.45f}, {0.3f, -0.45f}});
}

// One shape of each convex kind, symmetric about the y axis with its topmost point at x = 0.
// `halfspace_normal` is the outward normal the half-space gets.
std::vector<std::unique_ptr<Shape>> convex_kinds(Vec2 halfspace_normal) {
    const Triangle triangle({-0.6f, -0.4f}, {0.6f, -0.4f}, {0.0f, 0.5f});
    std::vector<std::unique_ptr<Shape>> shapes;
    shapes.push_back(std::make_unique<Ball>(0.5f));
    shapes.push_back(std::make_unique<Cuboid>(Vec2{0.6f, 0.4f}));
    shapes.push_back(std::make_unique<Capsule>(Vec2{-0.5f, 0.0f}, Vec2{0.5f, 0.0f}, 0.3f));
    shapes.push_back(std::make_unique<Segment>(Vec2{-0.6f, 0.0f}, Vec2{0.6f, 0.0f}));
    shapes.push_back(std::make_unique<Triangle>(triangle));
    shapes.push_back(std::make_unique<ConvexPolygon>(hexagon()));
    shapes.push_back(std::make_unique<HalfSpace>(halfspace_normal));
    shapes.push_back(std::make_unique<RoundCuboid>(Cuboid(Vec2{0.5f, 0.3f}), 0.1f));
    shapes.push_back(std::make_unique<RoundTriangle>(triangle, 0.1f));
    shapes.push_back(std::make_unique<RoundConvexPolygon>(hexagon(), 0.1f));
    return shapes;
}

// The point of the shape farthest along the unit direction, in its frame; a half-space's boundary
// passes through its origin.
Vec2 extreme_point(const Shape& shape, Vec2 dir) {
    if (const SupportMap* map = shape.as_support_map()) return map->local_support_point_toward(dir);
    return Vec2::zeros();
}

// The dispatcher's four answers for one placement of a pair.
struct Answers {
    Result<bool> intersects;
    Result<Real> distance;
    Result<std::optional<Contact>> contact;
    Result<ClosestPoints> closest;
};

constexpr Real PREDICTION = 1.0f;

Answers ask(const QueryDispatcher& d, const Iso2& pos12, const Shape& s1, const Shape& s2) {
    return {d.intersection_test(pos12, s1, s2), d.distance(pos12, s1, s2), d.contact(pos12, s1, s2, PREDICTION),
            d.closest_points(pos12, s1, s2, PREDICTION)};
}

// GJK stops within a relative 1e-3 of the distance (the distances here are below 1). A point may
// then still slide along a flat side by up to √(2·1e-3) without changing the distance by more:
// points and normals get that looser bound.
constexpr Real TOL = 2.0e-3f;
constexpr Real SLIDE_TOL = 0.05f;

void expect_contacts_mirror(const Contact& c, const Contact& mirrored) {
    expect_near(mirrored.point1, c.point2, SLIDE_TOL);
    expect_near(mirrored.point2, c.point1, SLIDE_TOL);
    expect_near(mirrored.normal1, c.normal2, SLIDE_TOL);
    expect_near(mirrored.normal2, c.normal1, SLIDE_TOL);
    EXPECT_NEAR(mirrored.dist, c.dist, TOL);
}

// Shape 2, moving straight down, meets shape 1 after `gap`, linearly and along a motion that does
// not turn, in either order.
void expect_casts_meet_after(const QueryDispatcher& d, const Iso2& pos12, const Shape& s1, const Shape& s2, Real gap) {
    const Vec2 vel12{0.0f, -1.0f};
    const Result<std::optional<ShapeCastHit>> hit = d.cast_shapes(pos12, vel12, s1, s2, {});
    const Result<std::optional<ShapeCastHit>> mirrored =
        d.cast_shapes(pos12.inverse(), pos12.inverse_transform_vector(-vel12), s2, s1, {});
    ASSERT_TRUE(hit.is_ok() && hit->has_value());
    ASSERT_TRUE(mirrored.is_ok() && mirrored->has_value());
    EXPECT_NEAR((*hit)->time_of_impact, gap, TOL);
    EXPECT_NEAR((*mirrored)->time_of_impact, gap, TOL);
    expect_near((*hit)->normal1, {0.0f, 1.0f}, SLIDE_TOL);
    expect_near((*mirrored)->normal2, {0.0f, 1.0f}, SLIDE_TOL);
    expect_near((*mirrored)->normal1, (*hit)->normal2, SLIDE_TOL);

    const NonlinearRigidMotion still = NonlinearRigidMotion::identity();
    const NonlinearRigidMotion falling{pos12, Vec2::zeros(), vel12, 0.0f};
    const Result<std::optional<ShapeCastHit>> nonlinear =
        d.cast_shapes_nonlinear(still, s1, falling, s2, 0.0f, 2.0f, true);
    if (!s1.as_support_map() || !s2.as_support_map()) {
        // The nonlinear cast needs two support maps.
        EXPECT_TRUE(nonlinear.is_unsupported());
        return;
    }
    const Result<std::optional<ShapeCastHit>> nonlinear_mirrored =
        d.cast_shapes_nonlinear(falling, s2, still, s1, 0.0f, 2.0f, true);
    ASSERT_TRUE(nonlinear.is_ok() && nonlinear->has_value());
    ASSERT_TRUE(nonlinear_mirrored.is_ok() && nonlinear_mirrored->has_value());
    EXPECT_NEAR((*nonlinear)->time_of_impact, gap, TOL);
    EXPECT_NEAR((*nonlinear_mirrored)->time_of_impact, gap, TOL);
}

// The manifold of a pair seen for the first time.
Manifold manifold_of(const PersistentQueryDispatcher<NoData, NoData>& d, const Iso2& pos12, const Shape& s1,
                     const Shape& s2, Real prediction) {
    std::vector<Manifold> manifolds;
    OptionalWorkspace workspace;
    EXPECT_TRUE(d.contact_manifolds(pos12, s1, s2, prediction, manifolds, workspace).is_ok());
    EXPECT_EQ(manifolds.size(), 1u);
    return manifolds.empty() ? Manifold{} : manifolds[0];
}

Real deepest(const Manifold& m) {
    Real d = REAL_MAX;
    for (const auto& p : m.points) d = std::fmin(d, p.distance);
    return d;
}

}  // namespace

// Every pair of convex kinds at a separated, a touching and an overlapping placement: shape 2,
// turned by 0.3 rad, stands above shape 1 with its lowest point over shape 1's highest one, 0.5
// above it, on it, or 0.15 below it. The four answers must agree with each other and with the
// geometry, and asking with the shapes exchanged must give the mirrored answers.
TEST(DefaultQueryDispatcher, EveryConvexPairAgreesWithItselfAndItsMirror) {
    // One dispatcher answers both the pairwise queries and the manifolds.
    const DefaultPersistentQueryDispatcher<NoData, NoData> dispatcher;
    const Rot2 turn = Rot2::from_angle(0.3f);
    const auto lower = convex_kinds({0.0f, 1.0f});
    // A half-space above the other shape faces down once turned.
    const auto upper = convex_kinds(turn.inverse_transform_vector({0.0f, -1.0f}));
    const Real gaps[] = {0.5f, 0.0f, -0.15f};

    for (const auto& s1 : lower) {
        for (const auto& s2 : upper) {
            // Every kind has a point of its top at x = 0.
            const Vec2 top1{0.0f, extreme_point(*s1, {0.0f, 1.0f}).y};
            const Vec2 bottom2 = extreme_point(*s2, turn.inverse_transform_vector({0.0f, -1.0f}));
            const Vec2 touching = top1 - turn * bottom2;
            const bool two_halfspaces = s1->as_halfspace() && s2->as_halfspace();
            for (const Real gap : gaps) {
                SCOPED_TRACE(::testing::Message() << s1->shape_type() << " / " << s2->shape_type() << ", gap " << gap);
                const Iso2 pos12{turn, touching + Vec2{0.0f, gap}};
                const Answers a = ask(dispatcher, pos12, *s1, *s2);
                const Answers m = ask(dispatcher, pos12.inverse(), *s2, *s1);
                if (two_halfspaces) {
                    EXPECT_TRUE(a.intersects.is_unsupported() && a.distance.is_unsupported() &&
                                a.contact.is_unsupported() && a.closest.is_unsupported());
                    EXPECT_TRUE(dispatcher.cast_shapes(pos12, {0.0f, -1.0f}, *s1, *s2, {}).is_unsupported());
                    continue;
                }
                ASSERT_TRUE(a.intersects && a.distance && a.contact && a.closest);
                ASSERT_TRUE(m.intersects && m.distance && m.contact && m.closest);

                // Within the prediction there is always a contact.
                ASSERT_TRUE(a.contact->has_value());
                ASSERT_TRUE(m.contact->has_value());
                const Contact& c = **a.contact;
                // No contact of a manifold is nearer than the shapes are, in either order.
                const Manifold manifold = manifold_of(dispatcher, pos12, *s1, *s2, PREDICTION);
                const Manifold mirrored = manifold_of(dispatcher, pos12.inverse(), *s2, *s1, PREDICTION);
                EXPECT_GE(deepest(manifold), c.dist - TOL);
                EXPECT_GE(deepest(mirrored), c.dist - TOL);
                if (gap < 0.0f) {
                    // Overlapping shapes have contacts along the contact's normal, as deep as it.
                    ASSERT_FALSE(manifold.points.empty());
                    EXPECT_NEAR(deepest(manifold), c.dist, TOL);
                    EXPECT_NEAR(deepest(mirrored), c.dist, TOL);
                    expect_near(manifold.local_normal1, c.normal1, SLIDE_TOL);
                    expect_near(manifold.local_normal2, c.normal2, SLIDE_TOL);
                    expect_near(mirrored.local_normal1, c.normal2, SLIDE_TOL);
                    expect_near(mirrored.local_normal2, c.normal1, SLIDE_TOL);
                }
                if (gap > 0.0f) {
                    EXPECT_FALSE(*a.intersects);
                    // Nothing beyond a shorter prediction.
                    EXPECT_FALSE(dispatcher.contact(pos12, *s1, *s2, 0.4f)->has_value());
                    EXPECT_EQ(dispatcher.closest_points(pos12, *s1, *s2, 0.4f)->kind, ClosestPoints::Kind::Disjoint);
                    expect_casts_meet_after(dispatcher, pos12, *s1, *s2, gap);
                    // The separating-axis pairs keep the faces of an axis within the prediction,
                    // but none of their contacts may claim to be nearer than the shapes are.
                    for (const auto& p : manifold_of(dispatcher, pos12, *s1, *s2, 0.4f).points)
                        EXPECT_GE(p.distance, gap - TOL);
                    EXPECT_NEAR(*a.distance, gap, TOL);
                    EXPECT_NEAR(c.dist, *a.distance, TOL);
                    expect_near(c.normal1, {0.0f, 1.0f}, SLIDE_TOL);
                    ASSERT_EQ(a.closest->kind, ClosestPoints::Kind::Nearby);
                    EXPECT_NEAR((pos12.transform_point(a.closest->point2) - a.closest->point1).norm(), *a.distance,
                                TOL);
                } else if (gap == 0.0f) {
                    // Touching: within GJK's tolerance (1.2e-6) the overlap test and the distance
                    // may each fall either way.
                    EXPECT_LE(*a.distance, TOL);
                    EXPECT_NEAR(c.dist, 0.0f, TOL);
                } else {
                    EXPECT_TRUE(*a.intersects);
                    EXPECT_EQ(*a.distance, 0.0f);
                    EXPECT_LT(c.dist, 0.0f);
                    EXPECT_GE(c.dist, gap - TOL);
                    if (s1->as_segment() && s2->as_segment()) {
                        // Crossing segments are "nearby" at their crossing point.
                        ASSERT_EQ(a.closest->kind, ClosestPoints::Kind::Nearby);
                        expect_near(pos12.transform_point(a.closest->point2), a.closest->point1, 1e-6f);
                    } else {
                        EXPECT_EQ(a.closest->kind, ClosestPoints::Kind::Intersecting);
                    }
                }
                // The contact points lie on the shapes and `dist` measures them along the normal.
                EXPECT_NEAR((pos12.transform_point(c.point2) - c.point1).dot(c.normal1), c.dist, TOL);
                expect_near(pos12.transform_vector(c.normal2), -c.normal1, TOL);

                EXPECT_NEAR(*m.distance, *a.distance, TOL);
                EXPECT_NEAR(m.contact->value().dist, c.dist, TOL);
                if (gap == 0.0f) continue;
                EXPECT_EQ(*m.intersects, *a.intersects);
                expect_contacts_mirror(c, **m.contact);
                EXPECT_EQ(m.closest->kind, a.closest->kind);
                if (a.closest->kind == ClosestPoints::Kind::Nearby) {
                    expect_near(m.closest->point1, a.closest->point2, SLIDE_TOL);
                    expect_near(m.closest->point2, a.closest->point1, SLIDE_TOL);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Half-spaces against closed forms

TEST(HalfSpaceQueries, DiscOverTheGround) {
    const HalfSpace ground({0.0f, 1.0f});
    const Ball disc(1.0f);
    // The disc, turned (which a disc ignores but its frame does not), 0.5 into the ground.
    const Rot2 turn = Rot2::from_angle(0.7f);
    const Iso2 sunk{turn, {3.0f, 0.5f}};
    const auto c = contact_halfspace_support_map(sunk, ground, disc, 0.0f);
    ASSERT_TRUE(c.has_value());
    EXPECT_NEAR(c->dist, -0.5f, 1e-6f);
    expect_near(c->point1, {3.0f, 0.0f}, 1e-6f);
    expect_near(c->point2, turn.inverse_transform_vector({0.0f, -1.0f}), 1e-6f);
    expect_near(c->normal1, {0.0f, 1.0f}, 1e-6f);
    expect_near(c->normal2, turn.inverse_transform_vector({0.0f, -1.0f}), 1e-6f);
    EXPECT_EQ(closest_points_halfspace_support_map(sunk, ground, disc, 1.0f).kind, ClosestPoints::Kind::Intersecting);
    EXPECT_TRUE(intersection_test_halfspace_support_map(sunk, ground, disc));
    EXPECT_EQ(distance_halfspace_support_map(sunk, ground, disc), 0.0f);

    const Iso2 above = Iso2::from_translation({0.0f, 2.0f});
    EXPECT_EQ(closest_points_halfspace_support_map(above, ground, disc, 1.0f),
              ClosestPoints::nearby({0.0f, 0.0f}, {0.0f, -1.0f}));
    EXPECT_EQ(closest_points_halfspace_support_map(above, ground, disc, 0.5f).kind, ClosestPoints::Kind::Disjoint);
    EXPECT_FALSE(intersection_test_halfspace_support_map(above, ground, disc));
    EXPECT_EQ(distance_halfspace_support_map(above, ground, disc), 1.0f);
    // The contact's prediction is inclusive.
    EXPECT_TRUE(contact_halfspace_support_map(above, ground, disc, 1.0f).has_value());
    EXPECT_FALSE(contact_halfspace_support_map(above, ground, disc, 0.99f).has_value());
}

TEST(HalfSpaceQueries, SupportMapFirstIsTheMirrorAtAnyPose) {
    const HalfSpace wall(Vec2{1.0f, -2.0f}.normalize());
    const Cuboid box({0.5f, 0.25f});
    // The wall in the box's frame, at a pose with no symmetry.
    const Iso2 pos12{Rot2::from_angle(-0.4f), {0.3f, 0.2f}};
    const auto c = contact_support_map_halfspace(pos12, box, wall, 1.0f);
    const auto h = contact_halfspace_support_map(pos12.inverse(), wall, box, 1.0f);
    ASSERT_TRUE(c.has_value() && h.has_value());
    EXPECT_EQ(*c, h->swapped());
    // The box's corner deepest in the wall (farthest along the box's normal), in the box's frame.
    const Vec2 n1 = pos12.transform_vector(-wall.normal);
    expect_near(c->point1, box.local_support_point(n1), 1e-6f);
    expect_near(c->normal1, n1, 1e-6f);
    EXPECT_NEAR(c->dist, wall.normal.dot(pos12.inverse_transform_point(c->point1)), 1e-6f);

    const ClosestPoints cp = closest_points_support_map_halfspace(pos12, box, wall, 1.0f);
    EXPECT_EQ(cp, closest_points_halfspace_support_map(pos12.inverse(), wall, box, 1.0f).swapped());
}

TEST(HalfSpaceQueriesDeathTest, NegativeOrNanMarginsAreFatal) {
    const HalfSpace ground({0.0f, 1.0f});
    const Ball disc(1.0f);
    const Iso2 above = Iso2::from_translation({0.0f, 2.0f});
    const Real nan = std::nanf("");
    EXPECT_DEATH(closest_points_halfspace_support_map(above, ground, disc, -0.1f),
                 "The proximity margin must be positive or null\\.");
    EXPECT_DEATH(closest_points_support_map_halfspace(above, disc, ground, nan),
                 "The proximity margin must be positive or null\\.");
    const DefaultQueryDispatcher dispatcher;
    EXPECT_DEATH((void)dispatcher.closest_points(above, disc, disc, -1.0f),
                 "The proximity margin must be positive or null\\.");
}

// ---------------------------------------------------------------------------------------------
// Segments against closed forms

TEST(SegmentSegmentQueries, ClosestPointsAgainstClosedForms) {
    const Segment horizontal({-1.0f, 0.0f}, {1.0f, 0.0f});
    struct Case {
        const char* what;
        Segment other;  // in the frame of `horizontal`
        Vec2 point1, point2;
    };
    const Case cases[] = {
        {"crossing", Segment({0.5f, -1.0f}, {0.5f, 1.0f}), {0.5f, 0.0f}, {0.5f, 0.0f}},
        {"end over the interior", Segment({0.25f, 0.5f}, {1.25f, 2.5f}), {0.25f, 0.0f}, {0.25f, 0.5f}},
        {"end to end", Segment({2.0f, 1.0f}, {3.0f, 1.0f}), {1.0f, 0.0f}, {2.0f, 1.0f}},
        // Parallel and overlapping: the first end of segment 1 that has a partner.
        {"parallel above", Segment({-3.0f, 1.0f}, {0.0f, 1.0f}), {-1.0f, 0.0f}, {-1.0f, 1.0f}},
        // On one line, a1 inside segment 2: a1 itself on both.
        {"collinear", Segment({-2.0f, 0.0f}, {0.0f, 0.0f}), {-1.0f, 0.0f}, {-1.0f, 0.0f}},
        {"a point over the interior", Segment({0.3f, 2.0f}, {0.3f, 2.0f}), {0.3f, 0.0f}, {0.3f, 2.0f}},
    };
    // The second segment is given in its own frame, moved by a pose.
    const Iso2 pos12{Rot2::from_angle(1.1f), {0.2f, -0.1f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Segment local = c.other.transformed(pos12.inverse());
        const ClosestPoints cp = closest_points_segment_segment(pos12, horizontal, local, 10.0f);
        ASSERT_EQ(cp.kind, ClosestPoints::Kind::Nearby);
        expect_near(cp.point1, c.point1, 1e-5f);
        expect_near(pos12.transform_point(cp.point2), c.point2, 1e-5f);

        const Real dist = (c.point2 - c.point1).norm();
        const DefaultQueryDispatcher dispatcher;
        EXPECT_NEAR(*dispatcher.distance(pos12, horizontal, local), dist, 1e-5f);
        if (dist > 1e-3f) {
            EXPECT_EQ(closest_points_segment_segment(pos12, horizontal, local, dist * 0.99f).kind,
                      ClosestPoints::Kind::Disjoint);
        }
    }
}

// Segments a centimetre long that cross: their closest points are the crossing, and their distance
// is 0 (an absolute bound on A·E − B² would take them as parallel and pair an end instead).
TEST(SegmentSegmentQueries, ShortCrossingSegmentsMeetAtTheCrossing) {
    const Segment s1({-0.005f, 0.0f}, {0.005f, 0.0f});
    const Segment s2({0.001f, -0.005f}, {0.001f, 0.005f});
    const ClosestPoints cp = closest_points_segment_segment(Iso2::identity(), s1, s2, 0.0f);
    ASSERT_EQ(cp.kind, ClosestPoints::Kind::Nearby);
    expect_near(cp.point1, {0.001f, 0.0f}, 1e-8f);
    expect_near(cp.point2, {0.001f, 0.0f}, 1e-8f);
    EXPECT_EQ(*DefaultQueryDispatcher().distance(Iso2::identity(), s1, s2), 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Boxes against segments and triangles

TEST(AabbQueries, SegmentsAndTrianglesBySeparatingAxes) {
    const Aabb box{{1.0f, 1.0f}, {3.0f, 2.0f}};
    struct SegmentCase {
        const char* what;
        Segment segment;
        bool intersects;
    };
    const SegmentCase segments[] = {
        {"inside", Segment({1.5f, 1.5f}, {2.5f, 1.2f}), true},
        {"through, ends outside", Segment({0.0f, 0.0f}, {4.0f, 3.0f}), true},
        {"touching a side", Segment({3.0f, 0.0f}, {3.0f, 5.0f}), true},
        {"beside", Segment({3.5f, 0.0f}, {3.5f, 5.0f}), false},
        // Within both slabs of the box, cut off only by the segment's own line.
        {"past a corner", Segment({2.5f, 2.8f}, {3.8f, 1.5f}), false},
    };
    for (const SegmentCase& c : segments) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(intersection_test_aabb_segment(box, c.segment), c.intersects);
        EXPECT_EQ(intersection_test_aabb_segment(box, Segment(c.segment.b, c.segment.a)), c.intersects);
    }

    struct TriangleCase {
        const char* what;
        Triangle triangle;
        bool intersects;
    };
    const TriangleCase triangles[] = {
        {"around the box", Triangle({-5.0f, -5.0f}, {10.0f, -5.0f}, {2.0f, 10.0f}), true},
        {"a corner in the box", Triangle({2.5f, 1.5f}, {5.0f, 1.5f}, {5.0f, 4.0f}), true},
        {"past a corner", Triangle({2.5f, 2.8f}, {3.8f, 1.5f}, {5.0f, 5.0f}), false},
        {"above", Triangle({0.0f, 2.5f}, {4.0f, 2.5f}, {2.0f, 4.0f}), false},
    };
    for (const TriangleCase& c : triangles) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(intersection_test_aabb_triangle(box, c.triangle), c.intersects);
        // Clockwise corners describe the same triangle.
        const Triangle clockwise(c.triangle.a, c.triangle.c, c.triangle.b);
        EXPECT_EQ(intersection_test_aabb_triangle(box, clockwise), c.intersects);
    }
}

// ---------------------------------------------------------------------------------------------
// Dispatcher rules with their own algorithms

TEST(DefaultQueryDispatcher, BallPairsAtTheirLimits) {
    const DefaultQueryDispatcher d;
    const Ball b1(1.0f), b2(0.5f);
    const Iso2 same_centre{Rot2::from_angle(0.5f), Vec2::zeros()};
    const auto c = d.contact(same_centre, b1, b2, 0.0f);
    ASSERT_TRUE(c->has_value());
    EXPECT_EQ((*c)->normal1, (Vec2{1.0f, 0.0f}));
    EXPECT_EQ((*c)->dist, -1.5f);
    EXPECT_EQ(*d.distance(same_centre, b1, b2), 0.0f);
    EXPECT_TRUE(*d.intersection_test(same_centre, b1, b2));

    const Iso2 touching = Iso2::from_translation({0.0f, 1.5f});
    EXPECT_TRUE(*d.intersection_test(touching, b1, b2));
    EXPECT_EQ(*d.distance(touching, b1, b2), 0.0f);
    EXPECT_FALSE(d.contact(touching, b1, b2, 0.0f)->has_value());  // strict
    EXPECT_TRUE(d.contact(touching, b1, b2, 1e-6f)->has_value());
}

TEST(DefaultQueryDispatcher, CuboidPairsAndTrianglesAgainstClosedForms) {
    const DefaultQueryDispatcher d;
    const Cuboid square({1.0f, 1.0f});
    // A square on its corner, 3 above the other: its lowest corner is 3 − √2 − 1 away.
    const Iso2 diamond{Rot2::from_angle(PI / 4.0f), {0.0f, 3.0f}};
    EXPECT_NEAR(*d.distance(diamond, square, square), 2.0f - std::sqrt(2.0f), 1e-6f);
    EXPECT_NEAR(*d.distance(diamond.inverse(), square, square), 2.0f - std::sqrt(2.0f), 1e-6f);
    EXPECT_FALSE(*d.intersection_test(diamond, square, square));
    EXPECT_TRUE(*d.intersection_test(Iso2{diamond.rotation, {0.0f, 2.0f}}, square, square));
    EXPECT_EQ(*d.distance(Iso2{diamond.rotation, {0.0f, 2.0f}}, square, square), 0.0f);

    // A triangle's corner (1, 0) against the near corner of a box centred at (3, 0.5): the
    // triangle rule, in either winding, and the general rule for the other order agree.
    const Cuboid box({0.5f, 0.5f});
    const Iso2 box_pose = Iso2::from_translation({3.0f, 0.5f});
    for (const Triangle& triangle : {Triangle({-1.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}),
                                     Triangle({-1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f})}) {
        const ClosestPoints cp = *d.closest_points(box_pose, triangle, box, 2.0f);
        ASSERT_EQ(cp.kind, ClosestPoints::Kind::Nearby);
        expect_near(cp.point1, {1.0f, 0.0f}, 1e-6f);
        expect_near(cp.point2, {-0.5f, -0.5f}, 1e-6f);
        EXPECT_EQ(d.closest_points(box_pose, triangle, box, 1.4f)->kind, ClosestPoints::Kind::Disjoint);
        const ClosestPoints other = *d.closest_points(box_pose.inverse(), box, triangle, 2.0f);
        ASSERT_EQ(other.kind, ClosestPoints::Kind::Nearby);
        expect_near(other.point1, cp.point2, 1e-3f);
        expect_near(other.point2, cp.point1, 1e-3f);
        EXPECT_FALSE(*d.intersection_test(box_pose, triangle, box));
        EXPECT_TRUE(*d.intersection_test(Iso2::from_translation({1.2f, 0.5f}), triangle, box));
        EXPECT_EQ(d.closest_points(Iso2::from_translation({1.2f, 0.5f}), triangle, box, 0.0f)->kind,
                  ClosestPoints::Kind::Intersecting);
    }
}

TEST(DefaultQueryDispatcher, CompositeShapesAndHeightfieldCastsAreAnsweredThroughTheirParts) {
    const DefaultQueryDispatcher d;
    const Ball ball(0.5f);
    const Compound compound({{Iso2::identity(), SharedShape::cuboid(1.0f, 1.0f)}});
    const Iso2 pos12 = Iso2::from_translation({0.0f, 3.0f});
    // A ball against any shape is answered by the shape's point projection.
    EXPECT_FALSE(*d.intersection_test(pos12, ball, compound));
    EXPECT_TRUE(*d.intersection_test(Iso2::from_translation({0.0f, 1.2f}), compound, ball));
    // The ball's centre is 3 from the compound's centre, whose single part reaches 1 toward it.
    EXPECT_NEAR(*d.distance(pos12, ball, compound), 1.5f, 1e-5f);
    EXPECT_NEAR(*d.distance(pos12.inverse(), compound, ball), 1.5f, 1e-5f);
    const auto contact = d.contact(pos12, ball, compound, 2.0f);
    ASSERT_TRUE(contact.is_ok() && contact->has_value());
    EXPECT_NEAR((*contact)->dist, 1.5f, 1e-5f);
    EXPECT_TRUE(d.closest_points(pos12.inverse(), compound, ball, 2.0f).is_ok());
    // Falling onto it from 1.5 away at unit speed.
    const auto cast = d.cast_shapes(pos12.inverse(), {0.0f, 1.0f}, compound, ball, {});
    ASSERT_TRUE(cast.is_ok() && cast->has_value());
    EXPECT_NEAR((*cast)->time_of_impact, 1.5f, 1e-4f);
    const auto nonlinear = d.cast_shapes_nonlinear(NonlinearRigidMotion::constant_position(Iso2::identity()), compound,
                                                   NonlinearRigidMotion::constant_position(pos12.inverse()), ball,
                                                   0.0f, 1.0f, true);
    ASSERT_TRUE(nonlinear.is_ok());
    EXPECT_FALSE(nonlinear->has_value());

    // A flat heightfield 4 wide: a ball 2 above it, falling, lands after 1.5, in either order.
    const HeightField field({0.0f, 0.0f, 0.0f}, {4.0f, 1.0f});
    const Iso2 ball_pose = Iso2::from_translation({0.7f, 2.0f});
    const auto hit = d.cast_shapes(ball_pose, {0.0f, -1.0f}, field, ball, {});
    ASSERT_TRUE(hit.is_ok() && hit->has_value());
    EXPECT_NEAR((*hit)->time_of_impact, 1.5f, 1e-5f);
    const auto mirrored = d.cast_shapes(ball_pose.inverse(), {0.0f, 1.0f}, ball, field, {});
    ASSERT_TRUE(mirrored.is_ok() && mirrored->has_value());
    EXPECT_NEAR((*mirrored)->time_of_impact, 1.5f, 1e-5f);
    expect_near((*mirrored)->normal2, {0.0f, 1.0f}, 1e-5f);
}

namespace {

// A dispatcher that changes nothing but counts the casts asked of it.
class CountingDispatcher final : public DefaultQueryDispatcher {
public:
    mutable int casts = 0;
    Result<std::optional<ShapeCastHit>> cast_shapes(const Iso2& pos12, Vec2 vel12, const Shape& shape1,
                                                    const Shape& shape2, ShapeCastSettings settings) const override {
        ++casts;
        return DefaultQueryDispatcher::cast_shapes(pos12, vel12, shape1, shape2, settings);
    }
};

}  // namespace

// The algorithms that ask the dispatcher again for parts ask the one they were called on.
TEST(DefaultQueryDispatcher, PartsGoBackThroughTheCallingDispatcher) {
    const CountingDispatcher d;
    const HeightField field({0.0f, 0.0f, 0.0f, 0.0f}, {6.0f, 1.0f});
    const Ball ball(0.5f);
    ASSERT_TRUE(d.cast_shapes(Iso2::from_translation({0.0f, 2.0f}), {0.0f, -1.0f}, field, ball, {})->has_value());
    EXPECT_GT(d.casts, 1);
}

TEST(PairwiseEntryFunctions, WorldPosesInAndOut) {
    const Cuboid box({1.0f, 0.5f});
    const Ball ball(0.5f);
    const Iso2 pose1{Rot2::from_angle(0.6f), {2.0f, -1.0f}};
    // The ball 1 above the box's top side, in the box's frame.
    const Iso2 pose2 = pose1 * Iso2::from_translation({0.25f, 2.0f});

    const auto c = contact(pose1, box, pose2, ball, 2.0f);
    ASSERT_TRUE(c.is_ok() && c->has_value());
    EXPECT_NEAR((*c)->dist, 1.0f, 1e-5f);
    expect_near((*c)->point1, pose1.transform_point({0.25f, 0.5f}), 1e-5f);
    expect_near((*c)->point2, pose1.transform_point({0.25f, 1.5f}), 1e-5f);
    expect_near((*c)->normal1, pose1.transform_vector({0.0f, 1.0f}), 1e-5f);
    expect_near((*c)->normal2, pose1.transform_vector({0.0f, -1.0f}), 1e-5f);

    const auto cp = closest_points(pose1, box, pose2, ball, 2.0f);
    ASSERT_TRUE(cp.is_ok());
    ASSERT_EQ(cp->kind, ClosestPoints::Kind::Nearby);
    expect_near(cp->point1, (*c)->point1, 1e-5f);
    expect_near(cp->point2, (*c)->point2, 1e-5f);
    EXPECT_NEAR(*distance(pose1, box, pose2, ball), 1.0f, 1e-5f);
    EXPECT_FALSE(*intersection_test(pose1, box, pose2, ball));

    const HalfSpace ground({0.0f, 1.0f});
    EXPECT_TRUE(contact(pose1, ground, pose2, ground, 1.0f).is_unsupported());
    EXPECT_TRUE(distance(pose1, ground, pose2, ground).is_unsupported());
    EXPECT_TRUE(closest_points(pose1, ground, pose2, ground, 1.0f).is_unsupported());
    EXPECT_TRUE(intersection_test(pose1, ground, pose2, ground).is_unsupported());
}
