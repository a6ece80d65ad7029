/*
 * Fills a solver body from a rigid body's pose, mass properties and damping, and starts both
 * integrated velocity sums at zero.
 */
#include "dravik2d/src/dynamics/solver/solver_body.hpp"

namespace dravik2d {

void SolverBody::copy_from(const RigidBody& body) {
    const RigidBodyMassProps& mprops = body.mass_props;
    position = body.pos.position;
    inv_mass = mprops.effective_inverse_mass;
    world_com = mprops.world_center_of_mass;
    linear_damping = body.damping.linear_damping;
    angular_damping = body.damping.angular_damping;
    local_com = mprops.local_mass_properties.local_center_of_mass;
    // Both sums start at zero here, not from the body's velocity.
    integrated_linvel = Vec2::zeros();
    integrated_angvel = 0.0f;
    sqrt_inv_inertia = mprops.effective_inverse_inertia_sqrt;
}

}  // namespace dravik2d
