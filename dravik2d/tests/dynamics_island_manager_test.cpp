#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dravik2d/src/dynamics/island_manager.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"

using namespace dravik2d;

namespace {

// Bodies as the step leaves them: change flags consumed.
std::vector<RigidBodyHandle> insert_bodies(RigidBodySet& bodies, int n, RigidBodyBuilder builder = {}) {
    std::vector<RigidBodyHandle> handles;
    for (int i = 0; i < n; ++i) handles.push_back(bodies.insert(builder));
    std::vector<RigidBodyHandle> taken;
    bodies.take_modified(taken);
    for (RigidBodyHandle h : taken) bodies.index_mut_internal(h).changes = RigidBodyChanges::empty();
    return handles;
}

std::vector<RigidBodyHandle> active(const IslandManager& islands) {
    return {islands.active_dynamic_bodies().begin(), islands.active_dynamic_bodies().end()};
}

}  // namespace

TEST(IslandManager, WakeUpMakesASleepingDynamicBodyActive) {
    RigidBodySet bodies;
    RigidBodyBuilder asleep;
    asleep.sleeping = true;
    const auto h = insert_bodies(bodies, 2, asleep);
    IslandManager islands;

    // Weak: the sleep timer stays.
    islands.wake_up(bodies, h[1], false);
    EXPECT_FALSE(bodies.index(h[1]).sleep_state.sleeping);
    EXPECT_EQ(bodies.index(h[1]).sleep_state.time_since_can_sleep, 2.0f);
    EXPECT_EQ(active(islands), std::vector{h[1]});
    EXPECT_EQ(bodies.index(h[1]).island.active_set_index, 0u);
    // The manager's wake-up is no user change: no flag, nothing queued.
    EXPECT_EQ(bodies.index(h[1]).changes, RigidBodyChanges::empty());
    EXPECT_TRUE(bodies.modified_bodies().empty());

    // Strong: the timer restarts even for an awake body, which is not appended twice.
    bodies.index_mut_internal(h[1]).sleep_state.time_since_can_sleep = 1.5f;
    islands.wake_up(bodies, h[1], true);
    EXPECT_EQ(bodies.index(h[1]).sleep_state.time_since_can_sleep, 0.0f);
    islands.wake_up(bodies, h[0], true);
    EXPECT_EQ(active(islands), (std::vector{h[1], h[0]}));
    EXPECT_EQ(bodies.index(h[0]).island.active_set_index, 1u);
    EXPECT_EQ(bodies.index(h[0]).sleep_state.time_since_can_sleep, 0.0f);
}

TEST(IslandManager, WakeUpLeavesOtherBodiesAlone) {
    RigidBodySet bodies;
    RigidBodyBuilder asleep;
    asleep.sleeping = true;
    const auto h = insert_bodies(bodies, 3, asleep);
    const auto fixed = insert_bodies(bodies, 1, RigidBodyBuilder::fixed())[0];
    const auto kinematic = insert_bodies(bodies, 1, RigidBodyBuilder::kinematic_velocity_based())[0];
    IslandManager islands;

    // A body whose sleep state its own operations changed is left to the step.
    bodies.index_mut(h[0]).wake_up(true);
    bodies.index_mut_internal(h[0]).sleep_state.sleeping = true;
    islands.wake_up(bodies, h[0], true);
    EXPECT_TRUE(bodies.index(h[0]).sleep_state.sleeping);

    islands.wake_up(bodies, fixed, true);
    islands.wake_up(bodies, kinematic, true);
    islands.wake_up(bodies, RigidBodyHandle::from_raw_parts(1, 5), true);
    islands.wake_up(bodies, RigidBodyHandle::from_raw_parts(40, 0), true);
    EXPECT_TRUE(active(islands).empty());
    EXPECT_TRUE(bodies.index(h[1]).sleep_state.sleeping);

    // A disabled body wakes but does not become active.
    bodies.index_mut_internal(h[2]).enabled = false;
    islands.wake_up(bodies, h[2], true);
    EXPECT_FALSE(bodies.index(h[2]).sleep_state.sleeping);
    EXPECT_TRUE(active(islands).empty());
}

TEST(IslandManager, RemovedBodiesLeaveTheActiveList) {
    RigidBodySet bodies;
    const auto h = insert_bodies(bodies, 3);
    IslandManager islands;
    for (auto handle : h) islands.wake_up(bodies, handle, true);
    ASSERT_EQ(active(islands), h);

    // The first of three: the last moves to position 0 and records it.
    islands.rigid_body_removed(h[0], bodies.index(h[0]).island, bodies);
    EXPECT_EQ(active(islands), (std::vector{h[2], h[1]}));
    EXPECT_EQ(bodies.index(h[2]).island.active_set_index, 0u);
    EXPECT_EQ(bodies.index(h[1]).island.active_set_index, 1u);

    // A body not at its recorded place is not in the list: nothing changes.
    islands.rigid_body_removed(h[0], RigidBodyIslandIndices{}, bodies);
    EXPECT_EQ(active(islands), (std::vector{h[2], h[1]}));

    islands.rigid_body_removed(h[1], bodies.index(h[1]).island, bodies);
    islands.rigid_body_removed(h[2], bodies.index(h[2]).island, bodies);
    EXPECT_TRUE(active(islands).empty());
}

TEST(IslandManager, CleanupDropsEveryStaleHandle) {
    RigidBodySet all;
    const auto h = insert_bodies(all, 5);
    IslandManager islands;
    for (auto handle : {h[0], h[3], h[1], h[4], h[2]}) islands.wake_up(all, handle, true);

    // A set in which only the first two bodies exist stands for one that lost the other three.
    RigidBodySet survivors;
    insert_bodies(survivors, 2);
    islands.cleanup_removed_rigid_bodies(survivors);
    // At position 1, h[3] gives way to h[2], h[2] to h[4] and h[4] to h[1], each examined in turn.
    EXPECT_EQ(active(islands), (std::vector{h[0], h[1]}));
    EXPECT_EQ(survivors.index(h[1]).island.active_set_index, 1u);

    islands.cleanup_removed_rigid_bodies(survivors);
    EXPECT_EQ(active(islands), (std::vector{h[0], h[1]}));
    islands.cleanup_removed_rigid_bodies(*std::make_unique<RigidBodySet>());
    EXPECT_TRUE(active(islands).empty());
}

TEST(IslandManagerDeathTest, AnIslandThatDoesNotExistIsFatal) {
    const IslandManager islands;
    EXPECT_DEATH(islands.active_island(0), "index out of bounds: the len is 0 but the index is 1");
}
