#pragma once

// The worlds the bridge made and has not destroyed, by the handle Java holds. A handle is not the
// world's address: the allocator gives a destroyed world's address to the next world, and a stale
// handle must not name that one. Separate worlds may be driven from separate threads, so every
// access is locked; a lookup takes no allocation.

#include <cstdint>
#include <optional>

#include "korvath2d/include/korvath2d.h"

namespace korvath2d::bridge {

struct LiveWorld {
    KvWorld* world = nullptr;
    // How many bodies the bridge created in it: the bound of a pose copy, since the C interface has
    // no query for the length of its pose buffer.
    std::uint32_t bodies = 0;
};

// A handle for `world`: never 0 (what a refused create answers) and never one handed out before.
std::int64_t add_world(KvWorld* world);
// Forgets the world and answers it; none when the handle is not live.
std::optional<KvWorld*> remove_world(std::int64_t handle);
std::optional<LiveWorld> find_world(std::int64_t handle);
// Ids are dense from 0, so the body count is the newest id plus one.
void note_body(std::int64_t handle, std::int32_t id);

}  // namespace korvath2d::bridge
