#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dravik2d/src/dynamics/joint/prismatic_joint.hpp"
#include "dravik2d/tests/pipeline_world_support.hpp"

namespace dravik2d::test {
namespace {

// Edits between steps that leave a body in an unusual state: disabled, retyped, part of a
// multibody that the island search reaches in pieces. Each must leave the stores consistent
// and the world steppable.

bool contains(std::span<const RigidBodyHandle> list, RigidBodyHandle handle) {
    return std::find(list.begin(), list.end(), handle) != list.end();
}

bool active(const World& w, RigidBodyHandle handle) {
    return contains(w.islands.active_dynamic_bodies(), handle) || contains(w.islands.active_kinematic_bodies(), handle);
}

// A kinematic body made dynamic and woken through a joint before the step filed its new type,
// then removed: it is in neither active list afterwards.
TEST(UserEdits, ARetypedBodyLeavesEveryActiveListOnRemoval) {
    for (const RigidBodyType from : {RigidBodyType::KinematicVelocityBased, RigidBodyType::KinematicPositionBased}) {
        SCOPED_TRACE(static_cast<int>(from));
        World w;
        const RigidBodyHandle k0 = w.add(RigidBodyBuilder::new_(from), ColliderBuilder::cuboid(0.5f, 0.5f), {});
        const RigidBodyHandle k2 = w.bodies.insert(RigidBodyBuilder::new_(from));
        w.step();
        ASSERT_TRUE(contains(w.islands.active_kinematic_bodies(), k2));
        GenericJoint joint = PrismaticJointBuilder::new_({1.0f, 0.0f}).build().data;
        joint.contacts_enabled = false;
        w.impulse_joints.insert(w.bodies, k2, k0, joint, true);
        w.bodies.index_mut(k2).set_body_type(RigidBodyType::Dynamic, true);
        w.step();
        EXPECT_FALSE(contains(w.islands.active_kinematic_bodies(), k2));
        EXPECT_TRUE(contains(w.islands.active_dynamic_bodies(), k2));

        ASSERT_TRUE(w.bodies.remove(k2, w.islands, w.colliders, w.impulse_joints, w.multibody_joints, false));
        EXPECT_FALSE(active(w, k2));
        w.step();
        EXPECT_EQ(w.islands.active_kinematic_bodies().size(), 1u);
        EXPECT_TRUE(w.islands.active_dynamic_bodies().empty());
    }
}

}  // namespace
}  // namespace dravik2d::test
