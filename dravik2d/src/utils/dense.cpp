/*
 * Factorises a square matrix with partial pivoting and solves with it, treating pivots within the
 * rounding noise of their column as zero, and forms a 3×3 pseudo-inverse by SVD. `compute` must
 * come first: it sizes the pivot tolerances and scratch that `is_singular` and `solve_in_place`
 * read.
 */
#include "dravik2d/src/utils/dense.hpp"

#include <cmath>

#include <Eigen/SVD>

namespace dravik2d {

namespace {

constexpr Real EPSILON = 1.1920929e-7f;

}  // namespace

void LuFactorization::compute(const Eigen::Ref<const MatN>& m) {
    dim_ = static_cast<std::size_t>(m.rows());
    if (dim_ == 0) return;  // nothing to factorise; the solve of an empty block does nothing
    lu_.compute(m);
    pivot_tolerance_.resize(m.cols());
    scratch_.resize(m.rows());
    const Real n_eps = static_cast<Real>(dim_) * EPSILON;
    // Example: dimension 3 and a column whose largest magnitude is 10 give a tolerance of
    // 3·1.19e-7·10, about 3.6e-6.
    for (Eigen::Index j = 0; j < m.cols(); ++j) pivot_tolerance_[j] = n_eps * m.col(j).cwiseAbs().maxCoeff();
}

bool LuFactorization::is_singular() const {
    const MatN& lu = lu_.matrixLU();
    for (std::size_t i = 0; i < dim_; ++i) {
        const auto k = static_cast<Eigen::Index>(i);
        if (std::fabs(lu(k, k)) <= pivot_tolerance_[k]) return true;
    }
    return false;
}

void LuFactorization::solve_in_place(Eigen::Ref<VecN> b) {
    const auto n = static_cast<Eigen::Index>(dim_);
    if (n == 0) return;
    const MatN& lu = lu_.matrixLU();
    const auto& perm = lu_.permutationP().indices();
    // Permutes b by P so that the two triangular solves act on P·b.
    for (Eigen::Index i = 0; i < n; ++i) scratch_[perm[i]] = b[i];
    // L has a unit diagonal.
    for (Eigen::Index i = 0; i < n; ++i) {
        Real s = scratch_[i];
        for (Eigen::Index j = 0; j < i; ++j) s -= lu(i, j) * scratch_[j];
        scratch_[i] = s;
    }
    for (Eigen::Index i = n - 1; i >= 0; --i) {
        Real s = scratch_[i];
        for (Eigen::Index j = i + 1; j < n; ++j) s -= lu(i, j) * scratch_[j];
        const Real pivot = lu(i, i);
        // A zeroed unknown then enters the rows above it as 0 rather than as an infinity.
        scratch_[i] = std::fabs(pivot) <= pivot_tolerance_[i] ? 0.0f : s / pivot;
    }
    b.head(n) = scratch_.head(n);
}

Mat3N pseudo_inverse3(const Mat3N& m, Real threshold) {
    const Eigen::JacobiSVD<Mat3N> svd(m, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix<Real, 3, 1> inv_sigma;
    for (int i = 0; i < 3; ++i) {
        const Real s = svd.singularValues()[i];
        // Singular values not above `threshold` invert to 0.
        inv_sigma[i] = s > threshold ? 1.0f / s : 0.0f;
    }
    return svd.matrixV() * inv_sigma.asDiagonal() * svd.matrixU().transpose();
}

}  // namespace dravik2d
