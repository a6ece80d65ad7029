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
#include "vistel2d/src/shape/convex_polygon.hpp"
#include "vistel2d/src/shape/cuboid.hpp"
#include "vistel2d/src/shape/half_space.hpp"
#include "vistel2d/src/shape/round_shape.hpp"
#include "vistel2d/src/shape/segment.hpp"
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
    const Result<std::optional<ShapeCastHit>> nonlinear = d.cast_shapes_nonlinear(still, s1, falling, s2, 0.0f, 2.0f, true);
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
    std::optional<ContactManifoldsWorkspace> workspace;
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
