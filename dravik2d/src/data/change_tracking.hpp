#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "dravik2d/src/data/arena.hpp"

namespace dravik2d {

// A write access through a store to one of its records: the first one since the step took the
// store's changes sets the record's flags to exactly `MODIFIED` (clearing the others) and queues
// its handle, so each record is queued once; later ones change nothing. Setters then add their
// own flags.
template <class Changes, class Handle>
void mark_modified(Changes& changes, Handle handle, std::vector<Handle>& modified) {
    if (changes.contains(Changes::MODIFIED)) return;
    changes = Changes::MODIFIED;
    modified.push_back(handle);
}

// The tracked accesses of a store whose records carry their `changes`, over its arena and its
// modified list.

// Null for a stale handle.
template <class T, class Handle>
T* get_mut_tracked(Arena<T>& arena, Handle handle, std::vector<Handle>& modified) {
    T* record = arena.get_mut(handle.index);
    if (record != nullptr) mark_modified(record->changes, handle, modified);
    return record;
}

// A stale handle is fatal: "No element at index".
template <class T, class Handle>
T& index_mut_tracked(Arena<T>& arena, Handle handle, std::vector<Handle>& modified) {
    T& record = arena.index_mut(handle.index);
    mark_modified(record.changes, handle, modified);
    return record;
}

// The record in a slot whatever its generation, with its current handle; null when the slot is
// free or out of range.
template <class T, class Handle>
std::pair<T*, Handle> get_unknown_gen_mut_tracked(Arena<T>& arena, std::uint32_t slot, std::vector<Handle>& modified) {
    const auto [record, index] = arena.get_unknown_gen_mut(slot);
    const Handle handle(index);
    if (record != nullptr) mark_modified(record->changes, handle, modified);
    return {record, handle};
}

// Hands a store's list to the step, leaving it empty: `into` is cleared and the two lists swap,
// so both keep their storage from step to step.
template <class Handle>
void take_list(std::vector<Handle>& list, std::vector<Handle>& into) {
    into.clear();
    into.swap(list);
}

}  // namespace dravik2d
