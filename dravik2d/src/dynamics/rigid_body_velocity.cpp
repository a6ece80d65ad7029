/*
 * Damping, impulses, point velocity and kinetic energy for a body's velocity, read against its
 * mass properties.
 */
#include "dravik2d/src/dynamics/rigid_body_velocity.hpp"

namespace dravik2d {

RigidBodyVelocity RigidBodyVelocity::apply_damping(Real dt, const RigidBodyDamping& damping) const {
    // Dividing by 1 + dt·damping never flips the sign for non-negative damping: dt 0.5 with
    // damping 2 halves the velocity, and zero damping leaves it unchanged.
    return {linvel * (1.0f / (1.0f + dt * damping.linear_damping)),
            angvel * (1.0f / (1.0f + dt * damping.angular_damping))};
}

void RigidBodyVelocity::apply_impulse(const RigidBodyMassProps& mprops, Vec2 impulse) {
    linvel += mprops.effective_inverse_mass.component_mul(impulse);
}

void RigidBodyVelocity::apply_impulse_at_point(const RigidBodyMassProps& mprops, Vec2 impulse, Vec2 point) {
    const Real torque = (point - mprops.world_center_of_mass).perp(impulse);
    apply_impulse(mprops, impulse);
    // Inverse inertia is kept as its square root, so it is squared back here.
    angvel += torque * mprops.effective_inverse_inertia_sqrt * mprops.effective_inverse_inertia_sqrt;
}

Vec2 RigidBodyVelocity::velocity_at_point(Vec2 point, Vec2 com) const {
    return {linvel.x - (point.y - com.y) * angvel, linvel.y + (point.x - com.x) * angvel};
}

Real RigidBodyVelocity::kinetic_energy(const RigidBodyMassProps& mprops) const {
    Real energy = (linvel.y * linvel.y + linvel.x * linvel.x) * mprops.mass() * 0.5f;
    const Real s = mprops.effective_inverse_inertia_sqrt;
    // A zero root would divide by zero below, so the turning term is left out. Otherwise
    // (angvel/s)² equals inertia·angvel², giving ½Iω².
    if (s != 0.0f) {
        const Real w = (1.0f / s) * angvel;
        energy += w * w * 0.5f;
    }
    return energy;
}

Real RigidBodyVelocity::pseudo_kinetic_energy() const {
    return (angvel * angvel + (linvel.x * linvel.x + linvel.y * linvel.y)) * 0.5f;
}

}  // namespace dravik2d
