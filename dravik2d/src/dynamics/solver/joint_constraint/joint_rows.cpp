/*
 * Counts a joint's planned rows axis by axis, an own motor, lock and own limit each, plus the
 * coupled motor and limit.
 */
#include "dravik2d/src/dynamics/solver/joint_constraint/joint_rows.hpp"

namespace dravik2d {

std::size_t JointRowPlan::row_count() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        n += own_motor(i) ? 1 : 0;
        n += lock(i) ? 1 : 0;
        n += own_limit(i) ? 1 : 0;
    }
    n += coupled_motor() ? 1 : 0;
    n += coupled_limit() ? 1 : 0;
    return n;
}

}  // namespace dravik2d
