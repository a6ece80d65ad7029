#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "dravik2d/src/data/index.hpp"
#include "dravik2d/src/utils/growing_list.hpp"
#include "dravik2d/src/utils/line_aligned.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

// Generational slot store with an intrusive free list. One generation counter serves the whole
// arena: it is stamped on every inserted value and incremented on every removal, so a handle to
// a removed value never matches a value stored later in its slot.
//
// The slot count doubles when the free list runs dry, but the slots appended last are only
// written when first taken: until then they are a run of free slots in ascending order, and an
// arena just past a power of two does not hold nearly twice its values' memory.
template <class T>
class Arena {
    // A slot: its value is alive exactly while `occupied()`. The bookkeeping comes first so that a
    // lookup's generation check and the start of the value share a cache line; it is two words,
    // so an 8-byte-aligned value follows it without padding. The slots start on cache lines: a
    // slot a whole number of lines long then spans no line more than it must.
    struct Entry {
        std::uint32_t generation = 0;         // of the value, while occupied
        std::uint32_t next_free = NO_SLOT;    // next slot of the free list, or OCCUPIED
        union {
            T value;
        };

        bool occupied() const { return next_free == OCCUPIED; }

        Entry() {}
        ~Entry() {
            if (occupied()) std::destroy_at(&value);
        }
        Entry(Entry&& o) noexcept(std::is_nothrow_move_constructible_v<T>)
            : generation(o.generation), next_free(o.next_free) {
            if (occupied()) std::construct_at(&value, std::move(o.value));
        }
        Entry(const Entry& o)
            requires std::copy_constructible<T>
            : generation(o.generation), next_free(o.next_free) {
            if (occupied()) std::construct_at(&value, o.value);
        }
        Entry& operator=(const Entry&) = delete;
        Entry& operator=(Entry&&) = delete;
    };

public:
    // Ends the free list. No arena reaches 2³² − 1 slots, so it names no slot.
    static constexpr std::uint32_t NO_SLOT = 0xFFFFFFFFu;
    // The free-list link of a slot that holds a value: no slot is numbered 2³² − 2 either.
    static constexpr std::uint32_t OCCUPIED = 0xFFFFFFFEu;

    // max(n, 1) free slots, used in ascending order.
    static Arena with_capacity(std::size_t n) {
        Arena a;
        a.reserve(n == 0 ? 1 : n);
        return a;
    }

    Arena(const Arena& o)
        requires std::copy_constructible<T>
    = default;
    Arena(Arena&&) noexcept = default;
    Arena& operator=(Arena o) noexcept {
        swap(o);
        return *this;
    }
    void swap(Arena& o) noexcept {
        items_.swap(o.items_);
        std::swap(free_head_, o.free_head_);
        std::swap(slot_count_, o.slot_count_);
        std::swap(run_next_, o.run_next_);
        std::swap(live_count_, o.live_count_);
        std::swap(generation_, o.generation_);
    }

    Index insert(T value) {
        if (free_head_ == NO_SLOT) reserve(slot_count_);  // doubles the slot count
        if (free_head_ == items_.size()) write_next_slot();
        const std::uint32_t slot = free_head_;
        Entry& e = vistel2d::checked_at(items_, slot);
        if (e.occupied()) vistel2d::fatal("corrupt free list");
        free_head_ = e.next_free;
        ++live_count_;
        e.generation = generation_;
        e.next_free = OCCUPIED;
        std::construct_at(&e.value, std::move(value));
        return {slot, generation_};
    }

    // Appends k free slots, chained in ascending order in front of the free list.
    void reserve(std::size_t k) {
        // Nothing to chain: making slot n the head would name a slot that does not exist.
        if (k == 0) return;
        const std::size_t n = slot_count_;
        if (n + k > OCCUPIED) vistel2d::fatal("The arena cannot hold more than 4294967294 slots.");
        // One unwritten run at a time: the earlier one is written out, chained as it stands.
        if (items_.size() < n) {
            items_.reserve(n);
            while (items_.size() < n) write_next_slot();
        }
        run_next_ = free_head_;
        free_head_ = static_cast<std::uint32_t>(n);
        slot_count_ = n + k;
    }

    std::optional<T> remove(Index i) {
        if (!contains(i)) return std::nullopt;
        Entry& e = items_[i.slot];
        std::optional<T> out(std::move(e.value));
        std::destroy_at(&e.value);
        e.next_free = free_head_;
        free_head_ = i.slot;
        ++generation_;  // wraps
        --live_count_;
        return out;
    }

    bool contains(Index i) const { return get(i) != nullptr; }

    // Starts loading the first `lines` cache lines of the slot, for a loop that reaches it a few
    // turns later; nothing for a slot out of range. Reads nothing.
    void prefetch(Index i, std::size_t lines = 2) const {
        if (i.slot >= items_.size()) return;
        const char* at = reinterpret_cast<const char*>(items_.data() + i.slot);
        for (std::size_t line = 0; line < lines; ++line) __builtin_prefetch(at + 64 * line);
    }

    // The value stored with this index; null when it was removed or never stored.
    const T* get(Index i) const {
        if (i.slot >= items_.size()) return nullptr;
        const Entry& e = items_[i.slot];
        return e.occupied() && e.generation == i.generation ? &e.value : nullptr;
    }
    T* get_mut(Index i) { return const_cast<T*>(std::as_const(*this).get(i)); }

    // As `get`, but a stale index is fatal.
    const T& index(Index i) const {
        const T* v = get(i);
        if (v == nullptr) vistel2d::fatal("No element at index");
        return *v;
    }
    T& index_mut(Index i) { return const_cast<T&>(std::as_const(*this).index(i)); }

    // The value in a slot whatever its generation, with its current index; null when the slot
    // is free or out of range.
    std::pair<const T*, Index> get_unknown_gen(std::uint32_t slot) const {
        if (slot >= items_.size() || !items_[slot].occupied()) return {nullptr, Index{}};
        const Entry& e = items_[slot];
        return {&e.value, Index{slot, e.generation}};
    }
    std::pair<T*, Index> get_unknown_gen_mut(std::uint32_t slot) {
        auto [v, i] = std::as_const(*this).get_unknown_gen(slot);
        return {const_cast<T*>(v), i};
    }

    // Lets go of the room beyond the written slots, for a store done growing: it grows by a
    // quarter, so as much as a fifth of it may be room. Values move; handles stay.
    void shrink_to_fit() { items_.shrink_to_fit(); }

    std::size_t len() const { return live_count_; }
    bool is_empty() const { return live_count_ == 0; }
    // The number of slots, free or not.
    std::size_t capacity() const { return slot_count_; }

    // Visits the live values in ascending slot order as (key, value) pairs; `Key` is `Index` or a
    // handle type built from one. `size()` is the number of values left.
    template <class Key, bool Const>
    class Iter {
        using EntryPtr = std::conditional_t<Const, const Entry*, Entry*>;
        using Ref = std::conditional_t<Const, const T&, T&>;

    public:
        using value_type = std::pair<Key, Ref>;
        using difference_type = std::ptrdiff_t;

        Iter() = default;
        Iter(EntryPtr base, EntryPtr cur, EntryPtr end, std::size_t left)
            : base_(base), cur_(cur), end_(end), left_(left) {
            skip_free();
        }

        value_type operator*() const {
            const auto slot = static_cast<std::uint32_t>(cur_ - base_);
            return {Key(Index{slot, cur_->generation}), cur_->value};
        }
        Iter& operator++() {
            ++cur_;
            --left_;
            skip_free();
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(const Iter& o) const { return cur_ == o.cur_; }
        std::size_t size() const { return left_; }

    private:
        void skip_free() {
            while (cur_ != end_ && !cur_->occupied()) ++cur_;
        }

        EntryPtr base_ = nullptr;
        EntryPtr cur_ = nullptr;
        EntryPtr end_ = nullptr;
        std::size_t left_ = 0;
    };

    template <class Key, bool Const>
    struct Range {
        Iter<Key, Const> first;
        Iter<Key, Const> last;
        Iter<Key, Const> begin() const { return first; }
        Iter<Key, Const> end() const { return last; }
        std::size_t size() const { return first.size(); }
    };

    template <class Key = Index>
    Range<Key, true> iter() const {
        const Entry* b = items_.data();
        const Entry* e = b + items_.size();
        return {{b, b, e, live_count_}, {b, e, e, 0}};
    }
    template <class Key = Index>
    Range<Key, false> iter_mut() {
        Entry* b = items_.data();
        Entry* e = b + items_.size();
        return {{b, b, e, live_count_}, {b, e, e, 0}};
    }
    Iter<Index, true> begin() const { return iter().begin(); }
    Iter<Index, true> end() const { return iter().end(); }

private:
    Arena() = default;

    // Writes the first slot of the unwritten run as a free slot chained to the next one.
    void write_next_slot() {
        const std::size_t slot = items_.size();
        reserve_store(items_, slot + 1, slot_count_);
        Entry& e = items_.emplace_back();
        e.next_free = slot + 1 < slot_count_ ? static_cast<std::uint32_t>(slot + 1) : run_next_;
    }

    // Slots [0, items_.size()) are written; slots [items_.size(), slot_count_) are free and
    // unwritten, chained in ascending order, the last one to `run_next_`. Only the free slot
    // before the run in the free list (or `free_head_`) names its first slot.
    std::vector<Entry, LineAlignedAllocator<Entry>> items_;
    std::size_t slot_count_ = 0;
    std::uint32_t run_next_ = NO_SLOT;
    std::uint32_t free_head_ = NO_SLOT;
    std::size_t live_count_ = 0;
    std::uint32_t generation_ = 0;
};

}  // namespace dravik2d
