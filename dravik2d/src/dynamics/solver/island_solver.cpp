#include "dravik2d/src/dynamics/solver/island_solver.hpp"

#include "dravik2d/src/dynamics/joint/impulse_joint_set.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

void IslandSolver::init_and_solve(std::size_t island, const StepParameters& params, const WorldParts& context,
                                  std::span<ContactManifold* const> manifolds,
                                  std::span<const std::size_t> manifold_indices,
                                  std::span<const EdgeIndex> joint_indices, FusedBodyStages* fused) {
    const IslandManager& islands = *context.islands;
    RigidBodySet& bodies = context.bodies;
    MultibodyJointSet& multibodies = context.multibody_joints;
    const std::span<Edge<ImpulseJoint>> joints = context.impulse_joints.edges_for_impulses();
    const std::span<const std::size_t> extra_iterations = islands.island_extra_iterations();
    const std::size_t num_substeps = params.solver_iterations + vistel2d::checked_at(extra_iterations, island);
    StepParameters substep_params = params;
    substep_params.timestep = params.timestep / static_cast<Real>(num_substeps);

    velocity_solver.init_solver_velocities_and_solver_bodies(substep_params, island, islands, bodies, multibodies,
                                                             fused);
    velocity_solver.init_constraints(island, context, manifolds, manifold_indices, joint_indices, contact_constraints,
                                     joint_constraints);
    velocity_solver.solve_constraints(substep_params, num_substeps, bodies, multibodies, contact_constraints,
                                      joint_constraints);
    // Without a substep no joint row was ever built: there is nothing to write back.
    if (num_substeps > 0) velocity_solver.writeback_joint_impulses(joint_constraints, joints);
    velocity_solver.writeback_contact_impulses(contact_constraints, manifolds);
    velocity_solver.writeback_bodies(params, num_substeps, islands, island, bodies, multibodies, fused);
}

}  // namespace dravik2d
