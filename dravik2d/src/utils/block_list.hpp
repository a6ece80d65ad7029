#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "dravik2d/src/utils/growing_list.hpp"

namespace dravik2d {

// A list of large records rebuilt in full every step, kept in blocks of `PER_BLOCK` entries that
// never move: growing adds blocks and leaves the entries already stored, and their pages, where
// they are. A contiguous list grown by a quarter writes its whole length onto fresh pages at every
// growth, which makes that step several times slower than its neighbours in a pile that keeps
// growing. Below one block the storage is a single list grown as `resize_discarding` grows it, so
// a small world holds no more than a contiguous list would.
template <class T, std::size_t PER_BLOCK>
class BlockList {
    static_assert((PER_BLOCK & (PER_BLOCK - 1)) == 0, "blocks of a power of two entries");

public:
    // Makes the list n entries long. Entries kept from the last use hold stale values.
    void resize_discarding(std::size_t n) {
        if (blocks_.empty()) blocks_.emplace_back();
        fit_first(std::min(n, PER_BLOCK));
        if (n > PER_BLOCK) {
            reserve_store(blocks_, (n + PER_BLOCK - 1) / PER_BLOCK);
            while (blocks_.size() * PER_BLOCK < n) blocks_.emplace_back(PER_BLOCK);
        }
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
    // The first block holds at least n entries (n at most a block), grown as `reserve_discarding`
    // grows a list but never past a block.
    void fit_first(std::size_t n) {
        std::vector<T>& first = blocks_[0];
        reserve_discarding(first, n, PER_BLOCK);
        if (first.size() < n) first.resize(n);
    }

    std::vector<std::vector<T>> blocks_;
    std::size_t size_ = 0;
};

}  // namespace dravik2d
