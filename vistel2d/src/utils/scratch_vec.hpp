#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "vistel2d/src/base/fatal.hpp"

namespace vistel2d {

// A vector whose first N elements live in place and that moves to the heap only beyond them:
// the scratch lists of one query (walk stacks, queues, polytopes) allocate nothing while they stay
// small, yet never fail on an unusual input. The in-place storage is left uninitialised, so a new
// vector costs nothing however large N is; hence only trivially copyable elements.
template <class T, std::size_t N>
class ScratchVec {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "ScratchVec keeps trivially copyable elements only");

public:
    using value_type = T;

    ScratchVec() = default;
    ScratchVec(const ScratchVec&) = delete;
    ScratchVec& operator=(const ScratchVec&) = delete;
    ~ScratchVec() {
        if (data_ != inline_data()) ::operator delete(data_);
    }

    void push_back(const T& v) {
        if (len_ == cap_) grow();
        data_[len_++] = v;
    }
    void pop_back() {
        if (len_ == 0) fatal_index(0, 0);
        --len_;
    }
    void clear() { len_ = 0; }
    std::size_t size() const { return len_; }
    bool empty() const { return len_ == 0; }

    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T& front() { return data_[0]; }
    const T& front() const { return data_[0]; }
    T& back() { return data_[len_ - 1]; }
    const T& back() const { return data_[len_ - 1]; }
    T* begin() { return data_; }
    T* end() { return data_ + len_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + len_; }

private:
    T* inline_data() { return reinterpret_cast<T*>(storage_); }

    void grow() {
        const std::size_t cap = cap_ * 2;
        T* bigger = static_cast<T*>(::operator new(cap * sizeof(T)));
        std::memcpy(static_cast<void*>(bigger), data_, len_ * sizeof(T));
        if (data_ != inline_data()) ::operator delete(data_);
        data_ = bigger;
        cap_ = cap;
    }

    alignas(T) unsigned char storage_[N * sizeof(T)];
    T* data_ = inline_data();
    std::size_t len_ = 0;
    std::size_t cap_ = N;
};

}  // namespace vistel2d
