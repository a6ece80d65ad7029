#pragma once

#include <vector>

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

}  // namespace dravik2d
