/*
 * Walks of the tree from a chosen node id. The depth-first walk pops ids from a stack, hands each
 * leaf its data and lets the visitor choose which lanes of an internal node to descend. The
 * best-first walk takes nodes by cost from a heap and lowers its cost bound each time a leaf lane
 * yields a cheaper result. The box query is a depth-first walk from node 0.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "vistel2d/src/partitioning/bounding_volume_intersections_visitor.hpp"
#include "vistel2d/src/partitioning/qbvh/qbvh.hpp"
#include "vistel2d/src/utils/binary_heap.hpp"
#include "vistel2d/src/utils/scratch_vec.hpp"
#include "vistel2d/src/utils/weighted_value.hpp"

namespace vistel2d {

template <QbvhData T>
template <class Visitor>
bool Qbvh<T>::traverse_depth_first_node(Visitor&& visitor, std::uint32_t start) const {
    static_assert(SimdVisitor<std::remove_cvref_t<Visitor>, T>, "not a depth-first visitor of this tree's data");
    if (nodes_.empty()) return true;
    ScratchVec<std::uint32_t, qbvh_detail::WALK_INLINE_CAPACITY> stack;
    stack.push_back(start);
    return walk_depth_first(visitor, stack);
}

template <QbvhData T>
template <class Visitor>
bool Qbvh<T>::traverse_depth_first_node_with_stack(Visitor&& visitor, std::vector<std::uint32_t>& stack,
                                                   std::uint32_t start) const {
    static_assert(SimdVisitor<std::remove_cvref_t<Visitor>, T>, "not a depth-first visitor of this tree's data");
    // Cleared before the empty-tree check, so an empty tree also leaves the caller's stack empty.
    stack.clear();
    if (nodes_.empty()) return true;
    stack.push_back(start);
    return walk_depth_first(visitor, stack);
}

template <QbvhData T>
template <class Visitor, class Stack>
bool Qbvh<T>::walk_depth_first(Visitor& visitor, Stack& stack) const {
    while (!stack.empty()) {
        const std::uint32_t id = stack.back();
        stack.pop_back();
        // Checked access, because the start id comes from the caller unvalidated; children are
        // already bounded by the size test below.
        const QbvhNode& node = checked_at(nodes_, id);
        if (node.is_leaf()) {
            const LeafDataView<T> view = leaf_data_view(node);
            // A leaf gets one call with its four lanes' data (null for lanes that name no proxy),
            // and its lane mask is not used.
            if (visitor.visit(node.simd_aabb, &view).is_stop()) return false;
            continue;
        }
        const SimdVisitOutcome outcome = visitor.visit(node.simd_aabb, static_cast<const LeafDataView<T>*>(nullptr));
        if (outcome.is_stop()) return false;
        // Lanes pushed 0 to 3 and popped from the end: the lane 3 subtree is walked first.
        const std::uint32_t mask = outcome.lane_mask.bitmask();
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t child = node.children[k];
            // The size test also skips empty lanes, which hold INVALID_U32.
            if (((mask >> k) & 1u) != 0 && child < nodes_.size()) stack.push_back(child);
        }
    }
    return true;
}

template <QbvhData T>
template <class Visitor>
auto Qbvh<T>::traverse_best_first_node(Visitor&& visitor, std::uint32_t start, Real cost_bound) const
    -> std::optional<std::pair<NodeIndex, typename std::remove_cvref_t<Visitor>::Result>> {
    using V = std::remove_cvref_t<Visitor>;
    static_assert(SimdBestFirstVisitor<V, T>, "not a best-first visitor of this tree's data");
    using R = typename V::Result;

    std::optional<std::pair<NodeIndex, R>> best;
    if (nodes_.empty()) return best;

    Real best_cost = cost_bound;
    // Costs are stored negated as heap priorities.
    BinaryHeap<WeightedValue<std::uint32_t>,
               ScratchVec<WeightedValue<std::uint32_t>, qbvh_detail::WALK_INLINE_CAPACITY>>
        queue;
    // The start node enters at half the bound, so that any positive bound visits it.
    queue.push({start, -0.5f * cost_bound});

    // Example: a bound of 10 gives the start a cost of 5, which is visited; a bound of 0 or below
    // gives a cost not under it, so the loop ends at once and nothing is returned.
    while (std::optional<WeightedValue<std::uint32_t>> entry = queue.pop()) {
        // Written as a negated test so that a NaN cost does not end the walk.
        if (-entry->priority >= best_cost) break;

        const QbvhNode& node = checked_at(nodes_, entry->item);
        const bool leaf = node.is_leaf();
        LeafDataView<T> view{};
        if (leaf) view = leaf_data_view(node);
        // The visitor sees the current best cost, which falls as results are found, so it can
        // prune lanes against it.
        SimdBestFirstVisitOutcome<R> outcome = visitor.visit(best_cost, node.simd_aabb, leaf ? &view : nullptr);
        if (outcome.is_stop()) {
            // A stop that carries a result reports the visited node's parent lane, not a leaf
            // lane. A stop without one returns the best found so far.
            if (outcome.stop_result) return std::pair<NodeIndex, R>{node.parent, std::move(*outcome.stop_result)};
            return best;
        }

        const std::array<Real, 4> weights = outcome.lane_weights.to_array();
        const std::uint32_t mask = outcome.lane_mask.bitmask();
        for (int k = 0; k < 4; ++k) {
            if (((mask >> k) & 1u) == 0) continue;
            const std::uint32_t child = node.children[k];
            if (leaf) {
                // Strictly cheaper only: among equal costs the first accepted result stays.
                if (weights[k] < best_cost && outcome.lane_results[k] && child < proxies_.size()) {
                    best_cost = weights[k];
                    // The position is read from the datum's proxy, that is, the leaf lane that
                    // holds it.
                    best.emplace(proxies_[child].node, std::move(*outcome.lane_results[k]));
                }
            } else if (child < nodes_.size()) {
                // Children enter at their lane weight; one costed at or above the best by the time
                // it is popped ends the walk at the break above.
                queue.push({child, -weights[k]});
            }
        }
    }
    return best;
}

template <QbvhData T>
void Qbvh<T>::intersect_aabb(const Aabb& aabb, std::vector<T>& out) const {
    BoundingVolumeIntersectionsVisitor visitor(aabb, [&out](const T& datum) {
        out.push_back(datum);
        return true;
    });
    // Node 0 is the wrapper, so the whole tree is searched; the callback always accepts, so the
    // walk's result is ignored.
    traverse_depth_first_node(visitor, 0);
}

}  // namespace vistel2d
