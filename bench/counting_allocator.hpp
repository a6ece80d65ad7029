#pragma once

// Replaces the global allocation functions with ones that count every allocation, so that a
// benchmark can show how many its timed work makes. Include it from exactly one file of a program.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace vistel2d::bench {

inline std::atomic<std::uint64_t> allocation_count{0};

}  // namespace vistel2d::bench

// Not inlined, neither these nor the deletes: seen inline, malloc() and free() meet the other
// side's operator, which g++ takes for a mismatch.
[[gnu::noinline]] void* operator new(std::size_t n) {
    vistel2d::bench::allocation_count.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    std::abort();  // out of memory
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// The stores' line-aligned slots come through these.
[[gnu::noinline]] void* operator new(std::size_t n, std::align_val_t a) {
    vistel2d::bench::allocation_count.fetch_add(1, std::memory_order_relaxed);
    const auto align = static_cast<std::size_t>(a);
    if (void* p = std::aligned_alloc(align, n == 0 ? align : (n + align - 1) / align * align)) return p;
    std::abort();  // out of memory
}
[[gnu::noinline]] void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
