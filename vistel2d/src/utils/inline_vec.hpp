/*
 * Fixed-capacity vector kept in a std::array with a 32-bit length and no heap use. An overflowing
 * push, a pop on empty or an index past the length ends the process through fatal_index, so no
 * access ever reaches beyond the live elements.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "vistel2d/src/base/fatal.hpp"

namespace vistel2d {

// A vector of at most N elements stored in place: no allocation.
template <class T, std::size_t N>
class InlineVec {
    // A 4-byte length: a vector of 4-byte-aligned items then needs no padding after it.
    static_assert(N <= UINT32_MAX);

public:
    constexpr InlineVec() = default;
    constexpr InlineVec(std::initializer_list<T> init) {
        for (const T& v : init) push_back(v);
    }

    constexpr void push_back(const T& v) {
        // Pushing into a full vector is fatal rather than dropping the value; fatal_index gets the
        // would-be index and the capacity.
        if (len_ >= N) fatal_index(len_, N);
        data_[len_++] = v;
    }
    constexpr void pop_back() {
        // Popping an empty vector reports index 0 against length 0.
        if (len_ == 0) fatal_index(0, 0);
        --len_;
    }
    constexpr void clear() { len_ = 0; }
    constexpr void truncate(std::size_t n) {
        // Only shrinks: n at or above the length leaves it unchanged, and n < len_ ≤ N keeps the
        // cast within 32 bits.
        if (n < len_) len_ = static_cast<std::uint32_t>(n);
    }
    constexpr std::size_t size() const { return len_; }
    static constexpr std::size_t capacity() { return N; }
    constexpr bool empty() const { return len_ == 0; }
    constexpr bool full() const { return len_ == N; }

    constexpr T& operator[](std::size_t i) {
        if (i >= len_) fatal_index(i, len_);
        return data_[i];
    }
    constexpr const T& operator[](std::size_t i) const {
        if (i >= len_) fatal_index(i, len_);
        return data_[i];
    }
    constexpr T* begin() { return data_.data(); }
    constexpr T* end() { return data_.data() + len_; }
    constexpr const T* begin() const { return data_.data(); }
    constexpr const T* end() const { return data_.data() + len_; }
    constexpr T* data() { return data_.data(); }
    constexpr const T* data() const { return data_.data(); }

    constexpr bool operator==(const InlineVec& o) const {
        // Only the live prefix is compared, so a vector popped down to two elements equals a fresh
        // one built from the same two.
        if (len_ != o.len_) return false;
        for (std::size_t i = 0; i < len_; ++i)
            if (!(data_[i] == o.data_[i])) return false;
        return true;
    }

private:
    // Value-initialised so constexpr use sees defined elements; slots past len_ keep old values
    // but are never read.
    std::array<T, N> data_{};
    std::uint32_t len_ = 0;
};

}  // namespace vistel2d
