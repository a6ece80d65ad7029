/*
 * Turns the step settings and a substep length h into the coefficients that every joint row of
 * that substep shares, using the shared softness helpers.
 */
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_coefficients.hpp"

#include "dravik2d/src/dynamics/solver/softness.hpp"

namespace dravik2d {

JointCoefficients JointCoefficients::of(const StepParameters& settings, Real h) {
    const ErpCoefficients erp = erp_coefficients(settings.joint_frequency, settings.joint_damping, h);
    return {erp.erp_inv_dt, dravik2d::cfm_coeff(erp.erp, settings.joint_damping),
            max_correction(settings.max_correction_speed, settings.length_scale)};
}

}  // namespace dravik2d
