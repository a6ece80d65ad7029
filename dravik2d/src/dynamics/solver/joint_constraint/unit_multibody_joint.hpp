#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "dravik2d/src/dynamics/joint/joint_motor.hpp"
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody_joint.hpp"
#include "dravik2d/src/utils/dense.hpp"

namespace dravik2d {

struct JointGenericOneBodyConstraint;
struct SubstepContext;
struct Multibody;
struct MultibodyLink;

// Writes the limit and motor rows of `joint`, the joint of `link` in `multibody`, into
// `constraints` from its first entry on, and returns their count. Row k takes the 2n entries of
// `jacobians` from j_id + 2nk on, n being the multibody's degrees of freedom. Free axes in axis
// order: each linear axis its motor, then its limit; the angle its limit, then its motor.
std::size_t velocity_constraints(const MultibodyJoint& joint, const SubstepContext& substep, Multibody& multibody,
                                 const MultibodyLink& link, std::size_t j_id, VecN& jacobians,
                                 std::span<JointGenericOneBodyConstraint> constraints);

// The rows that keep one degree of freedom of a multibody joint within its limits or drive it
// by its motor. Each writes one row at `insert_at` over the multibody's n degrees of freedom:
// the unit row of the degree of freedom `dof_id` of `link`'s joint and its image under the
// inverse mass matrix, at `j_id` of `jacobians`; then advances `insert_at` by 1 and `j_id` by
// 2n. The rows write nothing back into any joint.

// Pushes back only once the coordinate `curr_pos` leaves [min, max], with the joint softness.
void unit_joint_limit_constraint(const SubstepContext& substep, Multibody& multibody, const MultibodyLink& link,
                                 std::array<Real, 2> limits, Real curr_pos, std::size_t dof_id, std::size_t& j_id,
                                 VecN& jacobians, std::span<JointGenericOneBodyConstraint> constraints,
                                 std::size_t& insert_at);

// Drives the coordinate towards the motor's targets; with `limits`, its target velocity keeps it
// within them over the substep. Limits with min > max or NaN are then fatal.
void unit_joint_motor_constraint(const SubstepContext& substep, Multibody& multibody, const MultibodyLink& link,
                                 const JointMotor& motor, Real curr_pos, std::optional<std::array<Real, 2>> limits,
                                 std::size_t dof_id, std::size_t& j_id, VecN& jacobians,
                                 std::span<JointGenericOneBodyConstraint> constraints, std::size_t& insert_at);

}  // namespace dravik2d
