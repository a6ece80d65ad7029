#pragma once

#include <cstddef>
#include <vector>

#include "dravik2d/src/utils/dense.hpp"

namespace dravik2d {

// Moves some positions of the generalized vectors (the degrees of freedom of kinematic joints)
// out of the way: the kept positions after the first removed one slide up over it, so the
// solved block is the leading one. Removed positions end at 0.
struct IndexSequence {
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

    std::size_t first_removed = NONE;
    // The positions kept after the first removed one, increasing.
    std::vector<std::size_t> kept_after;

    void clear() {
        first_removed = NONE;
        kept_after.clear();
    }
    void keep(std::size_t i) {
        if (first_removed != NONE) kept_after.push_back(i);
    }
    void remove(std::size_t i) {
        if (first_removed == NONE) first_removed = i;
    }
    std::size_t dim_after_removal(std::size_t n) const {
        return first_removed == NONE ? n : first_removed + kept_after.size();
    }

    // In every column, the kept entries slide up; the entries after them become 0.
    void rearrange_rows(Eigen::Ref<MatN> m) const;
    // The same on columns.
    void rearrange_columns(Eigen::Ref<MatN> m) const;
    // Undoes `rearrange_rows` on a vector; the removed entries end at 0.
    void inverse_rearrange_rows(Eigen::Ref<MatN> v) const;
};

}  // namespace dravik2d
