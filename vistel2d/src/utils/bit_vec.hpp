#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vistel2d/src/utils/fatal.hpp"

namespace vistel2d {

// Growable vector of bits. Reading past the end answers false; writing past it is a fatal index
// error.
class BitVec {
public:
    std::size_t len() const { return len_; }

    // Lengthens the vector to `new_len` with clear bits; a shorter length changes nothing.
    void grow(std::size_t new_len) {
        if (new_len <= len_) return;
        len_ = new_len;
        words_.resize((len_ + 63) / 64, 0);
    }

    bool contains(std::size_t i) const { return i < len_ && ((words_[i / 64] >> (i % 64)) & 1u) != 0; }

    void set(std::size_t i, bool value) {
        if (i >= len_) fatal_index(i, len_);
        const std::uint64_t bit = std::uint64_t{1} << (i % 64);
        if (value) {
            words_[i / 64] |= bit;
        } else {
            words_[i / 64] &= ~bit;
        }
    }

    // Clears every bit and keeps the length.
    void clear_all() {
        for (std::uint64_t& w : words_) w = 0;
    }

private:
    std::vector<std::uint64_t> words_;
    std::size_t len_ = 0;
};

}  // namespace vistel2d
