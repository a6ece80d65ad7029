#pragma once

#include <cstdint>

#include "vistel2d/src/math/real.hpp"

namespace dravik2d {

using vistel2d::Real;

// How a motor's stiffness and damping become constraint softness.
enum class MotorModel : std::uint8_t {
    // Softness scaled by the row's effective inverse mass: the response ignores the masses.
    Acceleration = 0,
    // Absolute softness: the motor applies a force.
    Force = 1,
};

// The softness of a motor for one step.
struct MotorCoefficients {
    Real erp_inv_dt = 0.0f;
    Real cfm_coeff = 0.0f;
    Real cfm_gain = 0.0f;
};

// With k the stiffness, d the damping and inv(v) = 0 for |v| ≤ 1e-20, else 1/v:
// erp_inv_dt = k·inv(d + dt·k); x = inv(dt²·k + dt·d) goes to cfm_coeff (acceleration model)
// or to cfm_gain (force model).
MotorCoefficients combine_coefficients(MotorModel model, Real dt, Real stiffness, Real damping);

// The per-step coefficients of one motor row.
struct MotorParams {
    Real erp_inv_dt = 0.0f;
    Real cfm_coeff = 0.0f;
    Real cfm_gain = 0.0f;
    Real target_pos = 0.0f;
    Real target_vel = 0.0f;
    Real max_impulse = 0.0f;
};

// The motor of one joint axis.
struct JointMotor {
    Real target_vel = 0.0f;
    Real target_pos = 0.0f;
    Real stiffness = 0.0f;
    Real damping = 0.0f;
    Real max_force = vistel2d::REAL_MAX;
    // Accumulated motor impulse, written back by the solver.
    Real impulse = 0.0f;
    MotorModel model = MotorModel::Acceleration;

    MotorParams motor_params(Real dt) const;

    bool operator==(const JointMotor&) const = default;
};

}  // namespace dravik2d
