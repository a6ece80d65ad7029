#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dravik2d {

// A growable list of bits, 64 to a word. Bits past the length are kept clear.
class BitVector {
public:
    BitVector() = default;
    explicit BitVector(std::size_t len, bool value = false) { grow(len, value); }

    std::size_t len() const { return len_; }
    bool is_empty() const { return len_ == 0; }

    // Out of range is a fatal index error.
    bool get(std::size_t i) const;
    // As `get`, but a bit past the end reads as clear.
    bool contains(std::size_t i) const { return i < len_ && ((words_[i / WORD_BITS] >> (i % WORD_BITS)) & 1u) != 0; }
    void set(std::size_t i, bool value);

    // Appends `additional` bits of the given value.
    void grow(std::size_t additional, bool value);
    // Lengthens the list to at least `len` bits with clear ones.
    void ensure_len(std::size_t len) {
        if (len > len_) grow(len - len_, false);
    }
    // Every bit takes the value; the length stays.
    void fill(bool value);

    bool operator==(const BitVector&) const = default;

private:
    static constexpr std::size_t WORD_BITS = 64;

    std::vector<std::uint64_t> words_;
    std::size_t len_ = 0;
};

}  // namespace dravik2d
