#pragma once

#include <cstddef>
#include <new>

namespace dravik2d {

// Storage that starts a cache line, for lists of records that fill whole lines: the records stay
// 16-byte aligned types, so that copies of them on the stack need no realigned frame.
template <class T>
struct LineAllocator {
    using value_type = T;
    static constexpr std::align_val_t LINE{64};

    LineAllocator() = default;
    template <class U>
    LineAllocator(const LineAllocator<U>&) {}

    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), LINE)); }
    void deallocate(T* p, std::size_t) { ::operator delete(p, LINE); }

    template <class U>
    bool operator==(const LineAllocator<U>&) const {
        return true;
    }
};

}  // namespace dravik2d
