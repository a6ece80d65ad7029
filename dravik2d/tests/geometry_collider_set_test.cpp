/*
 * Tests for ColliderSet: how inserting, tracked mutable access, removal and reparenting fill its
 * lists of modified and removed handles and set the change flags on colliders and their parent
 * bodies. Each test builds a fresh RigidBodySet and ColliderSet and calls consume_changes to empty
 * what insertion left behind. It then acts, and reads the lists back through the modified and
 * removed helpers. Tracked accessors such as get_mut, index_mut, get_unknown_gen_mut and
 * set_parent queue a handle, while reads and the _internal accessors queue nothing. One test
 * installs a global log sink that writes warnings into a local vector.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravik2d/src/geometry/collider_set.hpp"
#include "vistel2d/src/base/log.hpp"

using namespace dravik2d;

namespace {

// Copies the set's modified list into a vector, so EXPECT_EQ can check both order and duplicate
// entries.
std::vector<ColliderHandle> modified(const ColliderSet& colliders) {
    return {colliders.modified_colliders().begin(), colliders.modified_colliders().end()};
}
// Same copy for the removed list, which keeps handles whose colliders no longer exist.
std::vector<ColliderHandle> removed(const ColliderSet& colliders) {
    return {colliders.removed_colliders().begin(), colliders.removed_colliders().end()};
}
// Body-side copy, used to check which parents a collider operation queued, and how often.
std::vector<RigidBodyHandle> modified(const RigidBodySet& bodies) {
    return {bodies.modified_bodies().begin(), bodies.modified_bodies().end()};
}

// What the step does with the lists: takes them and clears the flags of the live records.
void consume_changes(RigidBodySet& bodies, ColliderSet& colliders) {
    std::vector<ColliderHandle> taken_colliders;
    std::vector<ColliderHandle> taken_removed;
    std::vector<RigidBodyHandle> taken_bodies;
    // Both lists are taken before any flag is cleared; the removed list is emptied here too, so
    // later checks see only new removals.
    colliders.take_modified(taken_colliders);
    colliders.take_removed(taken_removed);
    // get_mut_internal returns null for handles of removed colliders, so those are skipped.
    // Because it is an untracked accessor, clearing the flags does not queue the collider again.
    for (ColliderHandle h : taken_colliders) {
        if (Collider* c = colliders.get_mut_internal(h)) c->changes = ColliderChanges::empty();
    }
    // The same pass for bodies, so a parent queued by an insert does not show up in the next test
    // step.
    bodies.take_modified(taken_bodies);
    for (RigidBodyHandle h : taken_bodies) {
        if (RigidBody* b = bodies.get_mut_internal(h)) b->changes = RigidBodyChanges::empty();
    }
}

// Takes the builder by value and returns a copy with its pose set to the given translation,
// leaving the caller's builder unchanged.
ColliderBuilder at(ColliderBuilder builder, Vec2 translation) {
    builder.position = Iso2::from_translation(translation);
    return builder;
}

// Target of record_log. It must point at a live vector whenever record_log can be called, so the
// test sets it just before installing the sink and resets it after removing the sink.
std::vector<std::string>* g_log = nullptr;
// Writes each entry as the level cast to int, a space, the target, a colon and the message, which
// is the layout of the expected string in StaleNewParentIsRefusedWithAWarning.
void record_log(vistel2d::LogLevel level, std::string_view target, std::string_view message) {
    g_log->push_back(std::to_string(static_cast<int>(level)) + " " + std::string(target) + ": " + std::string(message));
}

}  // namespace

TEST(ColliderSet, InsertionQueuesColliderAndParentOnce) {
    RigidBodySet bodies;
    ColliderSet colliders;
    const RigidBodyHandle body = bodies.insert(RigidBodyBuilder::dynamic());
    // Clears the flags left by the body's own insertion, so the body checks below see only what
    // the colliders add.
    consume_changes(bodies, colliders);

    const ColliderHandle a = colliders.insert_with_parent(at(ColliderBuilder::ball(1), {2, 0}), body, bodies);
    const ColliderHandle b = colliders.insert_with_parent(ColliderBuilder::ball(1), body, bodies);
    // The set was empty, so the first collider gets handle (0, 0).
    EXPECT_EQ(a, ColliderHandle::from_raw_parts(0, 0));
    // Colliders are queued in insertion order, each with every change flag set and proxy_index
    // equal to Collider::NO_PROXY.
    EXPECT_EQ(modified(colliders), (std::vector{a, b}));
    EXPECT_EQ(colliders.index(a).changes, ColliderChanges::all());
    EXPECT_EQ(colliders.index(a).proxy_index, Collider::NO_PROXY);
    // The builder's pose is the pose relative to the parent.
    ASSERT_TRUE(colliders.index(a).parent.has_value());
    EXPECT_EQ(colliders.index(a).parent->handle, body);
    EXPECT_EQ(colliders.index(a).parent->pos_wrt_parent, Iso2::from_translation({2, 0}));

    // The parent is queued once, although it gained two colliders, and its list holds them in
    // insertion order.
    EXPECT_EQ(modified(bodies), std::vector{body});
    EXPECT_EQ(bodies.index(body).changes, RigidBodyChanges::MODIFIED | RigidBodyChanges::COLLIDERS);
    EXPECT_EQ(bodies.index(body).colliders.handles, (ColliderList{a, b}));

    // A collider inserted without a parent takes the builder pose as its position and is appended
    // to the same modified list.
    const ColliderHandle world = colliders.insert(at(ColliderBuilder::cuboid(5, 1), {0, -3}));
    EXPECT_FALSE(colliders.index(world).parent.has_value());
    EXPECT_EQ(colliders.index(world).position, Iso2::from_translation({0, -3}));
    EXPECT_EQ(modified(colliders), (std::vector{a, b, world}));
    EXPECT_EQ(colliders.len(), 3u);

    // An unknown parent handle aborts with this message instead of returning a handle.
    EXPECT_DEATH(colliders.insert_with_parent(ColliderBuilder::ball(1), RigidBodyHandle::from_raw_parts(9, 0), bodies),
                 "Parent rigid body not found.");
}

TEST(ColliderSet, TrackedAccessSetsExactlyModifiedAndQueuesOnce) {
    RigidBodySet bodies;
    ColliderSet colliders;
    const ColliderHandle a = colliders.insert(ColliderBuilder::ball(1));
    const ColliderHandle b = colliders.insert(ColliderBuilder::ball(1));
    // After this, the modified list is empty, so anything queued below comes from the calls in
    // this test.
    consume_changes(bodies, colliders);
    EXPECT_TRUE(colliders.modified_colliders().empty());

    // Reads and untracked writes record nothing.
    colliders.get_mut_internal(a)->friction = 0.1f;
    colliders.index_mut_internal(b).restitution = 0.2f;
    EXPECT_NE(colliders.get(a), nullptr);
    EXPECT_TRUE(colliders.modified_colliders().empty());

    // Two tracked accesses queue once; setters then add their flags.
    colliders.get_mut(b)->set_sensor(true);
    colliders.index_mut(b).set_mass(3);
    EXPECT_EQ(modified(colliders), std::vector{b});
    // MODIFIED comes from the tracked access, TYPE from set_sensor and LOCAL_MASS_PROPERTIES from
    // set_mass.
    EXPECT_EQ(colliders.index(b).changes,
              ColliderChanges::MODIFIED | ColliderChanges::TYPE | ColliderChanges::LOCAL_MASS_PROPERTIES);

    // Flags left by the engine are overwritten by the first tracked access, not kept.
    colliders.index_mut_internal(a).changes = ColliderChanges::POSITION | ColliderChanges::SHAPE;
    // Looks a collider up by slot alone and returns it with its full handle, here equal to a. As a
    // tracked access it queues a after b.
    const auto [collider, handle] = colliders.get_unknown_gen_mut(a.index.slot);
    ASSERT_NE(collider, nullptr);
    EXPECT_EQ(handle, a);
    EXPECT_EQ(collider->changes, ColliderChanges::MODIFIED);
    EXPECT_EQ(modified(colliders), (std::vector{b, a}));

    // Slot 7 was never filled, so the lookup returns a null collider.
    EXPECT_EQ(colliders.get_unknown_gen_mut(7).first, nullptr);
    // Same slot but another second part: get_mut gives null, while index, index_mut and
    // index_mut_internal abort with the message below.
    EXPECT_EQ(colliders.get_mut(ColliderHandle::from_raw_parts(a.index.slot, 5)), nullptr);
    EXPECT_DEATH(colliders.index(ColliderHandle::from_raw_parts(a.index.slot, 5)), "No element at index");
    EXPECT_DEATH(colliders.index_mut(ColliderHandle::from_raw_parts(4, 0)), "No element at index");
    EXPECT_DEATH(colliders.index_mut_internal(ColliderHandle::from_raw_parts(4, 0)), "No element at index");
}

TEST(ColliderSet, RemovalWhileQueued) {
    RigidBodySet bodies;
    ColliderSet colliders;
    IslandManager islands;
    const RigidBodyHandle body = bodies.insert(RigidBodyBuilder::dynamic());
    const ColliderHandle a = colliders.insert_with_parent(ColliderBuilder::ball(1), body, bodies);
    const ColliderHandle b = colliders.insert_with_parent(ColliderBuilder::ball(1), body, bodies);
    const ColliderHandle c = colliders.insert_with_parent(ColliderBuilder::ball(1), body, bodies);
    consume_changes(bodies, colliders);

    colliders.index_mut(a).friction = 0.0f;  // queued
    // remove returns the collider by value, with its flags as they were just before removal.
    const std::optional<Collider> gone = colliders.remove(a, islands, bodies, false);
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(gone->changes, ColliderChanges::MODIFIED);
    // The modified list keeps the handle, which now matches nothing; the removed list has it.
    EXPECT_EQ(modified(colliders), std::vector{a});
    EXPECT_EQ(removed(colliders), std::vector{a});
    EXPECT_FALSE(colliders.contains(a));
    EXPECT_EQ(colliders.get(a), nullptr);
    // The parent is queued, loses the collider by a swap with the last one and is told.
    EXPECT_EQ(bodies.index(body).colliders.handles, (ColliderList{c, b}));
    EXPECT_EQ(bodies.index(body).changes, RigidBodyChanges::MODIFIED | RigidBodyChanges::COLLIDERS);
    EXPECT_EQ(modified(bodies), std::vector{body});

    // A second removal of a returns nothing and does not add a second entry to the removed list.
    EXPECT_FALSE(colliders.remove(a, islands, bodies, false).has_value());
    EXPECT_EQ(removed(colliders), std::vector{a});

    // A new collider in the freed slot is not the removed one.
    const ColliderHandle d = colliders.insert(ColliderBuilder::ball(1));
    EXPECT_EQ(d.index.slot, a.index.slot);
    EXPECT_NE(d, a);
    EXPECT_EQ(modified(colliders), (std::vector{a, d}));

    std::vector<ColliderHandle> taken;
    colliders.take_removed(taken);
    EXPECT_EQ(taken, std::vector{a});
    EXPECT_TRUE(colliders.removed_colliders().empty());
}

TEST(ColliderSet, RemovalWakesOnlyASleepingDynamicParentWhenAsked) {
    struct Case {
        const char* name;
        RigidBodyBuilder builder;
        bool wake_up;
        bool woken;
    };
    // Both builders start the body asleep. The fixed case asks for a wake-up and still stays
    // asleep.
    RigidBodyBuilder sleeping_dynamic = RigidBodyBuilder::dynamic();
    sleeping_dynamic.sleeping = true;
    RigidBodyBuilder sleeping_fixed = RigidBodyBuilder::fixed();
    sleeping_fixed.sleeping = true;
    const Case cases[] = {
        {"dynamic, asked", sleeping_dynamic, true, true},
        {"dynamic, not asked", sleeping_dynamic, false, false},
        {"fixed", sleeping_fixed, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RigidBodySet bodies;
        ColliderSet colliders;
        IslandManager islands;
        const RigidBodyHandle body = bodies.insert(c.builder);
        const ColliderHandle collider = colliders.insert_with_parent(ColliderBuilder::ball(1), body, bodies);
        consume_changes(bodies, colliders);
        // The last argument asks remove to wake the parent. A woken dynamic body shows up in the
        // island manager's list of active dynamic bodies.
        colliders.remove(collider, islands, bodies, c.wake_up);
        EXPECT_EQ(bodies.index(body).sleep_state.sleeping, !c.woken);
        EXPECT_EQ(islands.active_dynamic_bodies().size(), c.woken ? 1u : 0u);
    }
}

TEST(ColliderSet, SetParentMovesDetachesAndReattaches) {
    RigidBodySet bodies;
    ColliderSet colliders;
    const RigidBodyHandle one = bodies.insert(RigidBodyBuilder::dynamic());
    const RigidBodyHandle two = bodies.insert(RigidBodyBuilder::dynamic());
    // two is moved to x = 10 before the collider is attached, so a move to it shows up in the
    // collider's world position.
    bodies.index_mut(two).set_position(Iso2::from_translation({10, 0}), false);
    const Iso2 p = Iso2::from_translation({1, 2});
    const ColliderHandle c = colliders.insert_with_parent(at(ColliderBuilder::ball(1), {1, 2}), one, bodies);
    consume_changes(bodies, colliders);

    // To the current parent: only marked modified.
    colliders.set_parent(c, one, bodies);
    EXPECT_EQ(colliders.index(c).changes, ColliderChanges::MODIFIED);
    EXPECT_EQ(modified(colliders), std::vector{c});
    EXPECT_TRUE(bodies.modified_bodies().empty());

    // To another body: keeps its pose relative to the parent, both bodies told.
    colliders.set_parent(c, two, bodies);
    const Collider& moved = colliders.index(c);
    // PARENT is added only when the parent really changes.
    EXPECT_EQ(moved.changes, ColliderChanges::MODIFIED | ColliderChanges::PARENT);
    EXPECT_EQ(moved.parent->handle, two);
    EXPECT_EQ(moved.parent->pos_wrt_parent, p);
    // World position is two's pose (10, 0) composed with pos_wrt_parent (1, 2), giving (11, 2).
    EXPECT_EQ(moved.position, Iso2::from_translation({11, 2}));
    EXPECT_TRUE(bodies.index(one).colliders.handles.empty());
    EXPECT_EQ(bodies.index(two).colliders.handles, ColliderList{c});
    // The old parent is queued before the new one, and each is queued once.
    EXPECT_EQ(modified(bodies), (std::vector{one, two}));
    EXPECT_TRUE(bodies.index(one).changes.contains(RigidBodyChanges::COLLIDERS));
    EXPECT_TRUE(bodies.index(two).changes.contains(RigidBodyChanges::COLLIDERS));
    // c stays queued once, even after two set_parent calls.
    EXPECT_EQ(modified(colliders), std::vector{c});

    // Detached, then given a parent again: the identity relative to it.
    colliders.set_parent(c, std::nullopt, bodies);
    EXPECT_FALSE(colliders.index(c).parent.has_value());
    EXPECT_TRUE(bodies.index(two).colliders.handles.empty());
    // Coming from no parent, pos_wrt_parent becomes the identity rather than the old pose, so c
    // sits at one's origin, because one was never moved.
    colliders.set_parent(c, one, bodies);
    EXPECT_EQ(colliders.index(c).parent->pos_wrt_parent, Iso2::identity());
    EXPECT_EQ(colliders.index(c).position, Iso2::identity());
    EXPECT_EQ(bodies.index(one).colliders.handles, ColliderList{c});

    // A parentless collider detached again, or a stale collider: nothing.
    const ColliderHandle free = colliders.insert(ColliderBuilder::ball(1));
    consume_changes(bodies, colliders);
    // Detaching a collider that has no parent only marks it MODIFIED and queues it.
    colliders.set_parent(free, std::nullopt, bodies);
    EXPECT_EQ(colliders.index(free).changes, ColliderChanges::MODIFIED);
    // A handle that matches no collider leaves both lists as they were.
    colliders.set_parent(ColliderHandle::from_raw_parts(9, 9), one, bodies);
    EXPECT_EQ(modified(colliders), std::vector{free});
    EXPECT_TRUE(bodies.modified_bodies().empty());
}

TEST(ColliderSet, StaleNewParentIsRefusedWithAWarning) {
    RigidBodySet bodies;
    ColliderSet colliders;
    const RigidBodyHandle body = bodies.insert(RigidBodyBuilder::dynamic());
    const ColliderHandle attached = colliders.insert_with_parent(at(ColliderBuilder::ball(1), {0, 1}), body, bodies);
    const ColliderHandle free = colliders.insert(ColliderBuilder::ball(1));
    // Same slot as body but another second part, so it names no existing body.
    const RigidBodyHandle stale = RigidBodyHandle::from_raw_parts(body.index.slot, 3);
    consume_changes(bodies, colliders);

    std::vector<std::string> log;
    g_log = &log;
    // Sends warnings into log for the two calls only. Logging is then turned off and the sink
    // removed, before log goes out of scope.
    vistel2d::set_log_sink(record_log);
    vistel2d::set_max_log_level(vistel2d::LogLevel::Warn);
    colliders.set_parent(attached, stale, bodies);
    colliders.set_parent(free, stale, bodies);
    vistel2d::set_log_off();
    vistel2d::set_log_sink(nullptr);
    g_log = nullptr;

    // Neither collider changed, nothing is queued, and the old parent keeps its collider.
    EXPECT_EQ(colliders.index(attached).parent->handle, body);
    EXPECT_EQ(colliders.index(attached).parent->pos_wrt_parent, Iso2::from_translation({0, 1}));
    EXPECT_TRUE(colliders.index(attached).changes.is_empty());
    EXPECT_FALSE(colliders.index(free).parent.has_value());
    EXPECT_TRUE(colliders.index(free).changes.is_empty());
    EXPECT_TRUE(colliders.modified_colliders().empty());
    EXPECT_TRUE(bodies.modified_bodies().empty());
    EXPECT_EQ(bodies.index(body).colliders.handles, ColliderList{attached});
    // One warning per refused call. The first names the attached collider and the stale parent,
    // and the leading 2 is the level as record_log writes it.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0],
              "2 dravik2d::geometry::collider_set: The collider ColliderHandle(0, 0) was not moved: its new parent "
              "RigidBodyHandle(0, 3) does not exist.");
}

TEST(ColliderSet, IterEnabledSkipsSwitchedOffColliders) {
    ColliderSet colliders;
    const ColliderHandle a = colliders.insert(ColliderBuilder::ball(1));
    const ColliderHandle b = colliders.insert(ColliderBuilder::ball(1));
    const ColliderHandle c = colliders.insert(ColliderBuilder::ball(1));
    // set_enabled(false) is the user's switch, while c's DisabledByParent state is written
    // directly through the untracked accessor.
    colliders.index_mut(a).set_enabled(false);
    colliders.index_mut_internal(c).enabled = ColliderEnabledState::DisabledByParent;
    std::vector<ColliderHandle> enabled;
    for (const auto& [handle, collider] : colliders.iter_enabled()) enabled.push_back(handle);
    EXPECT_EQ(enabled, std::vector{b});
    std::size_t all = 0;
    // Plain iteration visits every collider, including the two switched off; this counts those
    // two.
    for (const auto& entry : colliders) all += entry.second.is_enabled() ? 0 : 1;
    EXPECT_EQ(all, 2u);
}
