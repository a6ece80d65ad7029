#pragma once

#include <optional>

#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/dynamics/joint/impulse_joint_set.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/geometry/collider.hpp"

namespace dravik2d {

// What the narrow phase asks of a pair of colliders before computing anything for it.

// The parent's handle; none for a collider standing in the world.
inline std::optional<RigidBodyHandle> parent_handle(const Collider& collider) {
    if (!collider.parent) return std::nullopt;
    return collider.parent->handle;
}

// The same into a manifold's handle.
inline void assign_parent_handle(OptionalHandle<RigidBodyHandle>& out, const Collider& collider) {
    if (collider.parent) {
        out = collider.parent->handle;
    } else {
        out.reset();
    }
}

// The same as a bare handle (a default one without parent) and a presence flag. Returns whether
// either changed: the narrow phase learns of a pair's new parents where it writes them.
inline bool assign_parent_handle(RigidBodyHandle& out, bool& present, const Collider& collider) {
    const bool now_present = collider.parent.has_value();
    const RigidBodyHandle handle = now_present ? collider.parent->handle : RigidBodyHandle{};
    const bool changed = now_present != present || !(handle == out);
    present = now_present;
    out = handle;
    return changed;
}

// The parent body; null without parent. A parent that is gone is fatal: "No element at index".
inline const RigidBody* parent_body(const RigidBodySet& bodies, const Collider& collider) {
    return collider.parent ? &bodies.index(collider.parent->handle) : nullptr;
}

// A collider without parent stands in the world like a fixed body.
inline RigidBodyType body_type_of(const RigidBody* body) {
    return body != nullptr ? body->body_type : RigidBodyType::Fixed;
}

// The collision-type matrix of either collider accepts the pair's body types, and their
// collision groups match.
inline bool pair_types_and_groups_match(const Collider& c1, const RigidBody* body1, const Collider& c2,
                                        const RigidBody* body2) {
    const RigidBodyType type1 = body_type_of(body1);
    const RigidBodyType type2 = body_type_of(body2);
    if (!c1.active_collision_types.test(type1, type2) && !c2.active_collision_types.test(type1, type2)) return false;
    return GroupMembership::test(c1.collision_groups, c2.collision_groups);
}

// Whether a joint between the two bodies asks that they do not collide: an impulse joint with
// contacts off, or two links of one multibody without self contacts or joined by a joint with
// contacts off.
inline bool joints_forbid_contacts(const ImpulseJointSet& impulse_joints, const MultibodyJointSet& multibody_joints,
                                   RigidBodyHandle body1, RigidBodyHandle body2) {
    if (const ImpulseJoint* joint = impulse_joints.joints_between(body1, body2)) {
        if (!joint->data.contacts_enabled) return true;
    }
    const MultibodyLinkId* link1 = multibody_joints.rigid_body_link(body1);
    const MultibodyLinkId* link2 = multibody_joints.rigid_body_link(body2);
    if (link1 == nullptr || link2 == nullptr || link1->multibody != link2->multibody) return false;
    const Multibody* multibody = multibody_joints.get_multibody(link1->multibody);
    if (multibody != nullptr && !multibody->self_contacts) return true;
    const auto joint = multibody_joints.joint_between(body1, body2);
    return joint && !joint->link->joint.data.contacts_enabled;
}

// Whether a joint moves the two bodies by both their masses: an impulse joint between them, or
// both links of one multibody.
inline bool joints_tie(const ImpulseJointSet& impulse_joints, const MultibodyJointSet& multibody_joints,
                       RigidBodyHandle body1, RigidBodyHandle body2) {
    if (impulse_joints.joints_between(body1, body2) != nullptr) return true;
    const MultibodyLinkId* link1 = multibody_joints.rigid_body_link(body1);
    const MultibodyLinkId* link2 = multibody_joints.rigid_body_link(body2);
    return link1 != nullptr && link2 != nullptr && link1->multibody == link2->multibody;
}

// The pose of shape 2 in shape 1's frame, as the queries take it; none when it or its inverse is
// not finite (a pose that is not a number, or two shapes farther apart than floats reach), which
// no query can place: such a pair has no contact, no overlap and no impact.
inline std::optional<Iso2> finite_relative_pose(const Iso2& pose1, const Iso2& pose2) {
    const Iso2 pos12 = pose1.inv_mul(pose2);
    if (!is_finite(pos12) || !is_finite(pos12.inverse().translation)) return std::nullopt;
    return pos12;
}

// Whether the world has any joint at all; without one no pair needs the joint lookups.
inline bool any_joint(const ImpulseJointSet& impulse_joints, const MultibodyJointSet& multibody_joints) {
    return !impulse_joints.is_empty() || multibody_joints.num_multibodies() != 0;
}

}  // namespace dravik2d
