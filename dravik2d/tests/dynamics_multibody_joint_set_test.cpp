/*
 * Exercises the set that groups rigid bodies into multibodies joined by joints. It covers
 * insertion, merging one multibody under another's link, refused insertions, removal and
 * splitting, wake-up queuing, the ban on type changes for child links, and joint-limit checks. The
 * fixture owns six dynamic bodies and helpers that insert a revolute joint, drain the wake-up
 * queue and list attached bodies. Its expect_consistent cross-checks every link against the set's
 * body-to-link map, the link graph and handle lookup. Tests change the set and then call
 * expect_consistent with the expected numbers of multibodies and linked bodies, so each structural
 * change is checked from every side.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"
#include "dravik2d/src/dynamics/joint/prismatic_joint.hpp"
#include "dravik2d/src/dynamics/joint/revolute_joint.hpp"
#include "dravik2d/tests/dynamics_multibody_support.hpp"

using namespace dravik2d;
using namespace dravik2d::test;

namespace {

struct MultibodySetFixture : ::testing::Test {
    RigidBodySet bodies;
    MultibodyJointSet set;
    std::vector<RigidBodyHandle> b;

    void SetUp() override {
        // Six dynamic bodies of mass 1 and inertia 0.5, each with its centre of mass 0.2 along
        // local x; every test names them by their index in b.
        for (int i = 0; i < 6; ++i) b.push_back(add_body(bodies, RigidBodyType::Dynamic, 1, 0.5f, {0.2f, 0}));
    }

    MultibodyJointHandle attach(RigidBodyHandle parent, RigidBodyHandle child, bool wake_up = false) {
        // The joint's anchor is (1, 0) on the parent and the origin on the child; it ends up as
        // the child link's local_frame1 translation, as
        // InsertionBuildsOneMultibodyAddressedByHandle checks.
        const auto h = set.insert(bodies, parent, child, revolute({1, 0}, {0, 0}), wake_up);
        // A refused insertion fails the test here but still returns a default handle, so the
        // caller keeps running and later checks report the damage.
        EXPECT_TRUE(h.has_value());
        return h.value_or(MultibodyJointHandle{});
    }

    std::vector<RigidBodyHandle> take_wake_up() {
        std::vector<RigidBodyHandle> out;
        // Moves the queued bodies out, so a later to_wake_up() sees only bodies queued after this
        // call.
        set.take_wake_up(out);
        return out;
    }

    std::vector<RigidBodyHandle> attached(RigidBodyHandle body, bool enabled_only = false) const {
        std::vector<RigidBodyHandle> out;
        const auto push = [&](RigidBodyHandle other) { out.push_back(other); };
        // The enabled-only query skips bodies whose joint is disabled;
        // InsertionBuildsOneMultibodyAddressedByHandle depends on that difference.
        if (enabled_only) {
            set.bodies_attached_with_enabled_joint(body, push);
        } else {
            set.attached_bodies(body, push);
        }
        return out;
    }

    // The invariants: each link's body names its multibody and position, has one node that
    // holds its handle, and carries the child-link flag exactly when it is not a root.
    void expect_consistent(std::size_t multibodies, std::size_t linked_bodies) const {
        EXPECT_EQ(set.num_multibodies(), multibodies);
        std::size_t links = 0;
        std::size_t edges = 0;
        // Iterates (index, multibody) pairs; index must match the multibody recorded for each of
        // its bodies.
        for (const auto& [index, mb] : set.multibodies()) {
            for (std::size_t i = 0; i < mb.num_links(); ++i) {
                const MultibodyLink& link = mb.link(i);
                SCOPED_TRACE(link.body);
                const MultibodyLinkId* id = set.rigid_body_link(link.body);
                // Without an entry the checks on id below are meaningless, so the helper stops
                // here instead of continuing.
                ASSERT_NE(id, nullptr);
                EXPECT_EQ(id->multibody, index);
                EXPECT_EQ(id->id, i);
                EXPECT_EQ(*set.link_graph().graph.node_weight(id->graph_node), link.body);
                // A joint handle is the link body's index, and it resolves for roots too, giving
                // link 0.
                const auto found = set.get(MultibodyJointHandle(link.body.index));
                ASSERT_TRUE(found.has_value());
                EXPECT_EQ(found->first, &mb);
                EXPECT_EQ(found->second, i);
                // Link 0 is the root, so only roots have the flag cleared.
                EXPECT_EQ(bodies.index(link.body).multibody_child_link, i != 0);
                // The generalized velocity vector is sized to the multibody's degrees of freedom.
                EXPECT_EQ(mb.ndofs(), static_cast<std::size_t>(mb.velocities.size()));
                if (i != 0) {
                    ++edges;
                    // Each non-root link has one edge, to its parent, so edges ends up as links
                    // minus multibodies.
                    EXPECT_TRUE(set.joint_between(link.body, mb.link(link.parent_index).body).has_value());
                }
                ++links;
            }
        }
        EXPECT_EQ(links, linked_bodies);
        // One graph node per linked body: bodies whose multibody was dropped must have lost their
        // nodes too.
        EXPECT_EQ(set.link_graph().graph.node_count(), linked_bodies);
        EXPECT_EQ(set.link_graph().graph.edge_count(), edges);
    }
};

}  // namespace

TEST_F(MultibodySetFixture, AnEmptySetFindsAndRemovesNothing) {
    // Every query and removal on an empty set is a no-op: nothing is found, nothing is queued to
    // wake, and no entry is created.
    EXPECT_FALSE(set.joint_between(b[0], b[1]).has_value());
    EXPECT_TRUE(attached(b[0], true).empty());
    set.remove(bodies, MultibodyJointHandle(b[0].index), true);
    set.remove_multibody_articulations(bodies, MultibodyJointHandle(b[0].index), true);
    set.remove_joints_attached_to_rigid_body(bodies, b[0]);
    EXPECT_TRUE(set.to_wake_up().empty());
    expect_consistent(0, 0);
}

TEST_F(MultibodySetFixture, InsertionBuildsOneMultibodyAddressedByHandle) {
    // Only this insertion asks for wake-up, so only its parent and child, b0 and b1, are queued.
    const auto ha = attach(b[0], b[1], true);
    const auto hb = attach(b[1], b[2]);
    const auto hc = attach(b[2], b[3]);
    // The joint handle reuses the child body's index.
    EXPECT_EQ(ha, MultibodyJointHandle(b[1].index));
    EXPECT_EQ(take_wake_up(), (std::vector{b[0], b[1]}));
    expect_consistent(1, 4);
    const Multibody& mb = *set.get(hc)->first;
    EXPECT_EQ(mb.ndofs(), 6u);  // free root, three revolute joints
    // Link 2 is b2, and its stored frame carries the anchor (1, 0) given on its parent b1.
    EXPECT_EQ(mb.link(2).joint.data.local_frame1.translation, (Vec2{1, 0}));

    const auto ab = set.joint_between(b[1], b[2]);
    const auto ba = set.joint_between(b[2], b[1]);
    ASSERT_TRUE(ab && ba);
    EXPECT_EQ(ab->handle, hb);
    EXPECT_EQ(ba->handle, hb);
    // Both argument orders resolve to the one child link, b2's.
    EXPECT_EQ(ab->link, ba->link);
    EXPECT_EQ(ab->link->body, b[2]);
    EXPECT_FALSE(set.joint_between(b[0], b[2]).has_value());  // same multibody, not parent and child
    EXPECT_FALSE(set.joint_between(b[0], b[4]).has_value());

    // b1 is attached to its child b2 and its parent b0, listed in that order.
    EXPECT_EQ(attached(b[1]), (std::vector{b[2], b[0]}));
    // Disabling b2's joint hides b2 from the enabled-only query, while joint_between still finds
    // the joint.
    set.get_mut_internal(hb)->first->link_mut(2).joint.data.enabled = JointEnabledState::Disabled;
    EXPECT_EQ(attached(b[1], true), std::vector{b[0]});
    EXPECT_TRUE(set.joint_between(b[1], b[2]).has_value());

    // Looking up by slot alone ignores the generation and yields the handle and link id; b5, never
    // linked, gives nothing.
    const auto unknown = set.get_unknown_gen(b[2].index.slot);
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(unknown->handle, hb);
    EXPECT_EQ(unknown->link_id, 2u);
    EXPECT_FALSE(set.get_unknown_gen(b[5].index.slot).has_value());
    // The same slot with generation 9 is a stale handle and resolves to nothing.
    EXPECT_FALSE(set.get(MultibodyJointHandle::from_raw_parts(b[2].index.slot, 9)).has_value());
}

TEST_F(MultibodySetFixture, MergingAttachesAWholeMultibodyUnderALink) {
    attach(b[0], b[1]);
    attach(b[3], b[4]);
    attach(b[4], b[5]);
    // Two multibodies, {b0, b1} and {b3, b4, b5}, holding five bodies.
    expect_consistent(2, 5);
    // b3 roots the second multibody: it may be attached under b1.
    attach(b[1], b[3]);
    expect_consistent(1, 5);
    // The attached links follow b0 and b1 in their old order: b3 at 2 under b1, b4 at 3, and b5 at
    // 4 under b4.
    const Multibody& mb = *set.get(MultibodyJointHandle(b[5].index))->first;
    EXPECT_EQ(mb.link(2).body, b[3]);
    EXPECT_EQ(mb.link(2).parent_index, 1u);
    EXPECT_EQ(mb.link(4).body, b[5]);
    EXPECT_EQ(mb.link(4).parent_index, 3u);
    EXPECT_EQ(mb.ndofs(), 3u + 4u);  // the free root and four revolute joints
}

TEST_F(MultibodySetFixture, InsertionRefusesWhatWouldBreakTheTree) {
    attach(b[0], b[1]);
    attach(b[1], b[2]);
    attach(b[3], b[4]);
    // A fixed body, first refused as a child and then accepted as a parent.
    const RigidBodyHandle fixed = add_body(bodies, RigidBodyType::Fixed, 1, 1);
    struct Case {
        const char* name;
        RigidBodyHandle parent, child;
    };
    // b2 already hangs under b1, and b0 roots the multibody that holds b2, so joining those pairs
    // would give a second parent or close a loop.
    const Case cases[] = {
        {"stale parent", RigidBodyHandle::from_raw_parts(b[0].index.slot, 5), b[5]},
        {"stale child", b[5], RigidBodyHandle::from_raw_parts(99, 0)},
        {"same body", b[5], b[5]},
        {"child already has a parent", b[3], b[2]},
        {"loop within one multibody", b[2], b[0]},
        {"fixed child", b[5], fixed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter resets on construction, so each case must log exactly one warning of its
        // own.
        const WarningCounter warnings;
        EXPECT_FALSE(set.insert(bodies, c.parent, c.child, revolute({}, {}), true).has_value());
        EXPECT_EQ(warnings.count(), 1);
        // A refused insertion queues nothing and leaves both multibodies and all five links as
        // they were.
        EXPECT_TRUE(set.to_wake_up().empty());
        expect_consistent(2, 5);
    }
    // A fixed body may be a parent: its root becomes fixed at the next forward kinematics.
    EXPECT_TRUE(set.insert(bodies, fixed, b[5], revolute({}, {}), false).has_value());
    // fixed and b5 form a third multibody, adding two linked bodies.
    expect_consistent(3, 7);
}

TEST_F(MultibodySetFixture, RemovingAJointSplitsTheChain) {
    attach(b[0], b[1]);
    const auto hb = attach(b[1], b[2]);
    attach(b[2], b[3]);
    const MultibodyIndex before = set.rigid_body_link(b[0])->multibody;
    // Splitting the chain b0-b1-b2-b3 at the b1-b2 joint queues the child b2 first, then the
    // parent b1.
    set.remove(bodies, hb, true);
    EXPECT_EQ(take_wake_up(), (std::vector{b[2], b[1]}));
    expect_consistent(2, 4);
    // The piece holding b0 gets a new multibody index, and b2 roots a separate multibody at link
    // 0.
    EXPECT_NE(set.rigid_body_link(b[0])->multibody, before);
    EXPECT_NE(set.rigid_body_link(b[2])->multibody, set.rigid_body_link(b[0])->multibody);
    EXPECT_EQ(set.rigid_body_link(b[2])->id, 0u);
    EXPECT_FALSE(set.joint_between(b[1], b[2]).has_value());

    // A root's handle names no joint; a stale one nothing.
    set.remove(bodies, MultibodyJointHandle(b[0].index), true);
    // Generation 4 does not match b3's handle, so nothing happens.
    set.remove(bodies, MultibodyJointHandle::from_raw_parts(b[3].index.slot, 4), true);
    expect_consistent(2, 4);
    EXPECT_TRUE(set.to_wake_up().empty());

    // Two single links are no multibody: both bodies lose their entries and nodes.
    set.remove(bodies, MultibodyJointHandle(b[1].index), false);
    // {b0, b1} is dropped, leaving {b2, b3}.
    expect_consistent(1, 2);
    EXPECT_EQ(set.rigid_body_link(b[0]), nullptr);
    EXPECT_EQ(set.rigid_body_link(b[1]), nullptr);
    EXPECT_FALSE(set.joint_between(b[0], b[1]).has_value());
}

TEST_F(MultibodySetFixture, RemovingABodysJointsAndWholeMultibodies) {
    attach(b[0], b[1]);
    attach(b[1], b[2]);
    attach(b[1], b[3]);
    attach(b[3], b[4]);
    // b1 has three joints here: to its parent b0 and to its children b2 and b3; removing all of
    // them leaves b3-b4 as the only multibody.
    set.remove_joints_attached_to_rigid_body(bodies, b[1]);
    const std::vector<RigidBodyHandle> woken = take_wake_up();
    // The queue order is not checked, only that each body touched by a removed joint is in it.
    for (RigidBodyHandle h : {b[0], b[1], b[2], b[3]}) EXPECT_NE(std::find(woken.begin(), woken.end(), h), woken.end());
    // b0, b1 and b2 are alone now; {b3, b4} remains.
    expect_consistent(1, 2);
    EXPECT_EQ(set.rigid_body_link(b[3])->id, 0u);

    // A handle to any link, here b4's, removes its whole multibody and queues each of its bodies.
    set.remove_multibody_articulations(bodies, MultibodyJointHandle(b[4].index), true);
    EXPECT_EQ(take_wake_up(), (std::vector{b[3], b[4]}));
    expect_consistent(0, 0);
}

TEST_F(MultibodySetFixture, SplittingKeepsTheRootVelocityAndSeedsTheSplitOffRoot) {
    attach(b[0], b[1]);
    const auto hb = attach(b[1], b[2]);
    attach(b[2], b[3]);
    Multibody& mb = *set.get_mut_internal(hb)->first;
    // Three entries for the free root (x, y, then angle), then one per revolute joint in link
    // order: 1 for b1, 2 for b2, 3 for b3.
    mb.velocities << 0.5f, -1, 0.25f, 1, 2, 3;
    // Kinematics, body write-back and dynamics run in this order, so b2's world velocity reflects
    // these generalized velocities.
    mb.forward_kinematics(bodies, true);
    mb.update_rigid_bodies(bodies, true);
    mb.update_dynamics(1.0f / 60.0f, bodies);
    const RigidBodyVelocity b2_velocity = bodies.index(b[2]).velocity;
    ASSERT_FALSE(b2_velocity.is_zero());

    // The old piece keeps its first four entries: the root's three and b1's joint.
    set.remove(bodies, hb, false);
    const Multibody& old_root = *set.get(MultibodyJointHandle(b[0].index))->first;
    EXPECT_EQ(entries_of(old_root.velocities), (std::vector<Real>{0.5f, -1, 0.25f, 1}));
    EXPECT_TRUE(old_root.dynamic_root);
    const Multibody& split = *set.get(MultibodyJointHandle(b[2].index))->first;
    EXPECT_TRUE(split.dynamic_root);
    EXPECT_EQ(entries_of(split.velocities),
              (std::vector<Real>{b2_velocity.linvel.x, b2_velocity.linvel.y, b2_velocity.angvel, 3}));
    // b3's entry starts after the three root entries.
    EXPECT_EQ(split.link(1).assembly_id, 3u);

    // The next kinematics and velocity update keep the split-off root moving as it moved.
    Multibody& moving = *set.get_mut_internal(MultibodyJointHandle(b[2].index))->first;
    moving.forward_kinematics(bodies, true);
    moving.update_dynamics(1.0f / 60.0f, bodies);
    EXPECT_EQ(bodies.index(b[2]).velocity, b2_velocity);
}

TEST_F(MultibodySetFixture, OnlyRootLinksMayChangeType) {
    attach(b[0], b[1]);
    const auto h2 = attach(b[1], b[2]);
    // Clearing the change flags lets the test see that the refused call records no TYPE change.
    bodies.index_mut_internal(b[1]).changes = RigidBodyChanges::empty();
    const WarningCounter warnings;
    // b1 is a child link, so the type change is refused with one warning.
    bodies.index_mut(b[1]).set_body_type(RigidBodyType::Fixed, true);
    EXPECT_EQ(warnings.count(), 1);
    EXPECT_EQ(bodies.index(b[1]).body_type, RigidBodyType::Dynamic);
    EXPECT_FALSE(bodies.index(b[1]).changes.contains(RigidBodyChanges::TYPE));
    bodies.index_mut(b[2]).set_body_type(RigidBodyType::KinematicVelocityBased, true);
    EXPECT_EQ(bodies.index(b[2]).body_type, RigidBodyType::Dynamic);
    // Copying a fixed body's fields into a child link keeps the link dynamic.
    const RigidBodyHandle fixed = add_body(bodies, RigidBodyType::Fixed, 1, 1);
    // copy_from likewise leaves a child link dynamic and flagged.
    bodies.index_mut(b[2]).copy_from(bodies.index(fixed));
    EXPECT_EQ(bodies.index(b[2]).body_type, RigidBodyType::Dynamic);
    EXPECT_TRUE(bodies.index(b[2]).multibody_child_link);

    // The root may change, and the next kinematics follows it.
    bodies.index_mut(b[0]).set_body_type(RigidBodyType::Fixed, true);
    EXPECT_EQ(bodies.index(b[0]).body_type, RigidBodyType::Fixed);
    for (auto [index, mb] : set.multibodies_mut()) mb.forward_kinematics(bodies, true);
    // The fixed root drops its three entries, leaving the two revolute joints.
    EXPECT_EQ(set.get(h2)->first->ndofs(), 2u);

    // Once the joint is gone, b2 is free to change.
    set.remove(bodies, h2, false);
    // Removing the joint clears b2's child-link flag, which had blocked the change.
    EXPECT_FALSE(bodies.index(b[2]).multibody_child_link);
    bodies.index_mut(b[2]).set_body_type(RigidBodyType::Fixed, true);
    EXPECT_EQ(bodies.index(b[2]).body_type, RigidBodyType::Fixed);
}

TEST_F(MultibodySetFixture, InvalidLimitsOfLinkJointsAreRefused) {
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    const auto h = set.insert(bodies, b[0], b[1],
                              RevoluteJointBuilder::new_().limits({-0.5f, 0.5f}).motor_velocity(1, 0.2f), false);
    ASSERT_TRUE(h.has_value());
    MultibodyJoint& joint = set.get_mut_internal(*h)->first->link_mut(1).joint;
    const WarningCounter warnings;
    // Inverted bounds and a NaN on either side are each refused, leaving the limits set at
    // insertion, with 0 in the third field.
    for (const std::array<Real, 2> bad : {std::array<Real, 2>{1, -1}, {nan, 1}, {0, nan}}) {
        EXPECT_FALSE(joint.set_limits(JointAxis::AngX, bad));
        EXPECT_EQ(joint.data.limits_of(JointAxis::AngX), (AxisLimits{-0.5f, 0.5f, 0}));
    }
    // One warning per refused call.
    EXPECT_EQ(warnings.count(), 3);
    EXPECT_TRUE(joint.set_limits(JointAxis::AngX, {-1, 1}));
    // Equal bounds are accepted.
    EXPECT_TRUE(joint.set_limits(JointAxis::AngX, {0.25f, 0.25f}));
    EXPECT_EQ(joint.data.limits_of(JointAxis::AngX)->min, 0.25f);

    // Joint data carrying inverted limits loses them at insertion; the valid ones stay.
    GenericJoint data = PrismaticJointBuilder::new_({1, 0}).limits({2, 1}).motor_velocity(1, 0.5f);
    data.set_limits(JointAxis::AngX, {-1, 1});
    // The prismatic data has LinX limits from 2 to 1, which insertion drops with a warning; its
    // motor and its valid AngX limits are stored.
    const auto h2 = set.insert(bodies, b[1], b[2], data, false);
    ASSERT_TRUE(h2.has_value());
    const GenericJoint& stored = set.get(*h2)->first->link(2).joint.data;
    EXPECT_FALSE(stored.limits_of(JointAxis::LinX).has_value());
    EXPECT_TRUE(stored.motor(JointAxis::LinX).has_value());
    EXPECT_EQ(stored.limits_of(JointAxis::AngX), (AxisLimits{-1, 1, 0}));
    // Four warnings in all: three refusals above and one dropped limit here.
    EXPECT_EQ(warnings.count(), 4);
}
