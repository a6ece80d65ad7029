#pragma once

#include <cstddef>
#include <span>

#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/one_body_constraint.hpp"
#include "dravik2d/src/utils/dense.hpp"

namespace dravik2d {

// A one-body contact (relative dominance not 0) whose solved body, body 2, is a multibody link:
// its rows are Jacobian rows over the multibody's degrees of freedom in the contact set's
// `generic_jacobians`. In `inner`, `body_index2` is the multibody's `solver_offset` and the
// angular terms are 0. Its impulses start every step at 0.
struct GenericOneBodyConstraint {
    OneBodyConstraint inner;
    std::size_t jacobian_offset;
    // The multibody's degrees of freedom.
    std::size_t ndofs2;

    static GenericOneBodyConstraint invalid();

    void warmstart(const VecN& jacobians, VecN& generic_vels) const;
    // The points one after the other, never as a block.
    void solve(const VecN& jacobians, VecN& generic_vels, bool solve_normal, bool solve_friction);
    void remove_cfm_and_bias_from_rhs() { remove_contact_bias(inner); }
    // The rows under the multibody's current mass matrix, as the two-body kind's.
    void resolve_link_rows(VecN& jacobians, Multibody& multibody);
};

struct GenericOneBodyConstraintBuilder {
    // Holds body 1, the non-solved one, as the plain one-body builder does.
    OneBodyConstraintBuilder inner;
    // Body 2's link.
    MultibodyLinkId link;

    static GenericOneBodyConstraintBuilder invalid() { return {OneBodyConstraintBuilder::invalid(), {}}; }

    // As the plain one-body `generate`, with body 2's rows written at the running position `j` of
    // `jacobians` (grown with zeros as needed, `j` advanced). Body 2 must be present, live and a
    // multibody link.
    static void generate(std::size_t manifold_index, const ContactManifold& manifold, const RigidBodySet& bodies,
                         MultibodyJointSet& multibodies, std::span<GenericOneBodyConstraintBuilder> builders,
                         std::span<GenericOneBodyConstraint> constraints, VecN& jacobians, std::size_t& j);

    // The substep update with body 2 at its link's world pose.
    void update(const SubstepContext& substep, const MultibodyJointSet& multibodies,
                GenericOneBodyConstraint& constraint);

    void writeback_impulses(const GenericOneBodyConstraint& constraint,
                            std::span<ContactManifold* const> manifolds) const {
        inner.writeback_impulses(constraint.inner, manifolds);
    }
};

}  // namespace dravik2d
