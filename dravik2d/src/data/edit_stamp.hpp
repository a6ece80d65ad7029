#pragma once

#include <cstdint>

namespace dravik2d {

// A store at one of its edit counts: what a copy of its records was taken from. The copy holds
// while the store's stamp is the same.
struct EditStamp {
    const void* store = nullptr;
    std::uint64_t edits = 0;
    bool operator==(const EditStamp&) const = default;
};

}  // namespace dravik2d
