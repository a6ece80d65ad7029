#include <gtest/gtest.h>

#include <cstdint>

#include "bench/engine_calls.hpp"
#include "bench/kv_scenes.hpp"
#include "dravik2d/tests/pipeline_world_support.hpp"

namespace dravik2d {
namespace {

using korvath2d::bench::EngineCalls;
using test::World;
namespace scenes = korvath2d::bench::scenes;

// Smaller forms of the benchmark scenes, built by the benchmark's own builders. Their pose bits
// after a fixed number of steps are fixed by the step's algorithm and order of operations: a
// change meant only to make the step faster keeps every hash; a change that moves one on purpose
// says why.

struct PinnedScene {
    const char* name;
    int steps;
    void (*build)(EngineCalls&);
    std::uint64_t hash;
};

TEST(PipelinePinnedPoses, BenchmarkScenesKeepTheirPoseBits) {
    const PinnedScene pinned[] = {
        {"pyramid_20", 60, scenes::pyramid_20<EngineCalls>, 0x6d950aae7d2c9725ull},
        {"rain", 60,
         [](EngineCalls& w) {
             scenes::rain(w, {.rows = 20,
                              .columns = 12,
                              .inner_half_width = 10.0,
                              .wall_half_height = 20.0,
                              .first_x = -7.5,
                              .first_y = 2.0});
         },
         0x00bd21570fd94226ull},
        {"joint_grid", 60, [](EngineCalls& w) { scenes::joint_grid(w, {.n = 12, .top = 20.0}); }, 0x244d2deb6994fa83ull},
        {"many_pyramids", 40,
         [](EngineCalls& w) {
             scenes::many_pyramids(w, {.count = 6, .base = 5, .stride = 6.0, .ground_half_width = 40.0});
         },
         0x1fc6990f4f312036ull},
        {"smash", 60,
         [](EngineCalls& w) {
             scenes::smash(w, {.ground_half_width = 100.0, .block = 8, .ram_x = -6.0, .ram_y = 3.0, .ram_half = 1.5});
             // Fast enough to need continuous collision detection.
             w.velocity(scenes::disc(w, -3.0, 6.5, 0.1, 1.0), 300.0, 0.0);
         },
         0x1d9f96d991df9528ull},
    };
    for (const PinnedScene& scene : pinned) {
        SCOPED_TRACE(scene.name);
        World w;
        EngineCalls calls{w.bodies, w.colliders, w.impulse_joints, {}};
        scene.build(calls);
        w.step(scene.steps);
        EXPECT_EQ(w.pose_hash(), scene.hash) << std::hex << "0x" << w.pose_hash();
    }
}

}  // namespace
}  // namespace dravik2d
