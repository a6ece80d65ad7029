#pragma once

#include <cstddef>

#include "dravik2d/src/dynamics/joint/generic_joint.hpp"
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_constraint_helper.hpp"
#include "vistel2d/src/utils/inline_vec.hpp"

namespace dravik2d {

// The rows of one joint in solving order: the motors (one block), then the locks and the limits
// (another block). Each block is finalized on its own, so motors are never projected on locks.
struct JointRowList {
    // At most two rows per axis (a motor and a limit); a locked axis has one.
    vistel2d::InlineVec<JointRow, 6> rows;
    // The first `motor_rows` rows form the motor block.
    std::size_t motor_rows = 0;
};

// The rows of the joint from its masks: motors, then locks, then limits. A locked axis has no
// motor or limit; coupled linear axes share one distance row whose motor and limit are those of
// the lowest coupled axis; a coupled angular axis has no row.
void build_joint_rows(const JointTwoBodyConstraintHelper& helper, const GenericJoint& joint,
                      const JointRowParams& params, const JointFixedBody* fixed, JointRowList& out);

// The number of rows `build_joint_rows` makes for the joint.
std::size_t joint_row_count(const GenericJoint& joint);

}  // namespace dravik2d
