#pragma once

#include "dravik2d/src/dynamics/rigid_body_mass_props.hpp"
#include "dravik2d/src/dynamics/rigid_body_velocity.hpp"

namespace dravik2d {

// The forces on a body: what the user applied, and the totals the next integration uses.
struct RigidBodyForces {
    Vec2 effective_force{};
    Real effective_torque = 0.0f;
    Real gravity_scale = 1.0f;
    Vec2 user_force{};
    Real user_torque = 0.0f;

    // The velocity after dt under the effective force and torque.
    RigidBodyVelocity integrate(Real dt, const RigidBodyVelocity& velocity, const RigidBodyMassProps& mprops) const;

    // Gravity times the mass per axis, scaled, plus the user's force; the user's torque.
    void compute_effective_force_and_torque(Vec2 gravity, Vec2 mass) {
        effective_force = gravity.component_mul(mass) * gravity_scale + user_force;
        effective_torque = user_torque;
    }

    // Adds a world force at a world point; no type check, no wake-up.
    void apply_force_at_point(const RigidBodyMassProps& mprops, Vec2 force, Vec2 point);
};

}  // namespace dravik2d
