/*
 * Solves one island in a fixed sequence of velocity-solver stages. It first sets up the solver
 * velocities and bodies, then builds the contact and joint constraints into the member sets, then
 * solves them. Only after the solve does it write back joint impulses, then contact impulses, then
 * bodies, so every write-back reads the final impulses. The constraint sets and the velocity
 * solver are members, so their storage carries over from one call to the next.
 */
#include "dravik2d/src/dynamics/solver/island_solver.hpp"

#include "dravik2d/src/dynamics/joint/impulse_joint_set.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

void IslandSolver::init_and_solve(std::size_t island, const StepParameters& settings, const StepContext& step,
                                  const WorldParts& world, std::span<ContactManifold* const> manifolds,
                                  std::span<const std::size_t> manifold_indices,
                                  std::span<const EdgeIndex> joint_indices, FusedBodyStages* fused) {
    const IslandManager& islands = *world.islands;
    RigidBodySet& bodies = world.bodies;
    MultibodyJointSet& multibodies = world.multibody_joints;
    const std::span<Edge<ImpulseJoint>> joints = world.impulse_joints.edges_for_impulses();
    const std::span<const std::size_t> extra_iterations = islands.island_extra_iterations();
    // The substep count is the base iterations plus this island's extra iterations, looked up with
    // `checked_at`; for example, 4 iterations and 2 extra give 6 substeps.
    const std::size_t num_substeps = settings.solver_iterations + vistel2d::checked_at(extra_iterations, island);
    const SubstepContext substep = SubstepContext::of(settings, step.dt, num_substeps);

    velocity_solver.init_solver_velocities_and_solver_bodies(substep, island, islands, bodies, multibodies, fused);
    velocity_solver.init_constraints(island, world, manifolds, manifold_indices, joint_indices, contact_constraints,
                                     joint_constraints);
    velocity_solver.solve_constraints(settings, substep, bodies, multibodies, contact_constraints, joint_constraints);
    // Without a substep no joint row was ever built: there is nothing to write back.
    if (num_substeps > 0) velocity_solver.writeback_joint_impulses(joint_constraints, joints);
    // Contact impulses are written back even with zero substeps.
    velocity_solver.writeback_contact_impulses(contact_constraints, manifolds);
    velocity_solver.writeback_bodies(substep, islands, island, bodies, multibodies, fused);
}

}  // namespace dravik2d
