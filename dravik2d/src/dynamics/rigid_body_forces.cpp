/*
 * Integrates a velocity under the effective force and torque. Also adds a user force at a world
 * point as a force plus a torque about the world centre of mass.
 */
#include "dravik2d/src/dynamics/rigid_body_forces.hpp"

namespace dravik2d {

RigidBodyVelocity RigidBodyForces::integrate(Real dt, const RigidBodyVelocity& velocity,
                                             const RigidBodyMassProps& mprops) const {
    const Real s = mprops.effective_inverse_inertia_sqrt;
    // The inverse mass is per axis, so a locked axis gains no velocity.
    return {velocity.linvel + mprops.effective_inverse_mass.component_mul(effective_force) * dt,
            velocity.angvel + effective_torque * s * s * dt};
}

void RigidBodyForces::apply_force_at_point(const RigidBodyMassProps& mprops, Vec2 force, Vec2 point) {
    user_force += force;
    user_torque += (point - mprops.world_center_of_mass).perp(force);
}

}  // namespace dravik2d
