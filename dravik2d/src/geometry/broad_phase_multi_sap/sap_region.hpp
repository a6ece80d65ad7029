#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dravik2d/src/geometry/broad_phase_multi_sap/sap_axis.hpp"
#include "dravik2d/src/geometry/broad_phase_multi_sap/sap_utils.hpp"
#include "dravik2d/src/utils/bit_vector.hpp"

namespace dravik2d {

struct SAPRegion;
// Regions no longer used, reused last-in first-out.
using SAPRegionPool = std::vector<std::unique_ptr<SAPRegion>>;

// One square of a layer with its sweep-and-prune lists.
struct SAPRegion {
    std::array<SAPAxis, 2> axes;
    BitVector existing_proxies;
    std::vector<std::uint32_t> to_insert;
    std::vector<std::uint32_t> subregions;
    std::uint32_t id_in_parent = NO_PROXY;
    std::uint8_t update_count = 0;
    bool needs_subregion_cleanup = false;
    std::uint32_t subproper_proxy_count = 0;
    // The region's key in its layer, and whether it waits in its layer's list of regions to update;
    // that list lets an update visit only the regions that have something to do.
    RegionKey key{};
    bool queued = false;
    // The proxies' change count when the lists were last swept (NEVER_SORTED before): while it has
    // not moved, the lists are in order and hold nothing out of bounds, so a sweep finds nothing.
    static constexpr std::uint64_t NEVER_SORTED = ~std::uint64_t{0};
    std::uint64_t sorted_at = NEVER_SORTED;

    explicit SAPRegion(const Aabb& bounds);

    static std::unique_ptr<SAPRegion> recycle_or_new(const Aabb& bounds, SAPRegionPool& pool);

    // Registers proxy `id`; true when it was registered already (the region then updates twice).
    // Inline: every moved box calls it for each region it covers.
    bool preupdate_proxy(std::uint32_t id, bool subproper) {
        existing_proxies.ensure_len(static_cast<std::size_t>(id) + 1);
        if (existing_proxies.contains(id)) {
            update_count = 2;
            return true;
        }
        to_insert.push_back(id);
        existing_proxies.set(id, true);
        if (subproper) ++subproper_proxy_count;
        return false;
    }
    // Registers a region of the next smaller layer; returns its position in `subregions`.
    std::uint32_t register_subregion(std::uint32_t id);
    void mark_dirty() {
        if (update_count == 0) update_count = 1;
    }
    // True when the region has work for the next update.
    bool needs_update() const { return update_count > 0 || !to_insert.empty(); }

    void update(const SAPProxies& proxies, std::int8_t layer_depth, SAPPairReports& reports,
                SAPInsertScratch& scratch, const BroadPhasePairTable* known_pairs);
    // Sorts the lists after their boxes moved, reporting overlap changes, and forgets the proxies
    // that left the region.
    void sweep(const SAPProxies& proxies, std::int8_t layer_depth, SAPPairReports& reports,
               const BroadPhasePairTable* known_pairs);
    // Reports as started every overlap of registered proxy `id` with a proxy of the region, as the
    // insertion of its box would.
    void report_overlaps_of(std::uint32_t id, const SAPProxies& proxies, SAPPairReports& reports) const {
        if (existing_proxies.contains(id)) axes[0].report_overlaps_of(0, id, proxies, reports);
    }
    void delete_all_region_endpoints(const SAPProxies& proxies);
    void update_after_subregion_removal(const SAPProxies& proxies, std::int8_t layer_depth);
    // A registered proxy went to a bigger layer and no longer counts as sub-proper here; true when
    // it was registered.
    bool proper_proxy_moved_to_a_bigger_layer(std::uint32_t id);
};

}  // namespace dravik2d
