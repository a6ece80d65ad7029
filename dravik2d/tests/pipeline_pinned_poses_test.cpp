#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dravik2d/tests/pipeline_world_support.hpp"

namespace dravik2d {
namespace {

using test::World;

// Smaller forms of the benchmark scenes. Their pose bits after a fixed number of steps are fixed
// by the step's algorithm and order of operations: a change meant only to make the step faster
// keeps every hash; a change that moves one on purpose says why.

// A body as the benchmark makes it: dynamic ones with continuous collision detection.
RigidBodyHandle body(World& w, ColliderBuilder collider, Vec2 at, Real mass) {
    RigidBodyBuilder builder = mass == 0.0f ? RigidBodyBuilder::fixed() : RigidBodyBuilder::dynamic();
    builder.ccd_enabled = mass > 0.0f;
    collider = std::move(collider).mass(mass);
    collider.friction = 0.6f;
    return w.add(builder, std::move(collider), at);
}
RigidBodyHandle box(World& w, Vec2 at, Real hx, Real hy, Real mass) {
    return body(w, ColliderBuilder::cuboid(hx, hy), at, mass);
}
void pyramid(World& w, int base, Real cx) {
    for (int row = 0; row < base; ++row) {
        const int count = base - row;
        for (int i = 0; i < count; ++i) box(w, {cx + (Real(i) - 0.5f * Real(count - 1)), 0.5f + Real(row)}, 0.5f, 0.5f, 1.0f);
    }
}

struct PinnedScene {
    const char* name;
    int steps;
    void (*build)(World&);
    std::uint64_t hash;
};

TEST(PipelinePinnedPoses, BenchmarkScenesKeepTheirPoseBits) {
    const PinnedScene scenes[] = {
        {"pyramid_20", 60,
         [](World& w) {
             box(w, {0.0f, -0.5f}, 40.0f, 0.5f, 0.0f);
             pyramid(w, 20, 0.0f);
         },
         0x6d950aae7d2c9725ull},
        {"rain", 60,
         [](World& w) {
             box(w, {0.0f, -0.5f}, 11.0f, 0.5f, 0.0f);
             box(w, {-10.5f, 20.0f}, 0.5f, 20.0f, 0.0f);
             box(w, {10.5f, 20.0f}, 0.5f, 20.0f, 0.0f);
             for (int row = 0; row < 20; ++row) {
                 const Real shift = Real(row % 2) * 0.625f;
                 for (int col = 0; col < 12; ++col) {
                     body(w, ColliderBuilder::ball(0.5f), {-7.5f + shift + Real(col) * 1.25f, 2.0f + Real(row) * 1.25f},
                          1.0f);
                 }
             }
         },
         0x00bd21570fd94226ull},
        {"joint_grid", 60,
         [](World& w) {
             constexpr int N = 12;
             std::vector<RigidBodyHandle> ids;
             for (int row = 0; row < N; ++row) {
                 for (int col = 0; col < N; ++col) {
                     ids.push_back(body(w, ColliderBuilder::ball(0.4f), {Real(col) - 0.5f * Real(N - 1), 20.0f - Real(row)},
                                        row == 0 ? 0.0f : 1.0f));
                 }
             }
             for (int row = 0; row < N; ++row) {
                 for (int col = 0; col < N; ++col) {
                     const RigidBodyHandle id = ids[std::size_t(row * N + col)];
                     if (col + 1 < N) w.pin(id, ids[std::size_t(row * N + col + 1)], {0.5f, 0.0f}, {-0.5f, 0.0f});
                     if (row + 1 < N) w.pin(id, ids[std::size_t((row + 1) * N + col)], {0.0f, -0.5f}, {0.0f, 0.5f});
                 }
             }
         },
         0x244d2deb6994fa83ull},
        {"many_pyramids", 40,
         [](World& w) {
             box(w, {0.0f, -0.5f}, 40.0f, 0.5f, 0.0f);
             for (int k = 0; k < 6; ++k) pyramid(w, 5, (Real(k) - 2.5f) * 6.0f);
         },
         0x1fc6990f4f312036ull},
        {"smash", 60,
         [](World& w) {
             box(w, {0.0f, -0.5f}, 100.0f, 0.5f, 0.0f);
             for (int row = 0; row < 8; ++row) {
                 for (int col = 0; col < 8; ++col) box(w, {0.5f + Real(col), 0.5f + Real(row)}, 0.5f, 0.5f, 1.0f);
             }
             const RigidBodyHandle ram = box(w, {-6.0f, 3.0f}, 1.5f, 1.5f, 1000.0f);
             w.bodies.index_mut(ram).set_linvel({50.0f, 0.0f}, true);
             // Fast enough to need continuous collision detection.
             const RigidBodyHandle bullet = body(w, ColliderBuilder::ball(0.1f), {-3.0f, 6.5f}, 1.0f);
             w.bodies.index_mut(bullet).set_linvel({300.0f, 0.0f}, true);
         },
         0x1d9f96d991df9528ull},
    };
    for (const PinnedScene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        World w;
        scene.build(w);
        w.step(scene.steps);
        EXPECT_EQ(w.pose_hash(), scene.hash) << std::hex << "0x" << w.pose_hash();
    }
}

}  // namespace
}  // namespace dravik2d
