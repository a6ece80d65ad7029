// Times the four-way tree: a full build over 100 000 random boxes, 100 000 box queries, and a
// refit (then a rebalance) after 10 % of the items moved.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include "bench/bench_support.hpp"
#include "vistel2d/src/partitioning/qbvh.hpp"

using namespace vistel2d;

namespace {

using bench::Clock;
using bench::ms_since;
using bench::Rng;

// The minimum corners of the item boxes fall within a square of side WORLD; a box's far corner can
// reach a little past it, by at most the largest side length.
constexpr std::uint32_t ITEMS = 100000;
constexpr int QUERIES = 100000;
constexpr Real WORLD = 1000.0f;

// Each side is drawn between 0.1 and max_size, so a box whose corner is at x = 500 with a drawn
// width of 2.3 spans 500 to 502.3.
Aabb random_box(Rng& rng, Real max_size) {
    Real x = rng.range(0.0f, WORLD), y = rng.range(0.0f, WORLD);
    return {{x, y}, {x + rng.range(0.1f, max_size), y + rng.range(0.1f, max_size)}};
}

}  // namespace

int main() {
    // A fixed seed gives the same boxes, queries and moves on every run, so timings from different
    // runs compare.
    Rng rng(12345u);
    std::vector<Aabb> boxes(ITEMS);
    std::vector<std::pair<std::uint32_t, Aabb>> pairs(ITEMS);
    for (std::uint32_t i = 0; i < ITEMS; ++i) {
        boxes[i] = random_box(rng, 4.0f);
        pairs[i] = {i, boxes[i]};
    }

    Qbvh<std::uint32_t> tree;
    constexpr int BUILDS = 5;
    // build_best starts huge so that the first build always replaces it.
    double build_best = 1e300, build_total = 0.0;
    for (int r = 0; r < BUILDS; ++r) {
        auto t0 = Clock::now();
        // Each repetition rebuilds from the same pairs, so the tree left after the loop is the one
        // the queries below use.
        tree.clear_and_rebuild_with_splitter(pairs, CenterDataSplitter{true}, 0.0f);
        double ms = ms_since(t0);
        build_best = std::min(build_best, ms);
        build_total += ms;
    }
    std::printf("build of %u boxes: %.2f ms (best of %d, mean %.2f ms), %zu nodes\n", ITEMS, build_best, BUILDS,
                build_total / BUILDS, tree.nodes().size());

    std::vector<Aabb> queries(QUERIES);
    // Query boxes may be up to 10 on a side, more than twice the largest item box, so most queries
    // hit several items.
    for (Aabb& q : queries) q = random_box(rng, 10.0f);
    std::vector<std::uint32_t> out;
    std::size_t hits = 0;
    auto t0 = Clock::now();
    for (const Aabb& q : queries) {
        // out is emptied before each query so that hits adds only that query's results.
        out.clear();
        tree.intersect_aabb(q, out);
        hits += out.size();
    }
    double query_ms = ms_since(t0);
    std::printf("%d box queries (intersect_aabb): %.2f ms, %.3f us per query, %zu hits\n", QUERIES, query_ms,
                1000.0 * query_ms / QUERIES, hits);

    std::size_t visitor_hits = 0;
    // One stack vector serves every visitor traversal, starting from node 0.
    std::vector<std::uint32_t> stack;
    t0 = Clock::now();
    for (const Aabb& q : queries) {
        BoundingVolumeIntersectionsVisitor v(q, [&](const std::uint32_t& i) {
            // Each candidate is checked against its exact box before it counts, so visitor_hits
            // counts only true overlaps.
            visitor_hits += boxes[i].intersects(q) ? 1 : 0;
            return true;
        });
        tree.traverse_depth_first_node_with_stack(v, stack, 0);
    }
    double visitor_ms = ms_since(t0);
    std::printf("%d box queries (visitor, caller's stack, exact filter): %.2f ms, %zu hits\n", QUERIES, visitor_ms,
                visitor_hits);

    // Move 10 % of the items: most jitter a little, some jump across the world.
    QbvhUpdateWorkspace workspace;
    std::vector<std::uint32_t> moved;
    // Every tenth id moves: 0, 10, ..., 99 990, which is 10 000 items.
    for (std::uint32_t i = 0; i < ITEMS; i += 10) moved.push_back(i);
    for (std::uint32_t i : moved) {
        if (rng.unit() < 0.2f) {
            boxes[i] = random_box(rng, 4.0f);
        } else {
            Vec2 d{rng.range(-1.0f, 1.0f), rng.range(-1.0f, 1.0f)};
            boxes[i] = {boxes[i].mins + d, boxes[i].maxs + d};
        }
    }
    t0 = Clock::now();
    // The moved ids are marked first; refit then reads their new boxes through the lambda and
    // returns how many nodes it rewrote.
    for (std::uint32_t i : moved) tree.pre_update_or_insert(i);
    std::size_t rewritten = tree.refit(0.0f, workspace, [&](std::uint32_t i) { return boxes[i]; });
    double refit_ms = ms_since(t0);
    t0 = Clock::now();
    tree.rebalance(0.0f, workspace);
    double rebalance_ms = ms_since(t0);
    std::printf("refit after moving %zu items: %.2f ms (%zu nodes rewritten); rebalance: %.2f ms\n", moved.size(),
                refit_ms, rewritten, rebalance_ms);

    hits = 0;
    // The same query boxes run again, so hits and time compare directly with the run before the
    // update.
    t0 = Clock::now();
    for (const Aabb& q : queries) {
        out.clear();
        tree.intersect_aabb(q, out);
        hits += out.size();
    }
    query_ms = ms_since(t0);
    std::printf("%d box queries after the update: %.2f ms, %zu hits\n", QUERIES, query_ms, hits);
    return 0;
}
