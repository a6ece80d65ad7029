#pragma once

#include <cstddef>
#include <new>

namespace dravik2d {

// Storage that starts on a cache line. Malloc aligns to 16 bytes only: in a store of entries a
// whole number of lines long, each entry would then span one line more than it needs.
template <class T>
struct LineAlignedAllocator {
    static constexpr std::size_t LINE = 64;

    using value_type = T;

    LineAlignedAllocator() = default;
    template <class U>
    LineAlignedAllocator(const LineAlignedAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{LINE})); }
    void deallocate(T* p, std::size_t n) noexcept { ::operator delete(p, n * sizeof(T), std::align_val_t{LINE}); }

    template <class U>
    bool operator==(const LineAlignedAllocator<U>&) const noexcept { return true; }
};

}  // namespace dravik2d
