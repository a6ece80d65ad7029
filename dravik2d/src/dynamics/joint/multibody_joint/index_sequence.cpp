/*
 * Applies an IndexSequence's reordering to dense Eigen matrices. Rows or columns at kept positions
 * are copied down over the block starting at the first removed position, and what lies past that
 * block is zeroed. The inverse scatters them back. Out-of-range positions end the program through
 * fatal.
 */
#include "dravik2d/src/dynamics/joint/multibody_joint/index_sequence.hpp"

#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

namespace {

Eigen::Index at(std::size_t i) { return static_cast<Eigen::Index>(i); }

}  // namespace

void IndexSequence::rearrange_rows(Eigen::Ref<MatN> m) const {
    // Nothing was removed, so the order is already the identity.
    if (first_removed == NONE) return;
    const std::size_t end = first_removed + kept_after.size();
    if (end > static_cast<std::size_t>(m.rows())) vistel2d::fatal("Matrix index out of bounds.");
    for (std::size_t j = 0; j < kept_after.size(); ++j) {
        if (kept_after[j] >= static_cast<std::size_t>(m.rows())) vistel2d::fatal("Matrix index out of bounds.");
        // Ascending order never reads an overwritten row, because kept_after[j] > first_removed +
        // j. Example: positions 0..4 with 1 and 3 removed give first_removed 1 and kept_after [2,
        // 4]; row 1 takes row 2, row 2 takes row 4, and rows 3 and 4 are zeroed.
        m.row(at(first_removed + j)) = m.row(at(kept_after[j]));
    }
    m.bottomRows(m.rows() - at(end)).setZero();
}

void IndexSequence::rearrange_columns(Eigen::Ref<MatN> m) const {
    if (first_removed == NONE) return;
    const std::size_t end = first_removed + kept_after.size();
    for (std::size_t j = 0; j < kept_after.size(); ++j) {
        // A kept position that equals its own target is fatal here.
        if (kept_after[j] == first_removed + j) vistel2d::fatal("Columns range pair: the ranges must not overlap.");
        if (kept_after[j] >= static_cast<std::size_t>(m.cols()) || end > static_cast<std::size_t>(m.cols())) {
            vistel2d::fatal("Columns range pair: index out of range.");
        }
        m.col(at(first_removed + j)) = m.col(at(kept_after[j]));
    }
    if (end > static_cast<std::size_t>(m.cols())) vistel2d::fatal("Columns range pair: index out of range.");
    m.rightCols(m.cols() - at(end)).setZero();
}

void IndexSequence::inverse_rearrange_rows(Eigen::Ref<MatN> v) const {
    if (first_removed == NONE) return;
    // Descending order writes each kept row above every source still pending. With [2, 4] from
    // position 1: row 4 takes row 2 and row 2 is zeroed, then row 2 takes row 1 and row 1 is
    // zeroed.
    for (std::size_t j = kept_after.size(); j-- > 0;) {
        if (kept_after[j] >= static_cast<std::size_t>(v.rows())) vistel2d::fatal("Matrix index out of bounds.");
        v.row(at(kept_after[j])) = v.row(at(first_removed + j));
        v.row(at(first_removed + j)).setZero();
    }
}

}  // namespace dravik2d
