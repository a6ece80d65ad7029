#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <optional>
#include <vector>

#include "vistel2d/src/utils/store_growth.hpp"

namespace dravik2d {

// The capacity a list of `capacity` entries grows to for n entries: exactly n when it holds
// none yet (most lists are as long on the next step as on their first), else a quarter beyond
// the larger of the two; at most `limit` (n at most `limit`).
inline std::size_t grown_capacity(std::size_t capacity, std::size_t n, std::size_t limit) {
    if (capacity == 0) return n;
    return std::min(limit, std::max(n + n / 4, capacity + capacity / 4));
}

// Makes room for n entries, keeping the storage from one step to the next. Growth leaves
// headroom: a list fitted to exactly n reallocates (and faults in fresh pages) on the next step
// that adds one entry. It grows by a quarter, not by doubling: a list that grows for hundreds of
// steps (a pile filling up) then keeps at most a quarter more room than it ever needed. The growth
// stops at `limit` (n at most `limit`), for a list that can never be longer.
template <class T>
void reserve_growing(std::vector<T>& list, std::size_t n, std::size_t limit = std::size_t(-1)) {
    if (n > list.capacity()) list.reserve(grown_capacity(list.capacity(), n, limit));
}

using vistel2d::reserve_store;

// Makes room for n entries as `reserve_growing` does, for a list whose entries are all written
// again before they are read: the old storage is freed before the new one is taken, not copied
// into it. A copy would read and write the whole list once more, on a step that already faults in
// fresh pages, and the allocator may hand back some of the pages just freed. The growth stops at
// `limit` (n at most `limit`).
template <class T, class Allocator>
void reserve_discarding(std::vector<T, Allocator>& list, std::size_t n, std::size_t limit = std::size_t(-1)) {
    if (n <= list.capacity()) return;
    const std::size_t capacity = list.capacity();
    std::vector<T, Allocator>().swap(list);
    list.reserve(grown_capacity(capacity, n, limit));
}

// An eighth beyond n. The lists that follow the contact pairs all grow on the same step, so each
// takes this headroom rather than a quarter, which would add up over all of them; and a list
// within an eighth of the most it can ever hold takes all of that at once.
inline std::size_t eighth_beyond(std::size_t n) { return n + n / 8; }

// Makes room for n entries as `reserve_discarding` does, for one of the lists that grow with the
// contact pairs: an eighth beyond n.
template <class T, class Allocator>
void reserve_discarding_an_eighth(std::vector<T, Allocator>& list, std::size_t n) {
    reserve_discarding(list, n, eighth_beyond(n));
}

// Makes room for n entries as `reserve_discarding` does, for a list that never holds more than
// `most`: within an eighth of it, room for all of it at once. A few entries more (a body landing
// on a resting pile) would else grow the list into fresh pages on that step.
template <class T, class Allocator>
void reserve_discarding_near_most(std::vector<T, Allocator>& list, std::size_t n, std::size_t most) {
    reserve_discarding(list, eighth_beyond(n) >= most ? most : n, most);
}

// The largest block the heap serves from its small blocks: a list kept in blocks of this size
// (`BlockList`) takes them there.
inline constexpr std::size_t SMALL_HEAP_BLOCK = 40 * 1024;

// The entries of T in such a block: as many as fit, rounded down to a power of two.
template <class T>
inline constexpr std::size_t entries_per_small_block = std::bit_floor(SMALL_HEAP_BLOCK / sizeof(T));

// list.resize(n) for a list rewritten in full before it is read: grown as `reserve_discarding`
// grows it. Entries kept from the last use hold stale values.
template <class T>
void resize_discarding(std::vector<T>& list, std::size_t n, std::size_t limit = std::size_t(-1)) {
    reserve_discarding(list, n, limit);
    list.resize(n);
}

// list.resize(n), with the storage grown as `reserve_growing` grows it: after a `clear`,
// `resize` alone fits the storage to exactly n.
template <class T, class... Fill>
void resize_growing(std::vector<T>& list, std::size_t n, const Fill&... fill) {
    reserve_growing(list, n);
    list.resize(n, fill...);
}

// Whether a kept list of room `capacity` should let go of its storage: it grew past `burst`
// entries for a burst (the first step's pairs, a crowd crossing at once) that its last use, `used`
// entries, came nowhere near. A list about as long on every step keeps its storage.
inline bool held_for_a_burst(std::size_t capacity, std::size_t used, std::size_t burst) {
    return capacity > burst && used * 8 < capacity;
}

// Empties a kept list that `held_for_a_burst`, leaving room for its last use and a quarter: freed
// outright, the next use would regrow it a quarter at a time, some thirty heap calls on each step.
template <class T>
void let_go_of_burst(std::vector<T>& list, std::size_t used, std::size_t burst) {
    if (!held_for_a_burst(list.capacity(), used, burst)) return;
    std::vector<T> kept;
    kept.reserve(used + used / 4);
    list.swap(kept);
}

// The largest of a few uses of a kept list, for `held_for_a_burst`: a list filled more than once
// a step, a lot and then a little, is then not freed and regrown on every step.
class BurstWatch {
public:
    // The largest use of the last few once they are all in, else none.
    std::optional<std::size_t> note(std::size_t used) {
        most_ = std::max(most_, used);
        if (++uses_ < USES) return std::nullopt;
        const std::size_t most = most_;
        most_ = 0;
        uses_ = 0;
        return most;
    }

    template <class T>
    void note(std::vector<T>& list, std::size_t used, std::size_t burst) {
        if (const std::optional<std::size_t> most = note(used)) let_go_of_burst(list, *most, burst);
    }

private:
    static constexpr unsigned USES = 4;
    std::size_t most_ = 0;
    unsigned uses_ = 0;
};

}  // namespace dravik2d
