#pragma once

#include "vistel2d/src/math/real.hpp"

namespace dravik2d {

using vistel2d::Real;

// The spring-damper of a soft constraint over one substep h, from its natural frequency f (Hz)
// and damping ratio ζ:
//   ω = 2π f,   erp_inv_dt = ω / (2ζ + h ω),   erp = h · erp_inv_dt.
// erp_inv_dt turns a position error into a correcting speed; erp is the share of the error
// corrected within one substep.
struct ErpCoefficients {
    Real erp_inv_dt = 0.0f;
    Real erp = 0.0f;
};

inline ErpCoefficients erp_coefficients(Real frequency, Real damping_ratio, Real h) {
    const Real omega = frequency * vistel2d::TWO_PI;
    const Real erp_inv_dt = omega / ((damping_ratio + damping_ratio) + h * omega);
    return {erp_inv_dt, h * erp_inv_dt};
}

// The force mixing that makes a rigid row behave as that spring, relative to the row's effective
// inverse mass: with f = 1/erp − 1, f² / ((f + 1)·4·ζ·ζ). 0 when erp is 0 (no correction at all);
// a NaN erp takes the formula.
inline Real cfm_coeff(Real erp, Real damping_ratio) {
    if (erp == 0.0f) return 0.0f;
    const Real f = 1.0f / erp - 1.0f;
    return f * f / ((f + 1.0f) * 4.0f * damping_ratio * damping_ratio);
}

// The fastest correction of a position error: length_scale · max_correction_speed, where Real
// max means no limit.
inline Real max_correction(Real max_correction_speed, Real length_scale) {
    return max_correction_speed == vistel2d::REAL_MAX ? vistel2d::REAL_MAX : length_scale * max_correction_speed;
}

}  // namespace dravik2d
