#pragma once

#include "dravik2d/src/dynamics/rigid_body_components.hpp"
#include "dravik2d/src/dynamics/rigid_body_mass_props.hpp"
#include "vistel2d/src/math/iso2.hpp"
#include "vistel2d/src/math/rot2.hpp"
#include "vistel2d/src/math/vec2.hpp"

namespace dravik2d {

using vistel2d::Rot2;

// A body's velocity: of its centre of mass, and its turn rate in radians per second.
struct RigidBodyVelocity {
    Vec2 linvel{};
    Real angvel = 0.0f;

    static constexpr RigidBodyVelocity zero() { return {}; }
    constexpr bool is_zero() const { return linvel.x == 0.0f && linvel.y == 0.0f && angvel == 0.0f; }

    constexpr RigidBodyVelocity operator*(Real s) const { return {linvel * s, angvel * s}; }
    constexpr RigidBodyVelocity operator+(const RigidBodyVelocity& o) const {
        return {linvel + o.linvel, angvel + o.angvel};
    }
    constexpr RigidBodyVelocity& operator+=(const RigidBodyVelocity& o) {
        linvel += o.linvel;
        angvel += o.angvel;
        return *this;
    }
    constexpr bool operator==(const RigidBodyVelocity&) const = default;

    // The pose reached after dt from `pose`: a turn by angvel·dt about the world centre of mass,
    // which itself moves by linvel·dt. Inline: the solver integrates every body at every substep.
    Iso2 integrate(Real dt, const Iso2& pose, Vec2 local_center_of_mass) const;

    RigidBodyVelocity apply_damping(Real dt, const RigidBodyDamping& damping) const;

    void apply_impulse(const RigidBodyMassProps& mprops, Vec2 impulse);
    // With the torque of the impulse about the world centre of mass; no zero test.
    void apply_impulse_at_point(const RigidBodyMassProps& mprops, Vec2 impulse, Vec2 point);

    // The velocity of the world point that moves with the body, whose centre of mass is `com`.
    Vec2 velocity_at_point(Vec2 point, Vec2 com) const;

    Real kinetic_energy(const RigidBodyMassProps& mprops) const;
    // As if mass and inertia were 1.
    Real pseudo_kinetic_energy() const;

    RigidBodyVelocity transformed(Rot2 rotation) const { return {rotation * linvel, angvel}; }
};

inline Iso2 RigidBodyVelocity::integrate(Real dt, const Iso2& pose, Vec2 local_center_of_mass) const {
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

}  // namespace dravik2d
