#pragma once

#include <cstddef>

#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint.hpp"
#include "dravik2d/src/dynamics/rigid_body_velocity.hpp"

namespace dravik2d {

// One link of a multibody: a rigid body and the joint attaching it to its parent link.
struct MultibodyLink {
    Iso2 world_pose = Iso2::identity();
    // The pose in the parent body's frame.
    Iso2 parent_pose = Iso2::identity();
    // The joint to the parent; for the root, the joint to the world.
    MultibodyJoint joint{};
    // Position in the multibody's link list; 0 only for the root.
    std::size_t link_index = 0;
    // Position of the joint's first degree of freedom in the generalized vectors.
    std::size_t assembly_id = 0;
    // Position of the parent link (0 for the root).
    std::size_t parent_index = 0;
    RigidBodyHandle body{};
    // From the parent body's world centre of mass to the joint anchor.
    Vec2 anchor_shift{};
    // From the joint anchor to this body's world centre of mass.
    Vec2 com_shift{};
    // The velocity the joint adds: linear part in world axes.
    RigidBodyVelocity relative_velocity{};

    static MultibodyLink new_(RigidBodyHandle body, std::size_t link_index, std::size_t assembly_id,
                              std::size_t parent_index, MultibodyJoint joint, const Iso2& world_pose,
                              const Iso2& parent_pose) {
        MultibodyLink link;
        link.world_pose = world_pose;
        link.parent_pose = parent_pose;
        link.joint = std::move(joint);
        link.link_index = link_index;
        link.assembly_id = assembly_id;
        link.parent_index = parent_index;
        link.body = body;
        return link;
    }

    bool is_root() const { return link_index == 0; }
};

}  // namespace dravik2d
