// Times updates of the multi-layer sweep-and-prune broad phase: 10 000 and 100 000 boxes of which
// 1 %, 10 % or all move a little per update (a step's worth of motion), plus 1 % of larger boxes that
// put a second layer over the first. Prints the median update time, the events per update and
// the heap allocations made by the timed updates.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/bench_support.hpp"
#include "bench/counting_allocator.hpp"
#include "dravik2d/src/geometry/broad_phase_multi_sap/broad_phase_multi_sap.hpp"

namespace {

using namespace dravik2d;
using vistel2d::bench::Clock;
using vistel2d::bench::ms_since;
using vistel2d::bench::Rng;

struct Body {
    Vec2 position;
    Vec2 velocity;
    Real half;
    std::uint32_t proxy_index;  // kept per collider, as the pipeline does
};

void run(std::uint32_t count, std::uint32_t moving_percent) {
    // Boxes of half-width 0.5 about 2 apart on a square grid, moving up to 0.05 per update.
    Rng rng(count + moving_percent);
    const auto side = static_cast<std::uint32_t>(std::ceil(std::sqrt(static_cast<double>(count))));
    const Real world = 2.0f * static_cast<Real>(side);
    std::vector<Body> bodies(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const Real half = i % 100 == 0 ? 5.0f : 0.5f;
        bodies[i] = {{2.0f * static_cast<Real>(i % side) + rng.range(-0.3f, 0.3f),
                      2.0f * static_cast<Real>(i / side) + rng.range(-0.3f, 0.3f)},
                     {rng.range(-0.05f, 0.05f), rng.range(-0.05f, 0.05f)},
                     half,
                     NO_PROXY};
    }
    auto aabb_of = [](const Body& b) { return Aabb{b.position - Vec2::repeat(b.half), b.position + Vec2::repeat(b.half)}; };

    BroadPhaseMultiSap bp;
    std::vector<ColliderAabb> modified;
    std::vector<BroadPhasePairEvent> events;
    for (std::uint32_t i = 0; i < count; ++i) modified.push_back({ColliderHandle::from_raw_parts(i, 0), aabb_of(bodies[i]), true});
    // The path of the pipeline's update: each collider brings its own proxy index.
    auto update = [&]() {
        bp.predelete_removed({});
        for (const ColliderAabb& c : modified) {
            Body& b = bodies[c.handle.index.slot];
            b.proxy_index = bp.update_collider_proxy(c.handle, b.proxy_index, c.aabb, c.changes());
        }
        bp.complete_update({}, events, nullptr);
    };
    auto t0 = Clock::now();
    update();
    const double insert_ms = ms_since(t0);
    const std::size_t initial_pairs = events.size();

    const std::uint32_t movers = std::max<std::uint32_t>(1, count / 100 * moving_percent);
    // Movers are taken in id order, which is grid order: a 1 % batch is one strip of the world.
    std::uint32_t next = 0;
    auto step = [&]() {
        modified.clear();
        for (std::uint32_t k = 0; k < movers; ++k, next = (next + 1) % count) {
            Body& b = bodies[next];
            for (int a = 0; a < 2; ++a) {
                b.position[a] += b.velocity[a];
                if (b.position[a] < 0.0f || b.position[a] > world) b.velocity[a] = -b.velocity[a];
            }
            modified.push_back({ColliderHandle::from_raw_parts(next, 0), aabb_of(b), false});
        }
        events.clear();
        const auto start = Clock::now();
        update();
        return ms_since(start);
    };

    for (int i = 0; i < 200; ++i) step();  // let the lists reach their sizes
    constexpr int UPDATES = 60;
    std::vector<double> times;
    std::size_t event_total = 0;
    const std::uint64_t allocations_before = vistel2d::bench::allocation_count.load();
    for (int i = 0; i < UPDATES; ++i) {
        times.push_back(step());
        event_total += events.size();
    }
    const std::uint64_t allocated = vistel2d::bench::allocation_count.load() - allocations_before;
    std::sort(times.begin(), times.end());
    std::size_t regions = 0;
    for (const SAPLayer& layer : bp.layers) regions += layer.regions.size();
    std::printf("%6u boxes, %3u %% moving: update %8.3f ms median (%6.3f min, %6.3f max), %7.1f ns per moved box; "
                "%6.0f events/update; %zu layers, %zu regions; insert %.1f ms (%zu pairs); %.1f allocations/update\n",
                count, moving_percent, times[UPDATES / 2], times.front(), times.back(),
                times[UPDATES / 2] * 1e6 / movers, static_cast<double>(event_total) / UPDATES, bp.layers.size(),
                regions, insert_ms, initial_pairs, static_cast<double>(allocated) / UPDATES);
}

}  // namespace

int main() {
    for (std::uint32_t count : {10000u, 100000u}) {
        // 1 % shows the cost following what moved once most regions stay idle.
        for (std::uint32_t moving : {1u, 10u, 100u}) run(count, moving);
    }
}
