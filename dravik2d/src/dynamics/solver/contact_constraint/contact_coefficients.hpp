#pragma once

#include "dravik2d/src/dynamics/solver/lanes.hpp"
#include "dravik2d/src/dynamics/step_parameters.hpp"

namespace dravik2d {

// What every contact row of one substep shares, from the settings and the substep length h.
struct ContactCoefficients {
    // Penetration correction speed per unit of depth.
    Real erp_inv_dt = 0.0f;
    // Softness of the normal rows: the share of each solved impulse that is kept.
    Real cfm_factor = 0.0f;
    // Penetration left uncorrected.
    Real allowed = 0.0f;
    // Lower bound of the penetration bias: the fastest correction, negated.
    Real b_min = 0.0f;
    Real warmstart_factor = 0.0f;

    static ContactCoefficients of(const StepParameters& settings, Real h);

    // The penetration bias clamped to [b_min, 0], of one row or of four in lanes. A b_min
    // above 0 or NaN is fatal.
    template <class R>
    R clamp_bias(R bias) const {
        if (!(b_min <= 0.0f)) fail_bias_bounds();
        const R lower = splat<R>(b_min);
        const R zero = splat<R>(0.0f);
        bias = lane_select(lane_lt(bias, lower), lower, bias);
        return lane_select(lane_gt(bias, zero), zero, bias);
    }

private:
    [[noreturn]] void fail_bias_bounds() const;
};

}  // namespace dravik2d
