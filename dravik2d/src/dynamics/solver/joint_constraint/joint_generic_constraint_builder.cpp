/*
 * Builds, once per step, the records that turn impulse joints touching multibody links, and the
 * limits and motors of the links' own joints, into generic velocity rows at every substep. Each
 * `generate` resolves the bodies, finds how many velocity entries the rows span and reserves the
 * row slots and Jacobian space from the shared cursors `row_count` and `j`, which advance in call
 * order. Each `update` poses the bodies again and rewrites its reserved slots through `lock_axes`
 * or `velocity_constraints`. So every `generate` of a step must run before the first `update`, and
 * an `update` only reads its saved `j_id` and `constraint_id`.
 */
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_generic_constraint_builder.hpp"

#include <limits>
#include <utility>

#include "dravik2d/src/dynamics/solver/generic_rows.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_constraint_builder.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/unit_multibody_joint.hpp"
#include "dravik2d/src/dynamics/solver/solver_fatal.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

namespace {

// Marks the indices of an invalid builder as unset.
constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
// The three axes in enum order, scanned for the limits and motors of a link's own joint.
constexpr std::array<JointAxis, SPATIAL_DIM> AXES{JointAxis::LinX, JointAxis::LinY, JointAxis::AngX};

// The rows a builder writes; a start beyond the buffer is fatal.
template <class Row>
std::span<Row> rows_from(std::span<Row> rows, std::size_t constraint_id) {
    // A start equal to the buffer size passes and yields an empty span; the row writers then find
    // the span too short.
    if (constraint_id > rows.size()) vistel2d::fatal_index(constraint_id, rows.size());
    return rows.subspan(constraint_id);
}

// Reserves `rows` rows from `row_count` on and 2·ndofs Jacobian entries per row from `j` on.
void reserve(std::size_t rows, std::size_t ndofs, std::size_t& j, VecN& jacobians, std::size_t& row_count,
             std::size_t& j_id, std::size_t& constraint_id) {
    // Each row holds J then W, each `ndofs` long. For example, 3 rows for a link of 2 degrees of
    // freedom and a free body (ndofs 5) with j = 10 give j_id 10 and a new j of 10 + 3·2·5 = 40.
    j_id = j;
    constraint_id = row_count;
    j += rows * 2 * ndofs;
    // Grown only after `j` advances, so the buffer covers everything reserved so far.
    grow_generic_buffer(jacobians, j);
    row_count += rows;
}

}  // namespace

JointGenericBodyRef JointGenericBodyRef::of(const RigidBodySet& bodies, const MultibodyJointSet& multibodies,
                                            RigidBodyHandle handle) {
    const RigidBody& body = bodies.index(handle);
    JointGenericBodyRef ref;
    // A link keeps these mass values as well, because its rows are judged by them.
    ref.local_com = body.mass_props.local_mass_properties.local_center_of_mass;
    ref.im = body.mass_props.effective_inverse_mass;
    ref.sqrt_ii = body.mass_props.effective_inverse_inertia_sqrt;
    if (const MultibodyLinkId* link = multibodies.rigid_body_link(handle)) {
        ref.link = *link;
    } else {
        // Only a free body gets a solver index; a link keeps the default index and is reached
        // through its multibody.
        ref.solver_vel = static_cast<std::uint32_t>(body.island.island_offset);
    }
    return ref;
}

std::size_t JointGenericBodyRef::ndofs(const MultibodyJointSet& multibodies) const {
    return is_link() ? multibodies[link.multibody].dof_count : 3;
}

JointGenericBody JointGenericBodyRef::at_pose(MultibodyJointSet& multibodies, const Iso2& pose) const {
    JointGenericBody view;
    // The world centre of mass is recomputed from the substep's pose.
    view.rigid = {im, pose.transform_point(local_com), solver_vel, sqrt_ii};
    if (is_link()) {
        view.multibody = &multibodies.index_mut(link.multibody);
        view.link_id = link.id;
    }
    return view;
}

const Iso2& JointGenericBodyRef::pose(const MultibodyJointSet& multibodies,
                                      std::span<const SolverBody> solver_bodies) const {
    // A free body's pose is read at its solver index; an index outside `solver_bodies` is fatal.
    if (is_link()) return link_world_pose(multibodies, link);
    return vistel2d::checked_at(solver_bodies, solver_vel).position;
}

JointGenericTwoBodyConstraintBuilder JointGenericTwoBodyConstraintBuilder::invalid() {
    // `ndofs` 0 makes `update` return at once.
    return {nullptr, JointRowPlan::of(GenericJoint{}), {}, {}, NONE, NONE, 0, NONE};
}

void JointGenericTwoBodyConstraintBuilder::generate(std::size_t joint_id, const ImpulseJoint& joint,
                                                    const RigidBodySet& bodies, const MultibodyJointSet& multibodies,
                                                    JointGenericTwoBodyConstraintBuilder& out, std::size_t& j,
                                                    VecN& jacobians, std::size_t& row_count) {
    // Only a pointer is kept, so the impulse joint must outlive the step.
    out.joint = &joint.data;
    out.plan = joint_generic_row_plan(joint.data);
    out.body1 = JointGenericBodyRef::of(bodies, multibodies, joint.body1);
    out.body2 = JointGenericBodyRef::of(bodies, multibodies, joint.body2);
    out.joint_id = joint_id;
    // A free body counts 3, so the sum is 0 only when both bodies are links of multibodies without
    // degrees of freedom.
    out.ndofs = out.body1.ndofs(multibodies) + out.body2.ndofs(multibodies);
    // Two links without degrees of freedom: nothing to solve.
    if (out.ndofs == 0) return;
    reserve(out.plan.row_count(), out.ndofs, j, jacobians, row_count, out.j_id, out.constraint_id);
}

void JointGenericTwoBodyConstraintBuilder::update(const SubstepContext& substep, MultibodyJointSet& multibodies,
                                                  std::span<const SolverBody> solver_bodies, VecN& jacobians,
                                                  std::span<JointGenericTwoBodyConstraint> rows) const {
    if (ndofs == 0) return;
    const Iso2 pose1 = body1.pose(multibodies, solver_bodies);
    const Iso2 pose2 = body2.pose(multibodies, solver_bodies);
    // A local cursor, so rewriting at every substep starts again at the joint's reserved Jacobians
    // and leaves the builder unchanged.
    std::size_t j = j_id;
    JointGenericTwoBodyConstraint::lock_axes(substep, joint_id, body1.at_pose(multibodies, pose1),
                                             body2.at_pose(multibodies, pose2), pose1 * joint->local_frame1,
                                             pose2 * joint->local_frame2, plan, *joint, j, jacobians,
                                             rows_from(rows, constraint_id));
}

void JointGenericVelocityOneBodyExternalConstraintBuilder::generate(
    std::size_t joint_id, const ImpulseJoint& joint, const RigidBodySet& bodies, const MultibodyJointSet& multibodies,
    JointGenericOneBodyConstraintBuilder& out, std::size_t& j, VecN& jacobians, std::size_t& row_count) {
    // The dynamic body becomes body 2, as for the plain one-body joints.
    RigidBodyHandle handle1 = joint.body1;
    RigidBodyHandle handle2 = joint.body2;
    // When body 2 is not dynamic, the handles swap so that the dynamic link becomes body 2.
    const bool flip = bodies.index(handle2).body_type != RigidBodyType::Dynamic;
    // The joint data below is taken through `flipped_joint` so that it matches the swapped order.
    if (flip) std::swap(handle1, handle2);
    const RigidBody& rb1 = bodies.index(handle1);
    // The dynamic body must be a link; any other body is a fatal option failure.
    const MultibodyLinkId& link = expect_present(multibodies.rigid_body_link(handle2));
    const std::size_t ndofs = multibodies[link.multibody].dof_count;
    // With no degree of freedom nothing is reserved, and the builder is left `Empty`.
    if (ndofs == 0) {
        out.kind = JointGenericOneBodyConstraintBuilder::Empty{};
        return;
    }

    JointGenericVelocityOneBodyExternalConstraintBuilder b;
    // Stored by value, since the flipped joint has no other home.
    b.joint = flip ? flipped_joint(joint.data) : joint.data;
    b.plan = joint_generic_row_plan(b.joint);
    // Body 1 is captured once, at generation, and its frame is advanced from there at every
    // substep.
    b.body1 = JointCarriedBody::of(rb1);
    b.body2 = JointGenericBodyRef::of(bodies, multibodies, handle2);
    b.joint_id = joint_id;
    reserve(b.plan.row_count(), ndofs, j, jacobians, row_count, b.j_id, b.constraint_id);
    out.kind = std::move(b);
}

void JointGenericVelocityOneBodyExternalConstraintBuilder::update(const SubstepContext& substep,
                                                                  MultibodyJointSet& multibodies, VecN& jacobians,
                                                                  std::span<JointGenericOneBodyConstraint> rows) const {
    // Body 2 is a link, so its pose comes from the multibody and no solver bodies are needed.
    const Iso2 pose2 = body2.pose(multibodies, {});
    std::size_t j = j_id;
    JointFixedBody fixed_body;
    // Gives body 1's frame after the substep's elapsed time and fills `fixed_body` with the motion
    // the rows use for it.
    const Iso2 frame1 = body1.frame_at(substep.elapsed, joint.local_frame1, fixed_body);
    JointGenericOneBodyConstraint::lock_axes(substep, joint_id, fixed_body, body2.at_pose(multibodies, pose2), frame1,
                                             pose2 * joint.local_frame2, plan, joint, j, jacobians,
                                             rows_from(rows, constraint_id));
}

std::size_t JointGenericVelocityOneBodyInternalConstraintBuilder::num_constraints(const MultibodyJointSet& multibodies,
                                                                                 const MultibodyLinkId& link) {
    const MultibodyJoint& joint = multibodies[link.multibody].link(link.id).joint;
    std::size_t count = 0;
    for (const JointAxis axis : AXES) {
        // Locked or otherwise constrained axes get no row here.
        if (!joint.is_free(axis)) continue;
        // For example, a link joint free only on AngX, with a limit and a motor there, counts 2
        // rows.
        count += joint.data.limit_axes.contains_axis(axis) ? 1 : 0;
        count += joint.data.motor_axes.contains_axis(axis) ? 1 : 0;
    }
    return count;
}

bool JointGenericVelocityOneBodyInternalConstraintBuilder::generate(const MultibodyJointSet& multibodies,
                                                                    const MultibodyLinkId& link,
                                                                    JointGenericOneBodyConstraintBuilder& out,
                                                                    std::size_t& j, VecN& jacobians,
                                                                    std::size_t& row_count) {
    const std::size_t count = num_constraints(multibodies, link);
    // With no rows, `out` is untouched, nothing is reserved and the cursors stay put.
    if (count == 0) return false;
    JointGenericVelocityOneBodyInternalConstraintBuilder b;
    b.link = link;
    // Only the link's multibody takes part, so each row holds 2·dof_count entries.
    reserve(count, multibodies[link.multibody].dof_count, j, jacobians, row_count, b.j_id, b.constraint_id);
    out.kind = b;
    return true;
}

void JointGenericVelocityOneBodyInternalConstraintBuilder::update(const SubstepContext& substep,
                                                                  MultibodyJointSet& multibodies, VecN& jacobians,
                                                                  std::span<JointGenericOneBodyConstraint> rows) const {
    Multibody& mb = multibodies.index_mut(link.multibody);
    const MultibodyLink& l = mb.link(link.id);
    // Rebuilds the link joint's limit and motor rows into the slots reserved at `j_id`.
    velocity_constraints(l.joint, substep, mb, l, j_id, jacobians, rows_from(rows, constraint_id));
}

void JointGenericOneBodyConstraintBuilder::update(const SubstepContext& substep, MultibodyJointSet& multibodies,
                                                  VecN& jacobians,
                                                  std::span<JointGenericOneBodyConstraint> rows) const {
    // An `Empty` builder matches neither branch and writes nothing.
    if (const auto* external = std::get_if<JointGenericVelocityOneBodyExternalConstraintBuilder>(&kind)) {
        external->update(substep, multibodies, jacobians, rows);
    } else if (const auto* internal = std::get_if<JointGenericVelocityOneBodyInternalConstraintBuilder>(&kind)) {
        internal->update(substep, multibodies, jacobians, rows);
    }
}

}  // namespace dravik2d
