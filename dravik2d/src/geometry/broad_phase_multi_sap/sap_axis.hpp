#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "dravik2d/src/geometry/broad_phase.hpp"
#include "dravik2d/src/geometry/broad_phase_multi_sap/sap_endpoint.hpp"
#include "vistel2d/src/math/real.hpp"
#include "dravik2d/src/utils/bit_vector.hpp"
#include "vistel2d/src/utils/dense_hash_map.hpp"

namespace dravik2d {

struct SAPProxies;

// Overlap changes found by one layer pass: key (smaller id, larger id); true when the two boxes
// started to overlap, false when they stopped. A later report of a pair replaces an earlier one.
using SAPPairReports = vistel2d::DenseHashMap<std::pair<std::uint32_t, std::uint32_t>, bool>;

// The work lists of `SAPAxis::batch_insert`, one set for the whole broad phase: a region then holds
// only its endpoints, not lists as long as its largest insertion, and a new region allocates none.
struct SAPInsertScratch {
    // A new endpoint and its final position.
    std::vector<std::pair<SAPEndpoint, std::uint32_t>> new_endpoints;
    // Scratch of the merge sort of `new_endpoints`.
    std::vector<std::pair<SAPEndpoint, std::uint32_t>> sort_buffer;
    // The most new endpoints of one insertion since the broad phase last looked.
    std::size_t largest = 0;
};

// The sorted endpoints of a region on one axis, between a start and an end sentinel.
struct SAPAxis {
    vistel2d::Real min_bound = 0.0f;
    vistel2d::Real max_bound = 0.0f;
    std::vector<SAPEndpoint> endpoints;

    SAPAxis(vistel2d::Real min_bound, vistel2d::Real max_bound);

    // Back to the two sentinels, with new bounds.
    void clear(vistel2d::Real min_bound, vistel2d::Real max_bound);

    // Merges the endpoints of `ids` on axis `dim`; with `reports`, every overlap of a new box with
    // a box of the region is reported as started.
    void batch_insert(int dim, std::span<const std::uint32_t> ids, const SAPProxies& proxies, SAPPairReports* reports,
                      SAPInsertScratch& scratch);

    // Reports as started every overlap of proxy `id`, whose endpoints the list holds, as
    // `batch_insert` reports those of a new box.
    void report_overlaps_of(int dim, std::uint32_t id, const SAPProxies& proxies, SAPPairReports& reports) const;

    // Insertion sort of the endpoints after their boxes moved, reporting the overlaps that start
    // or stop when two endpoints pass each other; with `known_pairs`, a stop only for two colliders
    // it holds as a pair.
    void update_endpoints(int dim, const SAPProxies& proxies, SAPPairReports& reports,
                          const BroadPhasePairTable* known_pairs);

    // Forgets (in `existing`) the proxies lying wholly outside the bounds; returns how many were
    // forgotten and how many of those are sub-proper at `layer_depth`. Their endpoints stay until
    // `delete_out_of_bounds_endpoints`.
    std::pair<std::uint32_t, std::uint32_t> delete_out_of_bounds_proxies(BitVector& existing,
                                                                         const SAPProxies& proxies,
                                                                         std::int8_t layer_depth);
    // Keeps the sentinels and the endpoints of proxies still in `existing`, in order.
    void delete_out_of_bounds_endpoints(const BitVector& existing);

    // Drops the endpoints of deleted proxies (a subregion was removed); returns how many of them were
    // sub-proper registered proxies.
    std::uint32_t delete_deleted_proxies_and_endpoints_after_subregion_removal(const SAPProxies& proxies,
                                                                               BitVector& existing,
                                                                               std::int8_t layer_depth);
    // Drops the endpoints of every region proxy; returns how many endpoints went.
    std::uint32_t delete_region_endpoints(const SAPProxies& proxies, BitVector& existing);

private:
    // Reports the overlaps of the box whose start endpoint sits at `position`, `open` boxes being
    // open there (started left of it, ending right of it).
    inline void report_overlaps_from(int dim, std::size_t position, std::size_t open, const SAPProxies& proxies,
                                     SAPPairReports& reports) const;
    // Whether the start endpoint of `proxy` (of value `start`) lies left of position `position`.
    bool starts_before(std::uint32_t proxy, vistel2d::Real start, std::size_t position) const;
    template <class Drop>
    std::uint32_t retain_endpoints(Drop drop);
};

}  // namespace dravik2d
