#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dravik2d/src/geometry/broad_phase_multi_sap/sap_axis.hpp"
#include "dravik2d/src/geometry/broad_phase_multi_sap/sap_proxy.hpp"
#include "dravik2d/src/geometry/broad_phase_multi_sap/sap_region.hpp"
#include "dravik2d/src/geometry/broad_phase_multi_sap/sap_utils.hpp"
#include "vistel2d/src/utils/dense_hash_map.hpp"

namespace dravik2d {

// The square regions of width 5^depth that hold the colliders of one size class.
//
// A region updates only when something in it changed: it is then queued in `dirty_regions`. The
// regions of smaller layers that hold endpoints of a larger collider are queued when that collider
// moves (`mark_regions_dirty_around`), so an update costs what moved, not what exists. Keys come
// from floor(x / width) and region boxes from key · width; the two can disagree by a rounding, so
// a proxy may sit in a region next to its keys: marking widens the keys by more than that rounding.
struct SAPLayer {
    std::int8_t depth = 0;
    std::uint8_t layer_id = 0;
    std::optional<std::uint8_t> smaller_layer;
    std::optional<std::uint8_t> larger_layer;
    Real region_width = 0.0f;
    Real inv_region_width = 0.0f;  // 1 / region_width, for the quick test of region borders
    vistel2d::DenseHashMap<RegionKey, std::uint32_t, RegionKeyHash> regions;
    std::vector<RegionKey> regions_to_check;
    std::vector<std::uint32_t> created_regions;
    // Regions to update in the next pass (ids may be stale: checked when taken), and the list being
    // worked through.
    std::vector<std::uint32_t> dirty_regions;
    std::vector<std::uint32_t> updating_regions;
    // The region `ensure_region_exists` found last, with its key: moved boxes come body by body,
    // and neighbours mostly share a region. Forgotten when a region goes.
    RegionKey last_key{};
    std::uint32_t last_region = NO_PROXY;
    // (region id, proxy id): the overlaps of the proxy with what the region holds are reported again
    // at the end of the next pass (its collider changed body).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> overlap_reports;

    SAPLayer(std::int8_t layer_depth, std::uint8_t id, std::optional<std::uint8_t> smaller,
             std::optional<std::uint8_t> larger);

    // Registers collider proxy `id` in every region its box overlaps; with `actual`, a region that
    // `aabb` overlaps but `actual` does not is only queued, so that its update lets the proxy go.
    // False, with nothing done, when the layer's grid does not hold the box (`grid_holds`).
    bool preupdate_collider(std::uint32_t id, const Aabb& aabb, const Aabb* actual, SAPProxies& proxies,
                            SAPRegionPool& pool);
    // Most moves stay inside the keys of one region that meets both boxes: then the pre-update of
    // the union `merged` (or, for a move split in two, of the new box `aabb` and then the previous
    // one `prev`) registers the proxy there, twice when split, and queues it. Does that from one
    // key computation; false when the move is not of that kind, with nothing done but the region of
    // the union's first key looked up, as either pre-update would start.
    bool preupdate_within_one_region(std::uint32_t id, const Aabb& aabb, const Aabb& prev, const Aabb& merged,
                                     bool split, SAPProxies& proxies, SAPRegionPool& pool) {
        const auto [start, end] = corner_keys(merged.mins, merged.maxs, region_width);
        // Keys are monotone in the coordinates: one key for the union is that key for both boxes.
        if (start != end || !grid_holds(start, end)) return false;
        const std::uint32_t region_id = ensure_region_exists(start, proxies, pool);
        const Aabb& bounds = proxies.aabb(region_id);
        if (!bounds.intersects(aabb) || (split && !bounds.intersects(prev))) return false;
        SAPRegion& region = proxies[region_id].data.as_region_mut();
        region.preupdate_proxy(id, true);
        if (split) region.preupdate_proxy(id, true);
        queue_region(region_id, region);
        return true;
    }
    void predelete_proxy(SAPProxies& proxies, std::uint32_t id);
    void update_regions(SAPProxies& proxies, SAPPairReports& reports, SAPInsertScratch& scratch,
                        const BroadPhasePairTable* known_pairs);
    void complete_removals(SAPLayer* larger, SAPProxies& proxies, SAPRegionPool& pool);
    void register_subregion(std::uint32_t sub_id, SAPProxies& proxies, SAPRegionPool& pool);
    void propagate_created_regions(SAPLayer& larger, SAPProxies& proxies, SAPRegionPool& pool);
    void propagate_existing_regions(SAPLayer& larger, SAPProxies& proxies, SAPRegionPool& pool);
    void unregister_all_subregions(SAPProxies& proxies);
    void proper_proxy_moved_to_bigger_layer(SAPProxies& proxies, std::uint32_t id);

    // Queues every region that a proxy whose box was `aabb` may hold endpoints in: the regions of its
    // keys and those within a rounding of them.
    void mark_regions_dirty_around(const Aabb& aabb, SAPProxies& proxies);
    // The same, leaving out the regions of the box's own keys (which its pre-update visits).
    // Every moved box asks; few lie near a border.
    void mark_border_regions_dirty(const Aabb& aabb, SAPProxies& proxies) {
        if (near_region_border(aabb, inv_region_width)) mark_regions_dirty_across_border(aabb, proxies);
    }
    // Has every region of this layer that holds proxy `id` report its overlaps again.
    void queue_overlap_report(std::uint32_t id, SAPProxies& proxies);
    void queue_region(std::uint32_t id, SAPRegion& region) {
        if (region.queued) return;
        region.queued = true;
        dirty_regions.push_back(id);
    }

private:
    void mark_regions_dirty_across_border(const Aabb& aabb, SAPProxies& proxies);
    // Registers `id` in a region its box meets, or only queues the region (see `preupdate_collider`).
    void preupdate_in_region(std::uint32_t region_id, std::uint32_t id, const Aabb* actual, SAPProxies& proxies);
    void preupdate_in_neighbours(RegionKey start, RegionKey end, std::uint32_t id, const Aabb& aabb,
                                 const Aabb* actual, SAPProxies& proxies, SAPRegionPool& pool);
    // The id of the region at `key`, created when missing. The last one found is answered inline.
    std::uint32_t ensure_region_exists(RegionKey key, SAPProxies& proxies, SAPRegionPool& pool) {
        if (last_region != NO_PROXY && last_key == key) return last_region;
        return find_or_create_region(key, proxies, pool);
    }
    std::uint32_t find_or_create_region(RegionKey key, SAPProxies& proxies, SAPRegionPool& pool);
    template <class F>
    void for_each_region_in(RegionKey start, RegionKey end, F&& f);
};

}  // namespace dravik2d
