#pragma once

#include <cstddef>

namespace vistel2d {

// Asks for the cache lines of `*object` ahead of use, for loops that hop between records of a
// large array in an order the hardware cannot guess. Only a hint: it never changes a result.
// Call it in the loop that uses the records: the optimiser may drop a function that does nothing
// but prefetch.
template <class T>
inline void prefetch(const T* object) {
#if defined(__GNUC__) || defined(__clang__)
    for (std::size_t offset = 0; offset < sizeof(T); offset += 64) {
        __builtin_prefetch(reinterpret_cast<const char*>(object) + offset);
    }
#else
    (void)object;
#endif
}

}  // namespace vistel2d
