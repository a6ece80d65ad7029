#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/dynamics/rigid_body_changes.hpp"
#include "vistel2d/src/math/iso2.hpp"
#include "vistel2d/src/math/real.hpp"

namespace vistel2d {
class Shape;
}  // namespace vistel2d

namespace dravik2d {

using vistel2d::Real;

// The colliders live in the layer above; bodies only name them here.
class ColliderSet;
struct ColliderMassProps;
struct ColliderParent;
struct RigidBodyCcd;
struct RigidBodyMassProps;
struct RigidBodyPosition;

// Velocity damping coefficients. Plain fields: writing them sets no change flag.
struct RigidBodyDamping {
    Real linear_damping = 0.0f;
    Real angular_damping = 0.0f;
};

// Where the island manager keeps the body (written by the island update).
struct RigidBodyIslandIndices {
    // The active island holding the body.
    std::size_t island_id = 0;
    // Position in the active dynamic (or active kinematic) list.
    std::size_t active_set_index = 0;
    // Position within its island's run of the active dynamic list: its index in the island's solver.
    std::size_t island_offset = 0;
};

// When a body may fall asleep. A body that cannot sleep has −1 in both thresholds.
struct RigidBodySleepState {
    // Normalized linear speed below which the body counts as slow.
    Real linear_threshold = 0.4f;
    Real angular_threshold = 0.5f;
    // Seconds of being slow before falling asleep.
    Real time_until_sleep = 2.0f;
    Real time_since_can_sleep = 0.0f;
    bool sleeping = false;
};

// The colliders attached to a body, in attachment order; removal swaps the last one in.
struct RigidBodyColliders {
    std::vector<ColliderHandle> handles;

    // Swap-removes the handle and marks the body's collider list as changed; nothing when the
    // handle is not attached. The mass properties are recomputed later by the step.
    void detach_collider(RigidBodyChanges& changes, ColliderHandle handle);

    // Defined with the colliders (geometry/collider_attachment.cpp).
    //
    // Appends the collider and takes it into the body: flags MODIFIED and COLLIDERS, places the
    // collider at the body's pose times its pose relative to the body, widens the body's CCD
    // extents by its shape and adds its mass properties.
    void attach_collider(RigidBodyChanges& changes, RigidBodyCcd& ccd, RigidBodyMassProps& mass_props,
                         const RigidBodyPosition& pos, ColliderHandle handle, vistel2d::Iso2& collider_position,
                         const ColliderParent& parent, const vistel2d::Shape& shape,
                         const ColliderMassProps& mass_source);
    // Moves every attached collider to `parent_pose` times its pose relative to the body and flags
    // POSITION, appending to `modified_colliders` the ones not yet marked modified. A stale or
    // parentless collider is fatal.
    void update_positions(ColliderSet& colliders, std::vector<ColliderHandle>& modified_colliders,
                          const vistel2d::Iso2& parent_pose) const;
};

}  // namespace dravik2d
