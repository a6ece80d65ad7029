#pragma once

#include <cstddef>

#include "vistel2d/src/math/real.hpp"

namespace dravik2d {

using vistel2d::Real;

// A world's step settings, copied by value. A world keeps the built-in values below, with its
// own time step.
struct StepParameters {
    // Solver iterations per step, each one a solver substep.
    std::size_t solver_iterations = 4;
    std::size_t extra_friction_iterations = 0;
    // Inner projected Gauss-Seidel iterations per solver iteration.
    std::size_t inner_pgs_iterations = 1;
    // Internal stabilization iterations.
    std::size_t stabilization_iterations = 2;
    // Minimum island size given to the island update; at least 1.
    std::size_t min_island_bodies = 128;
    // Continuous-collision substeps per step; 0 switches continuous collision detection off.
    std::size_t ccd_substep_limit = 1;

    // Seconds per step.
    Real timestep = 1.0f / 60.0f;
    // A remaining time no longer than this joins the current substep. Computed in single
    // precision, (1/60)/100, whatever the time step.
    Real ccd_min_timestep = (1.0f / 60.0f) / 100.0f;
    // Damping ratio and natural frequency (Hz) of contact softness.
    Real contact_damping = 5.0f;
    Real contact_frequency = 30.0f;
    // Natural frequency (Hz) and damping ratio of joint softness.
    Real joint_frequency = 1.0e6f;
    Real joint_damping = 1.0f;
    // Share of the previous step's impulses used to warm-start.
    Real warmstart_factor = 1.0f;
    // The length unit; it multiplies the three normalized distances below.
    Real length_scale = 1.0f;
    // Allowed penetration.
    Real allowed_error = 0.001f;
    // Largest corrective velocity.
    Real max_correction_speed = 10.0f;
    // Contact prediction distance of the broad and narrow phases.
    Real prediction_margin = 0.002f;
};

}  // namespace dravik2d
