#include "dravik2d/src/geometry/broad_phase_multi_sap/broad_phase_multi_sap.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dravik2d/src/geometry/broad_phase_multi_sap/sap_utils.hpp"
#include "dravik2d/src/utils/growing_list.hpp"
#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/math/simd_real.hpp"

namespace dravik2d {

namespace {

// Whether every coordinate is finite, the four at once.
bool is_finite(const Aabb& aabb) {
    using vistel2d::SimdReal;
    const SimdReal c = SimdReal::new_(aabb.mins.x, aabb.mins.y, aabb.maxs.x, aabb.maxs.y);
    return c.simd_abs().simd_lt(SimdReal::splat(std::numeric_limits<Real>::infinity())).all();
}

// The union of two boxes with no NaN, the four coordinates at once: every moved box takes it.
Aabb merged_without_nan(const Aabb& a, const Aabb& b) {
    using vistel2d::SimdBool;
    using vistel2d::SimdReal;
    const SimdReal x = SimdReal::new_(a.mins.x, a.mins.y, a.maxs.x, a.maxs.y);
    const SimdReal y = SimdReal::new_(b.mins.x, b.mins.y, b.maxs.x, b.maxs.y);
    const SimdBool lower = SimdBool::from_array({true, true, false, false});
    const auto k = SimdReal::select(lower, x.simd_min(y), x.simd_max(y)).to_array();
    return {{k[0], k[1]}, {k[2], k[3]}};
}

}  // namespace

void BroadPhaseMultiSap::update_with_boxes(std::span<const ColliderAabb> modified,
                                           std::span<const ColliderHandle> removed,
                                           std::vector<BroadPhasePairEvent>& events,
                                           const BroadPhasePairTable* known_pairs) {
    predelete_removed(removed);
    for (const ColliderAabb& collider : modified) {
        const std::uint32_t* proxy = collider_proxies.get(collider.handle);
        update_collider_proxy(collider.handle, proxy != nullptr ? *proxy : NO_PROXY, collider.aabb, collider.changes());
    }
    complete_update(removed, events, known_pairs);
}

void BroadPhaseMultiSap::predelete_removed(std::span<const ColliderHandle> removed) {
    if (removed.empty() || collider_proxies.empty()) return;
    for (ColliderHandle handle : removed) {
        const std::uint32_t* id = collider_proxies.get(handle);
        if (id == nullptr || *id == NO_PROXY) continue;
        const Aabb old = proxies.aabb(*id);
        const std::uint8_t layer = proxies[*id].layer_id;
        layers[layer].predelete_proxy(proxies, *id);
        mark_smaller_layers_dirty(layer, old);
    }
}

std::uint32_t BroadPhaseMultiSap::update_collider_proxy(ColliderHandle handle, std::uint32_t proxy_index, Aabb given,
                                                        ColliderChanges changes) {
    // A box that is not finite is ignored: the collider keeps its proxy and its pairs. So is an
    // empty one (a shape with no part), whose ends would otherwise cross in the sweep.
    if (!is_finite(given) || given.mins.x > given.maxs.x || given.mins.y > given.maxs.y) return proxy_index;
    const Aabb aabb = clamp_box(given);

    std::uint32_t id = proxy_index;
    Aabb prev = aabb;
    const bool existed = proxy_index != NO_PROXY && proxies.contains(proxy_index);
    if (existed) {
        prev = proxies.aabb(id);
        proxies.set_aabb(id, aabb);
        if (changes.intersects(ColliderChanges::SHAPE | ColliderChanges::PARENT)) [[unlikely]] {
            if (changes.contains(ColliderChanges::SHAPE)) {
                // A proxy grows into a bigger layer but never shrinks into a smaller one.
                const std::int8_t depth = layer_containing_aabb(aabb);
                if (depth > proxies.layer(id).depth) move_to_bigger_layer(id, fitting_layer_depth(aabb, depth));
            }
            // A new proxy has every overlap reported by its insertion; so have the regions that the
            // pre-update below registers this one in.
            if (changes.contains(ColliderChanges::PARENT)) report_overlaps_again(id);
        }
    } else {
        const std::int8_t depth = fitting_layer_depth(aabb, layer_containing_aabb(aabb));
        const std::uint8_t layer = ensure_layer_exists(depth);
        id = proxies.insert({SAPProxyData::collider_data(handle), layer, depth, NO_PROXY}, aabb);
    }

    // Both boxes are finite: the box given was checked and clamped, and so was the one kept.
    const Aabb merged = merged_without_nan(prev, aabb);
    // A long move is discretised as two boxes rather than one that would cover many regions.
    const bool split = merged.volume() > aabb.volume() * 1.25f;
    SAPLayer& own = layers[proxies.layer(id).id];
    if (!own.preupdate_within_one_region(id, aabb, prev, merged, split, proxies, region_pool) &&
        (split || !own.preupdate_collider(id, merged, &aabb, proxies, region_pool))) {
        preupdate_apart(id, aabb, prev);
    }
    const std::uint8_t layer = proxies.layer(id).id;
    // Other regions hold endpoints of this proxy only where its previous box was.
    if (existed) {
        layers[layer].mark_border_regions_dirty(prev, proxies);
        if (layers[layer].smaller_layer) mark_smaller_layers_dirty(layer, prev);
    }
    if (!layers[layer].created_regions.empty()) needs_propagation_ = true;

    if (id != proxy_index) collider_proxies.insert_or_assign(handle, id);
    return id;
}

void BroadPhaseMultiSap::preupdate_apart(std::uint32_t id, const Aabb& aabb, const Aabb& prev) {
    // Also when the layer's grid cannot hold the union as one (a long move of a box whose area
    // rounds to 0, far out). The previous box was held by this layer or a smaller one.
    for (;;) {
        SAPLayer& layer = layers[proxies.layer(id).id];
        if (layer.preupdate_collider(id, aabb, nullptr, proxies, region_pool)) {
            layer.preupdate_collider(id, prev, &aabb, proxies, region_pool);
            return;
        }
        // Far out, or grown past its layer's regions: the layer of its size, or a larger one that
        // holds it. Regions a quarter of the float range wide hold every clamped box, so the
        // largest layer is never left.
        const std::int8_t depth = proxies.layer(id).depth;
        if (depth == std::numeric_limits<std::int8_t>::max()) vistel2d::fatal("assertion failed: depth < i8::MAX");
        const std::int8_t sized = std::max(layer_containing_aabb(aabb), static_cast<std::int8_t>(depth + 1));
        move_to_bigger_layer(id, fitting_layer_depth(aabb, sized));
    }
}

void BroadPhaseMultiSap::move_to_bigger_layer(std::uint32_t id, std::int8_t depth) {
    layers[proxies.layer(id).id].proper_proxy_moved_to_bigger_layer(proxies, id);
    proxies.set_layer(id, ensure_layer_exists(depth), depth);
}

void BroadPhaseMultiSap::mark_smaller_layers_dirty(std::uint8_t layer, const Aabb& aabb) {
    for (std::optional<std::uint8_t> l = layers[layer].smaller_layer; l; l = layers[*l].smaller_layer) {
        layers[*l].mark_regions_dirty_around(aabb, proxies);
    }
}

void BroadPhaseMultiSap::report_overlaps_again(std::uint32_t id) {
    // Listed twice in one update, it is reported once.
    if (reports_again_.contains(id)) return;
    reports_again_.ensure_len(static_cast<std::size_t>(id) + 1);
    reports_again_.set(id, true);
    reporting_again_.push_back(id);
    layers[proxies.layer(id).id].queue_overlap_report(id, proxies);
}

void BroadPhaseMultiSap::complete_update(std::span<const ColliderHandle> removed,
                                         std::vector<BroadPhasePairEvent>& events,
                                         const BroadPhasePairTable* known_pairs) {
    if (needs_propagation_) {
        propagate_created_regions();
        needs_propagation_ = false;
    }
    find_pairs(events, known_pairs);
    if (!reporting_again_.empty()) [[unlikely]] {
        for (const std::uint32_t id : reporting_again_) reports_again_.set(id, false);
        reporting_again_.clear();
    }
    complete_removals(removed);
}

std::uint8_t BroadPhaseMultiSap::ensure_layer_exists(std::int8_t depth) {
    if (layers.empty()) {
        layers.emplace_back(depth, 0, std::nullopt, std::nullopt);
        return 0;
    }
    std::optional<std::uint8_t> at = smallest_layer;
    while (at && layers[*at].depth < depth) at = layers[*at].larger_layer;

    const auto new_id = static_cast<std::uint8_t>(layers.size());
    if (at) {
        if (layers[*at].depth == depth) return *at;
        // Between the found layer and the one below it.
        const std::uint8_t larger = *at;
        const std::optional<std::uint8_t> smaller = layers[larger].smaller_layer;
        layers.emplace_back(depth, new_id, smaller, larger);
        layers[larger].smaller_layer = new_id;
        if (smaller) {
            layers[*smaller].larger_layer = new_id;
        } else {
            smallest_layer = new_id;
        }
    } else {
        if (new_id == 255) vistel2d::fatal("Not yet implemented.");
        layers[largest_layer].larger_layer = new_id;
        layers.emplace_back(depth, new_id, largest_layer, std::nullopt);
        largest_layer = new_id;
    }
    finalize_layer_insertion(new_id);
    return new_id;
}

void BroadPhaseMultiSap::finalize_layer_insertion(std::uint8_t layer_id) {
    if (const std::optional<std::uint8_t> larger = layers[layer_id].larger_layer) {
        layers[*larger].unregister_all_subregions(proxies);
    }
    if (const std::optional<std::uint8_t> smaller = layers[layer_id].smaller_layer) {
        layers[*smaller].propagate_existing_regions(layers[layer_id], proxies, region_pool);
    }
}

void BroadPhaseMultiSap::propagate_created_regions() {
    for (std::optional<std::uint8_t> l = smallest_layer; l; l = layers[*l].larger_layer) {
        SAPLayer& layer = layers[*l];
        if (layer.created_regions.empty()) continue;
        if (!layer.larger_layer) {
            layer.created_regions.clear();
            break;
        }
        layer.propagate_created_regions(layers[*layer.larger_layer], proxies, region_pool);
    }
}

void BroadPhaseMultiSap::find_pairs(std::vector<BroadPhasePairEvent>& events,
                                    const BroadPhasePairTable* known_pairs) {
    if (layers.empty()) return;
    std::size_t most_reports = 0;
    for (std::optional<std::uint8_t> l = largest_layer; l; l = layers[*l].smaller_layer) {
        layers[*l].update_regions(proxies, pair_reports, insert_scratch, known_pairs);
        most_reports = std::max(most_reports, pair_reports.size());
        for (const auto& [ids, overlapping] : pair_reports) {
            const auto [id1, id2] = ids;
            if (id1 == id2) vistel2d::fatal("Unable to index the same element twice.");
            if (id1 >= proxies.size() || id2 >= proxies.size()) vistel2d::fatal("Index out of bounds.");
            const std::optional<ColliderHandle> c1 = proxies[id1].data.as_collider();
            const std::optional<ColliderHandle> c2 = proxies[id2].data.as_collider();
            if (c1 && c2) {
                const ColliderPair pair{*c1, *c2};
                // Kept from step to step: doubling would hold up to twice the largest burst.
                reserve_growing(events, events.size() + 1);
                events.push_back(overlapping ? BroadPhasePairEvent::pair_added(pair)
                                             : BroadPhasePairEvent::pair_removed(pair));
            } else if (overlapping && (c1 || c2)) {
                // A collider of this layer meets a region of the next smaller one: it joins that
                // region so that the smaller layer finds its pairs there.
                const std::uint32_t collider_id = c1 ? id1 : id2;
                const std::uint32_t region_id = c1 ? id2 : id1;
                SAPRegion& region = proxies[region_id].data.as_region_mut();
                SAPLayer& smaller = layers[proxies[region_id].layer_id];
                // Registered there already, it has its overlaps reported there again when asked.
                if (region.preupdate_proxy(collider_id, false) && reports_again_.contains(collider_id)) [[unlikely]] {
                    smaller.overlap_reports.emplace_back(region_id, collider_id);
                }
                smaller.queue_region(region_id, region);
            }
        }
        pair_reports.clear();
    }
    // The first update reports every pair and inserts every box: that room is not kept for later
    // updates that need a fraction of it. Each list keeps room for the largest of its last few
    // uses, which the next updates need again.
    const std::optional<std::size_t> most = reports_watch_.note(most_reports);
    if (most && held_for_a_burst(pair_reports.capacity(), *most, BURST)) pair_reports.release(*most + *most / 4);
    // An update that inserted nothing says nothing about the next insertion.
    if (insert_scratch.largest > 0) {
        if (const std::optional<std::size_t> largest = inserts_watch_.note(insert_scratch.largest)) {
            let_go_of_burst(insert_scratch.new_endpoints, *largest, BURST);
            let_go_of_burst(insert_scratch.sort_buffer, *largest, BURST);
        }
    }
    insert_scratch.largest = 0;
}

void BroadPhaseMultiSap::complete_removals(std::span<const ColliderHandle> removed) {
    if (layers.empty()) return;
    for (std::optional<std::uint8_t> l = smallest_layer; l; l = layers[*l].larger_layer) {
        const std::optional<std::uint8_t> larger = layers[*l].larger_layer;
        layers[*l].complete_removals(larger ? &layers[*larger] : nullptr, proxies, region_pool);
        pair_reports.clear();
    }
    for (ColliderHandle handle : removed) {
        const std::optional<std::uint32_t> id = collider_proxies.remove(handle);
        if (id && *id != NO_PROXY) proxies.remove(*id);
    }
}

}  // namespace dravik2d
