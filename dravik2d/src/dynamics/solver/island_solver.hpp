#pragma once

#include <cstddef>
#include <span>

#include "dravik2d/src/dynamics/solver/solver_constraints_set.hpp"
#include "dravik2d/src/dynamics/solver/velocity_solver.hpp"
#include "dravik2d/src/dynamics/step_context.hpp"
#include "dravik2d/src/geometry/world_parts.hpp"

namespace dravik2d {

// Solves one island per call; the step keeps one for all its islands so that its buffers are
// reused from one island and one step to the next. Nothing but storage survives a call.
struct IslandSolver {
    ContactConstraintsSet contact_constraints;
    JointConstraintsSet joint_constraints;
    VelocitySolver velocity_solver;

    static IslandSolver new_() { return {}; }

    // Solves island `island` of `world.islands` over `step` in `solver_iterations` substeps plus
    // the island's extra iterations, then writes back the impulses of the joint-graph edges at
    // `joint_indices`, the contact impulses of the manifolds at `manifold_indices` and the
    // bodies' velocities and next poses. The caller switches flush-to-zero and denormals-are-zero
    // on around its loop over islands. With `fused`, the solve also does those body stages.
    void init_and_solve(std::size_t island, const StepParameters& settings, const StepContext& step,
                        const WorldParts& world, std::span<ContactManifold* const> manifolds,
                        std::span<const std::size_t> manifold_indices, std::span<const EdgeIndex> joint_indices,
                        FusedBodyStages* fused = nullptr);
};

}  // namespace dravik2d
