#pragma once

#include "dravik2d/src/dynamics/step_parameters.hpp"
#include "vistel2d/src/math/real.hpp"

namespace dravik2d {

// What every joint row of one substep shares, from the settings and the substep length h.
struct JointCoefficients {
    // Joint softness of locks and limits: ω = 2π·joint_frequency, erp_inv_dt = ω / (2ζ + h·ω).
    Real erp_inv_dt = 0.0f;
    Real cfm_coeff = 0.0f;
    // The fastest correction of a link's position error (m/s, and rad/s for angles), as for
    // contacts: length_scale·max_correction_speed.
    Real max_link_correction = vistel2d::REAL_MAX;

    static JointCoefficients of(const StepParameters& settings, Real h);
};

}  // namespace dravik2d
