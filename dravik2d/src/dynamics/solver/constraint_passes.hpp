#pragma once

#include <span>

#include "dravik2d/src/data/graph.hpp"
#include "dravik2d/src/dynamics/joint/impulse_joint.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"
#include "dravik2d/src/dynamics/solver/contact_lanes.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_constraint_helper.hpp"
#include "dravik2d/src/dynamics/solver/joint_lanes.hpp"
#include "dravik2d/src/dynamics/solver/pass_plan.hpp"
#include "dravik2d/src/dynamics/solver/solver_body.hpp"
#include "dravik2d/src/dynamics/solver/solver_constraints_set.hpp"
#include "dravik2d/src/dynamics/solver/solver_vel.hpp"
#include "dravik2d/src/dynamics/solver/substep_context.hpp"
#include "dravik2d/src/dynamics/step_parameters.hpp"
#include "dravik2d/src/geometry/contact_manifold_data.hpp"
#include "dravik2d/src/utils/dense.hpp"

namespace dravik2d {

// What each pass of an island's solve visits: the kinds of `contacts` and `joints` that hold
// constraints, the plain kinds in lanes where the last build put them there
// (`contacts_in_lanes`, `joints_in_lanes`). `links`: the island holds multibodies. `settings`
// say which passes run.
PassPlan plan_passes(const ContactConstraintsSet& contacts, bool contacts_in_lanes, const JointConstraintsSet& joints,
                     bool joints_in_lanes, bool links, const StepParameters& settings);

// What the passes read and write besides the constraints: the solver bodies (their poses), the
// velocities, the links' generalized velocities and their multibodies.
struct PassState {
    std::span<const SolverBody> bodies;
    std::span<SolverVel> vels;
    VecN& generic_vels;
    MultibodyJointSet& multibodies;
};

// The passes over an island's contact constraints, each visiting the kinds its plan lists. An
// island without contacts (most of a rain of bodies) runs none of their code.
class ContactPasses {
public:
    // `substep`: the time of the solve, moved on by its substep loop.
    ContactPasses(const FamilyPlan& plan, ContactConstraintsSet& set, ContactLanes& lanes,
                  const SubstepContext& substep, const PassState& state)
        : plan_(plan), set_(set), lanes_(lanes), substep_(substep), state_(state) {}

    // The rows at the current poses, as the current substep starts.
    void update() {
        if (!plan_.updates.empty()) update_kinds();
    }
    // The impulses carried from the last substep applied; the lanes' rows updated on the way.
    void warmstart() {
        if (!plan_.sweeps.empty()) warmstart_kinds();
    }
    // `last`: the solve's last pass, which writes the lanes' impulses back as it goes.
    void solve(Pass pass, bool last = false) {
        if (!plan_.sweeps.empty()) solve_kinds(pass, last);
    }
    // The rows through links under their multibodies' mass matrices as they now stand.
    void resolve_link_rows() {
        if (plan_.generic) resolve_kinds();
    }

private:
    void update_kinds();
    void warmstart_kinds();
    void solve_kinds(Pass pass, bool last);
    void resolve_kinds();

    FamilyPlan plan_;
    ContactConstraintsSet& set_;
    ContactLanes& lanes_;
    const SubstepContext& substep_;
    PassState state_;
};

// The passes over an island's joint constraints, likewise.
class JointPasses {
public:
    JointPasses(const FamilyPlan& plan, JointConstraintsSet& set, JointLanes& lanes, const SubstepContext& substep,
                const PassState& state)
        : plan_(plan), set_(set), lanes_(lanes), substep_(substep), state_(state) {}

    // The rows at the current poses, as the current substep starts.
    void update() {
        if (!plan_.sweeps.empty()) update_kinds();
    }
    void solve() {
        if (!plan_.sweeps.empty()) sweep<false>();
    }
    // A stabilization pass: every row without its bias, then solved.
    void stabilize() {
        VISTEL2D_DEBUG_ASSERT(!lane_rows_waiting_, "The lanes' rows wait for a solve before the stabilization.");
        if (!plan_.sweeps.empty()) sweep<true>();
    }

private:
    void update_kinds();
    template <bool STABILIZE>
    void sweep();

    FamilyPlan plan_;
    JointConstraintsSet& set_;
    JointLanes& lanes_;
    const SubstepContext& substep_;
    PassState state_;
    // Whether the lanes' rows wait for the next solve, which rebuilds each group as it reaches it.
    bool lane_rows_waiting_ = false;
};

// The impulses of the last solve back into the manifolds and into the joint graph's edges.
void writeback_contact_impulses(const FamilyPlan& plan, const ContactConstraintsSet& set, ContactLanes& lanes,
                                std::span<ContactManifold* const> manifolds);
void writeback_joint_impulses(const FamilyPlan& plan, const JointConstraintsSet& set, const JointLanes& lanes,
                              std::span<Edge<ImpulseJoint>> joints);

}  // namespace dravik2d
