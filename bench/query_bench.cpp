// Times the per-pair queries that a step runs for every pair of every substep, and the four-way
// tree over 100 000 boxes. Prints nanoseconds per call and heap allocations per call; the
// timed calls come after a first call on every pair, with its manifold reused, so they show the
// steady state. Pin it: `taskset -c 3 ./build/bench/query_bench [text]`; with a text, only the
// figures whose name contains it.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "bench/bench_support.hpp"
#include "bench/counting_allocator.hpp"
#include "vistel2d/src/partitioning/qbvh.hpp"
#include "vistel2d/src/query/persistent_query_dispatcher.hpp"
#include "vistel2d/src/shape/shared_shape.hpp"
#include "vistel2d/tests/regular_polygon.hpp"

namespace {

using namespace vistel2d;
using bench::Clock;
using bench::ms_since;
using bench::Rng;
using vistel2d::testing::regular_polygon;

struct NoData {
    bool operator==(const NoData&) const = default;
};
using Manifold = ContactManifold<NoData, NoData>;
const DefaultPersistentQueryDispatcher<NoData, NoData> dispatcher;

constexpr int PAIRS = 256;
constexpr int REPEATS = 200;

// Keeps the optimiser from dropping a result.
volatile Real sink = 0.0f;
// Only the figures whose name contains this text (all when empty).
const char* only = "";

bool selected(const char* name) { return std::strstr(name, only) != nullptr; }

// Runs `call(k)` for every pair once untimed, then REPEATS times over all pairs; prints the
// median over the repeats of the mean time per call and the allocations per timed call.
template <class Call>
void report(const char* name, int count, Call&& call) {
    if (!selected(name)) return;
    for (int k = 0; k < count; ++k) call(k, 0);
    std::vector<double> ns;
    const std::uint64_t before = bench::allocation_count.load();
    for (int r = 1; r <= REPEATS; ++r) {
        const auto t0 = Clock::now();
        for (int k = 0; k < count; ++k) call(k, r);
        ns.push_back(ms_since(t0) * 1.0e6 / count);
    }
    const double allocs = static_cast<double>(bench::allocation_count.load() - before) / (static_cast<double>(count) * REPEATS);
    std::nth_element(ns.begin(), ns.begin() + ns.size() / 2, ns.end());
    std::printf("%-34s %9.1f ns/call %8.2f allocations/call\n", name, ns[ns.size() / 2], allocs);
}

// Poses of shape 2 around shape 1 at centre distances between `near` and `far`: resting,
// touching and slightly apart.
std::vector<Iso2> poses(Rng& rng, Real near, Real far) {
    std::vector<Iso2> out;
    for (int k = 0; k < PAIRS; ++k) {
        const Rot2 dir = Rot2::from_angle(rng.range(-3.14f, 3.14f));
        const Real d = rng.range(near, far);
        out.push_back(Iso2{Rot2::from_angle(rng.range(-3.14f, 3.14f)), Vec2{dir.c * d, dir.s * d}});
    }
    return out;
}

// Manifold updates: each call alternates between two nearby poses, so every call does the full
// computation instead of re-measuring the last contacts.
void manifold_bench(const char* name, const SharedShape& s1, const SharedShape& s2, Real near, Real far, Rng& rng) {
    const std::vector<Iso2> ps = poses(rng, near, far);
    std::vector<std::vector<Manifold>> manifolds(PAIRS);
    std::vector<OptionalWorkspace> workspaces(PAIRS);
    const Rot2 turn = Rot2::from_angle(0.02f);
    report(name, PAIRS, [&](int k, int r) {
        const Iso2 pos = (r & 1) != 0 ? Iso2{turn * ps[k].rotation, ps[k].translation} : ps[k];
        (void)dispatcher.contact_manifolds(pos, *s1, *s2, 0.02f, manifolds[k], workspaces[k]);
        sink = sink + static_cast<Real>(manifolds[k][0].points.size());
    });
}

void distance_bench(const char* name, const SharedShape& s1, const SharedShape& s2, Real near, Real far, Rng& rng) {
    const std::vector<Iso2> ps = poses(rng, near, far);
    report(name, PAIRS, [&](int k, int) { sink = sink + *dispatcher.distance(ps[k], *s1, *s2); });
}

void closest_points_bench(const char* name, const SharedShape& s1, const SharedShape& s2, Real near, Real far,
                          Rng& rng) {
    const std::vector<Iso2> ps = poses(rng, near, far);
    report(name, PAIRS, [&](int k, int) { sink = sink + dispatcher.closest_points(ps[k], *s1, *s2, 1.0f)->point1.x; });
}

void ray_bench(const char* name, const SharedShape& shape, Rng& rng) {
    std::vector<Ray> rays;
    for (int k = 0; k < PAIRS; ++k) {
        const Vec2 origin{rng.range(-3.0f, 3.0f), rng.range(-3.0f, 3.0f)};
        const Vec2 target{rng.range(-1.0f, 1.0f), rng.range(-1.0f, 1.0f)};
        rays.push_back(Ray{origin, target - origin});
    }
    report(name, PAIRS, [&](int k, int) {
        const auto hit = shape->cast_local_ray_and_get_normal(rays[k], 10.0f, true);
        sink = sink + (hit ? hit->time_of_impact : 0.0f);
    });
}

// Solid projections of points inside, near and around the shape.
void project_bench(const char* name, const SharedShape& shape, Rng& rng) {
    std::vector<Vec2> points;
    for (int k = 0; k < PAIRS; ++k) points.push_back(Vec2{rng.range(-1.5f, 1.5f), rng.range(-1.5f, 1.5f)});
    report(name, PAIRS, [&](int k, int) { sink = sink + shape->project_local_point(points[k], true).point.x; });
}

// The nearest box hit by a ray, from the tree's lane test alone.
struct NearestBoxVisitor {
    using Result = std::uint32_t;
    SimdRay ray;
    Real max_time = 1.0e6f;

    SimdBestFirstVisitOutcome<Result> visit(Real best, const SimdAabb& node, const LeafDataView<std::uint32_t>* data) {
        const auto [mask, toi] = node.cast_local_ray(ray, SimdReal::splat(std::fmin(best, max_time)));
        std::array<std::optional<Result>, 4> results{};
        if (data != nullptr) {
            for (int k = 0; k < 4; ++k)
                if ((*data)[k] != nullptr) results[k] = *(*data)[k];
        }
        return SimdBestFirstVisitOutcome<Result>::continue_with(toi, mask, results);
    }
};

void tree_bench(Rng& rng) {
    if (!selected("tree")) return;
    constexpr std::uint32_t ITEMS = 100000;
    constexpr Real WORLD = 1000.0f;
    auto random_box = [&](Real size) {
        const Real x = rng.range(0.0f, WORLD), y = rng.range(0.0f, WORLD);
        return Aabb{{x, y}, {x + rng.range(0.1f, size), y + rng.range(0.1f, size)}};
    };
    std::vector<Aabb> boxes(ITEMS);
    std::vector<std::pair<std::uint32_t, Aabb>> pairs(ITEMS);
    for (std::uint32_t i = 0; i < ITEMS; ++i) {
        boxes[i] = random_box(4.0f);
        pairs[i] = {i, boxes[i]};
    }

    Qbvh<std::uint32_t> tree;
    std::vector<double> build_ms;
    for (int r = 0; r < 9; ++r) {
        const auto t0 = Clock::now();
        tree.clear_and_rebuild_with_splitter(pairs, CenterDataSplitter{true}, 0.0f);
        build_ms.push_back(ms_since(t0));
    }
    std::sort(build_ms.begin(), build_ms.end());
    std::printf("%-34s %9.2f ms %8zu nodes (%.3f per box)\n", "tree build, 100 000 boxes", build_ms[4],
                tree.nodes().size(), static_cast<double>(tree.nodes().size()) / ITEMS);

    std::vector<Aabb> queries(PAIRS);
    for (Aabb& q : queries) q = random_box(10.0f);
    std::vector<std::uint32_t> hits;
    report("tree box query (intersect_aabb)", PAIRS, [&](int k, int) {
        hits.clear();
        tree.intersect_aabb(queries[k], hits);
        sink = sink + static_cast<Real>(hits.size());
    });

    std::vector<Ray> rays;
    for (int k = 0; k < PAIRS; ++k) {
        const Vec2 origin{rng.range(0.0f, WORLD), rng.range(0.0f, WORLD)};
        const Vec2 dir = Rot2::from_angle(rng.range(-3.14f, 3.14f)) * Vec2{1.0f, 0.0f};
        rays.push_back(Ray{origin, dir});
    }
    report("tree ray cast (best-first)", PAIRS, [&](int k, int) {
        NearestBoxVisitor visitor{SimdRay::splat(rays[k])};
        const auto hit = tree.traverse_best_first_node(visitor, 0, REAL_MAX);
        sink = sink + (hit ? static_cast<Real>(hit->second) : 0.0f);
    });

    // 10 % of the boxes move a little each round, as a step moves awake bodies. The first rounds
    // (one full rebuild among them) grow the buffers and are neither timed nor counted.
    QbvhUpdateWorkspace workspace;
    std::vector<double> update_ms;
    std::uint64_t before = bench::allocation_count.load();
    constexpr int WARMUP = 10;
    constexpr int ROUNDS = 20;
    for (int round = -WARMUP; round < ROUNDS; ++round) {
        if (round == 0) {
            update_ms.clear();
            before = bench::allocation_count.load();
        }
        const auto first = static_cast<std::uint32_t>((round + WARMUP) % 10);
        for (std::uint32_t i = first; i < ITEMS; i += 10) {
            const Vec2 d{rng.range(-0.5f, 0.5f), rng.range(-0.5f, 0.5f)};
            boxes[i] = {boxes[i].mins + d, boxes[i].maxs + d};
        }
        const auto t0 = Clock::now();
        for (std::uint32_t i = first; i < ITEMS; i += 10) tree.pre_update_or_insert(i);
        tree.refit(0.0f, workspace, [&](std::uint32_t i) { return boxes[i]; });
        tree.rebalance(0.0f, workspace);
        update_ms.push_back(ms_since(t0));
    }
    const double allocs = static_cast<double>(bench::allocation_count.load() - before) / ROUNDS;
    std::sort(update_ms.begin(), update_ms.end());
    std::printf("%-34s %9.2f ms %8.2f allocations/update (10 000 moved, after warm-up)\n", "tree refit + rebalance",
                update_ms[ROUNDS / 2], allocs);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) only = argv[1];
    Rng rng(2024u);
    const SharedShape box = SharedShape::cuboid(0.5f, 0.5f);
    const SharedShape poly6 = *SharedShape::convex_polyline(regular_polygon(6, 0.5f));
    const SharedShape poly8 = *SharedShape::convex_polyline(regular_polygon(8, 0.5f));
    const SharedShape ball = SharedShape::ball(0.5f);
    const SharedShape capsule = SharedShape::capsule_x(0.5f, 0.25f);

    // Centre distances from resting (overlapping a little) to just apart.
    manifold_bench("manifold box-box", box, box, 0.9f, 1.1f, rng);
    manifold_bench("manifold polygon-polygon (6, 8)", poly6, poly8, 0.85f, 1.05f, rng);
    manifold_bench("manifold polygon-ball", poly8, ball, 0.85f, 1.05f, rng);
    manifold_bench("manifold polygon-capsule", poly8, capsule, 0.7f, 1.05f, rng);
    manifold_bench("manifold capsule-capsule", capsule, capsule, 0.45f, 0.55f, rng);
    manifold_bench("manifold ball-ball", ball, ball, 0.95f, 1.05f, rng);
    distance_bench("distance polygon-polygon (6, 8)", poly6, poly8, 1.2f, 2.0f, rng);
    distance_bench("distance box-box", box, box, 1.2f, 2.0f, rng);
    distance_bench("distance capsule-polygon", capsule, poly8, 1.2f, 2.0f, rng);
    closest_points_bench("closest points box-box", box, box, 1.1f, 1.8f, rng);
    ray_bench("ray cast polygon (8)", poly8, rng);
    ray_bench("ray cast ball", ball, rng);
    tree_bench(rng);
    project_bench("project point polygon (8)", poly8, rng);
    return 0;
}
