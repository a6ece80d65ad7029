#pragma once

// Counts the heap allocations of a benchmark program: include it in the program's one source file,
// which then replaces the global allocation functions. `allocations` only ever grows.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace vistel2d::bench {

inline std::atomic<std::uint64_t> allocations{0};

}  // namespace vistel2d::bench

void* operator new(std::size_t n) {
    vistel2d::bench::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    std::abort();  // out of memory
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
