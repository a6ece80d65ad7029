/*
 * Reads, writes and grows the packed bits of `BitVector`, keeping every bit past the length clear
 * so that whole-word comparison and `contains` stay exact.
 */
#include "dravik2d/src/utils/bit_vector.hpp"

#include <algorithm>

#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

bool BitVector::get(std::size_t i) const {
    if (i >= len_) vistel2d::fatal_index(i, len_);
    // Bit i lives in word i/64 at position i%64: for example, i=70 is bit 6 of word 1.
    return (words_[i / WORD_BITS] >> (i % WORD_BITS)) & 1u;
}

void BitVector::set(std::size_t i, bool value) {
    if (i >= len_) vistel2d::fatal_index(i, len_);
    const std::uint64_t mask = std::uint64_t{1} << (i % WORD_BITS);
    std::uint64_t& w = words_[i / WORD_BITS];
    w = value ? (w | mask) : (w & ~mask);
}

void BitVector::grow(std::size_t additional, bool value) {
    const std::size_t new_len = len_ + additional;
    // New words come in as zero, so appended bits start clear and only a true value needs writing.
    words_.resize((new_len + WORD_BITS - 1) / WORD_BITS, 0);
    if (value) {
        // Whole words at once, then the bits of the partial words at both ends.
        std::size_t i = len_;
        // For example, growing from 60 to 140 bits with true sets bits 60–63 one by one, then word
        // 1 whole, then bits 128–139.
        for (; i < new_len && i % WORD_BITS != 0; ++i) words_[i / WORD_BITS] |= std::uint64_t{1} << (i % WORD_BITS);
        for (; i + WORD_BITS <= new_len; i += WORD_BITS) words_[i / WORD_BITS] = ~std::uint64_t{0};
        for (; i < new_len; ++i) words_[i / WORD_BITS] |= std::uint64_t{1} << (i % WORD_BITS);
    }
    len_ = new_len;
}

void BitVector::fill(bool value) {
    std::fill(words_.begin(), words_.end(), value ? ~std::uint64_t{0} : 0);
    // The last partial word keeps only its low len%64 bits: a length of 70 leaves 6 bits set in
    // word 1.
    if (value && len_ % WORD_BITS != 0) words_.back() = (std::uint64_t{1} << (len_ % WORD_BITS)) - 1;
}

}  // namespace dravik2d
