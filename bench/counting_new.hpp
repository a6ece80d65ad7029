#pragma once

// Counts the program's heap allocations: include it in exactly one file of a benchmark program,
// which then reads `bench_allocations` before and after the calls it measures.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

inline std::atomic<std::uint64_t> bench_allocations{0};

void* operator new(std::size_t n) {
    bench_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    std::abort();  // out of memory
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
