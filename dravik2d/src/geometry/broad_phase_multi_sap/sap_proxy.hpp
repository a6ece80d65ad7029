#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/geometry/broad_phase_multi_sap/sap_region.hpp"
#include "dravik2d/src/geometry/broad_phase_multi_sap/sap_utils.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

// What a proxy stands for: a collider, or a region of a smaller layer, which it owns (the region is
// taken out while it is being updated).
struct SAPProxyData {
    enum class Tag : std::uint8_t { Collider = 0, Region = 1 };

    // The tag last: the proxy's own small fields fill the tail padding after it.
    std::unique_ptr<SAPRegion> region;
    ColliderHandle collider{};
    Tag tag = Tag::Collider;

    static SAPProxyData collider_data(ColliderHandle handle) { return {nullptr, handle, Tag::Collider}; }
    static SAPProxyData region_data(std::unique_ptr<SAPRegion> region) {
        return {std::move(region), ColliderHandle{}, Tag::Region};
    }

    bool is_region() const { return tag == Tag::Region; }
    std::optional<ColliderHandle> as_collider() const {
        return tag == Tag::Collider ? std::optional{collider} : std::nullopt;
    }
    // Replaces the payload by a region, dropping a region held before.
    void set_region(std::unique_ptr<SAPRegion> r) {
        tag = Tag::Region;
        region = std::move(r);
    }
    // The region; "Invalid proxy type." for a collider proxy or a region taken out.
    const SAPRegion& as_region() const {
        if (tag != Tag::Region || region == nullptr) vistel2d::fatal("Invalid proxy type.");
        return *region;
    }
    SAPRegion& as_region_mut() { return const_cast<SAPRegion&>(std::as_const(*this).as_region()); }
};

// A proxy's box sits in `SAPProxies::aabbs` under its id: the sweeps read boxes alone, four to a
// cache line, and never the rest of the record.
struct SAPProxy {
    // Overlapping: the layer and the free-list link sit in the data's tail padding.
    [[no_unique_address]] SAPProxyData data;
    std::uint8_t layer_id = 0;
    std::int8_t layer_depth = 0;
    std::uint32_t next_free = NO_PROXY;
};

static_assert(sizeof(SAPProxy) == 24, "a proxy record is its data and two words: keep it small");

// A proxy's layer as the per-step update of a moved box reads it: two bytes beside the record's
// copy, so that the update does not load the 24-byte record of every moved collider.
struct SAPProxyLayer {
    std::uint8_t id = 0;
    std::int8_t depth = 0;
};

// Every proxy, colliders and regions of all layers, with a free list that keeps ids dense.
struct SAPProxies {
    std::vector<SAPProxy> elements;
    // Each proxy's box, by id.
    std::vector<Aabb> aabbs;
    // Each proxy's layer, by id: a copy of the record's, both set through `insert` and `set_layer`.
    std::vector<SAPProxyLayer> layers;
    std::uint32_t first_free = NO_PROXY;
    // Counts the insertions, removals and box changes, so that a region can tell that no box moved
    // since it last sorted its lists. Boxes are changed through `set_aabb` for this.
    std::uint64_t changes = 0;

    std::uint32_t insert(SAPProxy proxy, const Aabb& aabb);
    // Puts the slot on the free list; it keeps its data until reused.
    void remove(std::uint32_t id);
    void set_aabb(std::uint32_t id, const Aabb& aabb) {
        aabbs[id] = aabb;
        ++changes;
    }
    const Aabb& aabb(std::uint32_t id) const { return aabbs[id]; }
    SAPProxyLayer layer(std::uint32_t id) const { return layers[id]; }
    void set_layer(std::uint32_t id, std::uint8_t layer_id, std::int8_t depth) {
        elements[id].layer_id = layer_id;
        elements[id].layer_depth = depth;
        layers[id] = {layer_id, depth};
    }
    // Starts loading what the update of a moved box reads of its proxy: its box and its layer
    // (nothing for an id out of range).
    void prefetch(std::uint32_t id) const {
        if (id >= aabbs.size()) return;
        __builtin_prefetch(&aabbs[id]);
        __builtin_prefetch(&layers[id]);
    }

    std::size_t size() const { return elements.size(); }
    bool contains(std::uint32_t id) const { return id < elements.size(); }
    SAPProxy& operator[](std::uint32_t id) { return elements[id]; }
    const SAPProxy& operator[](std::uint32_t id) const { return elements[id]; }
};

}  // namespace dravik2d
