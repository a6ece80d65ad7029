#include "dravik2d/src/dynamics/solver/joint_constraint/unit_multibody_joint.hpp"

#include <cmath>
#include <string>

#include "dravik2d/src/dynamics/joint/multibody_joint/multibody.hpp"
#include "dravik2d/src/dynamics/solver/generic_rows.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_constraint_helper.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_generic_constraint.hpp"
#include "dravik2d/src/dynamics/solver/real_ops.hpp"
#include "dravik2d/src/utils/inv.hpp"
#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/utils/real_text.hpp"

namespace dravik2d {

namespace {

constexpr std::array<JointAxis, SPATIAL_DIM> AXES{JointAxis::LinX, JointAxis::LinY, JointAxis::AngX};

// v clamped to [lo, hi]; bounds with lo > hi or NaN are fatal.
Real clamp_checked(Real v, Real lo, Real hi) {
    if (!(lo <= hi)) {
        vistel2d::fatal("min > max, or either was NaN. min = " + vistel2d::real_to_string(lo) +
                        ", max = " + vistel2d::real_to_string(hi));
    }
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

// Starts the row at `insert_at`: the unit row of the degree of freedom in the first n entries
// from j_id, its image under the inverse mass matrix in the next n. The row's softness is
// `cfm_gain` plus `cfm_coeff` times that image's entry on the degree of freedom (an
// acceleration-based motor's softness scales with the mass it moves, as in every other joint
// row; without it such a motor is a rigid lock on its target, and a stiff one snaps a light link
// metres within one substep and keeps the speed). The row's effective mass is the entry plus the
// softness: the solve takes softness x impulse off the row's error, and without it in the
// effective mass every pass after the first overshoots by softness / entry (thousands of times
// for a stiff force-based motor), pumping energy in.
JointGenericOneBodyConstraint& start_unit_row(Multibody& multibody, const MultibodyLink& link, std::size_t dof_id,
                                              std::size_t j_id, VecN& jacobians,
                                              std::span<JointGenericOneBodyConstraint> constraints,
                                              std::size_t insert_at, Real cfm_coeff, Real cfm_gain) {
    JointGenericOneBodyConstraint& row = vistel2d::checked_at(constraints, insert_at);
    const std::size_t n = multibody.dof_count;
    Real* entries = generic_slice(jacobians, j_id, 2 * n);
    std::fill(entries, entries + 2 * n, 0.0f);
    const std::size_t c = dof_id + link.assembly_id;
    if (c >= n) vistel2d::fatal("Matrix index out of bounds.");
    entries[c] = 1.0f;
    entries[c + n] = 1.0f;
    multibody.inv_mass_mul(jacobians.segment(static_cast<Eigen::Index>(j_id + n), static_cast<Eigen::Index>(n)));

    row.writeback = {WritebackTarget::Kind::Dof, static_cast<std::uint8_t>(dof_id)};
    row.solver_vel2 = multibody.solver_offset;
    row.ndofs2 = n;
    row.j_id2 = j_id;
    row.joint_id = JointGenericOneBodyConstraint::NO_JOINT;
    row.impulse = 0.0f;
    // The image's entry on the degree of freedom is a diagonal entry of the inverse mass matrix,
    // positive for any mass matrix float could factor; any other value means nothing, and the
    // row is left inert rather than driving the link with it. So is a row only damping resists
    // (`Multibody::damping_borne`).
    const Real lhs = entries[c + n];
    const bool sound = lhs > 0.0f && !multibody.damping_borne(entries + n, lhs);
    if (sound) cfm_gain += cfm_coeff * lhs;
    row.inv_lhs = sound ? inv(lhs + cfm_gain) : 0.0f;
    row.cfm_gain = cfm_gain;
    return row;
}

void advance(const Multibody& multibody, std::size_t& j_id, std::size_t& insert_at) {
    j_id += 2 * multibody.dof_count;
    ++insert_at;
}

}  // namespace

void unit_joint_limit_constraint(const SubstepContext& substep, Multibody& multibody, const MultibodyLink& link,
                                 std::array<Real, 2> limits, Real curr_pos, std::size_t dof_id, std::size_t& j_id,
                                 VecN& jacobians, std::span<JointGenericOneBodyConstraint> constraints,
                                 std::size_t& insert_at) {
    JointGenericOneBodyConstraint& row =
        start_unit_row(multibody, link, dof_id, j_id, jacobians, constraints, insert_at, 0.0f, 0.0f);
    const Real min = limits[0];
    const Real max = limits[1];
    row.impulse_bounds = {curr_pos < min ? -vistel2d::REAL_MAX : 0.0f, curr_pos > max ? vistel2d::REAL_MAX : 0.0f};
    row.rhs = (positive_part(curr_pos - max) - positive_part(min - curr_pos)) * substep.joints.erp_inv_dt;
    row.rhs_without_bias = 0.0f;
    // Limits metres from where the joint stands are closed as a link's pins are.
    bound_link_bias(row, substep);
    row.cfm_coeff = substep.joints.cfm_coeff;
    advance(multibody, j_id, insert_at);
}

void unit_joint_motor_constraint(const SubstepContext& substep, Multibody& multibody, const MultibodyLink& link,
                                 const JointMotor& motor, Real curr_pos, std::optional<std::array<Real, 2>> limits,
                                 std::size_t dof_id, std::size_t& j_id, VecN& jacobians,
                                 std::span<JointGenericOneBodyConstraint> constraints, std::size_t& insert_at) {
    const MotorParams mp = motor.motor_params(substep.h);
    JointGenericOneBodyConstraint& row =
        start_unit_row(multibody, link, dof_id, j_id, jacobians, constraints, insert_at, mp.cfm_coeff, mp.cfm_gain);
    Real target_vel = mp.target_vel;
    // A coordinate already thrown to NaN or infinity makes NaN bounds from sound limits; that row
    // is lost anyway, and ending the process for it would turn a diverged link into a crash.
    const bool sound_limits = limits && (*limits)[0] <= (*limits)[1];
    if (limits && !(sound_limits && !std::isfinite(curr_pos))) {
        // Beyond its limits the clamp drives the coordinate back within one substep, a
        // correction of a position error like the limit row's bias, and bounded as that is.
        Real lo = ((*limits)[0] - curr_pos) * substep.inv_h;
        Real hi = ((*limits)[1] - curr_pos) * substep.inv_h;
        if (lo > substep.joints.max_link_correction) lo = substep.joints.max_link_correction;
        if (hi < -substep.joints.max_link_correction) hi = -substep.joints.max_link_correction;
        target_vel = clamp_checked(target_vel, lo, hi);
    }
    const Real p = mp.erp_inv_dt != 0.0f ? (curr_pos - mp.target_pos) * mp.erp_inv_dt : 0.0f;
    row.impulse_bounds = {-mp.max_impulse, mp.max_impulse};
    row.rhs = p - target_vel;
    row.rhs_without_bias = row.rhs;
    row.cfm_coeff = mp.cfm_coeff;
    advance(multibody, j_id, insert_at);
}

std::size_t velocity_constraints(const MultibodyJoint& joint, const SubstepContext& substep, Multibody& multibody,
                                 const MultibodyLink& link, std::size_t j_id, VecN& jacobians,
                                 std::span<JointGenericOneBodyConstraint> constraints) {
    const GenericJoint& data = joint.data;
    std::size_t written = 0;
    std::size_t dof_id = 0;
    for (const JointAxis axis : AXES) {
        if (!joint.is_free(axis)) continue;
        const std::size_t i = axis_index(axis);
        const bool limited = data.limit_axes.contains_axis(axis);
        const bool motorized = data.motor_axes.contains_axis(axis);
        const std::array<Real, 2> limits{data.limits[i].min, data.limits[i].max};
        const std::optional<std::array<Real, 2>> motor_limits =
            limited ? std::optional(limits) : std::nullopt;
        const auto motor_row = [&] {
            unit_joint_motor_constraint(substep, multibody, link, data.motors[i], joint.coordinates[i], motor_limits,
                                        dof_id, j_id, jacobians, constraints, written);
        };
        const auto limit_row = [&] {
            unit_joint_limit_constraint(substep, multibody, link, limits, joint.coordinates[i], dof_id, j_id, jacobians,
                                        constraints, written);
        };
        // A linear axis is driven before it is limited; the angle is limited first.
        if (axis == JointAxis::AngX) {
            if (limited) limit_row();
            if (motorized) motor_row();
        } else {
            if (motorized) motor_row();
            if (limited) limit_row();
        }
        ++dof_id;
    }
    return written;
}

}  // namespace dravik2d
