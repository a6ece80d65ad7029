#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "dravik2d/src/utils/growing_list.hpp"

namespace dravik2d {

// A list of large records rebuilt in full every step, kept in blocks of `PER_BLOCK` entries: a
// full block never moves, so growing leaves the entries already stored, and their pages, where
// they are, but for those of the last block. A contiguous list grown by a quarter writes its whole
// length onto fresh pages at every growth, which makes that step several times slower than its
// neighbours in a pile that keeps growing. The last block is grown as `resize_discarding` grows a
// list, so a list holds no more than a contiguous list would beyond its full blocks.
template <class T, std::size_t PER_BLOCK>
class BlockList {
    static_assert((PER_BLOCK & (PER_BLOCK - 1)) == 0, "blocks of a power of two entries");

public:
    // Makes the list n entries long. Entries kept from the last use hold stale values.
    void resize_discarding(std::size_t n) {
        const std::size_t count = std::max<std::size_t>(1, (n + PER_BLOCK - 1) / PER_BLOCK);
        reserve_store(blocks_, count);
        while (blocks_.size() < count) blocks_.emplace_back();
        // Every block but the last is full; the last holds what it needs, so a list just past a
        // block's end does not hold a whole block more.
        for (std::size_t b = 0; b < count; ++b) fit(blocks_[b], std::min(n - b * PER_BLOCK, PER_BLOCK));
        size_ = n;
    }

    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return blocks_[i / PER_BLOCK][i % PER_BLOCK]; }
    const T& operator[](std::size_t i) const { return blocks_[i / PER_BLOCK][i % PER_BLOCK]; }

    // Calls f with the contiguous runs of the first `count` entries, in order.
    template <class F>
    void for_each_run(std::size_t count, F&& f) {
        for (std::size_t b = 0; b * PER_BLOCK < count; ++b) {
            f(std::span<T>(blocks_[b]).first(std::min(PER_BLOCK, count - b * PER_BLOCK)));
        }
    }
    template <class F>
    void for_each_run(std::size_t count, F&& f) const {
        for (std::size_t b = 0; b * PER_BLOCK < count; ++b) {
            f(std::span<const T>(blocks_[b]).first(std::min(PER_BLOCK, count - b * PER_BLOCK)));
        }
    }

private:
    // The block holds at least n entries (n at most a block), grown as `reserve_discarding` grows
    // a list but never past a block.
    static void fit(std::vector<T>& block, std::size_t n) {
        reserve_discarding(block, n, PER_BLOCK);
        if (block.size() < n) block.resize(n);
    }

    std::vector<std::vector<T>> blocks_;
    std::size_t size_ = 0;
};

}  // namespace dravik2d
