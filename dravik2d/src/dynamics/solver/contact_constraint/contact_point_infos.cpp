/*
 * Computes, for one constraint, the block data of a two-point normal solve: the inverse of the
 * rows' 2×2 matrix, or, when the matrix is singular, only the deeper point's own row.
 */
#include "dravik2d/src/dynamics/solver/contact_constraint/contact_point_infos.hpp"

#include "dravik2d/src/utils/inv.hpp"

namespace dravik2d {

void compute_two_point_block(Real r0, Real r1, Real a01, Real dist0, Real dist1, std::array<Real, 2>& block0,
                             std::array<Real, 2>& block1) {
    const Real a00 = inv(r0);
    const Real a11 = inv(r1);
    const Real det = a00 * a11 - a01 * a01;
    // NaN counts as non-zero.
    if (det != 0.0f) {
        block0 = {a11 / det, a00 / det};
        block1 = {-a01 / det, a01};
    } else {
        // Singular case: with dist0 = -0.02 and dist1 = -0.01, point 0 is deeper and keeps r0
        // while point 1 gets 0; equal distances also keep point 0.
        block0 = {dist0 <= dist1 ? r0 : 0.0f, dist1 < dist0 ? r1 : 0.0f};
        block1 = {0.0f, 0.0f};
    }
}

}  // namespace dravik2d
