#include "bridge/src/live_worlds.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace korvath2d::bridge {
namespace {

struct Entry {
    std::int64_t handle = 0;
    LiveWorld live;
};

// Sorted by handle. A process holds a few worlds at a time, so a binary search in a vector beats
// hashing, and only a create or a destroy moves entries.
struct Registry {
    std::mutex lock;
    std::vector<Entry> entries;
    std::uint64_t made = 0;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// The number of worlds made so far times an odd constant: distinct for 2^64 worlds, never 0, and
// scattered over the longs, so that a made-up number is unlikely to name a live world.
constexpr std::uint64_t SCATTER = 0x9E3779B97F4A7C15u;

// Where `handle` is, or would go.
std::vector<Entry>::iterator place(std::vector<Entry>& entries, std::int64_t handle) {
    return std::lower_bound(entries.begin(), entries.end(), handle,
                            [](const Entry& e, std::int64_t h) { return e.handle < h; });
}

std::vector<Entry>::iterator find(std::vector<Entry>& entries, std::int64_t handle) {
    const auto at = place(entries, handle);
    return at != entries.end() && at->handle == handle ? at : entries.end();
}

}  // namespace

std::int64_t add_world(KvWorld* world) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    const auto handle = static_cast<std::int64_t>(++r.made * SCATTER);
    r.entries.insert(place(r.entries, handle), {handle, {world, 0}});
    return handle;
}

std::optional<KvWorld*> remove_world(std::int64_t handle) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    const auto at = find(r.entries, handle);
    if (at == r.entries.end()) return std::nullopt;
    KvWorld* world = at->live.world;
    r.entries.erase(at);
    return world;
}

std::optional<LiveWorld> find_world(std::int64_t handle) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    const auto at = find(r.entries, handle);
    if (at == r.entries.end()) return std::nullopt;
    return at->live;
}

void note_body(std::int64_t handle, std::int32_t id) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    const auto at = find(r.entries, handle);
    if (at != r.entries.end()) at->live.bodies = static_cast<std::uint32_t>(id) + 1;
}

}  // namespace korvath2d::bridge
