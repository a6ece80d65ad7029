#pragma once

#include <cstddef>

#include "dravik2d/src/dynamics/island_manager.hpp"
#include "dravik2d/src/dynamics/joint/impulse_joint_set.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/geometry/collider_set.hpp"
#include "dravik2d/src/geometry/narrow_phase.hpp"

namespace dravik2d {

// Once per substep: puts to sleep the dynamic bodies that stayed slow long enough (thresholds
// scaled by `length_unit`), then rebuilds the islands of `islands` by a depth-first search over
// contacts and enabled joints from the awake bodies and the moving kinematic ones, waking every
// body it reaches (the sleep timer is kept). An island closes when the search moves to a new root
// and the island holds at least `min_island_size` bodies, or when the bodies' additional solver
// iterations differ. A minimum of 0 is fatal. Fixed and kinematic bodies carry no wakefulness and
// join no island. A disabled body joins none either. The links of a multibody are solved
// together: the first link the search reaches brings in all the others, or, when a body of the
// multibody is disabled, keeps all of them out of the step (those that are enabled fall asleep
// until the body is enabled again).
void update_active_set_with_contacts(IslandManager& islands, Real dt, Real length_unit, RigidBodySet& bodies,
                                     const ColliderSet& colliders, const NarrowPhase& narrow_phase,
                                     const ImpulseJointSet& impulse_joints, const MultibodyJointSet& multibody_joints,
                                     std::size_t min_island_size);

}  // namespace dravik2d
