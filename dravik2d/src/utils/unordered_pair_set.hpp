#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "vistel2d/src/utils/hash.hpp"

namespace dravik2d {

// A set of unordered pairs of 32-bit indices, for membership only. Each pair is packed into one
// 64-bit key kept in the table itself (open addressing, linear probing), so that a test reads one
// place rather than a slot and then an entry. `clear` keeps the table and costs what the set held.
class UnorderedPairSet {
public:
    // Adds {a, b}; false when it was there already.
    bool insert(std::uint32_t a, std::uint32_t b) {
        const std::uint64_t key = key_of(a, b);
        // The empty mark's own pair is kept aside.
        if (key == EMPTY) return !std::exchange(holds_empty_key_, true);
        if ((filled_.size() + 1) * 2 > table_.size()) grow();
        std::size_t s = home(key);
        while (table_[s] != EMPTY) {
            if (table_[s] == key) return false;
            s = (s + 1) & (table_.size() - 1);
        }
        table_[s] = key;
        filled_.push_back(static_cast<std::uint32_t>(s));
        return true;
    }

    bool contains(std::uint32_t a, std::uint32_t b) const {
        const std::uint64_t key = key_of(a, b);
        if (key == EMPTY) return holds_empty_key_;
        if (table_.empty()) return false;
        for (std::size_t s = home(key); table_[s] != EMPTY; s = (s + 1) & (table_.size() - 1)) {
            if (table_[s] == key) return true;
        }
        return false;
    }

    void clear() {
        if (filled_.size() * 8 < table_.size()) {
            for (const std::uint32_t s : filled_) table_[s] = EMPTY;
        } else {
            std::fill(table_.begin(), table_.end(), EMPTY);
        }
        filled_.clear();
        holds_empty_key_ = false;
    }

private:
    static constexpr std::uint64_t EMPTY = ~std::uint64_t{0};

    // Either order of a pair gives one key.
    static std::uint64_t key_of(std::uint32_t a, std::uint32_t b) {
        return a <= b ? std::uint64_t{a} << 32 | b : std::uint64_t{b} << 32 | a;
    }

    // The key's first slot: the top bits of a multiplicative hash.
    std::size_t home(std::uint64_t key) const {
        return static_cast<std::size_t>((key * vistel2d::IntHasher::MULTIPLIER) >> shift_);
    }

    void grow() {
        const std::vector<std::uint64_t> old = std::move(table_);
        const std::size_t size = std::max<std::size_t>(16, 2 * old.size());
        table_.assign(size, EMPTY);
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(size));
        filled_.clear();
        filled_.reserve(size / 2);
        for (const std::uint64_t key : old) {
            if (key == EMPTY) continue;
            std::size_t s = home(key);
            while (table_[s] != EMPTY) s = (s + 1) & (size - 1);
            table_[s] = key;
            filled_.push_back(static_cast<std::uint32_t>(s));
        }
    }

    std::vector<std::uint64_t> table_;
    // The slots in use, so that clearing a few pairs in a large table touches only them.
    std::vector<std::uint32_t> filled_;
    unsigned shift_ = 64;
    bool holds_empty_key_ = false;
};

}  // namespace dravik2d
