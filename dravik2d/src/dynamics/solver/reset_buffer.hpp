#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

namespace dravik2d {

// Makes `list` n entries long for builders that write every entry in full. The bytes are set to
// 0xFF, so an entry a builder failed to write reads as NaN values and maximal indices. The
// storage is kept from one call to the next.
template <class T>
void reset_buffer(std::vector<T>& list, std::size_t n) {
    static_assert(std::is_trivially_copyable_v<T>, "reset_buffer fills raw bytes");
    list.clear();
    list.resize(n);
    if (n != 0) std::memset(static_cast<void*>(list.data()), 0xFF, n * sizeof(T));
}

}  // namespace dravik2d
