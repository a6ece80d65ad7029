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
    T filled;
    std::memset(static_cast<void*>(&filled), 0xFF, sizeof(T));
    // One pass over the entries: `resize` would write them once more.
    list.assign(n, filled);
}

}  // namespace dravik2d
