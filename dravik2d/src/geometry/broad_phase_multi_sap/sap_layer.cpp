/*
 * Maps boxes onto the square grid of one layer and keeps that layer's regions alive, queued and
 * linked to their parent regions in the next larger layer. A moved or deleted box pre-updates or
 * marks the regions of its keys, which land in `dirty_regions` through `queue_region`.
 * `update_regions` then updates each queued region once and defers its re-reports until all lists
 * are sorted. Regions left without sub-proper proxies go to `regions_to_check`, and
 * `complete_removals` frees them and detaches them from their parent, which the larger layer then
 * checks in turn.
 */
#include "dravik2d/src/geometry/broad_phase_multi_sap/sap_layer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/math/simd_real.hpp"

namespace dravik2d {

namespace {

// The box set on a deleted proxy or region, with `DELETED_AABB_VALUE` on every coordinate;
// `set_aabb` is used for it, so `changes` counts it.
constexpr Aabb DELETED_AABB{{DELETED_AABB_VALUE, DELETED_AABB_VALUE}, {DELETED_AABB_VALUE, DELETED_AABB_VALUE}};

// A corner moved outwards by more than the rounding that can separate a key (x / width, floored)
// from the region box built from it (key · width): a few units of |x| + width in the last place.
Vec2 widened(Vec2 p, Real width, Real outwards) {
    // Example: x = 1000, width = 25, outwards = 1 gives 1000 + 1025 · 2^-20 ≈ 1000.00098, which
    // crosses a border lying within that distance.
    constexpr Real SLACK = 1.0f / 1048576.0f;  // 2^-20
    return {p.x + outwards * (std::fabs(p.x) + width) * SLACK, p.y + outwards * (std::fabs(p.y) + width) * SLACK};
}

// Inclusive on both ends, so a single-key rectangle has start == end.
bool in_rect(RegionKey k, RegionKey start, RegionKey end) {
    return k.first >= start.first && k.first <= end.first && k.second >= start.second && k.second <= end.second;
}

}  // namespace

// `inv_region_width` is derived once here, so the border test never divides.
SAPLayer::SAPLayer(std::int8_t layer_depth, std::uint8_t id, std::optional<std::uint8_t> smaller,
                   std::optional<std::uint8_t> larger)
    : depth(layer_depth),
      layer_id(id),
      smaller_layer(smaller),
      larger_layer(larger),
      region_width(layer_region_width(layer_depth)),
      inv_region_width(1.0f / region_width) {}

std::uint32_t SAPLayer::find_or_create_region(RegionKey key, SAPProxies& proxies, SAPRegionPool& pool) {
    // Set on both paths, so the inline cache in `ensure_region_exists` answers a repeat of this
    // key at once.
    last_key = key;
    if (const std::uint32_t* id = regions.get(key)) {
        last_region = *id;
        return *id;
    }
    // A new region's box comes from its key, so its proxy box is exactly the grid cell; the region
    // itself is reused from `pool` when possible.
    const Aabb bounds = region_aabb(key, region_width);
    std::unique_ptr<SAPRegion> region = SAPRegion::recycle_or_new(bounds, pool);
    region->key = key;
    // The region is moved into the proxy record, so from here on it is reached only through
    // `proxies[id]`.
    const std::uint32_t id = proxies.insert({SAPProxyData::region_data(std::move(region)), layer_id, depth, NO_PROXY}, bounds);
    // Kept so that `propagate_created_regions` can register it as a subregion in the larger layer.
    created_regions.push_back(id);
    regions.insert_or_assign(key, id);
    last_region = id;
    // Queued even when nothing registers in it, so that the next pass finds it empty and lets it go.
    queue_region(id, *proxies[id].data.region);
    return id;
}

inline void SAPLayer::preupdate_in_region(std::uint32_t region_id, std::uint32_t id, const Aabb* actual,
                                          SAPProxies& proxies) {
    SAPRegion& region = proxies[region_id].data.as_region_mut();
    // Only when `actual` is given and misses this region's box is the proxy left out, so that the
    // region's update drops it.
    if (actual != nullptr && !proxies.aabb(region_id).intersects(*actual)) {
        region.mark_dirty();
    } else {
        region.preupdate_proxy(id, true);
    }
    queue_region(region_id, region);
}

bool SAPLayer::preupdate_collider(std::uint32_t id, const Aabb& aabb, const Aabb* actual, SAPProxies& proxies,
                                  SAPRegionPool& pool) {
    const auto [start, end] = corner_keys(aabb.mins, aabb.maxs, region_width);
    // Nothing is created or queued for a box the grid cannot hold, and the caller learns this from
    // the false result.
    if (!grid_holds(start, end)) return false;
    bool taken = false;
    for (std::int32_t i = start.first; i <= end.first; ++i) {
        for (std::int32_t j = start.second; j <= end.second; ++j) {
            // The region is created even when the box misses it; being queued at creation, it is
            // let go on the next pass if it stays empty.
            const std::uint32_t region_id = ensure_region_exists({i, j}, proxies, pool);
            if (!proxies.aabb(region_id).intersects(aabb)) continue;
            taken = true;
            preupdate_in_region(region_id, id, actual, proxies);
        }
    }
    // This fires only when no region of the box's own keys met it, which a rounding at a border
    // can cause.
    if (!taken) [[unlikely]] {
        preupdate_in_neighbours(start, end, id, aabb, actual, proxies, pool);
    }
    return true;
}

// floor(x / width) may round a corner across a border that the region boxes (key · width) put a
// hair to the other side. Far out, a box can be thinner than that hair and miss every region of its
// keys: then the neighbours its corners reach take it.
[[gnu::cold]] void SAPLayer::preupdate_in_neighbours(RegionKey start, RegionKey end, std::uint32_t id,
                                                     const Aabb& aabb, const Aabb* actual, SAPProxies& proxies,
                                                     SAPRegionPool& pool) {
    // An inverted key rectangle has no regions to widen around.
    if (end.first < start.first || end.second < start.second) return;
    const Aabb first = region_aabb(start, region_width);
    const Aabb last = region_aabb(end, region_width);
    // A comparison converts to 0 or 1, so each side grows by at most one key, and only where the
    // box reaches past the region box of its corner key. Example: width 25, start.first = 7, so
    // first.mins.x = 175; with aabb.mins.x = 174.99998 the start column becomes 6.
    const RegionKey wide_start{start.first - (aabb.mins.x < first.mins.x),
                               start.second - (aabb.mins.y < first.mins.y)};
    const RegionKey wide_end{end.first + (aabb.maxs.x > last.maxs.x), end.second + (aabb.maxs.y > last.maxs.y)};
    for (std::int32_t i = wide_start.first; i <= wide_end.first; ++i) {
        for (std::int32_t j = wide_start.second; j <= wide_end.second; ++j) {
            // The keys of the original rectangle were already tried by `preupdate_collider`.
            if (in_rect({i, j}, start, end)) continue;
            const std::uint32_t region_id = ensure_region_exists({i, j}, proxies, pool);
            if (proxies.aabb(region_id).intersects(aabb)) preupdate_in_region(region_id, id, actual, proxies);
        }
    }
}

template <class F>
void SAPLayer::for_each_region_in(RegionKey start, RegionKey end, F&& f) {
    if (end.first < start.first || end.second < start.second) return;
    // Counts are taken in 64 bits, since end − start + 1 can exceed the int32 range.
    const auto columns = static_cast<std::uint64_t>(static_cast<std::int64_t>(end.first) - start.first + 1);
    const auto rows = static_cast<std::uint64_t>(static_cast<std::int64_t>(end.second) - start.second + 1);
    // Whichever is fewer: the keys of the rectangle or the regions of the layer.
    if (columns > regions.size() || rows > regions.size() || columns * rows > regions.size()) {
        for (const auto& [key, id] : regions) {
            if (in_rect(key, start, end)) f(id);
        }
        return;
    }
    // 64-bit counters, so the loop ends even when `end` is INT32_MAX.
    for (std::int64_t i = start.first; i <= end.first; ++i) {
        for (std::int64_t j = start.second; j <= end.second; ++j) {
            if (const std::uint32_t* id = regions.get({static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)})) f(*id);
        }
    }
}

void SAPLayer::predelete_proxy(SAPProxies& proxies, std::uint32_t id) {
    // The old box is copied, because `set_aabb` overwrites the stored one.
    const Aabb old = proxies.aabb(id);
    proxies.set_aabb(id, DELETED_AABB);
    // The key rectangle of the box, widened: a region that holds the proxy across a rounding at
    // its border must see it go too.
    mark_regions_dirty_around(old, proxies);
}

void SAPLayer::mark_regions_dirty_around(const Aabb& aabb, SAPProxies& proxies) {
    // Mins move down and maxs move up, so the key rectangle can only grow.
    const auto [start, end] =
        corner_keys(widened(aabb.mins, region_width, -1.0f), widened(aabb.maxs, region_width, 1.0f), region_width);
    for_each_region_in(start, end, [&](std::uint32_t region_id) {
        SAPRegion& region = proxies[region_id].data.as_region_mut();
        region.mark_dirty();
        queue_region(region_id, region);
    });
}

void SAPLayer::mark_regions_dirty_across_border(const Aabb& aabb, SAPProxies& proxies) {
    const auto [start, end] =
        corner_keys(widened(aabb.mins, region_width, -1.0f), widened(aabb.maxs, region_width, 1.0f), region_width);
    const auto [inner_start, inner_end] = corner_keys(aabb.mins, aabb.maxs, region_width);
    // If widening changed no key, no region lies within a rounding of the box beyond its own keys.
    if (start == inner_start && end == inner_end) return;
    for_each_region_in(start, end, [&](std::uint32_t region_id) {
        SAPRegion& region = proxies[region_id].data.as_region_mut();
        // Regions of the box's own keys are left to its pre-update.
        if (in_rect(region.key, inner_start, inner_end)) return;
        region.mark_dirty();
        queue_region(region_id, region);
    });
}

void SAPLayer::queue_overlap_report(std::uint32_t id, SAPProxies& proxies) {
    // Where its pre-update registered it, and where it sits across a rounding at a border.
    const Aabb& aabb = proxies.aabb(id);
    const auto [start, end] =
        corner_keys(widened(aabb.mins, region_width, -1.0f), widened(aabb.maxs, region_width, 1.0f), region_width);
    for_each_region_in(start, end, [&](std::uint32_t region_id) {
        if (proxies[region_id].data.as_region().existing_proxies.contains(id)) {
            // The report is deferred to the end of `update_regions`, after every region has sorted
            // its lists.
            overlap_reports.emplace_back(region_id, id);
        }
    });
}

void SAPLayer::update_regions(SAPProxies& proxies, SAPPairReports& reports, SAPInsertScratch& scratch,
                              const BroadPhasePairTable* known_pairs) {
    // New queueing during this pass goes into the emptied `dirty_regions` and waits for the next
    // pass, so a region re-queued by its own update is not run twice now.
    std::swap(updating_regions, dirty_regions);
    for (std::uint32_t id : updating_regions) {
        if (!proxies.contains(id)) continue;
        SAPProxy& proxy = proxies[id];
        // A stale entry: the region was deleted, or its id went to another proxy.
        if (!proxy.data.is_region() || proxy.data.region == nullptr || proxy.layer_id != layer_id ||
            !proxy.data.region->queued) {
            continue;
        }
        // While the region is taken out, `as_region` on this proxy is fatal, which the stale-entry
        // test above relies on.
        std::unique_ptr<SAPRegion> region = std::move(proxy.data.region);
        // The flag is cleared first, so `queue_region` below can queue the region again when
        // `needs_update` still holds.
        region->queued = false;
        region->update(proxies, depth, reports, scratch, known_pairs);
        if (region->subproper_proxy_count == 0) regions_to_check.push_back(region->key);
        if (region->needs_update()) queue_region(id, *region);
        // `proxy` is not reused: `update` gets the container mutable, and a growth of `elements`
        // would leave that reference dangling.
        proxies[id].data.region = std::move(region);
    }
    updating_regions.clear();
    // Once every region has its proxies in sorted lists.
    if (!overlap_reports.empty()) [[unlikely]] {
        for (const auto& [region_id, id] : overlap_reports) {
            proxies[region_id].data.as_region().report_overlaps_of(id, proxies, reports);
        }
        overlap_reports.clear();
    }
}

void SAPLayer::complete_removals(SAPLayer* larger, SAPProxies& proxies, SAPRegionPool& pool) {
    for (const RegionKey& key : regions_to_check) {
        const std::uint32_t* found = regions.get(key);
        // A key can be listed twice or its region already removed; a missing key is skipped.
        if (found == nullptr || !proxies.contains(*found)) continue;
        const std::uint32_t id = *found;
        proxies[id].data.as_region_mut().update_after_subregion_removal(proxies, depth);
        if (proxies[id].data.region->subproper_proxy_count != 0) continue;

        std::unique_ptr<SAPRegion> region = std::move(proxies[id].data.region);
        regions.remove(key);
        // The cache may name this region, whose id is about to be freed and reused.
        last_region = NO_PROXY;
        if (larger != nullptr) {
            // The parent sits at the larger layer's key of this region's center; pushing the
            // parent's key lets the larger layer's `complete_removals` check the parent after this
            // one.
            const RegionKey parent_key = point_key(proxies.aabb(id).center(), larger->region_width);
            if (const std::uint32_t* parent_id = larger->regions.get(parent_key)) {
                SAPRegion& parent = proxies[*parent_id].data.as_region_mut();
                if (!parent.needs_subregion_cleanup) {
                    larger->regions_to_check.push_back(parent_key);
                    parent.needs_subregion_cleanup = true;
                }
                const std::uint32_t position = region->id_in_parent;
                const std::uint32_t removed = vistel2d::checked_at(parent.subregions, position);
                // A swap-remove from the parent: with subregions [a, b, c] and a at 0, the list
                // becomes [c, b] and c's `id_in_parent` becomes 0. When the removed entry was
                // last, nothing moves.
                parent.subregions[position] = parent.subregions.back();
                parent.subregions.pop_back();
                if (removed != id) vistel2d::fatal_assert_eq(removed, id);
                if (position < parent.subregions.size()) {
                    proxies[parent.subregions[position]].data.as_region_mut().id_in_parent = position;
                }
            }
        }
        // The region is marked deleted before its id goes on the free list, and it is pooled for
        // `recycle_or_new`.
        proxies.set_aabb(id, DELETED_AABB);
        proxies.remove(id);
        pool.push_back(std::move(region));
    }
    regions_to_check.clear();
}

void SAPLayer::register_subregion(std::uint32_t sub_id, SAPProxies& proxies, SAPRegionPool& pool) {
    // An id beyond `elements` is ignored.
    if (!proxies.contains(sub_id)) return;
    const RegionKey key = point_key(proxies.aabb(sub_id).center(), region_width);
    const std::uint32_t id_in_parent = proxies[sub_id].data.as_region().id_in_parent;
    if (id_in_parent != NO_PROXY) {
        // Already registered: it must sit where it says.
        const std::uint32_t* parent_id = regions.get(key);
        if (parent_id == nullptr) vistel2d::fatal_assert_eq(NO_PROXY, sub_id);
        const std::uint32_t held = vistel2d::checked_at(proxies[*parent_id].data.as_region().subregions, id_in_parent);
        if (held != sub_id) vistel2d::fatal_assert_eq(held, sub_id);
        return;
    }
    // A missing parent is created here, which puts it on this layer's `created_regions` so that it
    // is propagated in turn.
    const std::uint32_t parent_id = ensure_region_exists(key, proxies, pool);
    SAPRegion& parent = proxies[parent_id].data.as_region_mut();
    const std::uint32_t position = parent.register_subregion(sub_id);
    queue_region(parent_id, parent);
    proxies[sub_id].data.as_region_mut().id_in_parent = position;
}

void SAPLayer::propagate_created_regions(SAPLayer& larger, SAPProxies& proxies, SAPRegionPool& pool) {
    // The list is cleared, so each created region is registered once.
    for (std::uint32_t id : created_regions) larger.register_subregion(id, proxies, pool);
    created_regions.clear();
}

void SAPLayer::propagate_existing_regions(SAPLayer& larger, SAPProxies& proxies, SAPRegionPool& pool) {
    // Regions already registered only have their stored position checked.
    for (const auto& [key, id] : regions) larger.register_subregion(id, proxies, pool);
}

void SAPLayer::unregister_all_subregions(SAPProxies& proxies) {
    for (const auto& [key, id] : regions) {
        SAPProxyData& data = proxies[id].data;
        if (!data.is_region() || data.region == nullptr) vistel2d::fatal("Should be a region proxy.");
        SAPRegion& region = *data.region;
        region.delete_all_region_endpoints(proxies);
        // Clearing `id_in_parent` makes a later `register_subregion` register each subregion anew.
        for (std::uint32_t sub : region.subregions) proxies[sub].data.as_region_mut().id_in_parent = NO_PROXY;
        region.subregions.clear();
        // Its sub-proper count may have reached 0: the next pass checks it.
        queue_region(id, region);
    }
}

void SAPLayer::proper_proxy_moved_to_bigger_layer(SAPProxies& proxies, std::uint32_t id) {
    // Each region of the layer is visited, so the cost grows with the region count; only regions
    // left with no sub-proper proxy are queued for removal.
    for (const auto& [key, region_id] : regions) {
        SAPRegion& region = proxies[region_id].data.as_region_mut();
        if (region.proper_proxy_moved_to_a_bigger_layer(id) && region.subproper_proxy_count == 0) {
            regions_to_check.push_back(key);
        }
    }
}

}  // namespace dravik2d
