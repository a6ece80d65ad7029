/*
 * Turns a step's parameters into the coefficients shared by joint rows: error reduction per
 * second, softness, the timestep, its inverse and the correction cap.
 */
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_constraint_helper.hpp"

#include "dravik2d/src/dynamics/solver/softness.hpp"

namespace dravik2d {

JointRowParams JointRowParams::from(const StepParameters& params) {
    const Real dt = params.timestep;
    const ErpCoefficients erp = erp_coefficients(params.joint_frequency, params.joint_damping, dt);
    // The softness coefficient reuses the erp computed above together with the same joint damping.
    return {erp.erp_inv_dt, dravik2d::cfm_coeff(erp.erp, params.joint_damping), dt, inv_or_zero(dt),
            max_correction(params.max_correction_speed, params.length_scale)};
}

}  // namespace dravik2d
