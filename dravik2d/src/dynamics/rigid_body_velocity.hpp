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
    // which itself moves by linvel·dt.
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

}  // namespace dravik2d
