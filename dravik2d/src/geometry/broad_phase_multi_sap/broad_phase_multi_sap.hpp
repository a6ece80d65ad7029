#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/geometry/broad_phase.hpp"
#include "dravik2d/src/geometry/collider_changes.hpp"
#include "dravik2d/src/geometry/broad_phase_multi_sap/sap_axis.hpp"
#include "dravik2d/src/geometry/broad_phase_multi_sap/sap_layer.hpp"
#include "dravik2d/src/geometry/broad_phase_multi_sap/sap_proxy.hpp"
#include "dravik2d/src/geometry/broad_phase_multi_sap/sap_region.hpp"
#include "dravik2d/src/utils/bit_vector.hpp"
#include "dravik2d/src/utils/growing_list.hpp"
#include "vistel2d/src/utils/dense_hash_map.hpp"

namespace dravik2d {

// One modified collider as the broad phase sees it: its enlarged box (merged with its predicted
// box under soft continuous collision), whether its shape changed and whether it changed body.
struct ColliderAabb {
    ColliderHandle handle{};
    Aabb aabb{};
    bool shape_changed = false;
    bool parent_changed = false;

    ColliderChanges changes() const {
        return (shape_changed ? ColliderChanges::SHAPE : ColliderChanges::empty()) |
               (parent_changed ? ColliderChanges::PARENT : ColliderChanges::empty());
    }
};

// Multi-layer sweep-and-prune: layers of square regions of width 5^depth, each collider in the
// layer whose regions are about ten of its diameters wide. A region of a smaller layer is a box in
// the regions of the next larger layer, which is how colliders of different sizes meet.
//
// `update` reads the colliders and feeds the core, which works on boxes alone:
// `predelete_removed`, then `update_collider_proxy` per modified collider, then `complete_update`.
// `update_with_boxes` runs the same core from a list of boxes.
class BroadPhaseMultiSap final : public BroadPhase {
public:
    SAPProxies proxies;
    std::vector<SAPLayer> layers;
    std::uint8_t smallest_layer = 0;
    std::uint8_t largest_layer = 0;
    vistel2d::DenseHashMap<ColliderHandle, std::uint32_t, HandleHash<ColliderHandle>> collider_proxies;
    SAPRegionPool region_pool;
    SAPPairReports pair_reports;
    SAPInsertScratch insert_scratch;

    void update(Real dt, Real prediction, ColliderSet& colliders, const RigidBodySet& bodies,
                std::span<const ColliderHandle> modified, std::span<const ColliderHandle> removed,
                std::vector<BroadPhasePairEvent>& events) override {
        update_with_known_pairs(dt, prediction, colliders, bodies, modified, removed, events, nullptr);
    }
    // The same update, reporting stops only of pairs `known_pairs` holds (all stops without it).
    void update_with_known_pairs(Real dt, Real prediction, ColliderSet& colliders, const RigidBodySet& bodies,
                                 std::span<const ColliderHandle> modified, std::span<const ColliderHandle> removed,
                                 std::vector<BroadPhasePairEvent>& events, const BroadPhasePairTable* known_pairs);

    // The whole update from boxes: the proxy of each modified collider is found by its handle. A
    // handle listed twice must come with the same box both times, as a collider read twice does.
    void update_with_boxes(std::span<const ColliderAabb> modified, std::span<const ColliderHandle> removed,
                           std::vector<BroadPhasePairEvent>& events, const BroadPhasePairTable* known_pairs = nullptr);

    // Moves the boxes of the removed colliders out of the way.
    void predelete_removed(std::span<const ColliderHandle> removed);
    // Takes in one modified collider's box; returns its proxy id after the update (unchanged, and
    // nothing done, when the box is not finite). Of its `changes`, SHAPE may move the proxy up a
    // layer, and PARENT has every overlap of its box reported as started, also those that went on:
    // a pair refused while the two shared a body is due once they do not, and boxes that keep
    // overlapping are not reported otherwise.
    std::uint32_t update_collider_proxy(ColliderHandle handle, std::uint32_t proxy_index, Aabb aabb,
                                        ColliderChanges changes);
    // Propagates new regions, finds the pairs, completes the removals and frees the removed
    // colliders' proxies.
    void complete_update(std::span<const ColliderHandle> removed, std::vector<BroadPhasePairEvent>& events,
                         const BroadPhasePairTable* known_pairs);

    // The id of the layer of depth `depth`, created and linked in when missing.
    std::uint8_t ensure_layer_exists(std::int8_t depth);
    void finalize_layer_insertion(std::uint8_t layer_id);

private:
    void propagate_created_regions();
    void find_pairs(std::vector<BroadPhasePairEvent>& events, const BroadPhasePairTable* known_pairs);
    void complete_removals(std::span<const ColliderHandle> removed);
    // Pre-updates proxy `id` over its new box and its previous one apart, moving it up to a layer
    // that holds its box first when its own does not.
    void preupdate_apart(std::uint32_t id, const Aabb& aabb, const Aabb& prev);
    // Moves proxy `id` up to the layer of depth `depth`, creating it when missing.
    void move_to_bigger_layer(std::uint32_t id, std::int8_t depth);
    // Queues the regions of every layer below `layer` that may hold endpoints of a box of `layer`.
    void mark_smaller_layers_dirty(std::uint8_t layer, const Aabb& aabb);
    // Has the overlaps of existing proxy `id` reported again by the regions of its layer that hold
    // it, and so on down by the regions of smaller layers that it meets.
    void report_overlaps_again(std::uint32_t id);

    // Lists kept from update to update hold at most this many entries beyond what the
    // updates use.
    static constexpr std::size_t BURST = 2048;
    BurstWatch reports_watch_;
    BurstWatch inserts_watch_;

    bool needs_propagation_ = false;
    // The proxies whose overlaps this update reports again, by id and as a list.
    BitVector reports_again_;
    std::vector<std::uint32_t> reporting_again_;
};

}  // namespace dravik2d
