#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dravik2d {

// A set of indices filled in any order, each as often as it comes, and read back once each in
// ascending order. One bit per index: reading back touches only the words between the lowest and
// the highest index set, so a few indices cost a few words wherever they lie. The storage is kept.
class IndexMarks {
public:
    void insert(std::uint32_t i) {
        const std::size_t word = i / WORD_BITS;
        if (word >= words_.size()) words_.resize(std::max(word + 1, 2 * words_.size()), 0);
        words_[word] |= std::uint64_t{1} << (i % WORD_BITS);
        low_ = std::min(low_, word);
        high_ = std::max(high_, word + 1);
    }

    // Readies the set for `insert_covered` of indices below n: its words are read back from the
    // first to the one of n - 1, without tracking where the indices fall.
    void cover(std::size_t n) {
        const std::size_t words = (n + WORD_BITS - 1) / WORD_BITS;
        if (words > words_.size()) words_.resize(std::max(words, 2 * words_.size()), 0);
        low_ = 0;
        high_ = std::max(high_, words);
    }
    // `insert` of an index below the n of the last `cover`.
    void insert_covered(std::uint32_t i) { words_[i / WORD_BITS] |= std::uint64_t{1} << (i % WORD_BITS); }

    bool is_empty() const { return low_ >= high_; }

    // Appends the indices to `out` in ascending order and empties the set.
    template <class Index>
    void drain_into(std::vector<Index>& out) {
        for (std::size_t word = low_; word < high_; ++word) {
            for (std::uint64_t bits = words_[word]; bits != 0; bits &= bits - 1) {
                out.push_back(static_cast<Index>(word * WORD_BITS + std::countr_zero(bits)));
            }
            words_[word] = 0;
        }
        low_ = SIZE_MAX;
        high_ = 0;
    }

private:
    static constexpr std::size_t WORD_BITS = 64;

    std::vector<std::uint64_t> words_;
    // The words [low_, high_) hold every set bit; empty when low_ >= high_.
    std::size_t low_ = SIZE_MAX;
    std::size_t high_ = 0;
};

}  // namespace dravik2d
