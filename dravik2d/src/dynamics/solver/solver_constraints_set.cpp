/*
 * Builds the solver constraints of one island's contacts and joints, and writes their impulses
 * back after the solve. Each init clears every list, sorts the interactions into two-body,
 * one-body and generic kinds (those touching multibody links), and tries the lane builder for the
 * plain kinds. Only when lanes are not taken are the plain kinds generated one at a time. Generic
 * kinds are always generated one at a time, sharing one zeroed Jacobian buffer through a running
 * position `j`. Lists are sized by a counting pass first, so each builder writes only into its own
 * slots.
 */
#include "dravik2d/src/dynamics/solver/solver_constraints_set.hpp"

#include "dravik2d/src/dynamics/solver/categorization.hpp"
#include "dravik2d/src/dynamics/solver/reset_buffer.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

namespace {

// Empties the four interaction index lists of a set; `clear` keeps the vectors' storage for the
// next island.
template <class Types>
void clear_interactions(SolverConstraintsSet<Types>& set) {
    set.two_body_interactions.clear();
    set.one_body_interactions.clear();
    set.generic_two_body_interactions.clear();
    set.generic_one_body_interactions.clear();
}

// Empties every builder and constraint list, so a kind that is not generated this time keeps
// nothing from the previous island.
template <class Types>
void clear_constraints(SolverConstraintsSet<Types>& set) {
    set.two_body_constraints.clear();
    set.one_body_constraints.clear();
    set.two_body_builders.clear();
    set.one_body_builders.clear();
    set.generic_two_body_constraints.clear();
    set.generic_one_body_constraints.clear();
    set.generic_two_body_builders.clear();
    set.generic_one_body_builders.clear();
}

// The constraints of the manifolds at `indices`, ⌈c/2⌉ per manifold of c solver contacts, each
// generated in its own slots of the lists.
template <class Builder, class Constraint>
void generate_contact_constraints(std::span<const std::size_t> indices, std::span<ContactManifold* const> manifolds,
                                  const RigidBodySet& bodies, const ContactBodies& gathered,
                                  std::vector<Builder>& builders, std::vector<Constraint>& constraints) {
    // Counting pass: the lists are sized once, before any builder writes. Only this pass
    // bounds-checks the indices, so the generating pass below indexes the same indices directly.
    std::size_t total = 0;
    for (const std::size_t i : indices) {
        total += contact_constraint_count(vistel2d::checked_at(manifolds, i)->data.solver_contacts.size());
    }
    // Byte-filled with 0xFF, so a slot that a builder skips reads as NaN values.
    reset_buffer(builders, total);
    reset_buffer(constraints, total);
    std::size_t q = 0;
    for (const std::size_t i : indices) {
        const ContactManifold& manifold = *manifolds[i];
        // Each manifold's builder gets the lists from its first slot `q` on and writes only its
        // own count of entries.
        Builder::generate(i, manifold, bodies, gathered, std::span(builders).subspan(q),
                          std::span(constraints).subspan(q));
        // `q` advances by the same count summed into `total`, keeping every manifold's slots where
        // the reservation put them.
        q += contact_constraint_count(manifold.data.solver_contacts.size());
    }
    VISTEL2D_DEBUG_ASSERT(q == total, "The constraints generated differ in number from those reserved.");
}

// The same for a generic kind: the lists start from placeholders, and the Jacobian rows go to
// `jacobians` from the running position `j` on.
template <class Builder, class Constraint>
void generate_generic_contact_constraints(std::span<const std::size_t> indices,
                                          std::span<ContactManifold* const> manifolds, const RigidBodySet& bodies,
                                          MultibodyJointSet& multibodies, std::vector<Builder>& builders,
                                          std::vector<Constraint>& constraints, VecN& jacobians, std::size_t& j) {
    std::size_t total = 0;
    for (const std::size_t i : indices) {
        total += contact_constraint_count(vistel2d::checked_at(manifolds, i)->data.solver_contacts.size());
    }
    // Starts from the placeholders; the builders also advance `j` through `jacobians`, one
    // manifold after another.
    builders.assign(total, Builder::invalid());
    constraints.assign(total, Constraint::invalid());
    std::size_t q = 0;
    for (const std::size_t i : indices) {
        const ContactManifold& manifold = *manifolds[i];
        Builder::generate(i, manifold, bodies, multibodies, std::span(builders).subspan(q),
                          std::span(constraints).subspan(q), jacobians, j);
        q += contact_constraint_count(manifold.data.solver_contacts.size());
    }
    VISTEL2D_DEBUG_ASSERT(q == total, "The constraints generated differ in number from those reserved.");
}

// A builder per joint at `indices`; returns the number of rows they reserved.
template <class Builder>
std::size_t generate_joint_constraints(std::span<const std::size_t> indices, std::span<Edge<ImpulseJoint>> joints,
                                       const RigidBodySet& bodies, std::vector<Builder>& builders) {
    // One builder per joint: slot `s` serves the joint at `indices[s]`, and each generate call
    // adds its rows to `row_count`.
    reset_buffer(builders, indices.size());
    std::size_t row_count = 0;
    for (std::size_t s = 0; s < indices.size(); ++s) {
        const std::size_t i = indices[s];
        Builder::generate(vistel2d::checked_at(joints, i).weight, bodies, i, builders[s], row_count);
    }
    return row_count;
}

}  // namespace

// Builder i pairs with constraint i of its kind. When the plain kinds went into lanes, their lists
// were cleared and never regenerated, so those loops do nothing here.
template <>
void ContactConstraintsSet::writeback_impulses(std::span<ContactManifold* const> manifolds) const {
    for (std::size_t i = 0; i < two_body_constraints.size(); ++i) {
        two_body_builders[i].writeback_impulses(two_body_constraints[i], manifolds);
    }
    for (std::size_t i = 0; i < generic_two_body_constraints.size(); ++i) {
        generic_two_body_builders[i].writeback_impulses(generic_two_body_constraints[i], manifolds);
    }
    for (std::size_t i = 0; i < one_body_constraints.size(); ++i) {
        one_body_builders[i].writeback_impulses(one_body_constraints[i], manifolds);
    }
    for (std::size_t i = 0; i < generic_one_body_constraints.size(); ++i) {
        generic_one_body_builders[i].writeback_impulses(generic_one_body_constraints[i], manifolds);
    }
}

// Each joint row writes its own impulses back to the joints.
template <>
void JointConstraintsSet::writeback_impulses(std::span<Edge<ImpulseJoint>> joints) const {
    for (const JointTwoBodyConstraint& row : two_body_constraints) row.writeback_impulses(joints);
    for (const JointGenericTwoBodyConstraint& row : generic_two_body_constraints) row.writeback_impulses(joints);
    for (const JointOneBodyConstraint& row : one_body_constraints) row.writeback_impulses(joints);
    for (const JointGenericOneBodyConstraint& row : generic_one_body_constraints) row.writeback_impulses(joints);
}

bool init_contact_constraints(ContactConstraintsSet& set, const RigidBodySet& bodies, MultibodyJointSet& multibodies,
                              std::span<ContactManifold* const> manifolds,
                              std::span<const std::size_t> manifold_indices, const ContactBodies& gathered,
                              ContactLanes* lanes, std::size_t body_count, std::size_t min_in_lanes,
                              std::size_t island) {
    // Zeroed before any generic builder writes its Jacobian rows into it.
    set.generic_jacobians.setZero();
    clear_interactions(set);
    clear_constraints(set);
    bool in_lanes = false;
    const LaneBuildInputs in{manifolds, bodies, gathered, body_count, min_in_lanes, island};
    // Taken only without multibodies, so the generic interaction lists stay empty from the clear
    // above.
    if (lanes != nullptr && multibodies.num_multibodies() == 0) {
        // Sorted as they are listed: the manifolds are read once for both.
        in_lanes = lanes->sort_and_build(manifold_indices, set.two_body_interactions, set.one_body_interactions, in);
    } else {
        categorize_contacts(multibodies, manifolds, manifold_indices, set.one_body_interactions,
                            set.two_body_interactions, set.generic_one_body_interactions,
                            set.generic_two_body_interactions);
        // Short-circuits to false without a lane builder; otherwise `build` reports whether it
        // took the plain kinds.
        in_lanes = lanes != nullptr && lanes->build(set.two_body_interactions, set.one_body_interactions, in);
    }
    // Each kind writes only its own lists: the generic kinds, which few islands have, come last.
    if (!in_lanes) {
        // Reached when there is no lane builder or it declined the plain kinds.
        generate_contact_constraints(set.two_body_interactions, manifolds, bodies, gathered, set.two_body_builders,
                                     set.two_body_constraints);
        generate_contact_constraints(set.one_body_interactions, manifolds, bodies, gathered, set.one_body_builders,
                                     set.one_body_constraints);
    }
    // Without generic interactions the Jacobian work below is skipped.
    if (set.generic_two_body_interactions.empty() && set.generic_one_body_interactions.empty()) return in_lanes;
    // One running Jacobian position for both generic kinds.
    std::size_t j = 0;
    generate_generic_contact_constraints(set.generic_two_body_interactions, manifolds, bodies, multibodies,
                                         set.generic_two_body_builders, set.generic_two_body_constraints,
                                         set.generic_jacobians, j);
    generate_generic_contact_constraints(set.generic_one_body_interactions, manifolds, bodies, multibodies,
                                         set.generic_one_body_builders, set.generic_one_body_constraints,
                                         set.generic_jacobians, j);
    return in_lanes;
}

bool init_joint_constraints(JointConstraintsSet& set, const RigidBodySet& bodies, const MultibodyJointSet& multibodies,
                            std::span<Edge<ImpulseJoint>> joints, std::span<const EdgeIndex> joint_indices,
                            std::span<const RigidBodyHandle> island_bodies, JointLanes* lanes,
                            std::span<const SolverBody> solver_bodies, std::size_t min_in_lanes,
                            std::optional<EditStamp> joint_set) {
    // The same reset as for contacts: every list emptied and the Jacobians zeroed before the early
    // return below.
    clear_interactions(set);
    set.generic_jacobians.setZero();
    clear_constraints(set);
    // Without joints or links there is nothing to build; islands of many small bodies skip the
    // code below, which would take its own share of the instruction cache for every island.
    if (joint_indices.empty() && multibodies.num_multibodies() == 0) return false;
    categorize_joints(bodies, multibodies, joints, joint_indices, set.one_body_interactions, set.two_body_interactions,
                      set.generic_one_body_interactions, set.generic_two_body_interactions);
    // Only two-body joints are offered to lanes; the one-body kinds are always generated below.
    const bool in_lanes = lanes != nullptr && lanes->build(set.two_body_interactions, joints, bodies, island_bodies,
                                                           solver_bodies, min_in_lanes, joint_set);
    if (!in_lanes) {
        // The constraint rows are sized by the row count the builders reserved.
        reset_buffer(set.two_body_constraints,
                     generate_joint_constraints(set.two_body_interactions, joints, bodies, set.two_body_builders));
    }
    // One running Jacobian position for both generic kinds.
    std::size_t j = 0;
    std::size_t row_count = 0;
    // Each generic builder advances both `j` and `row_count`; the constraints are then sized to
    // the total rows.
    set.generic_two_body_builders.assign(set.generic_two_body_interactions.size(),
                                         JointGenericTwoBodyConstraintBuilder::invalid());
    for (std::size_t s = 0; s < set.generic_two_body_interactions.size(); ++s) {
        const std::size_t i = set.generic_two_body_interactions[s];
        JointGenericTwoBodyConstraintBuilder::generate(i, vistel2d::checked_at(joints, i).weight, bodies, multibodies,
                                                       set.generic_two_body_builders[s], j, set.generic_jacobians,
                                                       row_count);
    }
    set.generic_two_body_constraints.assign(row_count, JointGenericTwoBodyConstraint::invalid());

    // One-body joints between a moving and a fixed body are always built one at a time.
    reset_buffer(set.one_body_constraints,
                 generate_joint_constraints(set.one_body_interactions, joints, bodies, set.one_body_builders));

    // The impulse joints to links, then the limits and motors of the island's links' own joints.
    const std::size_t external = set.generic_one_body_interactions.size();
    // Counting pass: a body gets a slot only when it is a link whose own joint has at least one
    // constraint.
    std::size_t internal = 0;
    for (const RigidBodyHandle body : island_bodies) {
        const MultibodyLinkId* link = multibodies.rigid_body_link(body);
        if (link != nullptr && JointGenericVelocityOneBodyInternalConstraintBuilder::num_constraints(multibodies,
                                                                                                    *link) > 0) {
            ++internal;
        }
    }
    // `row_count` restarts because the generic one-body rows form their own list; `j` keeps
    // running from the two-body rows.
    set.generic_one_body_builders.assign(external + internal, JointGenericOneBodyConstraintBuilder::invalid());
    row_count = 0;
    for (std::size_t s = 0; s < external; ++s) {
        const std::size_t i = set.generic_one_body_interactions[s];
        JointGenericVelocityOneBodyExternalConstraintBuilder::generate(i, vistel2d::checked_at(joints, i).weight,
                                                                       bodies, multibodies,
                                                                       set.generic_one_body_builders[s], j,
                                                                       set.generic_jacobians, row_count);
    }
    // Internal builders take the slots after the external ones.
    std::size_t slot = external;
    for (const RigidBodyHandle body : island_bodies) {
        // Stops once every counted slot is filled, so later bodies cannot write past the list.
        if (slot == set.generic_one_body_builders.size()) break;
        const MultibodyLinkId* link = multibodies.rigid_body_link(body);
        // `generate` returns whether it wrote a builder; the slot advances only then.
        if (link != nullptr && JointGenericVelocityOneBodyInternalConstraintBuilder::generate(
                                   multibodies, *link, set.generic_one_body_builders[slot], j, set.generic_jacobians,
                                   row_count)) {
            ++slot;
        }
    }
    // The rows are sized to the total row count of the external and internal builders.
    set.generic_one_body_constraints.assign(row_count, JointGenericOneBodyConstraint::invalid());
    // Reports only whether the two-body joints went into lanes.
    return in_lanes;
}

}  // namespace dravik2d
