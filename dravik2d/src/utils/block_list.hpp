#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "dravik2d/src/utils/growing_list.hpp"

namespace dravik2d {

// Calls f with the runs of the first `count` entries of blocks of `PER_BLOCK` (as spans of V: T
// or const T), in order: a walk over a run reads entry after entry with no block lookup.
// The blocks come as a pointer to const so that both kinds are served; spans of T are only made
// for blocks held for writing.
template <class V, std::size_t PER_BLOCK, class T, class F>
void for_each_block_run(const std::vector<T>* blocks, std::size_t count, F& f) {
    for (std::size_t b = 0; b * PER_BLOCK < count; ++b) {
        f(std::span<V>(const_cast<V*>(blocks[b].data()), std::min(PER_BLOCK, count - b * PER_BLOCK)));
    }
}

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
        // Lists reused for many islands a step mostly hold enough already: the growth stays out
        // of line.
        if (!holds(n)) grow(n);
        size_ = n;
    }

    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return blocks_[i / PER_BLOCK][i % PER_BLOCK]; }
    const T& operator[](std::size_t i) const { return blocks_[i / PER_BLOCK][i % PER_BLOCK]; }

    // Calls f with the contiguous runs of the first `count` entries, in order.
    template <class F>
    void for_each_run(std::size_t count, F&& f) {
        for_each_block_run<T, PER_BLOCK>(blocks_.data(), count, f);
    }
    template <class F>
    void for_each_run(std::size_t count, F&& f) const {
        for_each_block_run<const T, PER_BLOCK>(blocks_.data(), count, f);
    }

private:
    static std::size_t blocks_for(std::size_t n) { return std::max<std::size_t>(1, (n + PER_BLOCK - 1) / PER_BLOCK); }
    // Whether the blocks hold the first n entries: every block but the last is full; the last
    // holds what it needs, so a list just past a block's end does not hold a whole block more.
    bool holds(std::size_t n) const {
        const std::size_t count = blocks_for(n);
        if (blocks_.size() < count) return false;
        for (std::size_t b = 0; b < count; ++b) {
            if (blocks_[b].size() < std::min(n - b * PER_BLOCK, PER_BLOCK)) return false;
        }
        return true;
    }
    [[gnu::noinline]] void grow(std::size_t n) {
        const std::size_t count = blocks_for(n);
        reserve_store(blocks_, count);
        while (blocks_.size() < count) blocks_.emplace_back();
        for (std::size_t b = 0; b < count; ++b) fit(blocks_[b], std::min(n - b * PER_BLOCK, PER_BLOCK));
    }

    // The block holds at least n entries (n at most a block), grown as `reserve_discarding` grows
    // a list but never past a block.
    static void fit(std::vector<T>& block, std::size_t n) {
        reserve_discarding(block, n, PER_BLOCK);
        if (block.size() < n) block.resize(n);
    }

    std::vector<std::vector<T>> blocks_;
    std::size_t size_ = 0;
};

// A list of records kept from step to step and grown a few at a time (a graph's edges), in blocks
// of `PER_BLOCK` entries that never move: growth takes one more block and leaves the entries
// already stored, and their pages, where they are. A contiguous list grown by a quarter copies its
// whole length onto fresh pages at each growth, all in one step: a pile whose pairs keep growing
// faults thousands of pages in that step. The first block grows as `reserve_store` grows a list,
// so a small world holds no more than a contiguous list would. Emptied blocks stay for the entries
// to come, as a list keeps its capacity.
template <class T, std::size_t PER_BLOCK>
class BlockStore {
    static_assert((PER_BLOCK & (PER_BLOCK - 1)) == 0, "blocks of a power of two entries");

public:
    // The entries as a list to index and walk (V: T or const T); like a span, it holds while no
    // entry is added or removed.
    template <class V>
    class Span {
    public:
        class iterator {
        public:
            using value_type = std::remove_const_t<V>;
            using difference_type = std::ptrdiff_t;
            iterator() = default;
            iterator(const std::vector<T>* blocks, std::size_t i, std::size_t size)
                : blocks_(blocks), i_(i), size_(size), at_(i < size ? entry(blocks, i) : nullptr) {}
            V& operator*() const { return *at_; }
            V* operator->() const { return at_; }
            // Within a block the next entry is beside this one; only a block's end looks up the next.
            iterator& operator++() {
                ++i_;
                ++at_;
                if (i_ % PER_BLOCK == 0) at_ = i_ < size_ ? entry(blocks_, i_) : nullptr;
                return *this;
            }
            iterator operator++(int) {
                iterator before = *this;
                ++*this;
                return before;
            }
            bool operator==(const iterator& other) const { return i_ == other.i_; }

        private:
            const std::vector<T>* blocks_ = nullptr;
            std::size_t i_ = 0;
            std::size_t size_ = 0;
            V* at_ = nullptr;
        };

        Span(const std::vector<T>* blocks, std::size_t size) : blocks_(blocks), size_(size) {}
        // A writable list read as a read-only one.
        template <class W>
            requires std::is_same_v<const W, V>
        Span(const Span<W>& other) : blocks_(other.blocks_), size_(other.size_) {}

        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        V& operator[](std::size_t i) const { return *entry(blocks_, i); }
        // Calls f with the contiguous runs of the entries, in order: the hot walks take these
        // rather than the iterator, whose every step checks for a block's end.
        template <class F>
        void for_each_run(F&& f) const {
            for_each_block_run<V, PER_BLOCK>(blocks_, size_, f);
        }
        iterator begin() const { return iterator(blocks_, 0, size_); }
        iterator end() const { return iterator(blocks_, size_, size_); }

    private:
        template <class>
        friend class Span;
        // The blocks are reached through a pointer to const so that one list serves both kinds;
        // a Span<T> is only made from a store held for writing.
        static V* entry(const std::vector<T>* blocks, std::size_t i) {
            return const_cast<V*>(blocks[i / PER_BLOCK].data() + i % PER_BLOCK);
        }

        const std::vector<T>* blocks_;
        std::size_t size_;
    };

    // Room for n entries in the first block (at most a block): the larger blocks come as needed.
    void reserve(std::size_t n) {
        if (blocks_.empty()) blocks_.emplace_back();
        blocks_[0].reserve(std::min(n, PER_BLOCK));
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t i) { return blocks_[i / PER_BLOCK][i % PER_BLOCK]; }
    const T& operator[](std::size_t i) const { return blocks_[i / PER_BLOCK][i % PER_BLOCK]; }
    T& back() { return (*this)[size_ - 1]; }

    void push_back(T value) {
        const std::size_t b = size_ / PER_BLOCK;
        if (b == blocks_.size()) {
            reserve_store(blocks_, b + 1);
            blocks_.emplace_back();
            if (b > 0) blocks_.back().reserve(PER_BLOCK);
        }
        // The first block grows by a quarter up to a block; a copied store's later blocks were
        // copied without their room and take it here, once.
        std::vector<T>& block = blocks_[b];
        if (b == 0) {
            reserve_store(block, block.size() + 1, PER_BLOCK);
        } else if (block.capacity() < PER_BLOCK) {
            block.reserve(PER_BLOCK);
        }
        block.push_back(std::move(value));
        ++size_;
    }
    void pop_back() {
        blocks_[(size_ - 1) / PER_BLOCK].pop_back();
        --size_;
    }

    Span<T> span() { return {blocks_.data(), size_}; }
    Span<const T> span() const { return {blocks_.data(), size_}; }

private:
    std::vector<std::vector<T>> blocks_;
    std::size_t size_ = 0;
};

// A block store takes its room a block at a time as entries come: there is nothing to make ahead.
template <class T, std::size_t PER_BLOCK>
void reserve_store(BlockStore<T, PER_BLOCK>&, std::size_t) {}

}  // namespace dravik2d
