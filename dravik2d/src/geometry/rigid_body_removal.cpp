// A body's removal reaches into the colliders and the joints. It is declared with the bodies and
// defined here, one layer up, where the colliders are known.

#include "dravik2d/src/dynamics/island_manager.hpp"
#include "dravik2d/src/dynamics/joint/impulse_joint_set.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/geometry/collider_set.hpp"

namespace dravik2d {

std::optional<RigidBody> RigidBodySet::remove(RigidBodyHandle handle, IslandManager& islands, ColliderSet& colliders,
                                              ImpulseJointSet& impulse_joints, MultibodyJointSet& multibody_joints,
                                              bool remove_attached_colliders) {
    std::optional<RigidBody> body = bodies_.remove(handle.index);
    if (!body) return std::nullopt;
    islands.rigid_body_removed(handle, body->island, *this);
    // The body is gone from the arena already: the colliders find no parent to detach from.
    for (const ColliderHandle collider : body->colliders.handles) {
        if (remove_attached_colliders) {
            colliders.remove(collider, islands, *this, false);
        } else {
            colliders.set_parent(collider, std::nullopt, *this);
        }
    }
    impulse_joints.remove_joints_attached_to_rigid_body(handle);
    multibody_joints.remove_joints_attached_to_rigid_body(*this, handle);
    return body;
}

}  // namespace dravik2d
