#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vistel2d/src/partitioning/qbvh.hpp"
#include "vistel2d/src/query/persistent_query_dispatcher.hpp"
#include "vistel2d/src/shape/shared_shape.hpp"
#include "vistel2d/tests/regular_polygon.hpp"

namespace vistel2d {
namespace {

// The answers of the per-pair queries on many random pairs, as hashes of their bits. They are fixed
// by the algorithms and their order of operations: a change meant only to make a query faster keeps
// every hash; a change that moves one on purpose says why.

struct Hasher {
    std::uint64_t h = 0xcbf29ce484222325ull;

    void word(std::uint32_t w) {
        for (int k = 0; k < 4; ++k) {
            h ^= (w >> (8 * k)) & 0xffu;
            h *= 0x100000001b3ull;
        }
    }
    void real(Real r) { word(std::bit_cast<std::uint32_t>(r)); }
    void vec(Vec2 v) {
        real(v.x);
        real(v.y);
    }
};

struct Rng {
    std::mt19937 gen{2024u};
    Real range(Real a, Real b) { return a + (b - a) * static_cast<Real>(gen() >> 8) * (1.0f / 16777216.0f); }
};

struct NoData {
    bool operator==(const NoData&) const = default;
};
using Manifold = ContactManifold<NoData, NoData>;
using testing::regular_polygon;

struct NamedShape {
    const char* name;
    SharedShape shape;
};

std::vector<NamedShape> shapes() {
    return {
        {"box", SharedShape::cuboid(0.5f, 0.5f)},
        {"poly6", *SharedShape::convex_polyline(regular_polygon(6, 0.5f))},
        {"poly8", *SharedShape::convex_polyline(regular_polygon(8, 0.5f))},
        {"ball", SharedShape::ball(0.5f)},
        {"capsule", SharedShape::capsule_x(0.5f, 0.25f)},
        {"triangle", SharedShape::triangle({-0.5f, -0.3f}, {0.6f, -0.2f}, {0.0f, 0.5f})},
        {"segment", SharedShape::segment({-0.5f, 0.1f}, {0.4f, -0.2f})},
        {"round box", SharedShape::round_cuboid(0.4f, 0.3f, 0.1f)},
        {"round poly6", *SharedShape::round_convex_polyline(regular_polygon(6, 0.4f), 0.1f)},
    };
}

// Shape 2 around shape 1 from deep overlap to apart.
Iso2 random_pose(Rng& rng) {
    const Rot2 dir = Rot2::from_angle(rng.range(-3.14f, 3.14f));
    const Real d = rng.range(0.0f, 1.6f);
    return Iso2{Rot2::from_angle(rng.range(-3.14f, 3.14f)), Vec2{dir.c * d, dir.s * d}};
}

constexpr int POSES = 200;

void hash_manifold(Hasher& h, const Manifold& m) {
    h.word(static_cast<std::uint32_t>(m.points.size()));
    for (const auto& c : m.points) {
        h.vec(c.local_point1);
        h.vec(c.local_point2);
        h.real(c.distance);
        h.word(c.feature1.value);
        h.word(c.feature2.value);
    }
    h.vec(m.local_normal1);
    h.vec(m.local_normal2);
}

struct PinnedHash {
    const char* query;
    std::uint64_t hash;
};

// Every ordered pair of shapes for every pair query, every shape for the ray and point queries.
std::vector<std::uint64_t> answer_hashes() {
    const DefaultPersistentQueryDispatcher<NoData, NoData> dispatcher;
    const std::vector<NamedShape> all = shapes();
    Hasher manifolds, distances, contacts, closest, intersections, casts, rays, points;
    Rng rng;
    const Rot2 turn = Rot2::from_angle(0.02f);
    for (const NamedShape& a : all) {
        for (const NamedShape& b : all) {
            for (int k = 0; k < POSES; ++k) {
                const Iso2 pos = random_pose(rng);
                // Updated twice from nearby poses, as a step does.
                std::vector<Manifold> list;
                OptionalWorkspace workspace;
                for (const Iso2& p : {pos, Iso2{turn * pos.rotation, pos.translation}}) {
                    const auto r = dispatcher.contact_manifolds(p, *a.shape, *b.shape, 0.02f, list, workspace);
                    manifolds.word(r.is_ok() ? 1u : 0u);
                    for (const Manifold& m : list) hash_manifold(manifolds, m);
                }
                if (const auto d = dispatcher.distance(pos, *a.shape, *b.shape); d.is_ok()) distances.real(*d);
                if (const auto c = dispatcher.contact(pos, *a.shape, *b.shape, 0.1f); c.is_ok() && *c) {
                    contacts.vec((*c)->point1);
                    contacts.vec((*c)->point2);
                    contacts.vec((*c)->normal1);
                    contacts.vec((*c)->normal2);
                    contacts.real((*c)->dist);
                }
                if (const auto c = dispatcher.closest_points(pos, *a.shape, *b.shape, 1.0f); c.is_ok()) {
                    closest.word(static_cast<std::uint32_t>(c->kind));
                    closest.vec(c->point1);
                    closest.vec(c->point2);
                }
                if (const auto t = dispatcher.intersection_test(pos, *a.shape, *b.shape); t.is_ok())
                    intersections.word(*t ? 1u : 0u);
                const Vec2 vel{rng.range(-2.0f, 2.0f), rng.range(-2.0f, 2.0f)};
                if (const auto c = dispatcher.cast_shapes(pos, vel, *a.shape, *b.shape, ShapeCastSettings{2.0f, 0.0f, true, true});
                    c.is_ok() && *c) {
                    casts.real((*c)->time_of_impact);
                    casts.vec((*c)->witness1);
                    casts.vec((*c)->witness2);
                    casts.vec((*c)->normal1);
                    casts.vec((*c)->normal2);
                    casts.word(static_cast<std::uint32_t>((*c)->status));
                }
            }
        }
        for (int k = 0; k < 4 * POSES; ++k) {
            const Vec2 origin{rng.range(-2.0f, 2.0f), rng.range(-2.0f, 2.0f)};
            const Vec2 target{rng.range(-0.7f, 0.7f), rng.range(-0.7f, 0.7f)};
            for (const bool solid : {true, false}) {
                const auto hit = a.shape->cast_local_ray_and_get_normal(Ray{origin, target - origin}, 10.0f, solid);
                rays.word(hit ? 1u : 0u);
                if (hit) {
                    rays.real(hit->time_of_impact);
                    rays.vec(hit->normal);
                    rays.word(static_cast<std::uint32_t>(hit->feature.kind));
                    rays.word(hit->feature.index);
                }
                const PointProjection proj = a.shape->project_local_point(target, solid);
                points.word(proj.is_inside ? 1u : 0u);
                points.vec(proj.point);
            }
            const auto [proj, feature] = a.shape->project_local_point_and_get_feature(origin * 0.4f);
            points.word(proj.is_inside ? 1u : 0u);
            points.vec(proj.point);
            points.word(static_cast<std::uint32_t>(feature.kind));
            points.word(feature.index);
        }
    }
    // Deep overlaps at symmetric poses, where faces lie equally far and their order decides.
    Hasher symmetric;
    const Real turns[] = {0.0f, 0.78539819f, 1.57079637f};
    const Real offsets[] = {0.0f, 0.05f, -0.1f};
    for (const NamedShape& a : all) {
        for (const NamedShape& b : all) {
            for (const Real angle : turns) {
                for (const Real dx : offsets) {
                    for (const Real dy : offsets) {
                        const Iso2 pos{Rot2::from_angle(angle), Vec2{dx, dy}};
                        if (const auto c = dispatcher.contact(pos, *a.shape, *b.shape, 0.0f); c.is_ok() && *c) {
                            symmetric.vec((*c)->point1);
                            symmetric.vec((*c)->point2);
                            symmetric.vec((*c)->normal1);
                            symmetric.real((*c)->dist);
                        }
                    }
                }
            }
        }
        for (const Real dx : offsets) {
            for (const Real dy : offsets) {
                const PointProjection proj = a.shape->project_local_point(Vec2{dx, dy}, false);
                symmetric.vec(proj.point);
            }
        }
    }
    return {manifolds.h, distances.h, contacts.h, closest.h, intersections.h, casts.h, rays.h, points.h, symmetric.h};
}

void hash_tree(Hasher& h, const Qbvh<std::uint32_t>& tree) {
    h.word(static_cast<std::uint32_t>(tree.nodes().size()));
    for (const QbvhNode& node : tree.nodes()) {
        for (int lane = 0; lane < 4; ++lane) {
            const Aabb b = node.simd_aabb.extract(lane);
            h.vec(b.mins);
            h.vec(b.maxs);
            h.word(node.children[static_cast<std::size_t>(lane)]);
        }
        h.word(node.parent.index);
        h.word(node.parent.lane);
        h.word(node.flags.bits);
    }
    h.word(static_cast<std::uint32_t>(tree.proxies().size()));
    for (const auto& proxy : tree.proxies()) {
        h.word(proxy.node.index);
        h.word(proxy.node.lane);
        h.word(proxy.data);
    }
    h.vec(tree.root_aabb().mins);
    h.vec(tree.root_aabb().maxs);
}

// A tree over moving boxes, refitted and rebalanced round after round: node ids, boxes, children,
// parents and flags.
std::uint64_t tree_hash() {
    Rng rng;
    constexpr std::uint32_t ITEMS = 3000;
    std::vector<Aabb> boxes(ITEMS);
    std::vector<std::pair<std::uint32_t, Aabb>> pairs(ITEMS);
    for (std::uint32_t i = 0; i < ITEMS; ++i) {
        const Real x = rng.range(0.0f, 100.0f), y = rng.range(0.0f, 100.0f);
        boxes[i] = Aabb{{x, y}, {x + rng.range(0.1f, 3.0f), y + rng.range(0.1f, 3.0f)}};
        pairs[i] = {i, boxes[i]};
    }
    Qbvh<std::uint32_t> tree;
    tree.clear_and_rebuild_with_splitter(pairs, CenterDataSplitter{true}, 0.0f);
    QbvhUpdateWorkspace workspace;
    Hasher h;
    for (int round = 0; round < 12; ++round) {
        for (std::uint32_t i = static_cast<std::uint32_t>(round % 5); i < ITEMS; i += 5) {
            const Vec2 d{rng.range(-2.0f, 2.0f), rng.range(-2.0f, 2.0f)};
            boxes[i] = {boxes[i].mins + d, boxes[i].maxs + d};
            tree.pre_update_or_insert(i);
        }
        tree.refit(0.1f, workspace, [&](std::uint32_t i) { return boxes[i]; });
        tree.rebalance(0.1f, workspace);
        hash_tree(h, tree);
    }
    // Inserted one by one without rebalancing, some removed: too deep to patch, rebuilt whole.
    for (std::uint32_t i = ITEMS; i < ITEMS + 400; ++i) {
        boxes.push_back(Aabb{{rng.range(0.0f, 100.0f), rng.range(0.0f, 100.0f)}, {0.0f, 0.0f}});
        boxes.back().maxs = boxes.back().mins + Vec2{1.0f, 1.0f};
        tree.pre_update_or_insert(i);
    }
    for (std::uint32_t i = 7; i < ITEMS + 400; i += 13) tree.remove(i);
    tree.refit(0.0f, workspace, [&](std::uint32_t i) { return boxes[i]; });
    tree.rebalance(0.0f, workspace);
    hash_tree(h, tree);
    return h.h;
}

// The nearest box along a ray, from the lane test alone.
struct NearestBoxAlongRay {
    using Result = std::uint32_t;
    SimdRay ray;

    SimdBestFirstVisitOutcome<Result> visit(Real best, const SimdAabb& node, const LeafDataView<std::uint32_t>* data) {
        const auto [mask, toi] = node.cast_local_ray(ray, SimdReal::splat(best));
        std::array<std::optional<Result>, 4> results{};
        for (int k = 0; data != nullptr && k < 4; ++k)
            if ((*data)[k] != nullptr) results[k] = *(*data)[k];
        return SimdBestFirstVisitOutcome<Result>::continue_with(toi, mask, results);
    }
};

// What box queries and ray casts answer, in the order they answer it.
void hash_walks(Hasher& h, const Qbvh<std::uint32_t>& tree, Rng& rng) {
    std::vector<std::uint32_t> hits;
    for (int k = 0; k < 40; ++k) {
        const Real x = rng.range(-5.0f, 105.0f), y = rng.range(-5.0f, 105.0f);
        hits.clear();
        tree.intersect_aabb(Aabb{{x, y}, {x + rng.range(0.0f, 20.0f), y + rng.range(0.0f, 20.0f)}}, hits);
        h.word(static_cast<std::uint32_t>(hits.size()));
        for (std::uint32_t i : hits) h.word(i);
        const Vec2 dir = Rot2::from_angle(rng.range(-3.14f, 3.14f)) * Vec2{1.0f, 0.0f};
        const auto hit = tree.traverse_best_first_node(NearestBoxAlongRay{SimdRay::splat(Ray{{x, y}, dir})}, 0, 200.0f);
        h.word(hit ? hit->second : INVALID_U32);
        h.word(hit ? hit->first.index : INVALID_U32);
    }
}

// Trees straight out of a build (dilated or not, with and without the fallback split) over boxes
// with NaN and inverted ones, a pile of coinciding centres and gaps in the data indices; then
// refitted over moved, NaN and removed boxes and rebalanced. Nodes and walk answers after each.
std::uint64_t build_hash() {
    Rng rng;
    constexpr std::uint32_t ITEMS = 2000;
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    std::vector<Aabb> boxes(ITEMS, Aabb::new_invalid());
    std::vector<std::pair<std::uint32_t, Aabb>> pairs;
    for (std::uint32_t i = 0; i < ITEMS; ++i) {
        const Real x = rng.range(0.0f, 100.0f), y = rng.range(0.0f, 100.0f);
        Aabb b{{x, y}, {x + rng.range(0.1f, 3.0f), y + rng.range(0.1f, 3.0f)}};
        if (i % 10 == 7) b = Aabb{{50.0f, 50.0f}, {51.0f, 51.0f}};
        if (i % 97 == 5) b.mins.x = nan;
        if (i % 89 == 3) b = Aabb{{nan, nan}, {nan, nan}};
        if (i % 83 == 2) b = Aabb::new_invalid();
        if (i % 41 == 0) continue;
        boxes[i] = b;
        pairs.push_back({i, b});
    }
    Hasher h;
    Qbvh<std::uint32_t> tree;
    tree.clear_and_rebuild_with_splitter(pairs, CenterDataSplitter{false}, 0.0f);
    hash_tree(h, tree);
    tree.clear_and_rebuild_with_splitter(pairs, CenterDataSplitter{true}, 0.01f);
    hash_tree(h, tree);
    hash_walks(h, tree, rng);

    QbvhUpdateWorkspace workspace;
    for (int round = 0; round < 3; ++round) {
        for (std::uint32_t i = static_cast<std::uint32_t>(round); i < ITEMS; i += 3) {
            if (i % 41 == 0) continue;
            const Vec2 d{rng.range(-4.0f, 4.0f), rng.range(-4.0f, 4.0f)};
            boxes[i] = {boxes[i].mins + d, boxes[i].maxs + d};
            if (i % 53 == static_cast<std::uint32_t>(round)) boxes[i].maxs.y = nan;
            tree.pre_update_or_insert(i);
        }
        for (std::uint32_t i = 11 + static_cast<std::uint32_t>(round); i < ITEMS; i += 67) tree.remove(i);
        tree.refit(0.02f, workspace, [&](std::uint32_t i) { return boxes[i]; });
        tree.rebalance(0.02f, workspace);
        hash_tree(h, tree);
        hash_walks(h, tree, rng);
    }
    return h.h;
}

std::string hex(std::uint64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llxull", static_cast<unsigned long long>(v));
    return text;
}

// Five hashes moved when the expanding polytope stopped answering from a chord that fell short of
// the depth it had converged on: 177 of the poses, each one where that happened, all deeper now.
// Three moved again when a point inside a rounded shape got its projection on the support line of
// the face found rather than on a chord short of it: 10 contacts and 12 manifold updates of a ball
// with the round box, 20 projections into the round box and round hexagon; those points lay 3e-5 to
// 1.6e-4 inside the border before, within 5e-6 of it now.
// Three moved when the expanding polytope, having met the depth with a chord short of its support
// line, went on to a face that lies on its own: 125 contacts (capsules and rounded shapes against
// anything), 282 casts that start in penetration (the same, and balls through the support-map
// cast) and 15 symmetric overlaps, each one where that happened. Every depth is greater now, by
// 5e-6 to 0.028 (median 5e-5), and normals turn by at most 0.014 rad, but for one symmetric pair
// whose two opposite normals tie in depth.
// One moved when a capsule pair whose closest point lies inside a segment took that segment's own
// normal rather than the direction between the two closest points: 61 capsule pairs' manifolds,
// normals turned by up to 8.4e-6 rad, distances within 6e-8.
// Four moved when runs of GJK that stopped short of converging (and EPA where it found no polytope
// or stopped short) took the exact contact of the shapes' cores: 10 distances, 14 contacts, 9
// manifolds and 9 closest points, each one where a run stopped so. Most answers move within 5e-5
// of themselves; two distances were 1.1 % and 7.2 % long, and contact normals turn by up to
// 0.0017 rad.
// Seven moved when (1) a rounded shape's point projection became its inner shape's moved out by
// the border (the support-map run settled within its relative stop, or lost the border on a
// sliver): 310 distances and closest points with a rounded shape, most shorter, by up to 9.8e-4
// (median 6e-5), and projections on the round box and hexagon; (2) a chord that converged short
// of its support line gave the overlap along its normal rather than its own depth: contacts of
// capsules and rounded shapes, deeper by 1e-6 to 1.2e-5, and the casts that start in
// penetration and symmetric overlaps alike; (3) a sliver's support face is told by its sine where
// the cosines of its long sides round alike, and a manifold between polygons whose run settled
// off its support features takes the exact contact of the cores: a few manifolds.
TEST(QueryPinnedAnswers, RandomPairsKeepTheirAnswerBits) {
    const PinnedHash pinned[] = {
        {"contact manifolds", 0x5a18a3eae0629196ull}, {"distance", 0x47770832f4c8423bull},
        {"contact", 0x2ea46f69787b08d0ull},           {"closest points", 0x95124642e4eb4a79ull},
        {"intersection test", 0x90a6de8a59e0dfd5ull}, {"shape cast", 0xf7e1864fb7780a01ull},
        {"ray casts", 0x39a1949c48861992ull},         {"point projections", 0xc792af0371cdc3deull},
        {"symmetric overlaps", 0xbba865d62fb77781ull},
    };
    const std::vector<std::uint64_t> got = answer_hashes();
    ASSERT_EQ(got.size(), std::size(pinned));
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(pinned[i].query);
        EXPECT_EQ(hex(got[i]), hex(pinned[i].hash));
    }
}

TEST(QueryPinnedAnswers, TreeUpdatesKeepTheirNodes) { EXPECT_EQ(hex(tree_hash()), hex(0x7eba2657a192e7b0ull)); }

TEST(QueryPinnedAnswers, TreeBuildsAndWalksKeepTheirAnswers) { EXPECT_EQ(hex(build_hash()), hex(0xf85fb3936f3146c0ull)); }

}  // namespace
}  // namespace vistel2d
