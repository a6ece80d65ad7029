#pragma once

#include <cstddef>

#include "dravik2d/src/dynamics/solver/contact_constraint/contact_coefficients.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_coefficients.hpp"
#include "dravik2d/src/dynamics/solver/real_ops.hpp"
#include "dravik2d/src/dynamics/step_parameters.hpp"

namespace dravik2d {

// The time of one island solve: the span it covers, its substeps, and what the contact and joint
// rows of every substep share. Made once as the solve starts and read by everything below it;
// only the substep loop moves it on, from one substep to the next.
struct SubstepContext {
    // The span solved: the step, or its current continuous-collision substep.
    Real dt = 0.0f;
    // n substeps of h = dt/n each; 1/h, or 0 when h is 0.
    std::size_t count = 0;
    Real h = 0.0f;
    Real inv_h = 0.0f;
    // The substep k being solved, and the time solved before it, k·h.
    std::size_t index = 0;
    Real elapsed = 0.0f;
    ContactCoefficients contacts;
    JointCoefficients joints;

    // dt in `count` substeps, with the softness and bounds of `settings`; at the first substep.
    static SubstepContext of(const StepParameters& settings, Real dt, std::size_t count) {
        SubstepContext c;
        c.dt = dt;
        c.count = count;
        c.h = dt / static_cast<Real>(count);
        c.inv_h = inv_or_zero(c.h);
        c.contacts = ContactCoefficients::of(settings, c.h);
        c.joints = JointCoefficients::of(settings, c.h);
        return c;
    }

    void enter(std::size_t k) {
        index = k;
        elapsed = static_cast<Real>(k) * h;
    }
    bool last() const { return index + 1 == count; }
};

}  // namespace dravik2d
