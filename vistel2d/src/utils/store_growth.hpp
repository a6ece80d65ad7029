#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vistel2d {

// Makes room for n entries in a store that grows a few entries at a time and keeps what it holds
// (arena slots, graph nodes and edges, side tables, a map kept from step to step): growing by a
// quarter instead of doubling leaves a large store at most a fifth unused. Growth stops at `limit`
// unless n is beyond it.
template <class T, class Alloc>
void reserve_store(std::vector<T, Alloc>& list, std::size_t n, std::size_t limit = std::size_t(-1)) {
    if (n <= list.capacity()) return;
    list.reserve(std::max(n, std::min(list.size() + list.size() / 4 + 4, limit)));
}

}  // namespace vistel2d
