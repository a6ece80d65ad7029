/*
 * Tests that removing a rigid body also deals with everything attached to it: its colliders are
 * removed with it or left in the world without parent, its impulse and multibody joints go, and
 * its entry in the active list goes. Each test builds a hand-driven `Scene`, runs one `detect` so
 * pairs and events exist, and then calls `RigidBodySet::remove` with the island manager, the
 * collider set and both joint sets. It then inspects each of those sets. The removal leaves
 * removed colliders queued, so the following `detect` is what ends their contact pairs and wakes
 * the bodies they touched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dravik2d/src/dynamics/joint/revolute_joint.hpp"
#include "dravik2d/tests/geometry_scene_support.hpp"

using namespace dravik2d;
using dravik2d::test::Scene;

namespace {

// True when `h` appears in the island manager's list of active dynamic bodies, found by linear
// search.
bool is_active(const Scene& s, RigidBodyHandle h) {
    const auto active = s.islands.active_dynamic_bodies();
    return std::find(active.begin(), active.end(), h) != active.end();
}

// A body with two colliders, an impulse joint to `b` and a multibody joint to `c`; all active.
struct Linked {
    Scene s;
    RigidBodyHandle a, b, c;
    ColliderHandle a1, a2;
    ImpulseJointHandle joint;

    // The closing `detect` passes the insertions through the broad and narrow phases and wakes
    // every modified dynamic body that is not sleeping, which puts all three bodies in the active
    // list.
    Linked() {
        a = s.body({0, 0});
        b = s.body({3, 0});
        c = s.body({6, 0});
        a1 = s.attach(ColliderBuilder::ball(0.5f), a);
        a2 = s.attach(ColliderBuilder::cuboid(0.5f, 0.5f), a);
        joint = *s.impulse_joints.insert(s.bodies, a, b, RevoluteJoint::new_(), false);
        // Only checked for a value and not kept: the tests reach this joint through `c`'s link
        // instead.
        EXPECT_TRUE(s.multibody_joints.insert(s.bodies, a, c, RevoluteJoint::new_(), false).has_value());
        s.detect();
    }

    // `remove_colliders` chooses between deleting the body's colliders with it and leaving them in
    // the world without parent.
    std::optional<RigidBody> remove_a(bool remove_colliders) {
        return s.bodies.remove(a, s.islands, s.colliders, s.impulse_joints, s.multibody_joints, remove_colliders);
    }
};

}  // namespace

TEST(RigidBodyRemoval, TakesCollidersJointsAndActiveEntriesAlong) {
    Linked w;
    ASSERT_TRUE(is_active(w.s, w.a));
    const std::optional<RigidBody> removed = w.remove_a(true);
    ASSERT_TRUE(removed.has_value());
    // The returned body still lists its colliders in attachment order.
    EXPECT_EQ(removed->colliders.handles, (ColliderList{w.a1, w.a2}));
    EXPECT_FALSE(w.s.bodies.contains(w.a));

    // Out of the active list; the body moved into its place knows where it is.
    EXPECT_FALSE(is_active(w.s, w.a));
    const auto active = w.s.islands.active_dynamic_bodies();
    // Every remaining entry is checked, not just the one moved into the freed slot, so a stale
    // index anywhere fails.
    for (std::size_t i = 0; i < active.size(); ++i) EXPECT_EQ(w.s.bodies.index(active[i]).island.active_set_index, i);

    EXPECT_FALSE(w.s.colliders.contains(w.a1));
    EXPECT_FALSE(w.s.colliders.contains(w.a2));
    // Both colliders wait in the removed queue, in attachment order, for the next detection to
    // drop them.
    EXPECT_EQ(std::vector(w.s.colliders.removed_colliders().begin(), w.s.colliders.removed_colliders().end()),
              (std::vector{w.a1, w.a2}));

    EXPECT_EQ(w.s.impulse_joints.get(w.joint), nullptr);
    // A second removal through the joint set finds nothing, so the body removal already took the
    // joint out.
    EXPECT_FALSE(w.s.impulse_joints.remove(w.joint, false).has_value());
    const auto to_wake = w.s.impulse_joints.to_wake_up();
    // The joint's other body `b` is queued to be woken.
    EXPECT_NE(std::find(to_wake.begin(), to_wake.end(), w.b), to_wake.end());
    EXPECT_EQ(w.s.multibody_joints.rigid_body_link(w.c), nullptr);
    // With `a` gone, the two-body multibody dissolves entirely: `c` has no link and no multibody
    // remains.
    EXPECT_EQ(w.s.multibody_joints.num_multibodies(), 0u);

    // Once only.
    EXPECT_FALSE(w.remove_a(true).has_value());
}

TEST(RigidBodyRemoval, CanLeaveItsCollidersInTheWorld) {
    Linked w;
    // Read before removal to show that detaching keeps the collider's world pose.
    const Iso2 before = w.s.colliders.index(w.a2).position;
    ASSERT_TRUE(w.remove_a(false).has_value());
    for (const ColliderHandle h : {w.a1, w.a2}) {
        const Collider& collider = w.s.colliders.index(h);
        EXPECT_FALSE(collider.parent.has_value());
        // Both flags are needed so the next detection treats the collider as changed and
        // re-parented.
        EXPECT_TRUE(collider.changes.contains(ColliderChanges::MODIFIED | ColliderChanges::PARENT));
    }
    EXPECT_EQ(w.s.colliders.index(w.a2).position, before);
    // Kept colliders count as modified rather than removed, exactly the two of them.
    EXPECT_TRUE(w.s.colliders.removed_colliders().empty());
    EXPECT_EQ(w.s.colliders.modified_colliders().size(), 2u);
}

TEST(RigidBodyRemoval, EndsThePairsOfItsCollidersAndWakesWhatTheyTouched) {
    Scene s;
    ColliderBuilder support = ColliderBuilder::ball(0.5f);
    // Only the lower ball asks for events, and the upper ball's bottom at y = 1.0 never reaches
    // the ground, so only the lower ball's two pairs report.
    support.active_events = ActiveEvents::COLLISION_EVENTS;
    const auto [low, low_collider] = s.body_with(support, {0, 0.5f});
    const auto [high, high_collider] = s.body_with(ColliderBuilder::ball(0.5f), {0, 1.5f});
    const ColliderHandle ground = s.ground();
    s.detect();
    const ContactPair* pair = s.pair(low_collider, high_collider);
    ASSERT_NE(pair, nullptr);
    // The collider order is copied now because the pair is gone after removal, and the expected
    // end event must use this order.
    const auto [c1, c2] = std::pair{pair->collider1, pair->collider2};
    ASSERT_EQ(s.events.take().size(), 2u);  // both pairs of the lower ball began
    // The pile falls asleep.
    s.bodies.index_mut_internal(low).sleep();
    s.bodies.index_mut_internal(high).sleep();
    s.update_islands();
    ASSERT_FALSE(is_active(s, high));

    // The next detection ends both pairs of the removed collider, each with the REMOVED flag.
    ASSERT_TRUE(s.bodies.remove(low, s.islands, s.colliders, s.impulse_joints, s.multibody_joints, true).has_value());
    s.detect();
    const std::vector<CollisionEvent> events = s.events.take();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NE(std::find(events.begin(), events.end(), CollisionEvent::end(c1, c2, CollisionEventFlags::REMOVED)),
              events.end());
    for (const CollisionEvent& e : events) EXPECT_EQ(e.flags, CollisionEventFlags::REMOVED);

    // The body it held up wakes and its contact is gone.
    EXPECT_FALSE(s.bodies.index(high).sleep_state.sleeping);
    // Waking also resets the sleep timer to zero, not only the flag.
    EXPECT_EQ(s.bodies.index(high).sleep_state.time_since_can_sleep, 0.0f);
    EXPECT_TRUE(is_active(s, high));
    // No edges remain: both pairs involved the lower ball.
    EXPECT_EQ(s.narrow_phase.contact_graph().graph.edge_count(), 0u);
    EXPECT_EQ(s.pair(ground, high_collider), nullptr);
    EXPECT_EQ(s.broad_phase.collider_proxies.get(low_collider), nullptr);

    // Nothing lingers for the next detection.
    s.move_body(high, {0, 1.4f});
    s.detect();
    EXPECT_TRUE(s.events.take().empty());
}
