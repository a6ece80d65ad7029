/*
 * Builds joint constraint rows in two phases. `generate` runs once a step, filling a builder and
 * reserving a contiguous run of rows by advancing a shared `row_count`. `update` runs at each
 * substep and rewrites that run from the solver bodies' current poses. The two-body builder points
 * at the joint's data. The one-body builder holds its own copy, flipped when needed so that the
 * dynamic body is body 2.
 */
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_constraint_builder.hpp"

#include <utility>

#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

namespace {

// The index stored here is the body's island offset, the same value used to look the body up in
// `solver_bodies`.
JointSolverBody joint_solver_body(const SolverBody& body, std::uint32_t index) {
    return {body.inv_mass, body.world_com, index, body.sqrt_inv_inertia};
}

std::uint32_t island_index(const RigidBody& body) { return static_cast<std::uint32_t>(body.island.island_offset); }

// The part of the row buffer that a builder writes; a start beyond the buffer is fatal.
template <class Row>
std::span<Row> rows_from(std::span<Row> rows, std::size_t constraint_id) {
    // An id equal to the size passes and yields an empty span: with 10 rows, id 10 gives an empty
    // span and id 11 is fatal.
    if (constraint_id > rows.size()) vistel2d::fatal_index(constraint_id, rows.size());
    return rows.subspan(constraint_id);
}

}  // namespace

GenericJoint flipped_joint(const GenericJoint& joint) {
    GenericJoint flipped = joint;
    std::swap(flipped.local_frame1, flipped.local_frame2);
    // Limits of coupled axes keep their values, while every motor target is negated whatever its
    // axis.
    for (std::size_t i = 0; i < SPATIAL_DIM; ++i) {
        if (!joint.coupled_axes.contains_axis(static_cast<JointAxis>(i))) {
            // Min and max are swapped as they are negated so that min stays at or below max: for
            // example, [-1, 3] becomes [-3, 1].
            flipped.limits[i].min = -joint.limits[i].max;
            flipped.limits[i].max = -joint.limits[i].min;
        }
        flipped.motors[i].target_vel = -joint.motors[i].target_vel;
        flipped.motors[i].target_pos = -joint.motors[i].target_pos;
    }
    return flipped;
}

void JointTwoBodyConstraintBuilder::generate(const ImpulseJoint& joint, const RigidBodySet& bodies,
                                             std::size_t joint_id, JointTwoBodyConstraintBuilder& out,
                                             std::size_t& row_count) {
    const RigidBody& rb1 = bodies.index(joint.body1);
    const RigidBody& rb2 = bodies.index(joint.body2);
    out.joint = &joint.data;
    out.local_frame1 = joint.data.local_frame1;
    out.local_frame2 = joint.data.local_frame2;
    out.plan = JointRowPlan::of(joint.data);
    out.body1 = island_index(rb1);
    out.body2 = island_index(rb2);
    out.joint_id = static_cast<std::uint32_t>(joint_id);
    // The joint takes rows [row_count, row_count + plan rows): with row_count 5 and 3 rows,
    // constraint_id is 5 and the next joint starts at 8.
    out.constraint_id = static_cast<std::uint32_t>(row_count);
    row_count += out.plan.row_count();
}

std::size_t JointTwoBodyConstraintBuilder::update(const SubstepContext& substep,
                                                  std::span<const SolverBody> solver_bodies,
                                                  std::span<JointTwoBodyConstraint> rows) const {
    return update_into(substep, solver_bodies, rows_from(rows, constraint_id));
}

std::size_t JointTwoBodyConstraintBuilder::update_into(const SubstepContext& substep,
                                                       std::span<const SolverBody> solver_bodies,
                                                       std::span<JointTwoBodyConstraint> out) const {
    const SolverBody& sb1 = vistel2d::checked_at(solver_bodies, body1);
    const SolverBody& sb2 = vistel2d::checked_at(solver_bodies, body2);
    // World frames are the solver bodies' current poses composed with the joint's local frames, so
    // they follow the bodies from one substep to the next.
    const Iso2 frame1 = sb1.position * local_frame1;
    const Iso2 frame2 = sb2.position * local_frame2;
    return JointTwoBodyConstraint::lock_axes(substep, joint_id, joint_solver_body(sb1, body1),
                                             joint_solver_body(sb2, body2), frame1, frame2, plan, *joint, out);
}

void JointOneBodyConstraintBuilder::generate(const ImpulseJoint& joint, const RigidBodySet& bodies,
                                             std::size_t joint_id, JointOneBodyConstraintBuilder& out,
                                             std::size_t& row_count) {
    const RigidBody* rb2 = &bodies.index(joint.body2);
    const RigidBody* rb1 = &bodies.index(joint.body1);
    // When body 2 is not dynamic, the joint is flipped and the body pointers swapped, so that body
    // 2 is the dynamic one and both frames and limits are seen from the other side.
    if (rb2->body_type != RigidBodyType::Dynamic) {
        out.joint = flipped_joint(joint.data);
        std::swap(rb1, rb2);
    } else {
        out.joint = joint.data;
    }
    out.body1 = JointCarriedBody::of(*rb1);
    out.body2 = island_index(*rb2);
    // The plan is taken from the rearranged copy rather than from `joint.data`, so the rows match
    // the flipped axes.
    out.plan = JointRowPlan::of(out.joint);
    out.joint_id = static_cast<std::uint32_t>(joint_id);
    out.constraint_id = static_cast<std::uint32_t>(row_count);
    row_count += out.plan.row_count();
}

std::size_t JointOneBodyConstraintBuilder::update(const SubstepContext& substep,
                                                  std::span<const SolverBody> solver_bodies,
                                                  std::span<JointOneBodyConstraint> rows) const {
    const SolverBody& sb2 = vistel2d::checked_at(solver_bodies, body2);
    const Iso2 frame2 = sb2.position * joint.local_frame2;
    JointFixedBody fixed_body;
    // The carried body's frame is placed at the time solved so far, and `frame_at` also fills
    // `fixed_body` for the rows.
    const Iso2 frame1 = body1.frame_at(substep.elapsed, joint.local_frame1, fixed_body);
    return JointOneBodyConstraint::lock_axes(substep, joint_id, fixed_body, joint_solver_body(sb2, body2), frame1,
                                             frame2, plan, joint, rows_from(rows, constraint_id));
}

}  // namespace dravik2d
