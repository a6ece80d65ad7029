#pragma once

#include <cstddef>

#include <Eigen/Core>
#include <Eigen/LU>

#include "vistel2d/src/math/real.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

using vistel2d::Real;

// Vectors and matrices whose size is known only at run time (multibody coordinates).
using VecN = Eigen::Matrix<Real, Eigen::Dynamic, 1>;
using MatN = Eigen::Matrix<Real, Eigen::Dynamic, Eigen::Dynamic>;
using Mat3N = Eigen::Matrix<Real, 3, 3>;
// A spatial vector: linear x, linear y, angular.
using SpatialVector = Eigen::Matrix<Real, 3, 1>;

// dst := src, keeping dst's storage; a different shape is fatal.
inline void copy_same_shape(MatN& dst, const MatN& src) {
    if (dst.rows() != src.rows() || dst.cols() != src.cols()) {
        vistel2d::fatal("Unable to copy from a matrix with a different shape.");
    }
    dst = src;
}

// LU factorisation with partial pivoting of a square matrix, and its in-place solve.
//
// A pivot that is zero, or no larger than rounding noise of its column (n·ε times the
// column's largest magnitude), marks a direction the matrix does not resist or move: the
// solve gives that unknown 0 instead of dividing by the pivot, so a singular system (a
// massless link, a degree of freedom without mass or damping) yields finite values.
class LuFactorization {
public:
    // Factorises `m`; storage is reused while the size stays.
    void compute(const Eigen::Ref<const MatN>& m);
    // Solves in place for the first `dim()` entries of `b`.
    void solve_in_place(Eigen::Ref<VecN> b);
    std::size_t dim() const { return dim_; }
    // Whether some pivot counted as zero.
    bool is_singular() const;

private:
    Eigen::PartialPivLU<MatN> lu_;
    // Below these magnitudes a pivot counts as zero.
    VecN pivot_tolerance_;
    VecN scratch_;
    std::size_t dim_ = 0;
};

// The pseudo-inverse of a 3×3 matrix from its singular value decomposition; singular values
// not above `threshold` count as zero.
Mat3N pseudo_inverse3(const Mat3N& m, Real threshold);

}  // namespace dravik2d
