#pragma once

// How many bodies the bridge has created in each world it made: the bound of a pose copy, since the
// C interface has no query for the length of its pose buffer. Separate worlds may be driven from
// separate threads, so every access is locked.

#include <cstdint>

#include "korvath2d/include/korvath2d.h"

namespace korvath2d::bridge {

void track_world(const KvWorld* world);
void forget_world(const KvWorld* world);
// Ids are dense from 0, so the body count is the newest id plus one.
void note_body(const KvWorld* world, std::int32_t id);
// 0 for a world the bridge did not make.
std::uint32_t body_count(const KvWorld* world);

}  // namespace korvath2d::bridge
