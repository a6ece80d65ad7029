#pragma once

#include "dravik2d/src/dynamics/rigid_body_forces.hpp"
#include "dravik2d/src/dynamics/rigid_body_mass_props.hpp"
#include "dravik2d/src/dynamics/rigid_body_velocity.hpp"
#include "vistel2d/src/math/iso2.hpp"

namespace dravik2d {

// A body's pose, and the pose it will have at the end of the step being computed.
struct RigidBodyPosition {
    Iso2 position = Iso2::identity();
    Iso2 next_position = Iso2::identity();

    // The velocity that carries `position` to `next_position` in one step of 1/inv_dt.
    RigidBodyVelocity interpolate_velocity(Real inv_dt, Vec2 local_center_of_mass) const;

    // The pose after dt under the forces, starting from `position`.
    Iso2 integrate_forces_and_velocities(Real dt, const RigidBodyForces& forces, const RigidBodyVelocity& velocity,
                                         const RigidBodyMassProps& mprops) const;
};

}  // namespace dravik2d
