#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vistel2d/src/utils/hash.hpp"
#include "vistel2d/src/utils/store_growth.hpp"

namespace vistel2d {

// Hash map whose entries sit in one vector, indexed by an open-addressing table of positions.
// Iteration walks the entries in insertion order (a removal moves the last entry into the hole),
// so it depends only on the operations made, never on the C++ library or bucket layout: results
// that follow it are the same on every platform. `clear` keeps both allocations, so a map reused
// from step to step stops allocating once it has reached its size.
template <class K, class V, class Hash = IntHasher>
class DenseHashMap {
public:
    using Entry = std::pair<K, V>;

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    const V* get(const K& key) const {
        if (entries_.empty()) return nullptr;
        const std::uint32_t e = slots_[find_slot(key)];
        return e == EMPTY ? nullptr : &entries_[e].second;
    }
    V* get(const K& key) { return const_cast<V*>(std::as_const(*this).get(key)); }

    // Stores `value` under `key`, replacing an earlier value.
    void insert_or_assign(const K& key, V value) {
        auto [v, inserted] = try_emplace(key, value);
        if (!inserted) *v = std::move(value);
    }

    // The value under `key`, stored as `value` first when the key is new; the flag tells whether it
    // was new.
    std::pair<V*, bool> try_emplace(const K& key, V value) {
        if ((entries_.size() + 1) * 2 > slots_.size()) rehash(slots_.empty() ? 16 : slots_.size() * 2);
        const std::size_t s = find_slot(key);
        if (slots_[s] != EMPTY) return {&entries_[slots_[s]].second, false};
        slots_[s] = static_cast<std::uint32_t>(entries_.size());
        // By a quarter, not doubling: a map kept from step to step holds at most a quarter more
        // entries than its largest burst, not twice as many.
        reserve_store(entries_, entries_.size() + 1);
        entries_.emplace_back(key, std::move(value));
        return {&entries_.back().second, true};
    }

    std::optional<V> remove(const K& key) {
        if (entries_.empty()) return std::nullopt;
        const std::size_t s = find_slot(key);
        const std::uint32_t e = slots_[s];
        if (e == EMPTY) return std::nullopt;
        std::optional<V> out(std::move(entries_[e].second));
        erase_slot(s);
        const auto last = static_cast<std::uint32_t>(entries_.size() - 1);
        if (e != last) {
            slots_[find_slot(entries_[last].first)] = e;
            entries_[e] = std::move(entries_[last]);
        }
        entries_.pop_back();
        return out;
    }

    // Costs what the map holds, not what it once held: a few entries in a large table are cleared
    // one by one (each found by its position, which the cleared slots before it cannot hide).
    void clear() {
        if (entries_.size() * 8 < slots_.size()) {
            for (std::size_t e = 0; e < entries_.size(); ++e) {
                std::size_t s = Hash{}(entries_[e].first) & mask();
                while (slots_[s] != e) s = (s + 1) & mask();
                slots_[s] = EMPTY;
            }
        } else {
            for (std::uint32_t& s : slots_) s = EMPTY;
        }
        entries_.clear();
    }

    // Room held for entries.
    std::size_t capacity() const { return entries_.capacity(); }
    // Empties the map and frees both allocations, keeping room for `keep` entries only.
    void release(std::size_t keep = 0) {
        std::vector<Entry>().swap(entries_);
        std::vector<std::uint32_t>().swap(slots_);
        if (keep == 0) return;
        entries_.reserve(keep);
        std::size_t slots = 16;
        while ((keep + 1) * 2 > slots) slots *= 2;
        slots_.assign(slots, EMPTY);
    }

    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    static constexpr std::uint32_t EMPTY = 0xFFFFFFFFu;

    std::size_t mask() const { return slots_.size() - 1; }

    // The slot holding `key`, or the empty slot where it would go (linear probing).
    std::size_t find_slot(const K& key) const {
        std::size_t s = Hash{}(key) & mask();
        while (slots_[s] != EMPTY && !(entries_[slots_[s]].first == key)) s = (s + 1) & mask();
        return s;
    }

    // Empties slot `s` and shifts back the entries of its probe run that may no longer be reached.
    void erase_slot(std::size_t s) {
        std::size_t hole = s;
        for (std::size_t next = (s + 1) & mask(); slots_[next] != EMPTY; next = (next + 1) & mask()) {
            const std::size_t home = Hash{}(entries_[slots_[next]].first) & mask();
            // The entry may fill the hole when its home does not lie cyclically in (hole, next].
            const bool movable = hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
            if (movable) {
                slots_[hole] = slots_[next];
                hole = next;
            }
        }
        slots_[hole] = EMPTY;
    }

    void rehash(std::size_t n) {
        slots_.assign(n, EMPTY);
        for (std::size_t e = 0; e < entries_.size(); ++e) slots_[find_slot(entries_[e].first)] = static_cast<std::uint32_t>(e);
    }

    std::vector<Entry> entries_;
    std::vector<std::uint32_t> slots_;
};

}  // namespace vistel2d
