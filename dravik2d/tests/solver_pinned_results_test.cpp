/*
 * Builds two worlds, steps each 120 times and compares a hash of every body's pose bits with a
 * pinned value, so any change in floating-point results fails the test. The first world is a
 * six-row pyramid of 21 boxes on a fixed ground. The second world turns its colliders off and is
 * held together only by joints: a chain of four limited, motorised revolute links, a ball on a
 * rope and a prismatic slider.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "dravik2d/src/dynamics/joint/prismatic_joint.hpp"
#include "dravik2d/src/dynamics/joint/revolute_joint.hpp"
#include "dravik2d/src/dynamics/joint/rope_joint.hpp"
#include "dravik2d/tests/solver_test_support.hpp"

namespace dravik2d {
namespace {

using test::at;
using test::SolverScene;

// A hash of every body's pose bits, in slot order.
std::uint64_t pose_hash(const SolverScene& scene) {
    // Word-wise FNV-1a: each 32-bit float is folded in whole rather than byte by byte.
    std::uint64_t hash = 1469598103934665603ull;
    for (const auto& [handle, body] : scene.bodies) {
        const Iso2& p = body.pos.position;
        // Bit casts make the hash exact, so even a last-bit rounding difference or a flip between
        // -0 and 0 changes it.
        for (const Real v : {p.translation.x, p.translation.y, p.rotation.c, p.rotation.s}) {
            hash = (hash ^ std::bit_cast<std::uint32_t>(v)) * 1099511628211ull;
        }
    }
    return hash;
}

// The solver's results are fixed by its algorithm and order of operations: a change meant only
// to make it faster keeps these hashes. A change that moves one on purpose says why.
TEST(SolverPinnedResults, PyramidAndJointsAfterTwoSeconds) {
    SolverScene pyramid;
    ColliderBuilder ground = ColliderBuilder::cuboid(20.0f, 0.5f);
    pyramid.add(at(RigidBodyBuilder::fixed(), {0.0f, -0.5f}), ground);
    for (int row = 0; row < 6; ++row) {
        for (int i = 0; i < 6 - row; ++i) {
            // Each row is centred and shifted 0.01 per row, for example row 0, i 0 at -2.5 and row
            // 5 at 0.05; slight angles keep it from being symmetric.
            const Real x = Real(i) - 0.5f * Real(5 - row) + 0.01f * Real(row);
            pyramid.add(at(RigidBodyBuilder::dynamic(), {x, 0.5f + Real(row)}, 0.01f * Real(i)),
                        ColliderBuilder::cuboid(0.5f, 0.5f));
        }
    }
    RigidBodyHandle top{};
    // The last body visited is the lone row-5 box at y 5.5.
    for (const auto& [handle, body] : pyramid.bodies) top = handle;
    pyramid.run(120);
    // Still standing.
    EXPECT_NEAR(pyramid.body(top).pos.position.translation.y, 5.5f, 0.03f);
    // Printing the hash in hex on failure shows the new value to pin.
    EXPECT_EQ(pose_hash(pyramid), 0x0ff6e96f246bb0efull) << std::hex << pose_hash(pyramid);

    SolverScene joints;
    const RigidBodyHandle anchor = joints.add(RigidBodyBuilder::fixed(), ColliderBuilder::ball(0.1f), false);
    RigidBodyHandle previous = anchor;
    for (int i = 0; i < 4; ++i) {
        const RigidBodyHandle link = joints.add(at(RigidBodyBuilder::dynamic(), {0.5f + Real(i), 0.0f}),
                                                ColliderBuilder::cuboid(0.5f, 0.1f), false);
        joints.join(previous, link,
                    RevoluteJointBuilder::new_()
                        .local_anchor1(i == 0 ? Vec2{} : Vec2{0.5f, 0.0f})
                        .local_anchor2({-0.5f, 0.0f})
                        .limits({-1.0f, 1.0f})
                        .motor_velocity(0.5f, 0.1f));
        previous = link;
    }
    const RigidBodyHandle weight =
        joints.add(at(RigidBodyBuilder::dynamic(), {5.0f, -1.0f}), ColliderBuilder::ball(0.3f), false);
    joints.join(previous, weight, RopeJointBuilder::new_(1.5f).local_anchor1({0.5f, 0.0f}));
    const RigidBodyHandle slider =
        joints.add(at(RigidBodyBuilder::dynamic(), {-2.0f, 0.0f}), ColliderBuilder::cuboid(0.2f, 0.2f), false);
    joints.join(anchor, slider, PrismaticJointBuilder::new_({0.6f, -0.8f}).limits({-1.0f, 1.0f}));
    joints.run(120);
    EXPECT_EQ(pose_hash(joints), 0x5f2ea428f45f090aull) << std::hex << pose_hash(joints);
}

}  // namespace
}  // namespace dravik2d
