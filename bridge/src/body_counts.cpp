/*
 * Keeps one body count per tracked world in a map behind a single mutex, in a function-local
 * static built on first use. track_world starts a world at 0, note_body sets the count from a new
 * id, body_count reads it, and forget_world drops the entry.
 */
#include "bridge/src/body_counts.hpp"

#include <mutex>
#include <unordered_map>

namespace korvath2d::bridge {
namespace {

struct Counts {
    std::mutex lock;
    std::unordered_map<const KvWorld*, std::uint32_t> by_world;
};

Counts& counts() {
    static Counts instance;
    return instance;
}

}  // namespace

void track_world(const KvWorld* world) {
    std::lock_guard guard(counts().lock);
    counts().by_world[world] = 0;
}

void forget_world(const KvWorld* world) {
    std::lock_guard guard(counts().lock);
    counts().by_world.erase(world);
}

void note_body(const KvWorld* world, std::int32_t id) {
    std::lock_guard guard(counts().lock);
    auto found = counts().by_world.find(world);
    // A world never tracked is ignored, and the count is set from the id rather than incremented,
    // so noting the same id twice leaves it unchanged.
    if (found != counts().by_world.end()) found->second = static_cast<std::uint32_t>(id) + 1;
}

std::uint32_t body_count(const KvWorld* world) {
    std::lock_guard guard(counts().lock);
    auto found = counts().by_world.find(world);
    return found == counts().by_world.end() ? 0 : found->second;
}

}  // namespace korvath2d::bridge
