#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "dravik2d/src/data/index.hpp"
#include "dravik2d/src/utils/growing_list.hpp"

namespace dravik2d {

// Ends the process: `Coarena::ensure_pair_exists` was given one slot twice.
[[noreturn]] void fatal_same_slot_twice(std::uint32_t slot1, std::uint32_t slot2);

// Side table keyed by the slots of another store's arena. An entry belongs to an index when the
// generation stored with it is the index's.
template <class T>
class Coarena {
public:
    // Marks a vacant entry; a value stored with this generation cannot be told from a vacancy.
    static constexpr std::uint32_t VACANT = 0xFFFFFFFFu;

    const T* get(Index i) const {
        if (i.slot >= data_.size()) return nullptr;
        const auto& [generation, value] = data_[i.slot];
        return generation == i.generation ? &value : nullptr;
    }
    T* get_mut(Index i) { return const_cast<T*>(std::as_const(*this).get(i)); }

    // The entry at a slot whatever its generation, with that generation; null when the slot is
    // vacant or beyond the table.
    std::pair<const T*, std::uint32_t> get_unknown_gen(std::uint32_t slot) const {
        if (slot >= data_.size() || data_[slot].first == VACANT) return {nullptr, VACANT};
        return {&data_[slot].second, data_[slot].first};
    }

    void insert(Index i, T value) {
        grow_to(i.slot, T{});
        data_[i.slot] = {i.generation, std::move(value)};
    }

    // The entry of `i`, reset to `default_value` when it belonged to another generation.
    T& ensure_element_exists(Index i, T default_value) {
        grow_to(i.slot, default_value);
        auto& entry = data_[i.slot];
        if (entry.first != i.generation) entry = {i.generation, std::move(default_value)};
        return entry.second;
    }

    // The entries of two different slots, each reset as by `ensure_element_exists`.
    std::pair<T&, T&> ensure_pair_exists(Index a, Index b, T default_value) {
        if (a.slot == b.slot) fatal_same_slot_twice(a.slot, b.slot);
        grow_to(a.slot > b.slot ? a.slot : b.slot, default_value);
        auto& ea = data_[a.slot];
        auto& eb = data_[b.slot];
        if (ea.first != a.generation) ea = {a.generation, default_value};
        if (eb.first != b.generation) eb = {b.generation, std::move(default_value)};
        return {ea.second, eb.second};
    }

    // Takes the value of `i` out, leaving `replacement` in a vacant entry.
    std::optional<T> remove(Index i, T replacement) {
        if (get(i) == nullptr) return std::nullopt;
        auto& entry = data_[i.slot];
        std::optional<T> out(std::move(entry.second));
        entry = {VACANT, std::move(replacement)};
        return out;
    }

    std::size_t len() const { return data_.size(); }

private:
    // Appends vacant entries until `slot` exists; one allocation for the whole run.
    void grow_to(std::uint32_t slot, const T& fill) {
        if (slot >= data_.size()) {
            reserve_store(data_, std::size_t{slot} + 1);
            data_.resize(std::size_t{slot} + 1, {VACANT, fill});
        }
    }

    std::vector<std::pair<std::uint32_t, T>> data_;
};

}  // namespace dravik2d
