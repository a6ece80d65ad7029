#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace dravik2d {

// Makes room for n entries, keeping the storage from one step to the next. Growth leaves
// headroom: a list fitted to exactly n reallocates (and faults in fresh pages) on the next step
// that adds one entry.
template <class T>
void reserve_growing(std::vector<T>& list, std::size_t n) {
    if (n > list.capacity()) list.reserve(std::max(n + n / 4, 2 * list.capacity()));
}

// list.resize(n), with the storage grown as `reserve_growing` grows it: after a `clear`,
// `resize` alone fits the storage to exactly n.
template <class T, class... Fill>
void resize_growing(std::vector<T>& list, std::size_t n, const Fill&... fill) {
    reserve_growing(list, n);
    list.resize(n, fill...);
}

}  // namespace dravik2d
