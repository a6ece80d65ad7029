#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/two_body_constraint.hpp"
#include "dravik2d/src/utils/dense.hpp"

namespace dravik2d {

// A two-body contact (relative dominance 0) of which at least one body is a multibody link. A
// link moves through its multibody's generalized velocities, so its normal and friction rows
// are Jacobian rows over the multibody's degrees of freedom, kept in the contact set's
// `generic_jacobians`; a plain dynamic body keeps the terms of the plain rows. Points, impulses,
// right-hand sides and write-back are the inner constraint's.
//
// In `inner`, a link's `body_index` is its multibody's `solver_offset`, a dynamic body's its
// offset within the island, and 0 for any other body; a body that is not dynamic has zero
// inverse mass and angular terms.
struct GenericTwoBodyConstraint {
    TwoBodyConstraint inner;
    // Where the constraint's first Jacobian row starts in `generic_jacobians`.
    std::size_t jacobian_offset;
    // The degrees of freedom of each body's multibody; 0 for a body that is no link.
    std::size_t ndofs1;
    std::size_t ndofs2;
    // Bit 0 (1): body 1 is a link or not dynamic; bit 1 (2): the same for body 2. Such a side
    // moves through its slice of the generalized velocities (none without degrees of freedom)
    // instead of a solver velocity.
    std::uint8_t generic_mask;

    static GenericTwoBodyConstraint invalid();

    void warmstart(const VecN& jacobians, std::span<SolverVel> vels, VecN& generic_vels) const;
    // The points one after the other, never as a block.
    void solve(const VecN& jacobians, std::span<SolverVel> vels, VecN& generic_vels, bool solve_normal,
               bool solve_friction);
    void remove_cfm_and_bias_from_rhs() { remove_contact_bias(inner); }
    // The link sides' rows under their multibodies' current mass matrices (`resolve_link_row`)
    // and the rows' masses from them; `multibody1`, `multibody2` are the sides' multibodies, null
    // for a side without degrees of freedom. Inert rows stay inert.
    void resolve_link_rows(VecN& jacobians, Multibody* multibody1, Multibody* multibody2);
};

struct GenericTwoBodyConstraintBuilder {
    TwoBodyConstraintBuilder inner;
    // The bodies, so that each substep finds a link's current pose.
    RigidBodyHandle handle1;
    RigidBodyHandle handle2;

    static GenericTwoBodyConstraintBuilder invalid();

    // Fills ⌈c/2⌉ consecutive builders and constraints for the manifold's c solver contacts,
    // writing the links' Jacobian rows at the running position `j` of `jacobians` (grown with
    // zeros as needed) and advancing it. Both bodies must be present and live; the relative
    // dominance is not looked at.
    static void generate(std::size_t manifold_index, const ContactManifold& manifold, const RigidBodySet& bodies,
                         MultibodyJointSet& multibodies, std::span<GenericTwoBodyConstraintBuilder> builders,
                         std::span<GenericTwoBodyConstraint> constraints, VecN& jacobians, std::size_t& j);

    // The substep update with each body at its current pose: a link's world pose, or the solver
    // body's.
    void update(const SubstepContext& substep, std::span<const SolverBody> solver_bodies,
                const MultibodyJointSet& multibodies, GenericTwoBodyConstraint& constraint);

    void writeback_impulses(const GenericTwoBodyConstraint& constraint,
                            std::span<ContactManifold* const> manifolds) const {
        inner.writeback_impulses(constraint.inner, manifolds);
    }
};

}  // namespace dravik2d
