/*
 * Builds the per-substep contact coefficients from the step settings and the substep length h, and
 * reports a bias lower bound above zero or NaN as a fatal error.
 */
#include "dravik2d/src/dynamics/solver/contact_constraint/contact_coefficients.hpp"

#include <string>

#include "dravik2d/src/dynamics/solver/softness.hpp"
#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/utils/real_text.hpp"

namespace dravik2d {

ContactCoefficients ContactCoefficients::of(const StepParameters& settings, Real h) {
    const ErpCoefficients erp = erp_coefficients(settings.contact_frequency, settings.contact_damping, h);
    ContactCoefficients c;
    c.erp_inv_dt = erp.erp_inv_dt;
    // A zero erp gives a zero factor without evaluating the softness term; otherwise the factor is
    // 1 / (cfm + 1), so a larger cfm keeps less of each impulse.
    c.cfm_factor = erp.erp == 0.0f ? 0.0f : 1.0f / (cfm_coeff(erp.erp, settings.contact_damping) + 1.0f);
    c.allowed = settings.length_scale * settings.allowed_error;
    // Negated so that clamp_bias keeps biases within [b_min, 0].
    c.b_min = -max_correction(settings.max_correction_speed, settings.length_scale);
    c.warmstart_factor = settings.warmstart_factor;
    return c;
}

void ContactCoefficients::fail_bias_bounds() const {
    // The upper bound printed is always 0, the same bound clamp_bias uses.
    const std::string message = "min > max, or either was NaN. min = " + vistel2d::real_to_string(b_min) +
                                ", max = " + vistel2d::real_to_string(0.0f);
    vistel2d::fatal(message);
}

}  // namespace dravik2d
