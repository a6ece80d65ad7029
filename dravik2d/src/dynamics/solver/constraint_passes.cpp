/*
 * Decides which kinds of contact and joint constraints each solver pass visits and in what order,
 * then walks those plans. plan_passes runs first. A family's update pass rebuilds rows from the
 * solver bodies, and its sweeps warm-start, solve or stabilize them against the shared velocity
 * buffers in state_. Rows kept in lanes may instead be rebuilt by the first pass that reads them:
 * the contact warm start or the first joint solve sweep. Impulses are written back last, from the
 * lanes and from the set separately.
 */
#include "dravik2d/src/dynamics/solver/constraint_passes.hpp"

#include <cstddef>
#include <vector>

#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

namespace {

// Which kinds of one family hold constraints.
struct HeldKinds {
    // Each flag stands for one kind. The lane flags say only that the family is laned, not that
    // its lanes hold anything.
    bool two_body = false;
    bool two_body_lanes = false;
    bool generic_two_body = false;
    bool one_body = false;
    bool one_body_lanes = false;
    bool generic_one_body = false;

    // Every pass but the updates visits the kinds in this order.
    Visits sweeps() const {
        // Two-body kinds come before one-body ones, and within each: plain, then lanes, then
        // generic. A kind whose flag is false is left out.
        Visits v;
        v.add_if(two_body, Visit::two_body);
        v.add_if(two_body_lanes, Visit::two_body_lanes);
        v.add_if(generic_two_body, Visit::generic_two_body);
        v.add_if(one_body, Visit::one_body);
        v.add_if(one_body_lanes, Visit::one_body_lanes);
        v.add_if(generic_one_body, Visit::generic_one_body);
        return v;
    }
    bool generic() const { return generic_two_body || generic_one_body; }
};

// The contact kinds that hold constraints. The lanes hold both plain kinds (the set none of
// them), and their rows wait for the warm start when there is one.
FamilyPlan plan_contacts(const ContactConstraintsSet& set, bool in_lanes, bool warmstart) {
    // The initializer is positional, in field order. Both lane flags follow in_lanes, since the
    // contact lanes take both plain kinds.
    const HeldKinds held{!set.two_body_constraints.empty(),         in_lanes,
                         !set.generic_two_body_constraints.empty(), !set.one_body_constraints.empty(),
                         in_lanes,                                  !set.generic_one_body_constraints.empty()};
    // With warm start on, the lanes are marked as updated later and kept off the update list, so
    // the warm-start pass rebuilds them.
    FamilyPlan plan{{}, held.sweeps(), in_lanes && warmstart, held.generic()};
    const bool lanes_now = in_lanes && !warmstart;
    // Within each body count, updates visit generic first, then plain, then lanes, unlike the
    // sweeps.
    plan.updates.add_if(held.generic_two_body, Visit::generic_two_body);
    plan.updates.add_if(held.two_body, Visit::two_body);
    plan.updates.add_if(lanes_now, Visit::two_body_lanes);
    plan.updates.add_if(held.generic_one_body, Visit::generic_one_body);
    plan.updates.add_if(held.one_body, Visit::one_body);
    plan.updates.add_if(lanes_now, Visit::one_body_lanes);
    return plan;
}

// The joint kinds that hold builders (a builder may reserve no row). The lanes hold the two-body
// joints, and their rows wait for the first solve when there is one.
FamilyPlan plan_joints(const JointConstraintsSet& set, bool in_lanes, bool solved) {
    // The joint lanes hold no one-body joints, so that lane flag is always false.
    const HeldKinds held{!set.two_body_builders.empty(), in_lanes, !set.generic_two_body_builders.empty(),
                         !set.one_body_builders.empty(), false,    !set.generic_one_body_builders.empty()};
    FamilyPlan plan{{}, held.sweeps(), in_lanes && solved, held.generic()};
    // Both generic kinds are updated first, then the plain two-body joints, their lanes when
    // updated now, and the one-body joints.
    plan.updates.add_if(held.generic_two_body, Visit::generic_two_body);
    plan.updates.add_if(held.generic_one_body, Visit::generic_one_body);
    plan.updates.add_if(held.two_body, Visit::two_body);
    // With no inner iterations there is no solve sweep to rebuild the lanes, so they are updated
    // here.
    plan.updates.add_if(in_lanes && !solved, Visit::two_body_lanes);
    plan.updates.add_if(held.one_body, Visit::one_body);
    return plan;
}

// A stabilization pass takes a contact row's bias and softness out, until the next update.
template <class Constraint>
void take_out_bias(Constraint& c) {
    // Chosen at compile time: a constraint with remove_bias uses it, and any other clears its CFM
    // and bias from the right-hand side.
    if constexpr (requires { c.remove_bias(); }) {
        c.remove_bias();
    } else {
        c.remove_cfm_and_bias_from_rhs();
    }
}

// solve(c) for each constraint in `pass`.
template <class Constraint, class Solve>
void solve_each(std::vector<Constraint>& constraints, Pass pass, Solve&& solve) {
    // Stabilization strips each row just before solving it; other passes solve rows as they stand.
    if (pass == Pass::stabilize) {
        for (Constraint& c : constraints) {
            take_out_bias(c);
            solve(c);
        }
    } else {
        for (Constraint& c : constraints) solve(c);
    }
}

}  // namespace

PassPlan plan_passes(const ContactConstraintsSet& contacts, bool contacts_in_lanes, const JointConstraintsSet& joints,
                     bool joints_in_lanes, bool links, const StepParameters& settings) {
    PassPlan plan;
    plan.links = links;
    // NaN counts as non-zero.
    plan.warmstart = settings.warmstart_factor != 0.0f;
    // The lanes' rows are rebuilt by the first pass that reads them, while they are in cache (the
    // poses do not change until then).
    plan.contacts = plan_contacts(contacts, contacts_in_lanes, plan.warmstart);
    // Example: warmstart_factor 0 with 4 inner iterations updates the contact lanes in the update
    // pass and the joint lanes in the first solve sweep.
    plan.joints = plan_joints(joints, joints_in_lanes, settings.inner_pgs_iterations > 0);
    return plan;
}

void ContactPasses::update_kinds() {
    ContactConstraintsSet& s = set_;
    const std::span<const SolverBody> bodies = state_.bodies;
    for (const Visit kind : plan_.updates) {
        switch (kind) {
            case Visit::two_body:
                // Builder i writes constraint i. The loop runs to the constraint list's size, so
                // the builder list must be at least as long.
                for (std::size_t i = 0; i < s.two_body_constraints.size(); ++i) {
                    s.two_body_builders[i].update(substep_, bodies, s.two_body_constraints[i]);
                }
                break;
            case Visit::two_body_lanes: lanes_.update_two_body(substep_, bodies); break;
            case Visit::generic_two_body:
                for (std::size_t i = 0; i < s.generic_two_body_constraints.size(); ++i) {
                    s.generic_two_body_builders[i].update(substep_, bodies, state_.multibodies,
                                                          s.generic_two_body_constraints[i]);
                }
                break;
            case Visit::one_body:
                for (std::size_t i = 0; i < s.one_body_constraints.size(); ++i) {
                    s.one_body_builders[i].update(substep_, bodies, s.one_body_constraints[i]);
                }
                break;
            case Visit::one_body_lanes: lanes_.update_one_body(substep_, bodies); break;
            case Visit::generic_one_body:
                for (std::size_t i = 0; i < s.generic_one_body_constraints.size(); ++i) {
                    // Generic one-body builders read the multibodies, not the solver bodies.
                    s.generic_one_body_builders[i].update(substep_, state_.multibodies,
                                                          s.generic_one_body_constraints[i]);
                }
                break;
        }
    }
}

// When the plan warm-starts, this must run after update_kinds and before any solve. The lane rows
// kept off the update list are rebuilt only here, in the same call that applies their impulses.
void ContactPasses::warmstart_kinds() {
    const VecN& jacobians = set_.generic_jacobians;
    const std::span<SolverVel> vels = state_.vels;
    for (const Visit kind : plan_.sweeps) {
        switch (kind) {
            case Visit::two_body:
                // Stored impulses are applied to the shared velocities; the constraints themselves
                // stay unchanged.
                for (const TwoBodyConstraint& c : set_.two_body_constraints) c.warmstart(vels);
                break;
            case Visit::two_body_lanes: lanes_.update_and_warmstart_two_body(substep_, state_.bodies, vels); break;
            case Visit::generic_two_body:
                for (const GenericTwoBodyConstraint& c : set_.generic_two_body_constraints) {
                    c.warmstart(jacobians, vels, state_.generic_vels);
                }
                break;
            case Visit::one_body:
                for (const OneBodyConstraint& c : set_.one_body_constraints) c.warmstart(vels);
                break;
            case Visit::one_body_lanes: lanes_.update_and_warmstart_one_body(substep_, state_.bodies, vels); break;
            case Visit::generic_one_body:
                for (const GenericOneBodyConstraint& c : set_.generic_one_body_constraints) {
                    c.warmstart(jacobians, state_.generic_vels);
                }
                break;
        }
    }
}

void ContactPasses::solve_kinds(Pass pass, bool last) {
    // normal picks which of each contact's two row sets this pass solves. The two flags handed to
    // each constraint below are always opposite.
    const bool normal = solves_normal_rows(pass);
    const VecN& jacobians = set_.generic_jacobians;
    const std::span<SolverVel> vels = state_.vels;
    VecN& generic_vels = state_.generic_vels;
    for (const Visit kind : plan_.sweeps) {
        switch (kind) {
            case Visit::two_body:
                solve_each(set_.two_body_constraints, pass,
                           [&](TwoBodyConstraint& c) { c.solve(vels, normal, !normal); });
                break;
            // The lanes choose their rows from the pass themselves, and take the CFM factor and
            // whether this is the last pass.
            case Visit::two_body_lanes: lanes_.solve_two_body(vels, pass, substep_.contacts.cfm_factor, last); break;
            case Visit::generic_two_body:
                solve_each(set_.generic_two_body_constraints, pass, [&](GenericTwoBodyConstraint& c) {
                    c.solve(jacobians, vels, generic_vels, normal, !normal);
                });
                break;
            case Visit::one_body:
                solve_each(set_.one_body_constraints, pass,
                           [&](OneBodyConstraint& c) { c.solve(vels, normal, !normal); });
                break;
            case Visit::one_body_lanes: lanes_.solve_one_body(vels, pass, substep_.contacts.cfm_factor, last); break;
            case Visit::generic_one_body:
                solve_each(set_.generic_one_body_constraints, pass, [&](GenericOneBodyConstraint& c) {
                    c.solve(jacobians, generic_vels, normal, !normal);
                });
                break;
        }
    }
}

// Contact rows through links hold their image under the mass matrix of the step's start, while
// the links' joint rows and forces take the matrix of each substep. Once the matrices change, the
// contact rows take theirs again: rows solved in two metrics take back more than they gave, and a
// light link spinning under a contact far out on a massless arm gained speed fourfold per
// substep.
void ContactPasses::resolve_kinds() {
    MultibodyJointSet& multibodies = state_.multibodies;
    // Null when the side has no degrees of freedom in the constraint or its body is not a
    // multibody link; otherwise that link's multibody, writable.
    const auto multibody = [&](RigidBodyHandle handle, std::size_t ndofs) -> Multibody* {
        const MultibodyLinkId* link = ndofs == 0 ? nullptr : multibodies.rigid_body_link(handle);
        return link == nullptr ? nullptr : &multibodies.index_mut(link->multibody);
    };
    for (const Visit kind : plan_.sweeps) {
        // Only generic kinds hold link rows; plain kinds and lanes are passed over.
        if (kind == Visit::generic_two_body) {
            for (std::size_t i = 0; i < set_.generic_two_body_constraints.size(); ++i) {
                GenericTwoBodyConstraint& c = set_.generic_two_body_constraints[i];
                const GenericTwoBodyConstraintBuilder& b = set_.generic_two_body_builders[i];
                c.resolve_link_rows(set_.generic_jacobians, multibody(b.handle1, c.ndofs1),
                                    multibody(b.handle2, c.ndofs2));
            }
        } else if (kind == Visit::generic_one_body) {
            for (std::size_t i = 0; i < set_.generic_one_body_constraints.size(); ++i) {
                // The one-body builder keeps its link, so no lookup by handle is needed.
                set_.generic_one_body_constraints[i].resolve_link_rows(
                    set_.generic_jacobians, multibodies.index_mut(set_.generic_one_body_builders[i].link.multibody));
            }
        }
    }
}

void JointPasses::update_kinds() {
    JointConstraintsSet& s = set_;
    const std::span<const SolverBody> bodies = state_.bodies;
    // Reset on every update. After it, lane rows wait for the first solve sweep exactly when the
    // plan deferred them.
    lane_rows_waiting_ = plan_.lanes_updated_later;
    for (const Visit kind : plan_.updates) {
        switch (kind) {
            case Visit::two_body:
                // Each joint builder takes the whole constraint list rather than a paired slot,
                // since a builder may reserve no row.
                for (const JointTwoBodyConstraintBuilder& b : s.two_body_builders) {
                    b.update(substep_, bodies, s.two_body_constraints);
                }
                break;
            case Visit::two_body_lanes: lanes_.update(substep_, bodies); break;
            case Visit::generic_two_body:
                for (const JointGenericTwoBodyConstraintBuilder& b : s.generic_two_body_builders) {
                    b.update(substep_, state_.multibodies, bodies, s.generic_jacobians, s.generic_two_body_constraints);
                }
                break;
            case Visit::one_body:
                for (const JointOneBodyConstraintBuilder& b : s.one_body_builders) {
                    b.update(substep_, bodies, s.one_body_constraints);
                }
                break;
            case Visit::generic_one_body:
                for (const JointGenericOneBodyConstraintBuilder& b : s.generic_one_body_builders) {
                    b.update(substep_, state_.multibodies, s.generic_jacobians, s.generic_one_body_constraints);
                }
                break;
            // The joints' lanes hold no one-body joint.
            case Visit::one_body_lanes: break;
        }
    }
}

// The solve sweep (false) and the stabilization sweep (true) share this walk. prepare does nothing
// in the solve sweep, so rows keep their bias there.
template <bool STABILIZE>
void JointPasses::sweep() {
    // Without the bias: until the next update rewrites them, the rows are only read again by later
    // stabilization passes, which take the same right-hand side.
    const auto prepare = [](auto& c) {
        if constexpr (STABILIZE) c.remove_bias();
    };
    const VecN& jacobians = set_.generic_jacobians;
    const std::span<SolverVel> vels = state_.vels;
    VecN& generic_vels = state_.generic_vels;
    for (const Visit kind : plan_.sweeps) {
        switch (kind) {
            case Visit::two_body: solve_joint_rows(set_.two_body_constraints, vels, prepare); break;
            case Visit::two_body_lanes:
                if constexpr (STABILIZE) {
                    lanes_.stabilize(vels);
                } else if (lane_rows_waiting_) {
                    lanes_.update_and_solve(substep_, state_.bodies, vels);
                    lane_rows_waiting_ = false;
                } else {
                    lanes_.solve(vels);
                }
                break;
            case Visit::generic_two_body:
                for (JointGenericTwoBodyConstraint& c : set_.generic_two_body_constraints) {
                    prepare(c);
                    c.solve(jacobians, vels, generic_vels);
                }
                break;
            case Visit::one_body:
                for (JointOneBodyConstraint& c : set_.one_body_constraints) {
                    prepare(c);
                    c.solve(vels);
                }
                break;
            case Visit::generic_one_body:
                for (JointGenericOneBodyConstraint& c : set_.generic_one_body_constraints) {
                    prepare(c);
                    c.solve(jacobians, generic_vels);
                }
                break;
            case Visit::one_body_lanes: break;
        }
    }
}

// The template is defined only in this file, so both forms are emitted here for callers elsewhere.
template void JointPasses::sweep<false>();
template void JointPasses::sweep<true>();

namespace {

// Whether a pass visits a kind its set holds: the set writes those kinds back, the lanes theirs.
bool visits_the_set(const FamilyPlan& plan) {
    // Returns true at the first kind that is not a lane kind. A plan holding only lanes, or
    // nothing, leaves the set alone.
    for (const Visit kind : plan.sweeps) {
        if (kind != Visit::two_body_lanes && kind != Visit::one_body_lanes) return true;
    }
    return false;
}

}  // namespace

void writeback_contact_impulses(const FamilyPlan& plan, const ContactConstraintsSet& set, ContactLanes& lanes,
                                std::span<ContactManifold* const> manifolds) {
    // Example: a contact plan of only two_body_lanes writes back from the lanes and skips the set.
    if (plan.in_lanes()) lanes.writeback_impulses();
    if (visits_the_set(plan)) set.writeback_impulses(manifolds);
}

void writeback_joint_impulses(const FamilyPlan& plan, const JointConstraintsSet& set, const JointLanes& lanes,
                              std::span<Edge<ImpulseJoint>> joints) {
    if (plan.in_lanes()) lanes.writeback_impulses(joints);
    if (visits_the_set(plan)) set.writeback_impulses(joints);
}

}  // namespace dravik2d
