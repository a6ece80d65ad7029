#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "dravik2d/src/dynamics/joint/impulse_joint.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint_set.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_constraint_helper.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_generic_constraint.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_rows.hpp"
#include "dravik2d/src/dynamics/solver/solver_body.hpp"
#include "dravik2d/src/utils/dense.hpp"

namespace dravik2d {

struct JointGenericOneBodyConstraintBuilder;

// One body of a joint's generic rows for one step: a free dynamic body (its solver velocity) or a
// multibody link, posed at every substep by its solver body or its link's world pose.
struct JointGenericBodyRef {
    // The default (cleared) link for a free body.
    MultibodyLinkId link{};
    // The body's effective inverse mass and sqrt_ii (for a link, what its rows are judged by);
    // a free body's solver index.
    Vec2 im{};
    std::uint32_t solver_vel = 0xFFFFFFFFu;
    Real sqrt_ii = 0.0f;
    // Recomputed into the world centre of mass at every substep.
    Vec2 local_com{};

    bool is_link() const { return link.multibody != MultibodyIndex::invalid(); }
    // The body at `handle` (stale: fatal, "No element at index"), a link when the multibody set
    // lists it as one.
    static JointGenericBodyRef of(const RigidBodySet& bodies, const MultibodyJointSet& multibodies,
                                  RigidBodyHandle handle);
    // The velocity entries of the rows: 3 for a free body, the multibody's degrees of freedom.
    std::size_t ndofs(const MultibodyJointSet& multibodies) const;
    // The body's view for the rows of one substep, posed at `pose`.
    JointGenericBody at_pose(MultibodyJointSet& multibodies, const Iso2& pose) const;
    // Its current pose: the link's world pose or the free body's solver pose.
    const Iso2& pose(const MultibodyJointSet& multibodies, std::span<const SolverBody> solver_bodies) const;
};

// One impulse joint between two dynamic bodies of which at least one is a link, for one step.
// It keeps a pointer to the joint's data, which nothing changes before the write-back.
struct JointGenericTwoBodyConstraintBuilder {
    const GenericJoint* joint;
    JointRowPlan plan;
    JointGenericBodyRef body1;
    JointGenericBodyRef body2;
    std::size_t joint_id;
    // Where the joint's Jacobians start in the buffer.
    std::size_t j_id;
    // ndofs1 + ndofs2; 0 means that the joint has no rows.
    std::size_t ndofs;
    std::size_t constraint_id;

    static JointGenericTwoBodyConstraintBuilder invalid();

    // Fills the builder and reserves the joint's rows from `row_count` on and its Jacobians,
    // 2 (ndofs1 + ndofs2) per row, from `j` on (the buffer grown with zeros as needed). Nothing
    // is reserved when neither body has a degree of freedom.
    static void generate(std::size_t joint_id, const ImpulseJoint& joint, const RigidBodySet& bodies,
                         const MultibodyJointSet& multibodies, JointGenericTwoBodyConstraintBuilder& out,
                         std::size_t& j, VecN& jacobians, std::size_t& row_count);

    void update(const SubstepContext& substep, MultibodyJointSet& multibodies,
                std::span<const SolverBody> solver_bodies, VecN& jacobians,
                std::span<JointGenericTwoBodyConstraint> rows) const;
};

// An impulse joint between a body that is not dynamic and a dynamic multibody link, for one
// step: the joint rearranged so that the link is body 2, the other body taken at generation and
// carried along by its velocity, as for the plain one-body joints.
struct JointGenericVelocityOneBodyExternalConstraintBuilder {
    GenericJoint joint;
    JointRowPlan plan;
    JointCarriedBody body1;
    JointGenericBodyRef body2;
    std::size_t joint_id;
    std::size_t j_id;
    std::size_t constraint_id;

    // Makes `out` the joint's builder, reserving its rows and Jacobians as the two-body generate
    // does. The dynamic body must be a link (fatal option failure otherwise); `out` is empty
    // when its multibody has no degree of freedom.
    static void generate(std::size_t joint_id, const ImpulseJoint& joint, const RigidBodySet& bodies,
                         const MultibodyJointSet& multibodies, JointGenericOneBodyConstraintBuilder& out,
                         std::size_t& j, VecN& jacobians, std::size_t& row_count);

    void update(const SubstepContext& substep, MultibodyJointSet& multibodies, VecN& jacobians,
                std::span<JointGenericOneBodyConstraint> rows) const;
};

// The limit and motor rows of one link's own joint, rebuilt at every substep by
// `velocity_constraints` (unit_multibody_joint.hpp).
struct JointGenericVelocityOneBodyInternalConstraintBuilder {
    MultibodyLinkId link;
    std::size_t j_id;
    std::size_t constraint_id;

    // One row per limit and one per motor of the link joint's free axes.
    static std::size_t num_constraints(const MultibodyJointSet& multibodies, const MultibodyLinkId& link);
    // Makes `out` the link's builder when its joint has limit or motor rows, reserving 2n
    // Jacobian entries per row (n the multibody's degrees of freedom); returns whether it did.
    static bool generate(const MultibodyJointSet& multibodies, const MultibodyLinkId& link,
                         JointGenericOneBodyConstraintBuilder& out, std::size_t& j, VecN& jacobians,
                         std::size_t& row_count);

    void update(const SubstepContext& substep, MultibodyJointSet& multibodies, VecN& jacobians,
                std::span<JointGenericOneBodyConstraint> rows) const;
};

// The builder of generic one-body rows: an impulse joint to a link (`External`), a link's own
// joint (`Internal`), or nothing to solve (`Empty`).
struct JointGenericOneBodyConstraintBuilder {
    struct Empty {};
    std::variant<Empty, JointGenericVelocityOneBodyExternalConstraintBuilder,
                 JointGenericVelocityOneBodyInternalConstraintBuilder>
        kind;

    static JointGenericOneBodyConstraintBuilder invalid() { return {}; }

    // Dispatches by kind; an empty builder does nothing.
    void update(const SubstepContext& substep, MultibodyJointSet& multibodies, VecN& jacobians,
                std::span<JointGenericOneBodyConstraint> rows) const;
};

}  // namespace dravik2d
