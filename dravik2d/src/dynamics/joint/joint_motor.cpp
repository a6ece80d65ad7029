/*
 * Turns a motor's stiffness and damping into one step's softness and packs it with the targets and
 * the step's impulse cap.
 */
#include "dravik2d/src/dynamics/joint/joint_motor.hpp"

#include "dravik2d/src/utils/inv.hpp"

namespace dravik2d {

MotorCoefficients combine_coefficients(MotorModel model, Real dt, Real stiffness, Real damping) {
    const Real erp_inv_dt = stiffness * inv(damping + dt * stiffness);
    const Real x = inv(dt * dt * stiffness + dt * damping);
    // The models differ only in the slot x fills. With k = d = 0 both inv calls give 0, so the row
    // has no softness.
    if (model == MotorModel::Acceleration) return {erp_inv_dt, x, 0.0f};
    return {erp_inv_dt, 0.0f, x};
}

MotorParams JointMotor::motor_params(Real dt) const {
    const MotorCoefficients c = combine_coefficients(model, dt, stiffness, damping);
    return {c.erp_inv_dt, c.cfm_coeff, c.cfm_gain, target_pos, target_vel, dt * max_force};
}

}  // namespace dravik2d
