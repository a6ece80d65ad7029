#pragma once

#include <cstddef>

#include "vistel2d/src/math/real.hpp"

namespace dravik2d {

using vistel2d::Real;

// The time of one step, or of one of its continuous-collision substeps: made once by the step and
// handed to its stages by const reference. What the user set stays in `StepParameters`.
struct StepContext {
    // Its length, and 1/dt (0 when dt is 0).
    Real dt = 0.0f;
    Real inv_dt = 0.0f;
    // Which continuous-collision substep of the step it is, from 0, and whether it is the last.
    std::size_t ccd_substep = 0;
    bool last = true;

    // A span of dt: by default the whole step, as one substep.
    static StepContext of(Real dt, std::size_t ccd_substep = 0, bool last = true) {
        return {dt, dt == 0.0f ? 0.0f : 1.0f / dt, ccd_substep, last};
    }
};

}  // namespace dravik2d
