#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "dravik2d/src/dynamics/joint/impulse_joint.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_constraint_helper.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_rows.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_velocity_constraint.hpp"
#include "dravik2d/src/dynamics/solver/solver_body.hpp"

namespace dravik2d {

// One joint between two dynamic bodies for one step: rebuilds its rows from the solver bodies'
// poses at every substep. It keeps what every substep reads (frames, which rows, where) and
// reads the limits and motors from the joint itself, which nothing changes before the
// write-back.
struct JointTwoBodyConstraintBuilder {
    const GenericJoint* joint;
    Iso2 local_frame1;
    Iso2 local_frame2;
    JointRowPlan plan;
    // The bodies' offsets within the island.
    std::uint32_t body1;
    std::uint32_t body2;
    // Position of the joint's edge in the joint graph.
    std::uint32_t joint_id;
    // Position of the joint's first row in the island's row buffer.
    std::uint32_t constraint_id;

    // Fills the builder from the joint and its bodies (a stale handle is fatal, "No element at
    // index"), reserving its rows from `row_count` on; `row_count` grows by the joint's rows.
    static void generate(const ImpulseJoint& joint, const RigidBodySet& bodies, std::size_t joint_id,
                         JointTwoBodyConstraintBuilder& out, std::size_t& row_count);

    // Rewrites the joint's rows from the solver bodies' current poses; returns their count.
    std::size_t update(const SubstepContext& substep, std::span<const SolverBody> solver_bodies,
                       std::span<JointTwoBodyConstraint> rows) const;
    // The same rows written from the start of `out` instead of at `constraint_id`.
    std::size_t update_into(const SubstepContext& substep, std::span<const SolverBody> solver_bodies,
                            std::span<JointTwoBodyConstraint> out) const;
};

// One joint with a non-dynamic body for one step. The joint is rearranged so that the dynamic
// body is body 2; the other body is taken at generation and carried along by its velocity.
struct JointOneBodyConstraintBuilder {
    // Rearranged so that body 2 is the dynamic one.
    GenericJoint joint;
    JointRowPlan plan;
    // The non-dynamic body.
    JointCarriedBody body1;
    std::uint32_t body2;
    std::uint32_t joint_id;
    std::uint32_t constraint_id;

    static void generate(const ImpulseJoint& joint, const RigidBodySet& bodies, std::size_t joint_id,
                         JointOneBodyConstraintBuilder& out, std::size_t& row_count);

    // The other body carried along for the time solved so far.
    std::size_t update(const SubstepContext& substep, std::span<const SolverBody> solver_bodies,
                       std::span<JointOneBodyConstraint> rows) const;
};

// The joint seen from its other body: frames swapped, the limits of every uncoupled axis mirrored
// and every motor target negated.
GenericJoint flipped_joint(const GenericJoint& joint);

}  // namespace dravik2d
