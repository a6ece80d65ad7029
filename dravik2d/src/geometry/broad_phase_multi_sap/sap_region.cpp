#include "dravik2d/src/geometry/broad_phase_multi_sap/sap_region.hpp"

#include <string>

#include "dravik2d/src/geometry/broad_phase_multi_sap/sap_proxy.hpp"
#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/base/log.hpp"

namespace dravik2d {

SAPRegion::SAPRegion(const Aabb& bounds)
    : axes{SAPAxis(bounds.mins.x, bounds.maxs.x), SAPAxis(bounds.mins.y, bounds.maxs.y)} {}

std::unique_ptr<SAPRegion> SAPRegion::recycle_or_new(const Aabb& bounds, SAPRegionPool& pool) {
    if (pool.empty()) return std::make_unique<SAPRegion>(bounds);
    std::unique_ptr<SAPRegion> old = std::move(pool.back());
    pool.pop_back();
    old->axes[0].clear(bounds.mins.x, bounds.maxs.x);
    old->axes[1].clear(bounds.mins.y, bounds.maxs.y);
    old->update_count = 0;
    old->needs_subregion_cleanup = false;
    old->existing_proxies.fill(false);
    old->id_in_parent = NO_PROXY;
    old->subregions.clear();
    old->queued = false;
    old->sorted_at = NEVER_SORTED;
    if (old->subproper_proxy_count != 0) vistel2d::fatal_assert_eq(old->subproper_proxy_count, 0);
    if (!old->to_insert.empty()) vistel2d::fatal("assertion failed: old.to_insert.is_empty()");
    return old;
}

std::uint32_t SAPRegion::register_subregion(std::uint32_t id) {
    const auto position = static_cast<std::uint32_t>(subregions.size());
    subregions.push_back(id);
    preupdate_proxy(id, true);
    return position;
}

void SAPRegion::update(const SAPProxies& proxies, std::int8_t layer_depth, SAPPairReports& reports,
                       SAPInsertScratch& scratch, const BroadPhasePairTable* known_pairs) {
    if (update_count > 0) {
        // The second update a moved proxy asks for comes with the next pass, usually with no box
        // moved in between: then the sweep is skipped, as it would find nothing.
        if (sorted_at != proxies.changes) sweep(proxies, layer_depth, reports, known_pairs);
        --update_count;
    }
    if (!to_insert.empty()) {
        // Overlaps are reported from one axis only; the other just takes the endpoints.
        axes[1].batch_insert(1, to_insert, proxies, nullptr, scratch);
        axes[0].batch_insert(0, to_insert, proxies, &reports, scratch);
        to_insert.clear();
        update_count = 1;
    }
}

void SAPRegion::sweep(const SAPProxies& proxies, std::int8_t layer_depth, SAPPairReports& reports,
                      const BroadPhasePairTable* known_pairs) {
    std::uint32_t deleted = 0;
    std::uint32_t deleted_subproper = 0;
    for (int dim = 0; dim < 2; ++dim) {
        axes[dim].update_endpoints(dim, proxies, reports, known_pairs);
        const auto [d, s] = axes[dim].delete_out_of_bounds_proxies(existing_proxies, proxies, layer_depth);
        deleted += d;
        deleted_subproper += s;
    }
    if (deleted > 0) {
        subproper_proxy_count -= deleted_subproper;
        for (SAPAxis& axis : axes) axis.delete_out_of_bounds_endpoints(existing_proxies);
    }
    sorted_at = proxies.changes;
}

void SAPRegion::delete_all_region_endpoints(const SAPProxies& proxies) {
    const std::uint32_t x = axes[0].delete_region_endpoints(proxies, existing_proxies);
    const std::uint32_t y = axes[1].delete_region_endpoints(proxies, existing_proxies);
    if (x != y) vistel2d::fatal_assert_eq(x, y);
    if (x % 2 != 0) vistel2d::fatal_assert_eq(x % 2, 0);
    // Regions registered since the last update are not in the axes yet: they go too, or they would
    // be inserted later as subregions of a layer that is no longer the next larger one.
    std::uint32_t pending = 0;
    std::erase_if(to_insert, [&](std::uint32_t id) {
        if (!proxies[id].data.is_region()) return false;
        existing_proxies.set(id, false);
        ++pending;
        return true;
    });
    subproper_proxy_count -= x / 2 + pending;
}

void SAPRegion::update_after_subregion_removal(const SAPProxies& proxies, std::int8_t layer_depth) {
    if (!needs_subregion_cleanup) return;
    for (SAPAxis& axis : axes) {
        const std::uint32_t removed =
            axis.delete_deleted_proxies_and_endpoints_after_subregion_removal(proxies, existing_proxies, layer_depth);
        if (removed > subproper_proxy_count) {
            const std::string message =
                "Reached unexpected state: attempted to remove more sub-proper proxies than added (removing: " +
                std::to_string(removed) + ", total: " + std::to_string(subproper_proxy_count) + ").";
            subproper_proxy_count = 0;
            vistel2d::log(vistel2d::LogLevel::Debug, "dravik2d::geometry::broad_phase_multi_sap::sap_region", message);
        } else {
            subproper_proxy_count -= removed;
        }
    }
    needs_subregion_cleanup = false;
}

bool SAPRegion::proper_proxy_moved_to_a_bigger_layer(std::uint32_t id) {
    if (!existing_proxies.contains(id)) return false;
    --subproper_proxy_count;
    return true;
}

}  // namespace dravik2d
