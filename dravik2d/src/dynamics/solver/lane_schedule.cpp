/*
 * Stably sorts the positions of keys_ by key into order_ with a counting sort, then cuts each
 * key's run into groups of at most LANES entries.
 */
#include "dravik2d/src/dynamics/solver/lane_schedule.hpp"

#include <algorithm>

namespace dravik2d {

void LaneSchedule::group(std::size_t key_count) {
    const std::size_t n = keys_.size();
    resize_discarding(key_start_, key_count + 1);
    std::fill(key_start_.begin(), key_start_.end(), 0);
    // Counts go one slot up, so the prefix sum leaves each key's start; keys must be below
    // key_count.
    for (const std::uint32_t k : keys_) ++key_start_[k + 1];
    for (std::size_t k = 0; k < key_count; ++k) key_start_[k + 1] += key_start_[k];
    resize_discarding(order_, n);
    // Keys {1,0,1} give starts {0,1} and order {1,0,2}.
    for (std::size_t i = 0; i < n; ++i) order_[key_start_[keys_[i]]++] = static_cast<std::uint32_t>(i);

    groups_.clear();
    for (std::size_t first = 0; first < n;) {
        const std::uint32_t key = keys_[order_[first]];
        // A group ends at a new key or after LANES entries.
        std::size_t end = first + 1;
        while (end < n && end - first < LANES && keys_[order_[end]] == key) ++end;
        groups_.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end - first)});
        first = end;
    }
}

}  // namespace dravik2d
