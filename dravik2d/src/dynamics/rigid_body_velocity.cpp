#include "dravik2d/src/dynamics/rigid_body_velocity.hpp"

namespace dravik2d {

Iso2 RigidBodyVelocity::integrate(Real dt, const Iso2& pose, Vec2 local_center_of_mass) const {
    const Real cos_t = pose.rotation.c;
    const Real sin_t = pose.rotation.s;
    const Vec2 t = pose.translation;
    const Vec2 c = pose.transform_point(local_center_of_mass);
    const Rot2 turn = Rot2::from_angle(dt * angvel);
    const Real cp = turn.c;
    const Real sp = turn.s;

    const Real re = cos_t * cp - sin_t * sp;
    const Real im = cos_t * sp + sin_t * cp;
    // First-order renormalisation keeps the rotation at unit length without a square root.
    const Real k = (3.0f - (re * re + im * im)) * 0.5f;

    // The old translation turned about c, then c moved by linvel·dt.
    const Real x = (t.x * cp - t.y * sp) + ((c.y * sp - c.x * cp) + (linvel.x * dt + c.x));
    const Real y = (t.x * sp + t.y * cp) + ((-c.y * cp - c.x * sp) + (linvel.y * dt + c.y));
    return {Rot2{re * k, im * k}, Vec2{x, y}};
}

RigidBodyVelocity RigidBodyVelocity::apply_damping(Real dt, const RigidBodyDamping& damping) const {
    return {linvel * (1.0f / (1.0f + dt * damping.linear_damping)),
            angvel * (1.0f / (1.0f + dt * damping.angular_damping))};
}

void RigidBodyVelocity::apply_impulse(const RigidBodyMassProps& mprops, Vec2 impulse) {
    linvel += mprops.effective_inverse_mass.component_mul(impulse);
}

void RigidBodyVelocity::apply_impulse_at_point(const RigidBodyMassProps& mprops, Vec2 impulse, Vec2 point) {
    const Real torque = (point - mprops.world_center_of_mass).perp(impulse);
    apply_impulse(mprops, impulse);
    angvel += torque * mprops.effective_inverse_inertia_sqrt * mprops.effective_inverse_inertia_sqrt;
}

Vec2 RigidBodyVelocity::velocity_at_point(Vec2 point, Vec2 com) const {
    return {linvel.x - (point.y - com.y) * angvel, linvel.y + (point.x - com.x) * angvel};
}

Real RigidBodyVelocity::kinetic_energy(const RigidBodyMassProps& mprops) const {
    Real energy = (linvel.y * linvel.y + linvel.x * linvel.x) * mprops.mass() * 0.5f;
    const Real s = mprops.effective_inverse_inertia_sqrt;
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
