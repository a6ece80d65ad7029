/*
 * Checks that queries with a composite shape (intersection, distance, closest points, contact,
 * linear and nonlinear casts) give the same answers as running the same query on each part and
 * reducing the results by hand. A table of composites with their part counts feeds
 * `for_each_part`, which hands over every part with shape 2's pose re-expressed in that part's
 * frame. `brute_force` and `brute_force_casts` fold those per-part answers into one best value.
 * The tests compare the dispatcher's answer, in both argument orders, against that value over
 * seeded random poses. Further tests cover empty composites, parts no algorithm answers, a
 * negative contact prediction and heightfield casts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "shape_test_support.hpp"
#include "vistel2d/src/query/nonlinear_shape_cast.hpp"
#include "vistel2d/src/query/query_dispatcher.hpp"
#include "vistel2d/src/query/shape_cast.hpp"
#include "vistel2d/src/query/visitors/nonlinear_toi_composite_shape_shape_best_first_visitor.hpp"
#include "vistel2d/src/query/visitors/toi_composite_shape_shape_best_first_visitor.hpp"
#include "vistel2d/src/query/visitors/intersection_composite_shape_shape_visitor.hpp"
#include "vistel2d/src/shape/composite_shape.hpp"
#include "vistel2d/src/shape/heightfield.hpp"
#include "vistel2d/src/shape/polyline.hpp"
#include "vistel2d/src/shape/shared_shape.hpp"
#include "vistel2d/src/shape/trimesh.hpp"
#include "vistel2d/src/utils/constants.hpp"

using namespace vistel2d;
using vistel2d::testing::expect_near;

namespace {

// Both the composite queries and the per-part reference answers go through this one dispatcher, so
// they share the same pairwise algorithms and their results can be compared with tight tolerances.
const DefaultQueryDispatcher dispatcher;
// The distance every query must report when one side has no parts at all.
constexpr Real INF = std::numeric_limits<Real>::infinity();


// `parts` must equal the number of part ids `map_part_at` accepts, because `for_each_part` visits
// ids 0 to parts-1 and nothing else; a count that is too small silently drops parts from the
// reference.
struct CompositeCase {
    std::string name;
    SharedShape shape;
    std::uint32_t parts;
};

// A compound of posed convex parts and a heightfield (which answers few queries), a mesh whose
// triangles are not all wound alike, and an open zigzag polyline.
std::vector<CompositeCase> composites() {
    // Part counts: 5 compound children, 24 mesh triangles (3 rows × 4 cells × 2), and 11 segments
    // joining the 12 polyline vertices.
    std::vector<CompositeCase> cases;
    cases.push_back({"compound",
                     SharedShape::compound({
                         {Iso2::new_({-2.0f, 0.0f}, 0.0f), SharedShape::ball(0.5f)},
                         {Iso2::new_({0.0f, 1.0f}, 0.3f), SharedShape::cuboid(0.5f, 0.3f)},
                         {Iso2::new_({2.0f, -1.0f}, -1.1f),
                          SharedShape::triangle({0.0f, 0.0f}, {1.0f, 0.2f}, {0.3f, 0.9f})},
                         {Iso2::new_({1.0f, 2.0f}, 2.0f), SharedShape::capsule({-0.5f, 0.0f}, {0.5f, 0.0f}, 0.2f)},
                         {Iso2::new_({-1.0f, -2.0f}, 0.4f), SharedShape::heightfield({0.0f, 0.5f, -0.2f, 0.3f},
                                                                                     {2.0f, 1.0f})},
                     }),
                     5});

    // A 5 × 4 vertex grid. Odd rows are shifted right by 0.1, and each column gets a small
    // vertical offset of 0.07·(i mod 3), so no triangle is degenerate.
    std::vector<Vec2> vertices;
    std::vector<TriangleIndices> triangles;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 5; ++i)
            vertices.push_back({static_cast<Real>(i) - 2.0f + 0.1f * static_cast<Real>(j % 2),
                                0.8f * static_cast<Real>(j) - 1.2f + 0.07f * static_cast<Real>(i % 3)});
    for (std::uint32_t j = 0; j < 3; ++j)
        for (std::uint32_t i = 0; i < 4; ++i) {
            // `v` is the lower-left vertex of cell (i, j); v+1 is its right neighbour, v+5 the
            // vertex above and v+6 the one above-right. For example, j = 1 and i = 2 give v = 7
            // and the triangles {7, 8, 13} and {7, 12, 13} or {7, 13, 12}.
            const std::uint32_t v = j * 5 + i;
            // Both triangles of a cell share the diagonal v → v+6.
            triangles.push_back({v, v + 1, v + 6});
            // Every other triangle wound clockwise.
            if ((i + j) % 2 == 0) {
                // The two vertex orders give opposite windings, so the winding alternates in a
                // checkerboard over the cells.
                triangles.push_back({v, v + 5, v + 6});
            } else {
                triangles.push_back({v, v + 6, v + 5});
            }
        }
    cases.push_back({"mesh", SharedShape::trimesh(vertices, triangles), 24});

    std::vector<Vec2> zigzag;
    // x runs from -2.2 to 2.2 in steps of 0.4, and y alternates between about -0.6 and 0.7 with a
    // slight upward drift of 0.05 per vertex.
    for (int i = 0; i < 12; ++i)
        zigzag.push_back({0.4f * static_cast<Real>(i) - 2.2f, (i % 2 == 0 ? -0.6f : 0.7f) + 0.05f * static_cast<Real>(i)});
    cases.push_back({"polyline", SharedShape::polyline(zigzag), 11});
    return cases;
}

// The convex shapes placed against every composite: a ball, a box, an upright capsule and a
// triangle.
std::vector<SharedShape> others() {
    return {SharedShape::ball(0.4f), SharedShape::cuboid(0.5f, 0.25f),
            SharedShape::capsule({0.0f, -0.3f}, {0.0f, 0.3f}, 0.15f),
            SharedShape::triangle({-0.3f, -0.2f}, {0.4f, -0.1f}, {0.0f, 0.5f})};
}

// Calls `f`(pose of shape 2 in the part's frame, part pose or null, part) for every part.
void for_each_part(const SimdCompositeShape& composite, std::uint32_t parts, const Iso2& pos12,
                   const std::function<void(const Iso2&, const Iso2*, const Shape&)>& f) {
    // Part ids are visited in order from 0, one call of `f` per id.
    for (std::uint32_t id = 0; id < parts; ++id)
        composite.map_part_at(id, [&](const Iso2* pose, const Shape& part, const NormalConstraints*) {
            // A part without a pose lies in the composite's own frame, so pos12 is passed
            // unchanged. Otherwise inv_mul gives shape 2's pose relative to the part.
            f(pose != nullptr ? pose->inv_mul(pos12) : pos12, pose, part);
        });
}

// Poses of shape 2 around and across the composite.
std::vector<Iso2> random_poses(const Shape& composite, unsigned seed, int count) {
    // Seeded so that a failing pose can be reproduced; callers pass a new seed for each composite
    // and shape pair.
    std::mt19937 rng(seed);
    // The box is widened by 1 on every side, so poses land both across the composite and in a band
    // around it. The tests then check that both outcomes occur.
    const Aabb box = composite.compute_local_aabb().loosened(1.0f);
    std::uniform_real_distribution<Real> x(box.mins.x, box.maxs.x);
    std::uniform_real_distribution<Real> y(box.mins.y, box.maxs.y);
    std::uniform_real_distribution<Real> angle(-PI, PI);
    std::vector<Iso2> poses;
    for (int i = 0; i < count; ++i) poses.push_back(Iso2::new_({x(rng), y(rng)}, angle(rng)));
    return poses;
}

// Fields left at their defaults mean that no part gave that answer.
struct BruteForce {
    bool intersects = false;
    std::optional<Real> distance;
    // Of the closest-points answers: any intersecting part, and the smallest nearby distance.
    bool cp_intersecting = false;
    std::optional<Real> cp_distance;
    // The smallest contact distance over the parts; it can be negative, so the smallest value is
    // the deepest contact.
    std::optional<Real> contact_distance;
};

BruteForce brute_force(const CompositeCase& c, const Iso2& pos12, const Shape& g2, Real margin, Real prediction) {
    BruteForce b;
    // Every query is guarded by is_ok, so parts with no algorithm for a pair (such as the
    // compound's heightfield) are skipped, just as the composite query passes them over.
    for_each_part(*c.shape->as_composite_shape(), c.parts, pos12, [&](const Iso2& pos, const Iso2*, const Shape& part) {
        if (auto hit = dispatcher.intersection_test(pos, part, g2); hit.is_ok() && *hit) b.intersects = true;
        if (auto d = dispatcher.distance(pos, part, g2); d.is_ok() && (!b.distance || *d < *b.distance))
            b.distance = *d;
        if (auto cp = dispatcher.closest_points(pos, part, g2, margin); cp.is_ok()) {
            if (cp->kind == ClosestPoints::Kind::Intersecting) b.cp_intersecting = true;
            if (cp->kind == ClosestPoints::Kind::Nearby) {
                // point2 is in shape 2's frame; `pos` maps it into the part's frame, where point1
                // lies. Because `pos` is an isometry, the gap is the same in any frame.
                const Real d = (pos.transform_point(cp->point2) - cp->point1).norm();
                if (!b.cp_distance || d < *b.cp_distance) b.cp_distance = d;
            }
        }
        // A part yields a contact only within the prediction, so `contact_distance` stays empty
        // when no part is within it.
        if (auto ct = dispatcher.contact(pos, part, g2, prediction); ct.is_ok() && *ct)
            if (!b.contact_distance || (*ct)->dist < *b.contact_distance) b.contact_distance = (*ct)->dist;
    });
    return b;
}

}  // namespace

// Every query with a composite on either side against the same query looped over the parts.
TEST(CompositeShapeQueries, AgreeWithALoopOverTheParts) {
    // The margin bounds the Nearby answers of the closest-points query; the prediction bounds the
    // contact query.
    const Real margin = 0.5f;
    const Real prediction = 0.3f;
    unsigned seed = 7;
    for (const CompositeCase& c : composites()) {
        const Shape& g1 = *c.shape;
        for (const SharedShape& other : others()) {
            const Shape& g2 = *other;
            int intersecting = 0;
            for (const Iso2& pos12 : random_poses(g1, seed++, 150)) {
                // The shape type is printed as its integer code.
                SCOPED_TRACE(c.name + " against " + std::to_string(static_cast<int>(g2.shape_type())) + " at " +
                             vistel2d::testing::debug_text(pos12));
                // Used to run every query a second time with the composite as the second shape.
                const Iso2 pos21 = pos12.inverse();
                const BruteForce b = brute_force(c, pos12, g2, margin, prediction);
                // Every composite has parts that answer distance, so an empty result here means
                // the reference itself is broken.
                ASSERT_TRUE(b.distance.has_value());

                // Intersection, both orders.
                EXPECT_EQ(*dispatcher.intersection_test(pos12, g1, g2), b.intersects);
                EXPECT_EQ(*dispatcher.intersection_test(pos21, g2, g1), b.intersects);
                // The bool adds 0 or 1 to the count of intersecting poses.
                intersecting += b.intersects;
                // The best-first form that the scene queries use finds a part exactly then.
                IntersectionCompositeShapeShapeBestFirstVisitor<QueryDispatcher, SimdCompositeShape> visitor(
                    dispatcher, pos12, *g1.as_composite_shape(), g2);
                // The traversal starts at node 0 with no cost bound and returns a value only if
                // the visitor reached an intersecting part.
                EXPECT_EQ(g1.as_composite_shape()->qbvh().traverse_best_first_node(visitor, 0, REAL_MAX).has_value(),
                          b.intersects);

                // Distance, both orders; exactly 0 for overlapping shapes.
                const Real d12 = *dispatcher.distance(pos12, g1, g2);
                EXPECT_NEAR(d12, *b.distance, 1e-5f);
                // The reversed order gets a looser tolerance because it starts from the rounded
                // inverse pose.
                EXPECT_NEAR(*dispatcher.distance(pos21, g2, g1), d12, 1e-4f);
                // Overlap must give an exact zero, not just a small number.
                if (*b.distance == 0.0f) {
                    EXPECT_EQ(d12, 0.0f);
                }

                // Closest points: the nearest part's points, point 1 in the composite's frame.
                const ClosestPoints cp = *dispatcher.closest_points(pos12, g1, g2, margin);
                const ClosestPoints cp21 = *dispatcher.closest_points(pos21, g2, g1, margin);
                EXPECT_EQ(cp21.kind, cp.kind);
                switch (cp.kind) {
                    case ClosestPoints::Kind::Intersecting:
                        EXPECT_TRUE(b.cp_intersecting);
                        break;
                    case ClosestPoints::Kind::Disjoint:
                        EXPECT_FALSE(b.cp_intersecting);
                        EXPECT_FALSE(b.cp_distance.has_value());
                        break;
                    case ClosestPoints::Kind::Nearby: {
                        ASSERT_TRUE(b.cp_distance.has_value());
                        const Real d = (pos12.transform_point(cp.point2) - cp.point1).norm();
                        // When some part reports Intersecting, the composite's Nearby points must
                        // coincide. Otherwise their gap is the smallest gap over the Nearby parts.
                        EXPECT_NEAR(d, b.cp_intersecting ? 0.0f : *b.cp_distance, 1e-5f);
                        // A solid distance of 0 means each witness lies on or inside its own
                        // shape.
                        EXPECT_NEAR(g1.distance_to_local_point(cp.point1, true), 0.0f, 1e-3f);
                        EXPECT_NEAR(g2.distance_to_local_point(cp.point2, true), 0.0f, 1e-3f);
                        // With the shapes swapped, the two points trade places.
                        if (cp21.kind == ClosestPoints::Kind::Nearby) {
                            expect_near(cp21.point1, cp.point2, 1e-4f);
                            expect_near(cp21.point2, cp.point1, 1e-4f);
                        }
                        break;
                    }
                }

                // Contact: the deepest part, point 1 on the composite; the other order mirrors it.
                const std::optional<Contact> ct = *dispatcher.contact(pos12, g1, g2, prediction);
                const std::optional<Contact> ct21 = *dispatcher.contact(pos21, g2, g1, prediction);
                // The deepest-part rule must agree with the reference on whether a contact exists
                // at all, in both orders.
                ASSERT_EQ(ct.has_value(), b.contact_distance.has_value());
                ASSERT_EQ(ct21.has_value(), ct.has_value());
                if (ct) {
                    EXPECT_NEAR(ct->dist, *b.contact_distance, 1e-5f);
                    EXPECT_NEAR(g1.distance_to_local_point(ct->point1, true), 0.0f, 1e-3f);
                    // Point 2, brought into shape 1's frame, lies exactly `dist` along normal1
                    // from point 1; a negative `dist` puts it behind.
                    expect_near(pos12.transform_point(ct->point2) - ct->point1, ct->normal1 * ct->dist, 1e-3f);
                    EXPECT_NEAR(ct21->dist, ct->dist, 1e-4f);
                    expect_near(ct21->point1, ct->point2, 1e-3f);
                    // The reversed query's normal on its second shape, the composite, is the first
                    // query's normal1.
                    expect_near(ct21->normal2, ct->normal1, 1e-3f);
                }
            }
            // The poses cover both outcomes.
            EXPECT_GT(intersecting, 10) << c.name;
            // 150 poses per pair: more than 10 and fewer than 140 must intersect, so both branches
            // are exercised.
            EXPECT_LT(intersecting, 140) << c.name;
        }
    }
}

// A polyline without segments and a mesh whose triangles were all pruned are valid shapes with
// nothing to meet: no intersection, no contact, no hit, an infinite distance and no closest
// points, whichever side they are on.
TEST(CompositeShapeQueries, EmptyCompositesMeetNothing) {
    // Two vertices with an empty index list give a polyline without segments.
    const SharedShape no_segments = SharedShape::polyline({{0.0f, 0.0f}, {1.0f, 0.0f}}, std::vector<Polyline::IndexPair>{});
    // The single triangle repeats vertex 0, so it is degenerate and pruning removes it.
    const SharedShape pruned =
        SharedShape::trimesh_with_flags({{0.0f, 0.0f}, {1.0f, 0.0f}}, {{0, 0, 1}}, TriMeshFlags::PRUNE_DEGENERATE);
    ASSERT_EQ(no_segments->as_shape<Polyline>()->num_segments(), 0u);
    ASSERT_EQ(pruned->as_shape<TriMesh>()->num_triangles(), 0u);

    const Iso2 pos12 = Iso2::new_({0.5f, 0.0f}, 0.2f);
    // `pruned` is also in the list of other shapes, so an empty composite against an empty
    // composite is covered too.
    for (const SharedShape& empty : {no_segments, pruned}) {
        for (const SharedShape& other : {SharedShape::ball(1.0f), SharedShape::cuboid(1.0f, 1.0f),
                                         SharedShape::capsule({0.0f, 0.0f}, {1.0f, 1.0f}, 0.5f), pruned}) {
            SCOPED_TRACE(vistel2d::testing::debug_text(*empty) + " against " +
                         vistel2d::testing::debug_text(*other));
            // Each pair is queried with the same pose in both argument orders.
            for (const auto& [pos, g1, g2] : {std::tuple{pos12, &*empty, &*other}, {pos12, &*other, &*empty}}) {
                EXPECT_FALSE(*dispatcher.intersection_test(pos, *g1, *g2));
                EXPECT_EQ(*dispatcher.distance(pos, *g1, *g2), INF);
                EXPECT_EQ(*dispatcher.closest_points(pos, *g1, *g2, 10.0f), ClosestPoints::disjoint());
                EXPECT_EQ(*dispatcher.contact(pos, *g1, *g2, 10.0f), std::nullopt);
                EXPECT_EQ(*dispatcher.cast_shapes(pos, {-1.0f, 0.0f}, *g1, *g2, {}), std::nullopt);
                const NonlinearRigidMotion still{}, moving{pos, {}, {-1.0f, 0.0f}, 1.0f};
                EXPECT_EQ(*dispatcher.cast_shapes_nonlinear(still, *g1, moving, *g2, 0.0f, 10.0f, true),
                          std::nullopt);
            }
        }
    }
}

// Parts without an algorithm are passed over; a distance that no part could answer is
// `Unsupported`, not a distance.
TEST(CompositeShapeQueries, PartsWithoutAnAlgorithmAreSkipped) {
    // Three heights over a width of 4: two segments rising to a peak and falling again.
    const SharedShape field = SharedShape::heightfield({0.0f, 1.0f, 0.0f}, {4.0f, 1.0f});
    // The compound's only part is a heightfield, for which no distance algorithm exists against
    // the box.
    const SharedShape field_only = SharedShape::compound({{Iso2::identity(), field}});
    const SharedShape mixed =
        SharedShape::compound({{Iso2::identity(), field}, {Iso2::from_translation({0.0f, 3.0f}), SharedShape::ball(0.5f)}});
    // A box resting in the heightfield's valley, 1.5 below the ball.
    const SharedShape box = SharedShape::cuboid(0.5f, 0.5f);
    // The box's top is at y = 1.5 and the ball's bottom at 3 − 0.5 = 2.5, so the ball part gives a
    // distance of 1.0.
    const Iso2 pos12 = Iso2::from_translation({0.0f, 1.0f});

    // The distance is Unsupported in both orders because no part could answer.
    EXPECT_TRUE(dispatcher.distance(pos12, *field_only, *box).is_unsupported());
    EXPECT_TRUE(dispatcher.distance(pos12.inverse(), *box, *field_only).is_unsupported());
    // The other queries report "nothing found" rather than Unsupported when their only part is
    // skipped.
    EXPECT_FALSE(*dispatcher.intersection_test(pos12, *field_only, *box));
    EXPECT_EQ(*dispatcher.closest_points(pos12, *field_only, *box, 10.0f), ClosestPoints::disjoint());
    EXPECT_EQ(*dispatcher.contact(pos12, *field_only, *box, 10.0f), std::nullopt);

    // Once the ball part answers, the skipped heightfield no longer makes the query Unsupported.
    EXPECT_NEAR(*dispatcher.distance(pos12, *mixed, *box), 1.0f, 1e-5f);
    const ClosestPoints cp = *dispatcher.closest_points(pos12, *mixed, *box, 10.0f);
    ASSERT_EQ(cp.kind, ClosestPoints::Kind::Nearby);
    // The ball's lowest point, in the compound's frame.
    expect_near(cp.point1, {0.0f, 2.5f});
    // The box's top centre, in the box's own frame.
    expect_near(cp.point2, {0.0f, 0.5f});
    const std::optional<Contact> ct = *dispatcher.contact(pos12, *mixed, *box, 10.0f);
    ASSERT_TRUE(ct.has_value());
    EXPECT_NEAR(ct->dist, 1.0f, 1e-5f);
    // The normal points from the ball on shape 1 down toward the box.
    expect_near(ct->normal1, {0.0f, -1.0f});
}

TEST(CompositeShapeQueries, ContactRefusesANegativePrediction) {
    const SharedShape mesh = SharedShape::trimesh({{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}}, {{0, 1, 2}});
    const SharedShape ball = SharedShape::ball(0.5f);
    // The prediction is checked whichever side the mesh is on.
    EXPECT_DEATH((void)dispatcher.contact(Iso2::identity(), *mesh, *ball, -0.1f),
                 "The loosening margin must be positive\\.");
    EXPECT_DEATH((void)dispatcher.contact(Iso2::identity(), *ball, *mesh, -0.1f),
                 "The loosening margin must be positive\\.");
    // A prediction of 0 still finds a touching part.
    const std::optional<Contact> touching = *dispatcher.contact(Iso2::from_translation({0.5f, -0.5f}), *mesh, *ball, 0.0f);
    ASSERT_TRUE(touching.has_value());
    EXPECT_NEAR(touching->dist, 0.0f, 1e-6f);
}

namespace {

// The earliest part hit of a linear and of a nonlinear cast, looped over the parts.
struct BruteForceCasts {
    std::optional<Real> linear;
    std::optional<Real> nonlinear;
};

BruteForceCasts brute_force_casts(const CompositeCase& c, const Iso2& pos12, Vec2 vel12, const Shape& g2,
                                  ShapeCastSettings settings, const NonlinearRigidMotion& m1,
                                  const NonlinearRigidMotion& m2, Real end_time) {
    BruteForceCasts b;
    // Failed results and misses leave `best` untouched; otherwise the earlier time of impact wins.
    auto keep = [](std::optional<Real>& best, const Result<std::optional<ShapeCastHit>>& hit) {
        if (hit.is_ok() && *hit && (!best || (*hit)->time_of_impact < *best)) best = (*hit)->time_of_impact;
    };
    for_each_part(*c.shape->as_composite_shape(), c.parts, pos12, [&](const Iso2& pos, const Iso2* pose, const Shape& part) {
        // A velocity is a direction, so only the part pose's rotation is undone, not its
        // translation.
        const Vec2 vel = pose != nullptr ? pose->inverse_transform_vector(vel12) : vel12;
        keep(b.linear, dispatcher.cast_shapes(pos, vel, part, g2, settings));
        // Prepending the part pose makes the part move with the composite's motion m1.
        const NonlinearRigidMotion part_motion = pose != nullptr ? m1.prepend(*pose) : m1;
        keep(b.nonlinear, dispatcher.cast_shapes_nonlinear(part_motion, part, m2, g2, 0.0f, end_time, true));
    });
    return b;
}

// The hit's two witnesses meet at the time of impact (no target distance), witness 1 on shape 1.
// Near a corner the witness on a curved side moves fast with the stopping distance of the cast.
void expect_witnesses_meet(const ShapeCastHit& hit, const Iso2& pos12, Vec2 vel12, const Shape& g1) {
    // Only a converged hit has witnesses that are expected to meet, so other outcomes are not
    // checked.
    if (hit.status != ShapeCastOutcome::Converged) return;
    // A linear cast does not rotate; at impact, shape 2's translation has advanced by vel12 × time
    // of impact.
    const Iso2 at_impact = Iso2{pos12.rotation, pos12.translation + vel12 * hit.time_of_impact};
    expect_near(at_impact.transform_point(hit.witness2), hit.witness1, 1e-2f);
    EXPECT_NEAR(g1.distance_to_local_point(hit.witness1, true), 0.0f, 1e-3f);
}

}  // namespace

// Linear and nonlinear casts with a composite on either side against the same cast looped over the
// parts.
TEST(CompositeShapeQueries, CastsAgreeWithALoopOverTheParts) {
    // The composite casts and the per-part casts use the same settings, so any difference comes
    // from the composite traversal.
    const ShapeCastSettings settings{4.0f, 0.0f, true, true};
    const Real end_time = 1.0f;
    unsigned seed = 101;
    for (const CompositeCase& c : composites()) {
        const Shape& g1 = *c.shape;
        for (const SharedShape& other : others()) {
            const Shape& g2 = *other;
            // A separate generator for velocities and motions, seeded like the poses, keeps each
            // pair reproducible.
            std::mt19937 rng(seed);
            std::uniform_real_distribution<Real> unit(-1.0f, 1.0f);
            int hits = 0;
            int nonlinear_hits = 0;
            for (const Iso2& pos12 : random_poses(g1, seed++, 60)) {
                SCOPED_TRACE(c.name + " against " + std::to_string(static_cast<int>(g2.shape_type())) + " at " +
                             vistel2d::testing::debug_text(pos12));
                // Shape 2 heads for the composite's centre, give or take.
                const Vec2 aim = g1.compute_local_aabb().center() - pos12.translation;
                // The velocity points 0.3 of the way toward the AABB centre per unit time, plus a
                // random offset of up to ±1.5 on each axis, so some casts hit and others miss.
                const Vec2 vel12 = aim * 0.3f + Vec2{unit(rng), unit(rng)} * 1.5f;
                const NonlinearRigidMotion m1{Iso2::identity(), {unit(rng), unit(rng)}, {0.0f, 0.0f}, unit(rng)};
                const NonlinearRigidMotion m2{pos12, {}, vel12, 2.0f * unit(rng)};
                const BruteForceCasts b = brute_force_casts(c, pos12, vel12, g2, settings, m1, m2, end_time);

                const std::optional<ShapeCastHit> hit = *dispatcher.cast_shapes(pos12, vel12, g1, g2, settings);
                const std::optional<ShapeCastHit> hit21 = *dispatcher.cast_shapes(
                    pos12.inverse(), -pos12.inverse_transform_vector(vel12), g2, g1, settings);
                ASSERT_EQ(hit.has_value(), b.linear.has_value());
                ASSERT_EQ(hit21.has_value(), hit.has_value());
                if (hit) {
                    ++hits;
                    EXPECT_NEAR(hit->time_of_impact, *b.linear, 1e-5f);
                    expect_witnesses_meet(*hit, pos12, vel12, g1);
                    // The same cast from a pose and velocity rounded otherwise.
                    EXPECT_NEAR(hit21->time_of_impact, hit->time_of_impact, 2e-3f);
                    EXPECT_EQ(hit21->status, hit->status);
                    expect_near(hit21->witness1, hit->witness2, 1e-2f);
                    expect_near(hit21->normal2, hit->normal1, 1e-2f);
                }

                const std::optional<ShapeCastHit> nl =
                    *dispatcher.cast_shapes_nonlinear(m1, g1, m2, g2, 0.0f, end_time, true);
                const std::optional<ShapeCastHit> nl21 =
                    *dispatcher.cast_shapes_nonlinear(m2, g2, m1, g1, 0.0f, end_time, true);
                ASSERT_EQ(nl.has_value(), b.nonlinear.has_value());
                ASSERT_EQ(nl21.has_value(), nl.has_value());
                if (nl) {
                    ++nonlinear_hits;
                    EXPECT_NEAR(nl->time_of_impact, *b.nonlinear, 1e-5f);
                    // Shapes that overlap from the start have no witnesses.
                    if (nl->status == ShapeCastOutcome::Converged) {
                        EXPECT_NEAR(g1.distance_to_local_point(nl->witness1, true), 0.0f, 1e-3f);
                    }
                    // Swapping the arguments of a nonlinear cast must give bit-for-bit the same
                    // time, with witnesses and normals trading sides.
                    EXPECT_EQ(nl21->time_of_impact, nl->time_of_impact);
                    EXPECT_EQ(nl21->witness2, nl->witness1);
                    EXPECT_EQ(nl21->normal1, nl->normal2);
                }
            }
            // The poses cover both outcomes.
            EXPECT_GT(hits, 10) << c.name;
            EXPECT_LT(hits, 60) << c.name;
            EXPECT_GT(nonlinear_hits, 10) << c.name;
            // Out of 60 poses per pair, both hits and misses must occur for each kind of cast.
            EXPECT_LT(nonlinear_hits, 60) << c.name;
        }
    }
}

// A heightfield is no composite shape, but its casts walk its segments: the earliest segment hit,
// whichever side the heightfield is on.
TEST(CompositeShapeQueries, HeightfieldCastsAgreeWithALoopOverTheSegments) {
    // Ten heights, so segment_at is queried for each cell index below num_cells.
    const SharedShape shape =
        SharedShape::heightfield({0.0f, 0.6f, -0.3f, 0.2f, 0.9f, 0.1f, -0.5f, 0.4f, 0.0f, 0.7f}, {8.0f, 1.5f});
    // A copy, so removing a segment leaves the shared shape unchanged.
    HeightField field = *shape->as_heightfield();
    // The removed segment makes segment_at return nothing, so the loop skips it, and the
    // heightfield's own cast must skip it too.
    field.set_segment_removed(4, true);
    const ShapeCastSettings settings{4.0f, 0.0f, true, true};
    std::mt19937 rng(2024);
    std::uniform_real_distribution<Real> unit(-1.0f, 1.0f);
    unsigned seed = 303;
    for (const SharedShape& other : others()) {
        const Shape& g2 = *other;
        int hits = 0;
        for (const Iso2& pos12 : random_poses(field, seed++, 80)) {
            SCOPED_TRACE(std::to_string(static_cast<int>(g2.shape_type())) + " at " +
                         vistel2d::testing::debug_text(pos12));
            // The vertical speed includes −0.5·y, which pulls shapes above the heightfield down
            // and shapes below it up, toward the segments.
            const Vec2 vel12{2.0f * unit(rng), 2.0f * unit(rng) - 0.5f * pos12.translation.y};
            std::optional<Real> brute;
            for (std::uint32_t i = 0; i < field.num_cells(); ++i) {
                const std::optional<Segment> segment = field.segment_at(i);
                if (!segment) continue;
                const std::optional<ShapeCastHit> h = *dispatcher.cast_shapes(pos12, vel12, *segment, g2, settings);
                if (h && (!brute || h->time_of_impact < *brute)) brute = h->time_of_impact;
            }
            const std::optional<ShapeCastHit> hit = *dispatcher.cast_shapes(pos12, vel12, field, g2, settings);
            const std::optional<ShapeCastHit> hit21 = *dispatcher.cast_shapes(
                pos12.inverse(), -pos12.inverse_transform_vector(vel12), g2, field, settings);
            ASSERT_EQ(hit.has_value(), brute.has_value());
            ASSERT_EQ(hit21.has_value(), hit.has_value());
            if (!hit) continue;
            ++hits;
            // Exact equality: the heightfield's hit must be the very same segment cast as the
            // earliest one in the loop.
            EXPECT_EQ(hit->time_of_impact, *brute);
            expect_witnesses_meet(*hit, pos12, vel12, field);
            EXPECT_NEAR(hit21->time_of_impact, hit->time_of_impact, 2e-3f);
            expect_near(hit21->witness1, hit->witness2, 1e-2f);
        }
        EXPECT_GT(hits, 10);
        // Out of 80 poses per shape, some must hit and some must miss.
        EXPECT_LT(hits, 80);
    }
}
