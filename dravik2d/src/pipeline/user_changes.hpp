#pragma once

#include <span>
#include <vector>

#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/dynamics/island_manager.hpp"
#include "dravik2d/src/dynamics/joint/impulse_joint_set.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/geometry/collider_set.hpp"

// Turn the change flags of the colliders and bodies edited since the last step into the updates
// the step derives from them. Both skip handles that no longer name a live record.

namespace dravik2d {

// A collider given a new parent is placed on it (flagged POSITION); one whose mass, parent, shape
// or enabled state changed queues its parent body for a mass recomputation (LOCAL_MASS_PROPERTIES).
// A new parent that is gone is fatal: "No element at index".
void handle_user_changes_to_colliders(RigidBodySet& bodies, ColliderSet& colliders,
                                      std::span<const ColliderHandle> modified_colliders);

// Per body: files it into the island manager's active lists (when given, and the body is enabled),
// moves its colliders along when it moved or got colliders, flags its colliders when its type,
// dominance or enabled state changed (switching them and its joints off and on with it), recomputes
// its mass when its colliders or mass properties changed, and drops a disabled body from the active
// lists. Every collider it touches that is not yet queued is appended to `modified_colliders`.
// The multibody joint set takes no part.
void handle_user_changes_to_rigid_bodies(IslandManager* islands, RigidBodySet& bodies, ColliderSet& colliders,
                                         ImpulseJointSet& impulse_joints, MultibodyJointSet& multibody_joints,
                                         std::span<const RigidBodyHandle> modified_bodies,
                                         std::vector<ColliderHandle>& modified_colliders);

}  // namespace dravik2d
