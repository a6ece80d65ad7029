#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "dravik2d/src/dynamics/island_manager.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/dynamics/solver/contact_lanes.hpp"
#include "dravik2d/src/dynamics/solver/joint_lanes.hpp"
#include "dravik2d/src/dynamics/solver/pass_plan.hpp"
#include "dravik2d/src/dynamics/solver/solver_body.hpp"
#include "dravik2d/src/dynamics/solver/solver_constraints_set.hpp"
#include "dravik2d/src/dynamics/solver/solver_vel.hpp"
#include "dravik2d/src/dynamics/solver/substep_context.hpp"
#include "dravik2d/src/dynamics/step_parameters.hpp"
#include "dravik2d/src/geometry/world_parts.hpp"
#include "dravik2d/src/utils/dense.hpp"

namespace dravik2d {

// Body stages of the step that the solve does as it reads and writes the island's bodies anyway,
// each record once instead of once more in a pass of its own; only for islands without multibody
// links, whose records the solve does not gather.
struct FusedBodyStages {
    // Each body's world mass properties and effective force and torque under this gravity, as
    // the step's force stage computes them, before the body is gathered.
    Vec2 gravity;
    // Whether each body's `ccd_active` is set as written back, as the step's CCD stage sets it
    // after the solve (without forces, over the step); `any_fast` collects whether any is set.
    bool ccd_flags = false;
    bool any_fast = false;
};

// The per-body state of one island solve and the substep loop over the island's constraints.
// Per-body lists are indexed by the body's offset within its island; multibodies are solved in
// generalized velocities, each from its `solver_offset`. The lists keep their storage from one
// solve to the next.
struct VelocitySolver {
    std::vector<SolverBody> solver_bodies;
    // What every constraint iteration reads and writes, apart from the rest.
    std::vector<SolverVel> solver_vels;
    // Added at the start of every substep: forces × substep length.
    std::vector<SolverVel> solver_vels_increment;
    VecN generic_solver_vels;
    // Accelerations × substep length.
    VecN generic_solver_vels_increment;
    // The link through which each multibody of the island was registered.
    std::vector<MultibodyLinkId> multibody_roots;

    static VelocitySolver new_() { return {}; }

    // From how many constraints the next islands solve them in lanes.
    void use_lanes_from(const LaneMinimums& minimums) { lane_minimums_ = minimums; }
    // What the passes of the last solve visited.
    const PassPlan& plan() const { return plan_; }
    // The lanes and what they keep from one island and step to the next.
    const ContactLanes& contact_lanes() const { return contact_lanes_; }
    const JointLanes& joint_lanes() const { return joint_lanes_; }

    // The solver bodies and velocities of island `island` from its bodies, and the generalized
    // velocities of its multibodies, with the forces of one substep. With `fused`, each body's
    // forces first.
    void init_solver_velocities_and_solver_bodies(const SubstepContext& substep, std::size_t island,
                                                  const IslandManager& islands, RigidBodySet& bodies,
                                                  MultibodyJointSet& multibodies,
                                                  const FusedBodyStages* fused = nullptr);

    // Rebuilds both constraint sets for the island's manifolds and joint-graph edges, and for the
    // limits and motors of its multibody links' own joints; the plain kinds go to lanes when they
    // are many enough and fill them well.
    void init_constraints(std::size_t island, const WorldParts& world,
                          std::span<ContactManifold* const> manifolds, std::span<const std::size_t> manifold_indices,
                          std::span<const EdgeIndex> joint_indices, ContactConstraintsSet& contacts,
                          JointConstraintsSet& joint_constraints);

    // The substep loop: forces, constraint updates, warm start, projected Gauss-Seidel
    // iterations, position integration and stabilization, once per substep of `substep` (a copy,
    // moved on from one substep to the next). The sets are those the last `init_constraints`
    // built; what each pass visits of them is planned once, before the first substep.
    void solve_constraints(const StepParameters& settings, SubstepContext substep, RigidBodySet& bodies,
                           MultibodyJointSet& multibodies, ContactConstraintsSet& contacts,
                           JointConstraintsSet& joints);

    // The impulses of the last solve's joint and contact constraints, into the joint graph's edges
    // and into the manifolds. The lanes' contact impulses that the solve's last pass wrote back
    // are not written again.
    void writeback_joint_impulses(const JointConstraintsSet& joints, std::span<Edge<ImpulseJoint>> edges) const;
    void writeback_contact_impulses(const ContactConstraintsSet& contacts, std::span<ContactManifold* const> manifolds);

    // Each island body's velocity (damped over the whole span solved), integrated velocity (the
    // mean of the substeps') and next pose; each multibody's velocities. Reads each body's island
    // offset only when the last init found the bodies out of list order. With `fused`, each
    // body's CCD flag if asked.
    void writeback_bodies(const SubstepContext& substep, const IslandManager& islands, std::size_t island,
                          RigidBodySet& bodies, MultibodyJointSet& multibodies,
                          FusedBodyStages* fused = nullptr) const;

private:
    // The island's bodies as the contact constraints read them as they are built: the solver
    // bodies themselves, each offset with its body's handle.
    void start_contact_bodies(std::span<const RigidBodyHandle> handles, const RigidBodySet& bodies,
                              const MultibodyJointSet& multibodies);
    // Advances every body by its damped velocity over the substep, and every multibody by its
    // generalized velocities.
    void integrate_positions(const SubstepContext& substep, RigidBodySet& bodies, MultibodyJointSet& multibodies);
    // Each multibody's mass matrices and velocity increment for the next substep, from its
    // generalized velocities as they stand.
    void update_multibody_dynamics(Real h, RigidBodySet& bodies, MultibodyJointSet& multibodies);
    // The multibody of a registered root link; a stale one is fatal.
    static Multibody& multibody_of(MultibodyJointSet& multibodies, const MultibodyLinkId& link);

    ContactBodies contact_bodies_;
    // Each offset's body handle, for `contact_bodies_` when the island's list does not give them
    // (bodies out of list order, multibody links).
    std::vector<RigidBodyHandle> gathered_handles_;
    // The plain contact constraints (the joints between two dynamic bodies) four at a time, with
    // the same results as one at a time; their storage is kept from one island to the next.
    ContactLanes contact_lanes_;
    JointLanes joint_lanes_;
    LaneMinimums lane_minimums_;
    // Whether the last init put the plain constraints in lanes.
    bool contacts_in_lanes_ = false;
    bool joints_in_lanes_ = false;
    PassPlan plan_;
    // Whether the last init found every body of the island at its list position, and any
    // multibody link among them.
    bool bodies_in_list_order_ = false;
    bool any_link_ = false;
    // Whether a substep has integrated the solver bodies since the gather, which leaves each
    // body's velocity where the integrated sums go.
    bool integrated_sums_started_ = true;
};

}  // namespace dravik2d
