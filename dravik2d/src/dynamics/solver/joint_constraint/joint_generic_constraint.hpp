#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <span>

#include "dravik2d/src/data/graph.hpp"
#include "dravik2d/src/dynamics/joint/impulse_joint.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_rows.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_velocity_constraint.hpp"
#include "dravik2d/src/dynamics/solver/solver_vel.hpp"
#include "dravik2d/src/utils/dense.hpp"

namespace dravik2d {

// Joint rows of multibody links. A link moves through its multibody's generalized velocities, so
// a row acting on it has a run-time length: its Jacobian J (the link's Jacobian transposed
// applied to the row's force and torque) and W = M⁻¹ J live in the island's Jacobian buffer.
// A free dynamic body takes part with its three solver velocity entries: J = (l, a·sqrt_ii),
// W = (im ∘ l, a·sqrt_ii) for a row of linear direction l and lever-arm term a.
//
// Rows are built as the plain ones, except: locks and limits have no softness, the active bound
// of a limit is ±Real max, a linear motor's target velocity is not clamped by the limits, the
// angular motor measures its error on half-angle sines, and coupled axes are limited and driven
// as ordinary axes.

// How a row reaches one of its bodies, per unit impulse: the row's own speed change through the
// body (J·W), the one the body would give as a free body of its own mass, and the body's linear
// speed change, squared.
struct JointGenericReach {
    Real dot;
    Real free_dot;
    Real gain_sq;
};

// A body of a joint's generic rows as they are written: a free dynamic body or a multibody link.
struct JointGenericBody {
    // A free body's view; for a link, its mass and sqrt_ii judge its rows.
    JointSolverBody rigid;
    // Null for a free body.
    Multibody* multibody = nullptr;
    std::size_t link_id = 0;

    bool is_rigid() const { return multibody == nullptr; }
    // The velocity entries the rows act on: 3, or the multibody's degrees of freedom.
    std::size_t ndofs() const { return is_rigid() ? 3 : multibody->dof_count; }
    // The `SolverVel` index, or the multibody's solver offset.
    std::size_t solver_vel() const { return is_rigid() ? rigid.solver_vel : multibody->solver_offset; }
    // Writes J and W for a unit force `dir` and torque `lever` at `j`, advancing it.
    void fill_jacobians(Vec2 dir, Real lever, std::size_t& j, VecN& jacobians) const;
    // The reach of the row written at `j_id` with this linear direction and lever-arm term.
    JointGenericReach reach(Vec2 dir, Real lever, const VecN& jacobians, std::size_t j_id) const;
};

// One row between two bodies of which at least one is a link:
// dv = J2·vel2 − J1·vel1 + rhs; vel1 += W1·δ, vel2 −= W2·δ.
struct JointGenericTwoBodyConstraint {
    WritebackTarget writeback;
    std::size_t solver_vel1;
    std::size_t solver_vel2;
    // Body 1's velocity length and where its J1 starts (W1 follows); the same for body 2.
    std::size_t ndofs1;
    std::size_t j_id1;
    std::size_t ndofs2;
    std::size_t j_id2;
    // Position of the joint's edge in the joint graph.
    std::size_t joint_id;
    std::array<Real, 2> impulse_bounds;
    Real impulse;
    Real inv_lhs;
    Real rhs;
    Real rhs_without_bias;
    Real cfm_coeff;
    Real cfm_gain;
    // Whether the body's velocity is a `SolverVel`.
    bool is_rigid1;
    bool is_rigid2;

    static JointGenericTwoBodyConstraint invalid();

    // Writes the rows of one joint into `rows` from its first entry on and their Jacobians from
    // `j` on (advanced); returns their count. `rows` too short is fatal.
    static std::size_t lock_axes(const SubstepContext& substep, std::size_t joint_id, const JointGenericBody& body1,
                                 const JointGenericBody& body2, const Iso2& frame1, const Iso2& frame2,
                                 const JointRowPlan& plan, const GenericJoint& joint, std::size_t& j,
                                 VecN& jacobians, std::span<JointGenericTwoBodyConstraint> rows);

    void solve(const VecN& jacobians, std::span<SolverVel> vels, VecN& generic_vels);
    void remove_bias() { rhs = rhs_without_bias; }
    void writeback_impulses(std::span<Edge<ImpulseJoint>> joints) const;
};

// One row acting on one multibody: dv = J2·vel2 + rhs; vel2 −= W2·δ. It carries the impulse
// joints between a link and a body that is not dynamic, and the limits and motors of the links'
// own joints, which belong to no impulse joint (`joint_id` NO_JOINT).
struct JointGenericOneBodyConstraint {
    static constexpr std::size_t NO_JOINT = std::numeric_limits<std::size_t>::max();

    WritebackTarget writeback;
    // The multibody's solver offset.
    std::size_t solver_vel2;
    std::size_t ndofs2;
    std::size_t j_id2;
    std::size_t joint_id;
    std::array<Real, 2> impulse_bounds;
    Real impulse;
    Real inv_lhs;
    Real rhs;
    Real rhs_without_bias;
    Real cfm_coeff;
    Real cfm_gain;

    static JointGenericOneBodyConstraint invalid();

    // As the two-body `lock_axes`, body 1 moving with `fixed_body`'s velocity; only body 2's
    // Jacobians are written.
    static std::size_t lock_axes(const SubstepContext& substep, std::size_t joint_id, const JointFixedBody& fixed_body,
                                 const JointGenericBody& body2, const Iso2& frame1, const Iso2& frame2,
                                 const JointRowPlan& plan, const GenericJoint& joint, std::size_t& j,
                                 VecN& jacobians, std::span<JointGenericOneBodyConstraint> rows);

    void solve(const VecN& jacobians, VecN& generic_vels);
    void remove_bias() { rhs = rhs_without_bias; }
    // Nothing for a row of no impulse joint.
    void writeback_impulses(std::span<Edge<ImpulseJoint>> joints) const;
};

// The generic rows of a joint: those of its plain rows with every coupled axis taken as an
// ordinary one.
JointRowPlan joint_generic_row_plan(const GenericJoint& joint);

// The error of the angular motor of a generic row: the half-angle sines of the angle and the
// target, wrapped by 2 the short way (a NaN stays NaN).
Real generic_angular_motor_error(Real angle, Real target_pos);

}  // namespace dravik2d
