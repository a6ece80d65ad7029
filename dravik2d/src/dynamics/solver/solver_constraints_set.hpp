#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "dravik2d/src/data/edit_stamp.hpp"
#include "dravik2d/src/data/graph.hpp"
#include "dravik2d/src/dynamics/joint/impulse_joint.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/generic_one_body_constraint.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/generic_two_body_constraint.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/one_body_constraint.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/two_body_constraint.hpp"
#include "dravik2d/src/dynamics/solver/contact_lanes.hpp"
#include "dravik2d/src/dynamics/solver/joint_lanes.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_constraint_builder.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_generic_constraint.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_generic_constraint_builder.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_velocity_constraint.hpp"
#include "dravik2d/src/geometry/contact_manifold_data.hpp"
#include "dravik2d/src/utils/dense.hpp"

namespace dravik2d {

// The constraint and builder records of each kind of contact constraint; the generic kinds are
// the contacts of multibody links.
struct ContactConstraintTypes {
    using OneBodyConstraint = dravik2d::OneBodyConstraint;
    using OneBodyBuilder = OneBodyConstraintBuilder;
    using TwoBodyConstraint = dravik2d::TwoBodyConstraint;
    using TwoBodyBuilder = TwoBodyConstraintBuilder;
    using GenericOneBodyConstraint = dravik2d::GenericOneBodyConstraint;
    using GenericOneBodyBuilder = GenericOneBodyConstraintBuilder;
    using GenericTwoBodyConstraint = dravik2d::GenericTwoBodyConstraint;
    using GenericTwoBodyBuilder = GenericTwoBodyConstraintBuilder;
    // Where the impulses go back.
    using Interactions = std::span<ContactManifold* const>;
};

// The same for joints, whose impulses go back into the joint graph's edges.
struct JointConstraintTypes {
    using OneBodyConstraint = JointOneBodyConstraint;
    using OneBodyBuilder = JointOneBodyConstraintBuilder;
    using TwoBodyConstraint = JointTwoBodyConstraint;
    using TwoBodyBuilder = JointTwoBodyConstraintBuilder;
    using GenericOneBodyConstraint = JointGenericOneBodyConstraint;
    using GenericOneBodyBuilder = JointGenericOneBodyConstraintBuilder;
    using GenericTwoBodyConstraint = JointGenericTwoBodyConstraint;
    using GenericTwoBodyBuilder = JointGenericTwoBodyConstraintBuilder;
    using Interactions = std::span<Edge<ImpulseJoint>>;
};

// An island's constraints of one family (contacts or joints), by kind, each in its own list and
// solved in its own loop. Every solve refills the lists; their storage stays and only grows.
//
// The kinds, in the order every pass visits them: two-body, generic two-body, one-body, generic
// one-body (the substep updates differ; see `VelocitySolver`). Generic constraints involve a
// multibody link; their Jacobian rows live in `generic_jacobians`.
template <class Types>
struct SolverConstraintsSet {
    VecN generic_jacobians;
    // Indices into the manifold list or the joint-edge list, by kind, in the order they are built
    // and solved.
    std::vector<std::size_t> two_body_interactions;
    std::vector<std::size_t> one_body_interactions;
    std::vector<std::size_t> generic_two_body_interactions;
    std::vector<std::size_t> generic_one_body_interactions;
    // Constraint i of a kind is built and updated by builder i of that kind (contacts); a joint
    // builder writes a run of rows.
    std::vector<typename Types::TwoBodyConstraint> two_body_constraints;
    std::vector<typename Types::OneBodyConstraint> one_body_constraints;
    std::vector<typename Types::TwoBodyBuilder> two_body_builders;
    std::vector<typename Types::OneBodyBuilder> one_body_builders;
    std::vector<typename Types::GenericTwoBodyConstraint> generic_two_body_constraints;
    std::vector<typename Types::GenericOneBodyConstraint> generic_one_body_constraints;
    std::vector<typename Types::GenericTwoBodyBuilder> generic_two_body_builders;
    std::vector<typename Types::GenericOneBodyBuilder> generic_one_body_builders;

    static SolverConstraintsSet new_() { return {}; }

    // Every constraint's impulses into the interactions: two-body, generic two-body, one-body,
    // generic one-body.
    void writeback_impulses(typename Types::Interactions interactions) const;
};

using ContactConstraintsSet = SolverConstraintsSet<ContactConstraintTypes>;
using JointConstraintsSet = SolverConstraintsSet<JointConstraintTypes>;

template <>
void ContactConstraintsSet::writeback_impulses(std::span<ContactManifold* const> manifolds) const;
template <>
void JointConstraintsSet::writeback_impulses(std::span<Edge<ImpulseJoint>> joints) const;

// Rebuilds an island's contact constraints: categorizes the manifolds at `manifold_indices` and
// generates the constraints of each kind, two solver contacts per constraint. The generic kinds
// write the links' Jacobian rows with their multibodies' mass matrices.
// With `lanes`, the plain kinds go there when they fill them well and number at least
// `min_in_lanes` (the island, number `island` of the step, having `body_count` bodies); returns
// whether they did.
bool init_contact_constraints(ContactConstraintsSet& set, const RigidBodySet& bodies, MultibodyJointSet& multibodies,
                              std::span<ContactManifold* const> manifolds,
                              std::span<const std::size_t> manifold_indices, const ContactBodies& gathered,
                              ContactLanes* lanes = nullptr, std::size_t body_count = 0,
                              std::size_t min_in_lanes = 0, std::size_t island = 0);

// Rebuilds an island's joint constraints: categorizes the joints at `joint_indices`, generates a
// builder per joint and sizes the row buffers for the rows the builders reserve. The limits and
// motors of the joints of the island's multibody links (`island_bodies`) get builders too.
// With `lanes`, the two-body joints go there when they fill them well and number at least
// `min_in_lanes`; returns whether they did. `joint_set`: the store of `joints` at its edit count,
// with which the lanes may keep their last build (`JointLanes::build`).
bool init_joint_constraints(JointConstraintsSet& set, const RigidBodySet& bodies, const MultibodyJointSet& multibodies,
                            std::span<Edge<ImpulseJoint>> joints, std::span<const EdgeIndex> joint_indices,
                            std::span<const RigidBodyHandle> island_bodies, JointLanes* lanes = nullptr,
                            std::span<const SolverBody> solver_bodies = {}, std::size_t min_in_lanes = 0,
                            std::optional<EditStamp> joint_set = std::nullopt);

}  // namespace dravik2d
