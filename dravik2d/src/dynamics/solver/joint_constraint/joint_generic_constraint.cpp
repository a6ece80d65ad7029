#include "dravik2d/src/dynamics/solver/joint_constraint/joint_generic_constraint.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "dravik2d/src/dynamics/solver/generic_rows.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_constraint_helper.hpp"
#include "dravik2d/src/utils/inv.hpp"
#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/math/trig.hpp"

namespace dravik2d {

namespace {

constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
constexpr std::size_t ANGULAR_AXIS = 2;
// A joint has at most a motor and a limit, or a lock, per axis.
constexpr std::size_t MAX_GENERIC_ROWS = 6;

// Turns a plain row into the generic one: locks and limits lose their softness and have their
// bias bounded, a limit's active bound becomes ±Real max, and the motors get their generic
// right-hand sides.
void make_generic(JointRow& row, const JointTwoBodyConstraintHelper& helper, const GenericJoint& joint,
                  const SubstepContext& substep, const JointFixedBody* fixed) {
    switch (row.writeback.kind) {
        case WritebackTarget::Kind::Dof:
            row.cfm_coeff = 0.0f;
            bound_link_bias(row, substep);
            return;
        case WritebackTarget::Kind::Limit:
            row.cfm_coeff = 0.0f;
            bound_link_bias(row, substep);
            for (Real& bound : row.impulse_bounds) {
                if (std::isinf(bound)) bound = std::copysign(vistel2d::REAL_MAX, bound);
            }
            return;
        case WritebackTarget::Kind::Motor: {
            const std::size_t axis = row.writeback.axis;
            const MotorParams motor = joint.motors[axis].motor_params(substep.h);
            Real target = 0.0f;
            if (axis == ANGULAR_AXIS) {
                const Real e = generic_angular_motor_error(helper.ang_err.angle(), motor.target_pos);
                target = (motor.erp_inv_dt != 0.0f ? motor.erp_inv_dt * e : 0.0f) - motor.target_vel;
            } else {
                // Not clamped by the axis limits.
                const Real d = helper.lin_err.dot(helper.basis[axis]);
                target = joint_row_detail::linear_motor_rhs(motor, d, nullptr, substep.inv_h);
            }
            joint_row_detail::set_motor_rhs(row, target, fixed);
            return;
        }
    }
}

// One row's Jacobian times another's mass-matrix-solved copy (each stored as J then W).
Real cross_mass(const VecN& jacobians, std::size_t j_row, std::size_t j_other, std::size_t ndofs) {
    return generic_dot(generic_slice(jacobians, j_row, 2 * ndofs), generic_slice(jacobians, j_other, 2 * ndofs) + ndofs,
                       ndofs);
}

// J·W of one body's row.
Real row_mass(const VecN& jacobians, std::size_t j_id, std::size_t ndofs) {
    return cross_mass(jacobians, j_id, j_id, ndofs);
}

// A free dot of 0 (no mass, or the row along the link's locked axes) is a link the plain rows
// would not move either.
bool unsound_link_reach(const JointGenericReach& r) { return unsound_link_dot(r.dot, r.free_dot); }

// A row with no freedom worth trusting: starved as plain rows are (a link's multibody joints
// acting as the locks, its free dot as the dot before them), or reaching a link unsoundly.
bool inert_generic_row(const JointGenericBody* body1, const JointGenericReach& r1, const JointGenericBody& body2,
                       const JointGenericReach& r2, Real dot) {
    if (body1 != nullptr && !body1->is_rigid() && unsound_link_reach(r1)) return true;
    if (!body2.is_rigid() && unsound_link_reach(r2)) return true;
    return starved_joint_row(r1.gain_sq, r2.gain_sq, dot, r1.free_dot + r2.free_dot);
}

// Subtracts c times the row at `from` from the row at `to`: its Jacobian entries and their
// mass-matrix-solved copies.
void subtract_generic_entries(VecN& jacobians, std::size_t to, std::size_t from, std::size_t ndofs, Real c) {
    Real* out = generic_slice(jacobians, to, 2 * ndofs);
    const Real* in = generic_slice(jacobians, from, 2 * ndofs);
    for (std::size_t k = 0; k < 2 * ndofs; ++k) out[k] -= c * in[k];
}

template <class Row>
void subtract_generic_row(Row& s, const Row& r, Real c) {
    s.rhs -= r.rhs * c;
    s.rhs_without_bias -= r.rhs_without_bias * c;
}

// The two blocks of a joint's rows (motors, then locks and limits), each finalized as plain rows
// are: without the projection of later rows on the locks, a lock block meets its error only over
// many passes, and what the bias-free passes then leave of the velocity a position error lent is
// real motion (a link pinned metres from its anchor gains hundreds of rad/s within a few
// substeps). `product(r, s)`: r's row times the bodies' inverse mass times s's; `subtract(s, r,
// c)`: s's Jacobians less c times r's; `starved(i, dot)`: whether row i is inert at dot `dot`.
template <class Row, class Product, class Subtract, class Starved>
void finalize_generic(std::span<Row> rows, std::size_t motor_rows, Product&& product, Subtract&& subtract,
                      Starved&& starved) {
    const auto block = [&](std::span<Row> b) {
        finalize_joint_block(
            b, [&](std::size_t i, std::size_t j) { return product(b[i], b[j]); },
            [&](std::size_t j, std::size_t i, Real c) {
                subtract(b[j], b[i], c);
                subtract_generic_row(b[j], b[i], c);
            },
            [&](std::size_t i, Real dot, Real) {
                return starved(static_cast<std::size_t>(&b[i] - rows.data()), dot);
            });
    };
    block(rows.subspan(0, motor_rows));
    block(rows.subspan(motor_rows));
}

// Writes the joint's rows through `fill` (each generic already); returns their count, and in
// `motor_rows` that of the motor block.
template <class Row, class Fill>
std::size_t write_generic_rows(const JointTwoBodyConstraintHelper& helper, const JointRowPlan& plan,
                               const GenericJoint& joint, const SubstepContext& substep, const JointFixedBody* fixed,
                               std::span<Row> out, std::size_t& motor_rows, Fill&& fill) {
    std::size_t n = 0;
    motor_rows = emit_joint_rows(helper, plan, joint, substep, fixed, [&](const JointRow& plain) {
        if (n == out.size()) vistel2d::fatal_slice_end(n + 1, out.size());
        JointRow row = plain;
        make_generic(row, helper, joint, substep, fixed);
        fill(out[n++], row);
    });
    return n;
}

// The velocity entries of one body: its solver velocity copied into `rigid`, or its slice of the
// generalized velocities. A free body of another length than 3 is fatal.
Real* body_velocity(bool is_rigid, std::size_t index, std::size_t ndofs, std::span<SolverVel> vels,
                    VecN& generic_vels, Real (&rigid)[3]) {
    if (!is_rigid) return generic_slice(generic_vels, index, ndofs);
    if (ndofs != 3) vistel2d::fatal("Matrix slicing out of bounds.");
    const SolverVel& u = vistel2d::checked_at(vels, index);
    rigid[0] = u.linear.x;
    rigid[1] = u.linear.y;
    rigid[2] = u.angular;
    return rigid;
}

void store_rigid(bool is_rigid, std::size_t index, std::span<SolverVel> vels, const Real (&rigid)[3]) {
    if (is_rigid) vels[index] = {{rigid[0], rigid[1]}, rigid[2]};
}

// One projected Gauss-Seidel step of a row whose velocity error along its bodies is `dv`.
template <class Row>
Real step_impulse(Row& row, Real dv) {
    const Real candidate = row.impulse + row.inv_lhs * (dv - row.cfm_gain * row.impulse);
    const Real new_impulse = clamp_joint_impulse(candidate, row.impulse_bounds[0], row.impulse_bounds[1]);
    const Real delta = new_impulse - row.impulse;
    row.impulse = new_impulse;
    return delta;
}

}  // namespace

void JointGenericBody::fill_jacobians(Vec2 dir, Real lever, std::size_t& j, VecN& jacobians) const {
    if (!is_rigid()) {
        multibody->fill_jacobians(link_id, dir, lever, j, jacobians);
        return;
    }
    Real* out = generic_slice(jacobians, j, 6);
    const Real angular = lever * rigid.sqrt_ii;
    out[0] = dir.x;
    out[1] = dir.y;
    out[2] = angular;
    out[3] = rigid.im.x * dir.x;
    out[4] = rigid.im.y * dir.y;
    out[5] = angular;
    j += 6;
}

JointGenericReach JointGenericBody::reach(Vec2 dir, Real lever, const VecN& jacobians, std::size_t j_id) const {
    const std::size_t n = ndofs();
    const Real dot = row_mass(jacobians, j_id, n);
    if (is_rigid()) return {dot, dot, linear_gain_sq(rigid.im, dir)};
    const Real angular = lever * rigid.sqrt_ii;
    const Real free_dot = rigid.im.x * dir.x * dir.x + rigid.im.y * dir.y * dir.y + angular * angular;
    // The link's linear speed change: its Jacobian's linear rows applied to W.
    const MatN& link_jacobian = multibody->link_jacobians[vistel2d::checked_at(multibody->links, link_id).link_index];
    const Real* w = generic_slice(jacobians, j_id + n, n);
    Real gain_x = 0.0f;
    Real gain_y = 0.0f;
    for (std::size_t k = 0; k < n; ++k) {
        gain_x += link_jacobian(0, static_cast<Eigen::Index>(k)) * w[k];
        gain_y += link_jacobian(1, static_cast<Eigen::Index>(k)) * w[k];
    }
    return {dot, free_dot, gain_x * gain_x + gain_y * gain_y};
}

JointRowPlan joint_generic_row_plan(const GenericJoint& joint) {
    JointRowPlan plan = JointRowPlan::of(joint);
    plan.coupled = {};
    plan.coupled_axis = JointRowPlan::NO_AXIS;
    return plan;
}

Real generic_angular_motor_error(Real angle, Real target_pos) {
    Real e = vistel2d::real_sin(angle / 2.0f) - vistel2d::real_sin(target_pos / 2.0f);
    const Real wrapped = e - std::copysign(1.0f, e) * 2.0f;
    if (!(std::fabs(e) < std::fabs(wrapped))) e = wrapped;
    return e;
}

JointGenericTwoBodyConstraint JointGenericTwoBodyConstraint::invalid() {
    return {{}, NONE, NONE, NONE, NONE, NONE, NONE, NONE, {0.0f, 0.0f}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
            false, false};
}

JointGenericOneBodyConstraint JointGenericOneBodyConstraint::invalid() {
    return {{}, NONE, NONE, NONE, NO_JOINT, {0.0f, 0.0f}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
}

std::size_t JointGenericTwoBodyConstraint::lock_axes(const SubstepContext& substep, std::size_t joint_id,
                                                     const JointGenericBody& body1, const JointGenericBody& body2,
                                                     const Iso2& frame1, const Iso2& frame2, const JointRowPlan& plan,
                                                     const GenericJoint& joint, std::size_t& j, VecN& jacobians,
                                                     std::span<JointGenericTwoBodyConstraint> rows) {
    const auto helper = JointTwoBodyConstraintHelper::new_(frame1, frame2, body1.rigid.world_com,
                                                           body2.rigid.world_com, plan.locked);
    std::array<std::array<JointGenericReach, 2>, MAX_GENERIC_ROWS> reach;
    std::size_t motor_rows = 0;
    const std::size_t n = write_generic_rows(
        helper, plan, joint, substep, nullptr, rows, motor_rows,
        [&](JointGenericTwoBodyConstraint& out, const JointRow& row) {
            const std::size_t i = static_cast<std::size_t>(&out - rows.data());
            out.j_id1 = j;
            body1.fill_jacobians(row.lin_jac, row.lever1, j, jacobians);
            vistel2d::checked_at(reach, i)[0] = body1.reach(row.lin_jac, row.lever1, jacobians, out.j_id1);
            out.j_id2 = j;
            body2.fill_jacobians(row.lin_jac, row.lever2, j, jacobians);
            reach[i][1] = body2.reach(row.lin_jac, row.lever2, jacobians, out.j_id2);
            out.solver_vel1 = body1.solver_vel();
            out.solver_vel2 = body2.solver_vel();
            out.ndofs1 = body1.ndofs();
            out.ndofs2 = body2.ndofs();
            out.is_rigid1 = body1.is_rigid();
            out.is_rigid2 = body2.is_rigid();
            copy_row_values(out, row, joint_id);
        });
    // Two links of one multibody share its velocity slice: the row (J2 − J1) has the mass
    // (J2 − J1)·M⁻¹·(J2 − J1), whose cross terms the two bodies' own products leave out.
    const bool one_multibody = !body1.is_rigid() && body1.multibody == body2.multibody;
    const auto product = [&](const JointGenericTwoBodyConstraint& r, const JointGenericTwoBodyConstraint& t) {
        const auto part = [&](std::size_t jr, std::size_t jt, std::size_t dofs) {
            return cross_mass(jacobians, jr, jt, dofs);
        };
        Real p = part(r.j_id1, t.j_id1, r.ndofs1) + part(r.j_id2, t.j_id2, r.ndofs2);
        if (one_multibody) p -= part(r.j_id1, t.j_id2, r.ndofs1) + part(r.j_id2, t.j_id1, r.ndofs1);
        return p;
    };
    const auto subtract = [&](const JointGenericTwoBodyConstraint& t, const JointGenericTwoBodyConstraint& r, Real c) {
        subtract_generic_entries(jacobians, t.j_id1, r.j_id1, r.ndofs1, c);
        subtract_generic_entries(jacobians, t.j_id2, r.j_id2, r.ndofs2, c);
    };
    finalize_generic(rows.subspan(0, n), motor_rows, product, subtract, [&](std::size_t i, Real dot) {
        return inert_generic_row(&body1, reach[i][0], body2, reach[i][1], dot);
    });
    return n;
}

std::size_t JointGenericOneBodyConstraint::lock_axes(const SubstepContext& substep, std::size_t joint_id,
                                                     const JointFixedBody& fixed_body, const JointGenericBody& body2,
                                                     const Iso2& frame1, const Iso2& frame2, const JointRowPlan& plan,
                                                     const GenericJoint& joint, std::size_t& j, VecN& jacobians,
                                                     std::span<JointGenericOneBodyConstraint> rows) {
    const auto helper =
        JointTwoBodyConstraintHelper::new_(frame1, frame2, fixed_body.world_com, body2.rigid.world_com, plan.locked);
    std::array<JointGenericReach, MAX_GENERIC_ROWS> reach;
    std::size_t motor_rows = 0;
    const std::size_t n = write_generic_rows(
        helper, plan, joint, substep, &fixed_body, rows, motor_rows,
        [&](JointGenericOneBodyConstraint& out, const JointRow& row) {
            const std::size_t i = static_cast<std::size_t>(&out - rows.data());
            out.j_id2 = j;
            body2.fill_jacobians(row.lin_jac, row.lever2, j, jacobians);
            vistel2d::checked_at(reach, i) = body2.reach(row.lin_jac, row.lever2, jacobians, out.j_id2);
            out.solver_vel2 = body2.solver_vel();
            out.ndofs2 = body2.ndofs();
            copy_row_values(out, row, joint_id);
        });
    const auto product = [&](const JointGenericOneBodyConstraint& r, const JointGenericOneBodyConstraint& t) {
        return cross_mass(jacobians, r.j_id2, t.j_id2, r.ndofs2);
    };
    const auto subtract = [&](const JointGenericOneBodyConstraint& t, const JointGenericOneBodyConstraint& r, Real c) {
        subtract_generic_entries(jacobians, t.j_id2, r.j_id2, r.ndofs2, c);
    };
    finalize_generic(rows.subspan(0, n), motor_rows, product, subtract, [&](std::size_t i, Real dot) {
        return inert_generic_row(nullptr, {}, body2, reach[i], dot);
    });
    return n;
}

void JointGenericTwoBodyConstraint::solve(const VecN& jacobians, std::span<SolverVel> vels, VecN& generic_vels) {
    Real rigid1[3];
    Real rigid2[3];
    Real* vel1 = body_velocity(is_rigid1, solver_vel1, ndofs1, vels, generic_vels, rigid1);
    Real* vel2 = body_velocity(is_rigid2, solver_vel2, ndofs2, vels, generic_vels, rigid2);
    const Real* jac1 = generic_slice(jacobians, j_id1, 2 * ndofs1);
    const Real* jac2 = generic_slice(jacobians, j_id2, 2 * ndofs2);
    const Real dv = generic_dot(jac2, vel2, ndofs2) - generic_dot(jac1, vel1, ndofs1) + rhs;
    const Real delta = step_impulse(*this, dv);
    generic_axpy(vel1, delta, jac1 + ndofs1, ndofs1);
    generic_axpy(vel2, -delta, jac2 + ndofs2, ndofs2);
    store_rigid(is_rigid1, solver_vel1, vels, rigid1);
    store_rigid(is_rigid2, solver_vel2, vels, rigid2);
}

void JointGenericOneBodyConstraint::solve(const VecN& jacobians, VecN& generic_vels) {
    Real* vel2 = generic_slice(generic_vels, solver_vel2, ndofs2);
    const Real* jac2 = generic_slice(jacobians, j_id2, 2 * ndofs2);
    const Real delta = step_impulse(*this, generic_dot(jac2, vel2, ndofs2) + rhs);
    generic_axpy(vel2, -delta, jac2 + ndofs2, ndofs2);
}

void JointGenericTwoBodyConstraint::writeback_impulses(std::span<Edge<ImpulseJoint>> joints) const {
    writeback.write(vistel2d::checked_at(joints, joint_id).weight, impulse);
}

void JointGenericOneBodyConstraint::writeback_impulses(std::span<Edge<ImpulseJoint>> joints) const {
    if (joint_id == NO_JOINT) return;
    writeback.write(vistel2d::checked_at(joints, joint_id).weight, impulse);
}

}  // namespace dravik2d
