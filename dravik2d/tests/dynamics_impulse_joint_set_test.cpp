/*
 * Checks ImpulseJointSet, which stores joints between rigid bodies as edges of a graph whose nodes
 * are bodies. A fixture inserts four dynamic bodies and joins them with revolute joints. It reads
 * the set back through its callbacks, its wake-up queue, and a check of live handles against graph
 * edges. The tests cover insertion and parallel edges, removal that moves the last edge into the
 * freed one, and refusal of stale body handles. They also cover removing every joint of one body,
 * enabled states that follow a body, and how active joints are sorted into islands.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "dravik2d/src/dynamics/joint/fixed_joint.hpp"
#include "dravik2d/src/dynamics/joint/impulse_joint_set.hpp"
#include "dravik2d/src/dynamics/joint/revolute_joint.hpp"
#include "dravik2d/src/dynamics/joint/rope_joint.hpp"

using namespace dravik2d;

namespace {

using Attached = std::tuple<RigidBodyHandle, RigidBodyHandle, ImpulseJointHandle>;

// Each test gets a fresh body set and joint set; b holds the four body handles in insertion order,
// so b[0] to b[3] are distinct dynamic bodies with no joints yet.
struct JointSetFixture : ::testing::Test {
    RigidBodySet bodies;
    ImpulseJointSet joints;
    std::vector<RigidBodyHandle> b;

    void SetUp() override {
        for (int i = 0; i < 4; ++i) b.push_back(bodies.insert(RigidBodyBuilder::dynamic()));
    }

    // Fails the test if insertion refuses either body handle; wake_up decides whether both bodies
    // are queued for waking.
    ImpulseJointHandle join(RigidBodyHandle b1, RigidBodyHandle b2, bool wake_up = false) {
        const auto h = joints.insert(bodies, b1, b2, RevoluteJoint::new_(), wake_up);
        EXPECT_TRUE(h.has_value());
        return *h;
    }

    // Records every joint touching body in the order attached_joints visits them, as (first body,
    // second body, handle), and checks that each joint's stored handle matches the one passed with
    // it.
    std::vector<Attached> attached(RigidBodyHandle body) const {
        std::vector<Attached> out;
        joints.attached_joints(body, [&](RigidBodyHandle b1, RigidBodyHandle b2, ImpulseJointHandle h, const ImpulseJoint& j) {
            EXPECT_EQ(j.handle, h);
            out.emplace_back(b1, b2, h);
        });
        return out;
    }

    // Drains the wake-up queue into a fresh vector; the queue is empty afterwards, so each call
    // sees only the wake-ups since the previous one.
    std::vector<RigidBodyHandle> take_wake_up() {
        std::vector<RigidBodyHandle> out;
        joints.take_wake_up(out);
        return out;
    }

    // Every live handle names the edge whose joint carries it.
    void expect_consistent(std::initializer_list<ImpulseJointHandle> live) const {
        // Both the handle count and the graph's edge count must equal the live list, so an orphan
        // edge or a lost handle shows up here.
        EXPECT_EQ(joints.len(), live.size());
        EXPECT_EQ(joints.joint_graph().graph.edge_count(), live.size());
        for (ImpulseJointHandle h : live) {
            const ImpulseJoint* j = joints.get(h);
            ASSERT_NE(j, nullptr);
            EXPECT_EQ(j->handle, h);
        }
    }
};

}  // namespace

TEST_F(JointSetFixture, InsertionBuildsTheGraphAndQueuesWakeUps) {
    // Only joints inserted with wake_up true queue their bodies, first body then second, so h2
    // adds nothing and b[0] appears twice: the queue keeps duplicates.
    const auto h1 = join(b[0], b[1], true);
    const auto h2 = join(b[1], b[2]);
    const auto h3 = join(b[0], b[2], true);
    EXPECT_EQ(take_wake_up(), (std::vector{b[0], b[1], b[0], b[2]}));
    EXPECT_TRUE(joints.to_wake_up().empty());
    expect_consistent({h1, h2, h3});
    // Three nodes because only b[0], b[1] and b[2] are joined; b[3] never got a joint and so has
    // no node.
    EXPECT_EQ(joints.joint_graph().graph.node_count(), 3u);

    const ImpulseJoint& j = *joints.get(h1);
    EXPECT_EQ(j.body1, b[0]);
    EXPECT_EQ(j.body2, b[1]);
    // A new joint starts with all three impulses at zero and with the locked axes of the revolute
    // preset.
    EXPECT_EQ(j.impulses, (std::array<Real, 3>{}));
    EXPECT_EQ(j.data.locked_axes, JointAxesMask::LOCKED_REVOLUTE_AXES);

    // The lookup ignores the order of the two bodies: h1 was inserted from b[0] to b[1] and is
    // found from b[1] to b[0].
    EXPECT_EQ(joints.joints_between(b[1], b[0]), joints.get(h1));
    EXPECT_EQ(joints.joints_between(b[2], b[0]), joints.get(h3));
    EXPECT_EQ(joints.joints_between(b[0], b[3]), nullptr);  // b3 has no node

    // Outgoing joints first, newest first in each list; then incoming ones.
    EXPECT_EQ(attached(b[0]), (std::vector<Attached>{{b[0], b[2], h3}, {b[0], b[1], h1}}));
    // b[2] has only incoming joints here, and they too come newest first: h3 before h2.
    EXPECT_EQ(attached(b[2]), (std::vector<Attached>{{b[0], b[2], h3}, {b[1], b[2], h2}}));
    EXPECT_TRUE(attached(b[3]).empty());

    // A second joint between the same bodies is a second edge.
    const auto h4 = join(b[0], b[1]);
    expect_consistent({h1, h2, h3, h4});
    // b[1] now touches h1, h2 and the parallel h4.
    EXPECT_EQ(attached(b[1]).size(), 3u);
}

TEST_F(JointSetFixture, RemovalRepointsTheMovedJointAndKeepsTheNodes) {
    const auto h1 = join(b[0], b[1]);
    const auto h2 = join(b[1], b[2]);
    const auto h3 = join(b[2], b[3]);
    // Marks h3, the last joint inserted, so its data can be recognised after it moves.
    joints.get_mut(h3)->data.contacts_enabled = false;

    // Removing h1 frees its edge, and the last edge, carrying h3, moves into that place; the set
    // must repoint h3's handle there or h3 would stop resolving.
    const std::optional<ImpulseJoint> removed = joints.remove(h1, true);
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->handle, h1);
    // With wake_up true, both bodies of the removed joint are queued, first then second.
    EXPECT_EQ(take_wake_up(), (std::vector{b[0], b[1]}));
    expect_consistent({h2, h3});
    EXPECT_FALSE(joints.get(h3)->data.contacts_enabled);  // h3 moved into h1's edge
    EXPECT_FALSE(joints.contains(h1));
    EXPECT_EQ(joints.get(h1), nullptr);
    // Nodes are not removed with their last joint: b[0] keeps its node although it has no joint
    // left.
    EXPECT_EQ(joints.joint_graph().graph.node_count(), 4u);

    // A second removal of the same handle returns nothing and, despite wake_up true, queues
    // nothing.
    EXPECT_FALSE(joints.remove(h1, true).has_value());
    EXPECT_TRUE(take_wake_up().empty());

    // A new joint takes the freed slot with a new generation: the stale handle stays stale.
    const auto h5 = join(b[0], b[3]);
    // h5 lands in the slot h1 freed, so the two handles differ only in generation.
    EXPECT_EQ(h5.index.slot, h1.index.slot);
    EXPECT_NE(h5, h1);
    EXPECT_EQ(joints.get(h1), nullptr);
    expect_consistent({h2, h3, h5});
}

TEST_F(JointSetFixture, StaleBodyHandlesAreRefusedAtInsertion) {
    // Same slot as b[0] but with generation 7, which the body set did not give it; the second
    // handle points to slot 100, past the four inserted bodies.
    const RigidBodyHandle stale_generation = RigidBodyHandle::from_raw_parts(b[0].index.slot, 7);
    const RigidBodyHandle beyond = RigidBodyHandle::from_raw_parts(100, 0);
    EXPECT_FALSE(joints.insert(bodies, stale_generation, b[1], FixedJoint::new_(), true).has_value());
    EXPECT_FALSE(joints.insert(bodies, b[1], beyond, FixedJoint::new_(), true).has_value());
    // A refused insertion leaves no trace: no joint, no queued wake-up even with wake_up true, and
    // no graph node even for the valid body.
    EXPECT_TRUE(joints.is_empty());
    EXPECT_TRUE(joints.to_wake_up().empty());
    EXPECT_EQ(joints.joint_graph().graph.node_count(), 0u);
}

TEST_F(JointSetFixture, RemovingABodysJointsWakesItsNeighboursAndMovesTheLastNode) {
    const auto h1 = join(b[1], b[0]);
    const auto h2 = join(b[1], b[2]);
    const auto h3 = join(b[3], b[1]);
    const auto h4 = join(b[2], b[3]);
    // Taken before the removal, so the expected order of returned handles and wake-ups comes from
    // the same traversal.
    const auto before = attached(b[1]);

    // b[1] has three joints: h1 and h2 outgoing, and h3 incoming.
    const std::vector<ImpulseJointHandle> removed = joints.remove_joints_attached_to_rigid_body(b[1]);
    std::vector<ImpulseJointHandle> expected;
    for (const auto& [b1, b2, h] : before) expected.push_back(h);
    EXPECT_EQ(removed, expected);
    EXPECT_EQ(removed.size(), 3u);
    std::vector<RigidBodyHandle> woken;
    for (const auto& [b1, b2, h] : before) {
        woken.push_back(b1);
        woken.push_back(b2);
    }
    // Each removed joint queues both its bodies in traversal order, so b[1] is queued three times.
    EXPECT_EQ(take_wake_up(), woken);

    expect_consistent({h4});
    // h1, h2 and h3 are all gone, so none of them can be removed a second time.
    for (auto h : {h1, h2, h3}) EXPECT_FALSE(joints.remove(h, false).has_value());
    // b1's node is gone; the node that moved into its place still finds its joint.
    EXPECT_EQ(joints.joint_graph().graph.node_count(), 3u);
    EXPECT_EQ(joints.joints_between(b[3], b[2]), joints.get(h4));
    EXPECT_EQ(attached(b[3]), (std::vector<Attached>{{b[2], b[3], h4}}));
    EXPECT_TRUE(attached(b[1]).empty());
    // A body whose node is gone yields an empty list rather than failing.
    EXPECT_TRUE(joints.remove_joints_attached_to_rigid_body(b[1]).empty());

    // The body can be joined again.
    const auto h5 = join(b[1], b[3]);
    expect_consistent({h4, h5});
    EXPECT_EQ(joints.joints_between(b[3], b[1]), joints.get(h5));
}

TEST_F(JointSetFixture, EnabledStatesFollowTheBodyExceptUserDisabledJoints) {
    const auto h1 = join(b[0], b[1]);
    const auto h2 = join(b[2], b[0]);
    // User-disabled: joint_enabled_state_after_body_change keeps Disabled whatever the body does.
    joints.get_mut(h2)->data.enabled = JointEnabledState::Disabled;
    const auto update = [&](bool enabled) {
        // Applies the body's new state to every joint touching b[0], h1 and h2 alike.
        joints.map_attached_joints_mut(b[0], [&](ImpulseJoint& j) {
            j.data.enabled = joint_enabled_state_after_body_change(j.data.enabled, enabled);
        });
    };
    const auto enabled_of_b0 = [&] {
        std::vector<ImpulseJointHandle> out;
        // Lists only joints whose state is Enabled, so h2 never appears and h1 drops out while it
        // is DisabledByBody.
        joints.attached_enabled_joints(b[0], [&](RigidBodyHandle, RigidBodyHandle, ImpulseJointHandle h, const ImpulseJoint&) {
            out.push_back(h);
        });
        return out;
    };
    EXPECT_EQ(enabled_of_b0(), std::vector{h1});
    update(false);
    EXPECT_EQ(joints.get(h1)->data.enabled, JointEnabledState::DisabledByBody);
    EXPECT_TRUE(enabled_of_b0().empty());
    update(true);
    EXPECT_EQ(joints.get(h1)->data.enabled, JointEnabledState::Enabled);
    EXPECT_EQ(joints.get(h2)->data.enabled, JointEnabledState::Disabled);
}

TEST_F(JointSetFixture, ActiveJointsGoToTheIslandOfTheirDynamicBody) {
    const RigidBodyHandle fixed1 = bodies.insert(RigidBodyBuilder::fixed());
    const RigidBodyHandle fixed2 = bodies.insert(RigidBodyBuilder::fixed());
    const RigidBodyHandle kinematic = bodies.insert(RigidBodyBuilder::kinematic_velocity_based());
    // b[0] goes to island 1, b[1] to island 0 and b[2] to sleep; b[3], the fixed bodies and the
    // kinematic body keep their defaults.
    bodies.index_mut_internal(b[0]).island.island_id = 1;
    bodies.index_mut_internal(b[1]).island.island_id = 0;
    bodies.index_mut_internal(b[2]).sleep_state.sleeping = true;

    struct Case {
        const char* name;
        RigidBodyHandle body1, body2;
        int island;  // −1: not selected
        JointEnabledState state = JointEnabledState::Enabled;
    };
    const Case cases[] = {
        {"fixed and awake dynamic", fixed1, b[0], 1},
        {"awake dynamic and fixed", b[1], fixed1, 0},
        {"fixed and sleeping dynamic", fixed1, b[2], -1},
        {"two awake dynamic", b[0], b[1], 1},
        {"awake and sleeping dynamic", b[1], b[2], -1},
        {"two fixed", fixed1, fixed2, -1},
        {"kinematic and fixed", kinematic, fixed2, -1},
        {"kinematic and awake dynamic", kinematic, b[1], 0},
        {"disabled by body", fixed1, b[0], -1, JointEnabledState::DisabledByBody},
        {"disabled", b[0], b[1], -1, JointEnabledState::Disabled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh set per case, so the fixed joint from b[3] is always edge 0 and the joint under
        // test is edge 1.
        ImpulseJointSet set;
        set.insert(bodies, b[3], fixed2, FixedJoint::new_(), false);  // edge 0, always in island 0
        GenericJoint data = RopeJoint::new_(1);
        data.enabled = c.state;
        set.insert(bodies, c.body1, c.body2, data, false);
        // Every list starts as {99}; the two island lists come back without the 99 and the third
        // keeps it, which shows that only the first two lists are written.
        std::vector<std::vector<EdgeIndex>> out(3, std::vector<EdgeIndex>{99});
        set.select_active_interactions(2, bodies, out);
        std::vector<std::vector<EdgeIndex>> expected{{0}, {}, {99}};  // the third list is not an island
        // A selected joint is appended after edge 0 in the island of its awake dynamic body; with
        // two awake dynamic bodies the case expects island 1, that of the first body b[0].
        if (c.island >= 0) expected[c.island].push_back(1);
        EXPECT_EQ(out, expected);
    }

    // No island yet: nothing to fill.
    std::vector<std::vector<EdgeIndex>> none;
    IslandManager islands;
    // An IslandManager that has seen no body has no islands, so nothing is written to the empty
    // output.
    joints.select_active_interactions(islands, bodies, none);
    EXPECT_TRUE(none.empty());
}

TEST_F(JointSetFixture, ActiveSelectionChecksItsArguments) {
    join(b[0], b[1]);
    std::vector<std::vector<EdgeIndex>> one(1);
    // Two islands but only one list: the call dies at index 1, the second island.
    EXPECT_DEATH(joints.select_active_interactions(2, bodies, one), "index out of bounds: the len is 1 but the index is 1");
    bodies.index_mut_internal(b[0]).island.island_id = 3;
    std::vector<std::vector<EdgeIndex>> two(2);
    // There are now enough lists for both islands, but b[0]'s island id 3 is itself out of bounds
    // for two lists.
    EXPECT_DEATH(joints.select_active_interactions(2, bodies, two), "index out of bounds: the len is 2 but the index is 3");
}
