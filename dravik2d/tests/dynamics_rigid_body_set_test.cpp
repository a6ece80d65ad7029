/*
 * Tests RigidBodySet's change tracking. Insertion and the tracked mutable accessors (get_mut,
 * index_mut, get_unknown_gen_mut) push a body's handle onto the modified list. They push it only
 * when the body's MODIFIED flag is not yet set, while reads and the _internal accessors record
 * nothing. take_modified hands the queued handles to the caller and adopts the caller's emptied
 * buffer as the set's next list. The taken bodies' flags must then be cleared before a tracked
 * write can queue them again. Stale or out-of-range handles make lookups return null and make
 * index-style access abort.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dravik2d/src/dynamics/rigid_body_set.hpp"

using namespace dravik2d;

namespace {

// What the step does with the modified list: takes it and clears the flags of its bodies.
void consume_changes(RigidBodySet& bodies, std::vector<RigidBodyHandle>& taken) {
    // take_modified swaps storage: taken receives the queued handles, and its old buffer, emptied,
    // becomes the set's next list.
    bodies.take_modified(taken);
    for (RigidBodyHandle h : taken) {
        // Uses the untracked accessor so that clearing the flags does not queue the body again.
        // Clearing also drops MODIFIED, so the next tracked write will queue it once more.
        if (RigidBody* b = bodies.get_mut_internal(h)) b->changes = RigidBodyChanges::empty();
    }
}

// Copies the set's queue into a vector so tests can compare its contents and order with EXPECT_EQ.
std::vector<RigidBodyHandle> modified(const RigidBodySet& bodies) {
    return {bodies.modified_bodies().begin(), bodies.modified_bodies().end()};
}

}  // namespace

TEST(RigidBodySet, InsertionQueuesTheNewBodyOnceWithEveryFlag) {
    RigidBodySet bodies;
    const RigidBodyHandle a = bodies.insert(RigidBodyBuilder::dynamic());
    // The first insertion into an empty set lands in slot 0 with generation 0.
    EXPECT_EQ(a, RigidBodyHandle::from_raw_parts(0, 0));
    EXPECT_EQ(modified(bodies), std::vector{a});
    // A new body carries every flag, MODIFIED included, which is why the tracked writes below do
    // not queue it a second time.
    EXPECT_EQ(bodies.index(a).changes, RigidBodyChanges::all());

    // A tracked write to a body still carrying MODIFIED queues nothing more.
    bodies.get_mut(a)->set_linvel({1, 0}, true);
    // index_mut tracks like get_mut; here the setter also asks for a wake-up.
    bodies.index_mut(a).set_position(Iso2::from_translation({1, 1}), true);
    EXPECT_EQ(modified(bodies), std::vector{a});
    EXPECT_EQ(bodies.len(), 1u);
    EXPECT_TRUE(bodies.contains(a));
}

TEST(RigidBodySet, FirstTrackedWriteSetsExactlyModifiedAndQueuesOnce) {
    RigidBodySet bodies;
    const RigidBodyHandle a = bodies.insert(RigidBodyBuilder::dynamic());
    const RigidBodyHandle b = bodies.insert(RigidBodyBuilder::dynamic());
    std::vector<RigidBodyHandle> taken;
    consume_changes(bodies, taken);
    // Handles come back in insertion order, a then b.
    EXPECT_EQ(taken, (std::vector{a, b}));
    EXPECT_TRUE(bodies.modified_bodies().empty());

    // Reads and untracked writes record nothing.
    EXPECT_NE(bodies.get(a), nullptr);
    // The _internal accessors give write access without setting MODIFIED or touching the queue.
    bodies.get_mut_internal(a)->damping.linear_damping = 1.0f;
    bodies.index_mut_internal(a).velocity.angvel = 2.0f;
    EXPECT_TRUE(bodies.modified_bodies().empty());
    EXPECT_EQ(bodies.index(a).changes, RigidBodyChanges::empty());

    // Plain field writes through a tracked access: MODIFIED alone.
    bodies.index_mut(b).damping.angular_damping = 3.0f;
    // The tracked access alone set MODIFIED; the plain field write adds no flag of its own.
    EXPECT_EQ(bodies.index(b).changes, RigidBodyChanges::MODIFIED);
    EXPECT_EQ(modified(bodies), std::vector{b});

    // A setter adds its own flag; a second tracked write queues nothing.
    bodies.get_mut(a)->set_position(Iso2::from_translation({2, 0}), false);
    EXPECT_EQ(bodies.index(a).changes, RigidBodyChanges::MODIFIED | RigidBodyChanges::POSITION);
    bodies.get_mut(a)->set_body_type(RigidBodyType::Fixed, false);
    EXPECT_EQ(bodies.index(a).changes,
              RigidBodyChanges::MODIFIED | RigidBodyChanges::POSITION | RigidBodyChanges::TYPE);
    // The queue keeps the order of first tracked writes since the last take: b, then a.
    EXPECT_EQ(modified(bodies), (std::vector{b, a}));
}

TEST(RigidBodySet, TrackedAccessClearsOtherFlagsWhenModifiedIsClear) {
    RigidBodySet bodies;
    const RigidBodyHandle a = bodies.insert(RigidBodyBuilder::dynamic());
    std::vector<RigidBodyHandle> taken;
    consume_changes(bodies, taken);
    // Leaves other flags set while MODIFIED is clear, to show what a tracked access does with
    // them.
    bodies.index_mut_internal(a).changes = RigidBodyChanges::POSITION | RigidBodyChanges::SLEEP;

    // Looks the body up by slot alone, ignoring the generation, and returns the body with its full
    // handle.
    const auto [body, handle] = bodies.get_unknown_gen_mut(a.index.slot);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(handle, a);
    // With MODIFIED clear, the tracked access replaces the whole flag set with MODIFIED, dropping
    // POSITION and SLEEP.
    EXPECT_EQ(body->changes, RigidBodyChanges::MODIFIED);
    EXPECT_EQ(modified(bodies), std::vector{a});

    // Slot 1 was never filled and slot 99 lies past the storage; both give null and queue nothing.
    EXPECT_EQ(bodies.get_unknown_gen_mut(1).first, nullptr);
    EXPECT_EQ(bodies.get_unknown_gen_mut(99).first, nullptr);
    EXPECT_EQ(modified(bodies), std::vector{a});
}

TEST(RigidBodySet, StaleHandlesFindNothingAndQueueNothing) {
    RigidBodySet bodies;
    bodies.insert(RigidBodyBuilder::dynamic());
    std::vector<RigidBodyHandle> taken;
    consume_changes(bodies, taken);

    // Slot 0 holds a body of generation 0, so generation 1 is stale; slot 12 lies beyond the
    // storage.
    const auto stale = RigidBodyHandle::from_raw_parts(0, 1);
    const auto beyond = RigidBodyHandle::from_raw_parts(12, 0);
    for (RigidBodyHandle h : {stale, beyond}) {
        EXPECT_FALSE(bodies.contains(h));
        EXPECT_EQ(bodies.get(h), nullptr);
        EXPECT_EQ(bodies.get_mut(h), nullptr);
        // Even the tracking accessor queues nothing when the lookup misses.
        EXPECT_EQ(bodies.get_mut_internal_with_modification_tracking(h), nullptr);
        EXPECT_EQ(bodies.get_mut_internal(h), nullptr);
    }
    EXPECT_TRUE(bodies.modified_bodies().empty());
}

TEST(RigidBodySet, TakingTheListSwapsStorageAndIterationIsBySlot) {
    RigidBodySet bodies;
    std::vector<RigidBodyHandle> handles;
    for (int i = 0; i < 6; ++i) handles.push_back(bodies.insert(RigidBodyBuilder::fixed()));
    EXPECT_EQ(handles.back(), RigidBodyHandle::from_raw_parts(5, 0));

    std::vector<RigidBodyHandle> taken;
    taken.reserve(16);
    // Records where the caller's buffer stores its data, to check later that the set pushes into
    // that same storage.
    const RigidBodyHandle* spare = taken.data();
    bodies.take_modified(taken);
    EXPECT_EQ(taken, handles);
    // The caller's buffer, emptied, becomes the set's next list: no allocation per step.
    EXPECT_TRUE(bodies.modified_bodies().empty());
    for (RigidBodyHandle h : taken) bodies.index_mut_internal(h).changes = RigidBodyChanges::empty();
    // The returned pointer is discarded; the tracked access by itself queues handles[3].
    bodies.get_mut(handles[3]);
    // The set is now pushing into the capacity-16 buffer handed over by take_modified.
    EXPECT_EQ(bodies.modified_bodies().data(), spare);
    EXPECT_EQ(modified(bodies), std::vector{handles[3]});

    std::vector<RigidBodyHandle> seen;
    // Iteration yields (handle, body) pairs in slot order, which here equals insertion order.
    for (auto [h, body] : bodies) {
        EXPECT_EQ(body.body_type, RigidBodyType::Fixed);
        seen.push_back(h);
    }
    EXPECT_EQ(seen, handles);
}

TEST(RigidBodySetDeathTest, IndexingAStaleHandleIsFatal) {
    RigidBodySet bodies;
    bodies.insert(RigidBodyBuilder::dynamic());
    const auto stale = RigidBodyHandle::from_raw_parts(0, 3);
    // A stale generation aborts index and index_mut with this message; index_mut_internal aborts
    // the same way on an unfilled slot.
    EXPECT_DEATH(bodies.index(stale), "No element at index");
    EXPECT_DEATH(bodies.index_mut(stale), "No element at index");
    EXPECT_DEATH(bodies.index_mut_internal(RigidBodyHandle::from_raw_parts(4, 0)), "No element at index");
}
