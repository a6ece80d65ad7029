#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

#include "dravik2d/src/utils/growing_list.hpp"

namespace dravik2d {

// list.assign(n, value), with storage that grows geometrically: `assign` alone reallocates to
// exactly n whenever n exceeds the capacity, so an island that grows a little every step would
// reallocate (and fault in fresh pages) every step.
// The growth stops at `limit` (n at most `limit`).
template <class T>
void assign_growing(std::vector<T>& list, std::size_t n, const T& value, std::size_t limit = std::size_t(-1)) {
    // The old entries are overwritten: copying them over would only fault pages.
    reserve_discarding(list, n, limit);
    list.assign(n, value);
}

// Makes `list` n entries long for builders that write every entry in full. The bytes are set to
// 0xFF, so an entry a builder failed to write reads as NaN values and maximal indices. The
// storage is kept from one call to the next.
template <class T>
void reset_buffer(std::vector<T>& list, std::size_t n) {
    static_assert(std::is_trivially_copyable_v<T>, "reset_buffer fills raw bytes");
    T filled;
    std::memset(static_cast<void*>(&filled), 0xFF, sizeof(T));
    // One pass over the entries: `resize` would write them once more.
    assign_growing(list, n, filled);
}

}  // namespace dravik2d
