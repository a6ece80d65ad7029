#pragma once

// The operations of bodies that reach into their colliders. Bodies sit a layer below the
// colliders, so these take the body's records as their first argument and live here.

#include <span>
#include <vector>

#include "dravik2d/src/dynamics/rigid_body.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/geometry/collider.hpp"

namespace dravik2d {

class ColliderSet;

// Appends the collider to `colliders` and takes it into the body: flags MODIFIED and COLLIDERS,
// places the collider at the body's pose times its pose relative to the body, widens the body's
// CCD extents by its shape and adds its mass properties.
void attach_collider(RigidBodyColliders& colliders, RigidBodyChanges& changes, RigidBodyCcd& ccd,
                     RigidBodyMassProps& mass_props, const RigidBodyPosition& pos, ColliderHandle handle,
                     Iso2& collider_position, const ColliderParent& parent, const vistel2d::Shape& shape,
                     const ColliderMassProps& mass_source);

// Takes a collider into `body`: `attach_collider` on its records (used by `ColliderSet`).
void add_collider_internal(RigidBody& body, ColliderHandle handle, const ColliderParent& parent,
                           Iso2& collider_position, const vistel2d::Shape& shape,
                           const ColliderMassProps& mass_source);

// Moves every collider of `attached` to `parent_pose` times its pose relative to the body and
// flags POSITION, appending to `modified_colliders` the ones not yet marked modified. A stale or
// parentless collider is fatal.
void update_positions(const RigidBodyColliders& attached, ColliderSet& colliders,
                      std::vector<ColliderHandle>& modified_colliders, const Iso2& parent_pose);

// The local mass properties from scratch: the enabled attached colliders (stale ones skipped),
// each at its pose relative to the body, then the additions; then the world ones at `pose`.
void recompute_mass_properties_from_colliders(RigidBodyMassProps& mass_props, const ColliderSet& colliders,
                                              std::span<const ColliderHandle> attached, const Iso2& pose);

// The body's mass properties from its attached colliders and additions, at its current pose.
void recompute_mass_properties_from_colliders(RigidBody& body, const ColliderSet& colliders);

// For each body queued in `bodies` whose pose was set, moves its colliders along: each is marked
// modified in the collider set, flagged POSITION and placed at the body's pose. A parentless
// attached collider is fatal.
void propagate_modified_body_positions_to_colliders(const RigidBodySet& bodies, ColliderSet& colliders);

}  // namespace dravik2d
