/*
 * Builds the velocity rows of one joint and writes solved impulses back into it. `lock_axes` makes
 * a helper from the two world frames and centres of mass. `write_rows` then has `emit_joint_rows`
 * hand over each row, and `fill_row` writes it in place with its bodies' data. Rows arrive motors
 * first, then locks and limits, and each block is finalized separately. After solving,
 * `writeback_impulses` routes each row's impulse through its `WritebackTarget` into the joint at
 * edge `joint_id`.
 */
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_velocity_constraint.hpp"

#include <array>

#include "dravik2d/src/dynamics/solver/joint_constraint/joint_rows.hpp"
#include "dravik2d/src/utils/inv.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

namespace {

// The effective inverse mass shared by a block's rows (one joint: the same bodies throughout).
Vec2 block_mass(const JointTwoBodyConstraint& r) { return r.im1 + r.im2; }
// Body 1 does not move in a one-body row, so only body 2's inverse mass counts.
Vec2 block_mass(const JointOneBodyConstraint& r) { return r.im2; }

bool starved_row(const JointTwoBodyConstraint& r, Real dot, Real dot_before) {
    return starved_by_locks(r.im1, r.im2, r.lin_jac, dot, dot_before);
}
bool starved_row(const JointOneBodyConstraint& r, Real dot, Real dot_before) {
    // A zero inverse mass stands in for body 1, which takes no impulse.
    return starved_by_locks(Vec2{}, r.im2, r.lin_jac, dot, dot_before);
}

// r's row times the block's inverse mass times s's row.
Real mass_product(Vec2 m, const JointTwoBodyConstraint& r, const JointTwoBodyConstraint& s) {
    // The angular Jacobians already carry sqrt_ii, so their product gives lever squared times
    // inverse inertia with no extra factor. For example, lever 2 and sqrt_ii 0.5 give ang_jac 1,
    // and 1·1 equals 4·0.25.
    return m.x * r.lin_jac.x * s.lin_jac.x + m.y * r.lin_jac.y * s.lin_jac.y + r.ang_jac1 * s.ang_jac1 +
           r.ang_jac2 * s.ang_jac2;
}
Real mass_product(Vec2 m, const JointOneBodyConstraint& r, const JointOneBodyConstraint& s) {
    return m.x * r.lin_jac.x * s.lin_jac.x + m.y * r.lin_jac.y * s.lin_jac.y + r.ang_jac2 * s.ang_jac2;
}

// The right-hand sides are combined with the Jacobian so the reduced row keeps the same targets,
// both with and without bias.
void subtract_scaled(JointTwoBodyConstraint& s, const JointTwoBodyConstraint& r, Real c) {
    s.lin_jac -= r.lin_jac * c;
    s.ang_jac1 -= r.ang_jac1 * c;
    s.ang_jac2 -= r.ang_jac2 * c;
    s.rhs -= r.rhs * c;
    s.rhs_without_bias -= r.rhs_without_bias * c;
}
void subtract_scaled(JointOneBodyConstraint& s, const JointOneBodyConstraint& r, Real c) {
    s.lin_jac -= r.lin_jac * c;
    s.ang_jac2 -= r.ang_jac2 * c;
    s.rhs -= r.rhs * c;
    s.rhs_without_bias -= r.rhs_without_bias * c;
}

template <class Row>
void finalize_block(std::span<Row> rows) {
    // A joint without motors gives an empty motor block, which needs no work.
    if (rows.empty()) return;
    // Every row of a block joins the same bodies, so row 0's inverse mass serves the whole block.
    const Vec2 m = block_mass(rows[0]);
    finalize_joint_block(
        rows, [&](std::size_t i, std::size_t j) { return mass_product(m, rows[i], rows[j]); },
        [&](std::size_t j, std::size_t i, Real c) { subtract_scaled(rows[j], rows[i], c); },
        [&](std::size_t i, Real dot, Real dot_before) { return starved_row(rows[i], dot, dot_before); });
}

// A row for its bodies (body 1 absent from one-body rows): the lever-arm terms scaled by the
// bodies' sqrt_ii, the impulse and effective mass left for the solve and the finalization.
template <class Row>
void fill_row(Row& out, const JointRow& r, const JointSolverBody* body1, const JointSolverBody& body2,
              std::uint32_t joint_id) {
    // Only two-body rows have `solver_vel1`. The null `body1` passed for one-body rows is never
    // dereferenced, because this branch is dropped at compile time.
    if constexpr (requires { out.solver_vel1; }) {
        out.solver_vel1 = body1->solver_vel;
        out.im1 = body1->im;
        out.ang_jac1 = r.lever1 * body1->sqrt_ii;
    }
    out.solver_vel2 = body2.solver_vel;
    out.lin_jac = r.lin_jac;
    out.im2 = body2.im;
    out.ang_jac2 = r.lever2 * body2.sqrt_ii;
    copy_row_values(out, r, joint_id);
}

// Writes the joint's rows through `fill` and finalizes the two blocks. Rows are written field by
// field where they live: a row assembled elsewhere and copied whole is read back wider than it was
// written, which stalls the store buffer.
template <class Row, class Fill>
std::size_t write_rows(const JointTwoBodyConstraintHelper& helper, const JointRowPlan& plan, const GenericJoint& joint,
                       const SubstepContext& substep, const JointFixedBody* fixed, std::span<Row> out, Fill&& fill) {
    std::size_t n = 0;
    const std::size_t motor_rows = emit_joint_rows(helper, plan, joint, substep, fixed, [&](const JointRow& row) {
        // Checked before writing: the fatal call reports the size that was needed (n + 1) against
        // the span's size.
        if (n == out.size()) vistel2d::fatal_slice_end(n + 1, out.size());
        fill(out[n++], row);
    });
    // emit_joint_rows returns the motor count, so with 2 motors and 3 locks or limits, rows [0, 2)
    // and [2, 5) are finalized apart. Motor rows are therefore never reduced against lock rows.
    finalize_block(out.subspan(0, motor_rows));
    finalize_block(out.subspan(motor_rows, n - motor_rows));
    return n;
}

}  // namespace

void WritebackTarget::write(ImpulseJoint& joint, Real impulse) const {
    switch (kind) {
        case Kind::Dof:
            // `checked_at` makes an axis beyond the array fatal rather than a stray write.
            vistel2d::checked_at(joint.impulses, axis) = impulse;
            return;
        case Kind::Limit:
            vistel2d::checked_at(joint.data.limits, axis).impulse = impulse;
            return;
        case Kind::Motor:
            vistel2d::checked_at(joint.data.motors, axis).impulse = impulse;
            return;
    }
}

void JointTwoBodyConstraint::writeback_impulses(std::span<Edge<ImpulseJoint>> joints) const {
    // `joint_id` is the row's edge position, so the impulse lands in that edge's joint.
    writeback.write(vistel2d::checked_at(joints, joint_id).weight, impulse);
}

void JointOneBodyConstraint::writeback_impulses(std::span<Edge<ImpulseJoint>> joints) const {
    writeback.write(vistel2d::checked_at(joints, joint_id).weight, impulse);
}

std::size_t JointTwoBodyConstraint::lock_axes(const SubstepContext& substep, std::uint32_t joint_id,
                                              const JointSolverBody& body1, const JointSolverBody& body2,
                                              const Iso2& frame1, const Iso2& frame2, const JointRowPlan& plan,
                                              const GenericJoint& joint, std::span<JointTwoBodyConstraint> rows) {
    const auto helper =
        JointTwoBodyConstraintHelper::new_(frame1, frame2, body1.world_com, body2.world_com, plan.locked);
    return write_rows(helper, plan, joint, substep, nullptr, rows, [&](JointTwoBodyConstraint& out, const JointRow& r) {
        fill_row(out, r, &body1, body2, joint_id);
    });
}

std::size_t JointOneBodyConstraint::lock_axes(const SubstepContext& substep, std::uint32_t joint_id,
                                              const JointFixedBody& fixed_body, const JointSolverBody& body2,
                                              const Iso2& frame1, const Iso2& frame2, const JointRowPlan& plan,
                                              const GenericJoint& joint, std::span<JointOneBodyConstraint> rows) {
    const auto helper =
        JointTwoBodyConstraintHelper::new_(frame1, frame2, fixed_body.world_com, body2.world_com, plan.locked);
    return write_rows(
        helper, plan, joint, substep, &fixed_body, rows,
        [&](JointOneBodyConstraint& out, const JointRow& r) { fill_row(out, r, nullptr, body2, joint_id); });
}

}  // namespace dravik2d
