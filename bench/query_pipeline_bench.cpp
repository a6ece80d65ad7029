// Times the scene query pipeline on 10 000 and 100 000 colliders (balls and boxes on bodies, spread
// over a square world): a full rebuild, incremental updates when 1 %, 10 % or all of the bodies
// move a little, and each kind of query. Prints medians and the heap allocations made by the timed
// updates and queries: once the lists have grown, both should be zero.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/bench_support.hpp"
#include "bench/counting_allocator.hpp"
#include "dravik2d/src/geometry/collider_attachment.hpp"
#include "dravik2d/src/pipeline/query_pipeline/query_pipeline.hpp"
#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/cuboid.hpp"

namespace {

using namespace dravik2d;
using vistel2d::bench::Clock;
using vistel2d::bench::ms_since;
using vistel2d::bench::Rng;

// Body i's handle sits at handles[i]; modified and removed receive the change lists that
// take_changes hands to the incremental pipeline update.
struct Scene {
    RigidBodySet bodies;
    ColliderSet colliders;
    std::vector<RigidBodyHandle> handles;
    std::vector<ColliderHandle> modified;
    std::vector<ColliderHandle> removed;
    Real world = 0.0f;

    // Hands the change lists over and clears the flags, as the step does.
    void take_changes() {
        // Body positions must reach the colliders before the lists are taken, or colliders moved
        // only through their bodies would be missing from modified.
        propagate_modified_body_positions_to_colliders(bodies, colliders);
        colliders.take_modified(modified);
        colliders.take_removed(removed);
        // Clearing the flags means the next take lists only changes made after this one.
        for (ColliderHandle h : modified) colliders.get_mut_internal(h)->changes = ColliderChanges::empty();
        // Static, so the vector keeps its capacity from one call to the next.
        static std::vector<RigidBodyHandle> taken;
        bodies.take_modified(taken);
        for (RigidBodyHandle h : taken) bodies.get_mut_internal(h)->changes = RigidBodyChanges::empty();
    }
};

void build(Scene& scene, std::uint32_t count, Rng& rng) {
    // The bodies lie on a square grid with spacing 2: for 10 000 bodies side is 100, and for 100
    // 000 it is ceil(316.2) = 317, giving a world 634 wide.
    const auto side = static_cast<std::uint32_t>(std::ceil(std::sqrt(static_cast<double>(count))));
    scene.world = 2.0f * static_cast<Real>(side);
    for (std::uint32_t i = 0; i < count; ++i) {
        RigidBodyBuilder body = RigidBodyBuilder::dynamic();
        // Body i sits in column i % side and row i / side; with side 317, i = 318 lands near (2,
        // 2), moved by up to 0.3 in each axis.
        body.position = Iso2::from_translation({2.0f * static_cast<Real>(i % side) + rng.range(-0.3f, 0.3f),
                                                2.0f * static_cast<Real>(i / side) + rng.range(-0.3f, 0.3f)});
        const RigidBodyHandle h = scene.bodies.insert(body);
        scene.handles.push_back(h);
        // Even ids get a ball of radius 0.5 and odd ids a cuboid built from (0.4, 0.6), so the two
        // kinds alternate.
        scene.colliders.insert_with_parent(i % 2 == 0 ? ColliderBuilder::ball(0.5f) : ColliderBuilder::cuboid(0.4f, 0.6f),
                                           h, scene.bodies);
    }
    // Taking the changes here keeps the initial insertions out of the first incremental update's
    // lists.
    scene.take_changes();
}

double median(std::vector<double>& v) {
    // Sorts in place; with an even count it picks the upper middle, index 20 of 40.
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void run(std::uint32_t count) {
    // The seed is the collider count: each size gets its own scene, and that scene is the same on
    // every run.
    Rng rng(count);
    Scene scene;
    build(scene, count, rng);
    QueryPipeline pipeline;
    auto t0 = Clock::now();
    pipeline.update(scene.colliders);
    const double rebuild_ms = ms_since(t0);
    std::printf("%6u colliders: full rebuild %.2f ms\n", count, rebuild_ms);

    // Incremental updates: a share of the bodies moves a little each time.
    for (std::uint32_t percent : {1u, 10u, 100u}) {
        // Division comes first: for 10 000 colliders, 1 % is 100 movers, 10 % is 1000 and 100 % is
        // 10 000; the max keeps at least one mover when count is below 100.
        const std::uint32_t movers = std::max<std::uint32_t>(1, count / 100 * percent);
        std::uint32_t next = 0;
        std::uint64_t update_allocations = 0;
        auto update = [&]() {
            // next wraps around the handles, so successive updates move different bodies, and at
            // 100 % every body moves once per update.
            for (std::uint32_t k = 0; k < movers; ++k, next = (next + 1) % count) {
                RigidBody& b = scene.bodies.index_mut(scene.handles[next]);
                Iso2 p = b.pos.position;
                p.translation += Vec2{rng.range(-0.05f, 0.05f), rng.range(-0.05f, 0.05f)};
                b.set_position(p, false);
            }
            // The change lists are taken outside the timed window, so only update_incremental is
            // timed and counted.
            scene.take_changes();
            const std::uint64_t before = vistel2d::bench::allocation_count.load();
            const auto start = Clock::now();
            pipeline.update_incremental(scene.colliders, scene.modified, scene.removed, true);
            const double ms = ms_since(start);
            update_allocations += vistel2d::bench::allocation_count.load() - before;
            return ms;
        };
        for (int i = 0; i < 50; ++i) update();  // let the lists reach their sizes
        std::vector<double> times;
        // Allocations made during warm-up are dropped; only the 40 timed updates are counted.
        update_allocations = 0;
        for (int i = 0; i < 40; ++i) times.push_back(update());
        const std::uint64_t allocated = update_allocations;
        // The per-collider figure is the median time spread over the movers: 0.5 ms for 1000
        // movers is 500 ns each.
        std::printf("        %3u %% moving: incremental update %8.3f ms median, %6.1f ns per moved collider; "
                    "%.1f allocations/update\n",
                    percent, median(times), median(times) * 1e6 / movers, static_cast<double>(allocated) / 40);
    }

    // Queries from random places; each kind timed over the same number of calls.
    constexpr int QUERIES = 20000;
    const QueryFilter filter;
    const vistel2d::Ball ball(0.7f);
    const vistel2d::Cuboid box({0.5f, 0.5f});
    std::vector<Vec2> points(QUERIES);
    std::vector<Vec2> dirs(QUERIES);
    for (int q = 0; q < QUERIES; ++q) {
        // Query points are spread over the whole square, and each direction is scaled to unit
        // length.
        points[static_cast<std::size_t>(q)] = {rng.range(0.0f, scene.world), rng.range(0.0f, scene.world)};
        dirs[static_cast<std::size_t>(q)] = Vec2{rng.range(-1.0f, 1.0f), rng.range(-1.0f, 1.0f)}.normalize();
    }
    int hits = 0;
    // A query counts as a hit when it returns true; the printed time is the mean over all QUERIES
    // calls, not a median.
    auto time_queries = [&](const char* name, auto&& query) {
        hits = 0;
        const std::uint64_t before = vistel2d::bench::allocation_count.load();
        const auto start = Clock::now();
        for (int q = 0; q < QUERIES; ++q) hits += query(points[static_cast<std::size_t>(q)], dirs[static_cast<std::size_t>(q)]) ? 1 : 0;
        const double ms = ms_since(start);
        const std::uint64_t allocated = vistel2d::bench::allocation_count.load() - before;
        std::printf("        %-30s %7.0f ns/query, %5.1f %% hit, %llu allocations\n", name, ms * 1e6 / QUERIES,
                    100.0 * hits / QUERIES, static_cast<unsigned long long>(allocated));
    };
    time_queries("cast_ray (length 20)", [&](Vec2 p, Vec2 d) {
        // The directions are unit length, so a maximum time of 20 limits the ray to length 20.
        return pipeline.cast_ray(scene.bodies, scene.colliders, {p, d}, 20.0f, true, filter).has_value();
    });
    time_queries("cast_ray_and_get_normal", [&](Vec2 p, Vec2 d) {
        return pipeline.cast_ray_and_get_normal(scene.bodies, scene.colliders, {p, d}, 20.0f, true, filter).has_value();
    });
    time_queries("project_point (solid)", [&](Vec2 p, Vec2) {
        return pipeline.project_point(scene.bodies, scene.colliders, p, true, filter).has_value();
    });
    time_queries("project_point_and_get_feature", [&](Vec2 p, Vec2) {
        return pipeline.project_point_and_get_feature(scene.bodies, scene.colliders, p, filter).has_value();
    });
    time_queries("intersection_with_shape", [&](Vec2 p, Vec2) {
        return pipeline.intersection_with_shape(scene.bodies, scene.colliders, Iso2::from_translation(p), box, filter)
            .has_value();
    });
    time_queries("cast_shape (length 5)", [&](Vec2 p, Vec2 d) {
        return pipeline
            .cast_shape(scene.bodies, scene.colliders, Iso2::from_translation(p), d * 5.0f, ball,
                        ShapeCastSettings{1.0f, 0.0f, true, true}, filter)
            .has_value();
    });
    time_queries("nonlinear_cast_shape", [&](Vec2 p, Vec2 d) {
        // Each call moves a box from p along d * 5 with angular velocity 2.0, over times 0 to 1.
        const vistel2d::NonlinearRigidMotion motion{Iso2::from_translation(p), {}, d * 5.0f, 2.0f};
        return pipeline.nonlinear_cast_shape(scene.bodies, scene.colliders, motion, box, 0.0f, 1.0f, true, filter)
            .has_value();
    });
    time_queries("colliders_with_aabb (4 x 4)", [&](Vec2 p, Vec2) {
        int found = 0;
        // The query box runs from 2 below to 2 above p in each axis; the query counts as a hit
        // when at least one collider is reported.
        pipeline.colliders_with_aabb_intersecting_aabb({p - Vec2{2, 2}, p + Vec2{2, 2}}, [&](ColliderHandle) {
            ++found;
            return true;
        });
        return found > 0;
    });
}

}  // namespace

int main() {
    // Runs the whole sequence at 10 000 and then at 100 000 colliders, each with its own scene and
    // pipeline.
    for (std::uint32_t count : {10000u, 100000u}) run(count);
}
