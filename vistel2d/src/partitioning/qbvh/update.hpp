#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vistel2d/src/partitioning/qbvh/build.hpp"
#include "vistel2d/src/partitioning/qbvh/qbvh.hpp"
#include "vistel2d/src/partitioning/qbvh/utils.hpp"
#include "vistel2d/src/utils/small_vec.hpp"

namespace vistel2d {

// Scratch lists of refit and rebalance, owned by the caller and reused so that steady-state
// updates allocate nothing. Each call empties them first and keeps their capacity.
struct QbvhUpdateWorkspace {
    // Explicit stack of the rebalance walk: (node id, depth).
    std::vector<std::pair<std::uint32_t, std::uint8_t>> pending_nodes;
    // Parents queued by refit for its next level.
    std::vector<std::uint32_t> dirty_parents;
    // The datum indices of a rebalance that rebuilds everything.
    std::vector<std::uint32_t> item_order;
    // Items of the partial rebuild: a datum index, or the id of a kept subtree's top node.
    std::vector<std::uint32_t> item_ids;
    std::vector<Aabb> item_boxes;
    // The same items as split by the partial rebuild: `id` is the position in the two lists
    // above, `kind` 1 for a datum and 0 for a kept subtree.
    QbvhSplitScratch split;
    // The nodes of more than four items made by the partial rebuild, in the order made.
    std::vector<std::uint32_t> split_nodes;

    void clear() {
        pending_nodes.clear();
        dirty_parents.clear();
        item_order.clear();
        item_ids.clear();
        item_boxes.clear();
        split.items.clear();
        split.node_boxes.clear();
        split_nodes.clear();
    }
    void push_item(std::uint32_t id, const Aabb& box, bool is_leaf) {
        split.items.push_back({box.center(), static_cast<std::uint32_t>(item_ids.size()), is_leaf ? 1u : 0u});
        item_ids.push_back(id);
        item_boxes.push_back(box);
    }
};

template <QbvhData T>
void Qbvh<T>::pre_update_or_insert(const T& datum) {
    if (nodes_.empty()) {
        QbvhNode root = QbvhNode::empty(NodeIndex::invalid(), 0);
        root.children[0] = 1;
        nodes_.push_back(root);
        nodes_.push_back(QbvhNode::empty(NodeIndex{0, 0}, QbvhNodeFlags::LEAF));
    }

    const std::uint32_t i = QbvhDataTraits<T>::index(datum);
    if (i >= proxies_.size()) proxies_.resize(std::size_t{i} + 1, QbvhProxy<T>::invalid());
    QbvhProxy<T>& proxy = proxies_[i];
    proxy.data = datum;

    if (!proxy.is_detached()) {
        checked_at(nodes_, proxy.node.index);
        mark_dirty(proxy.node.index);
        return;
    }

    // New data enter at the top: the first root lane whose child is a leaf with room.
    for (std::uint8_t k = 0; k < 4; ++k) {
        std::uint32_t c = nodes_[0].children[k];
        if (c == INVALID_U32) {
            c = static_cast<std::uint32_t>(nodes_.size());
            nodes_.push_back(QbvhNode::empty(NodeIndex{0, k}, QbvhNodeFlags::LEAF));
            nodes_[0].children[k] = c;
        }
        QbvhNode& node = nodes_[c];
        if (!node.is_leaf()) continue;
        for (std::uint8_t j = 0; j < 4; ++j) {
            if (node.children[j] != INVALID_U32) continue;
            node.children[j] = i;
            proxy.node = NodeIndex{c, j};
            mark_dirty(c);
            return;
        }
    }

    // No room at the top: push the root's content one level down and start a new leaf beside it.
    const auto moved = static_cast<std::uint32_t>(nodes_.size());
    QbvhNode copy = nodes_[0];
    copy.parent = NodeIndex{0, 0};
    for (std::uint32_t c : copy.children) {
        if (c < nodes_.size()) nodes_[c].parent.index = moved;
    }
    dirty_nodes_.push_back(moved + 1);
    proxy.node = NodeIndex{moved + 1, 0};
    nodes_.push_back(copy);
    QbvhNode leaf = QbvhNode::empty(NodeIndex{0, 1}, static_cast<std::uint8_t>(QbvhNodeFlags::LEAF | QbvhNodeFlags::DIRTY));
    leaf.children[0] = i;
    nodes_.push_back(leaf);

    QbvhNode& root = nodes_[0];
    root.children = {moved, moved + 1, INVALID_U32, INVALID_U32};
    // Lane 0 must bound the moved content even if the refit never reaches the root (when the new
    // datum's box is empty, the new leaf's lanes stay as they are and do not queue their parent).
    root.simd_aabb = SimdAabb::from({copy.simd_aabb.to_merged_aabb(), Aabb::new_invalid(), Aabb::new_invalid(),
                                     Aabb::new_invalid()});
}

template <QbvhData T>
std::optional<T> Qbvh<T>::remove(const T& datum) {
    const std::uint32_t i = QbvhDataTraits<T>::index(datum);
    if (i >= proxies_.size()) return std::nullopt;
    QbvhProxy<T>& proxy = proxies_[i];
    if (proxy.node.index >= nodes_.size()) return std::nullopt;
    // Found by index alone: the stored datum may differ from the argument in other fields.
    checked_at(nodes_[proxy.node.index].children, proxy.node.lane) = INVALID_U32;
    mark_dirty(proxy.node.index);
    proxy = QbvhProxy<T>::invalid();
    return datum;
}

template <QbvhData T>
template <class AabbOf>
std::size_t Qbvh<T>::refit(Real margin, QbvhUpdateWorkspace& workspace, AabbOf&& aabb_of) {
    // A negative or NaN margin would leave lanes smaller than what they hold.
    check_loosening_margin(margin);
    workspace.clear();
    if (dirty_nodes_.empty()) return 0;

    const SimdReal simd_margin = SimdReal::splat(margin);
    std::size_t count = 0;
    bool first_level = true;
    while (!dirty_nodes_.empty()) {
        while (!dirty_nodes_.empty()) {
            const std::uint32_t id = dirty_nodes_.back();
            dirty_nodes_.pop_back();
            if (id >= nodes_.size()) continue;

            std::array<Aabb, 4> lanes{};
            const QbvhNode& node = nodes_[id];
            for (int k = 0; k < 4; ++k) {
                const std::uint32_t child = node.children[k];
                if (node.is_leaf()) {
                    lanes[k] = child < proxies_.size() ? Aabb(aabb_of(std::as_const(proxies_[child].data)))
                                                       : Aabb::new_invalid();
                } else {
                    lanes[k] = child < nodes_.size() ? nodes_[child].simd_aabb.to_merged_aabb() : Aabb::new_invalid();
                }
            }
            const SimdAabb new_aabb = SimdAabb::from(lanes);

            QbvhNode& target = nodes_[id];
            target.flags.remove(QbvhNodeFlags::DIRTY);
            // Motion inside the stored (loosened) boxes costs nothing more, on the first level only.
            if (first_level && target.simd_aabb.contains(new_aabb).all()) continue;

            target.flags.insert(QbvhNodeFlags::CHANGED);
            target.simd_aabb = new_aabb;
            target.simd_aabb.loosen(simd_margin);
            ++count;
            const std::uint32_t parent = target.parent.index;
            if (parent < nodes_.size() && !nodes_[parent].is_dirty()) {
                nodes_[parent].flags.insert(QbvhNodeFlags::DIRTY);
                workspace.dirty_parents.push_back(parent);
            }
        }
        std::swap(dirty_nodes_, workspace.dirty_parents);
        workspace.dirty_parents.clear();
        first_level = false;
    }
    return count;
}

template <QbvhData T>
void Qbvh<T>::rebalance(Real dilation, QbvhUpdateWorkspace& workspace) {
    check_loosening_margin(dilation);
    if (nodes_.empty()) return;
    workspace.clear();

    for (std::uint32_t c : nodes_[0].children) {
        if (c < nodes_.size()) workspace.pending_nodes.push_back({c, 1});
    }

    while (!workspace.pending_nodes.empty()) {
        const auto [id, depth] = workspace.pending_nodes.back();
        workspace.pending_nodes.pop_back();

        if (depth > 15) {
            // Too deep to patch: rebuild everything from the stored leaf lanes, in the workspace.
            // Every attached datum sits at the proxy slot of its index, so the proxies are kept in
            // place: those of detached data are reset and the list ends after the last attached one.
            workspace.clear();
            std::size_t end = 0;
            for (std::size_t i = 0; i < proxies_.size(); ++i) {
                if (proxies_[i].node.index < nodes_.size()) {
                    workspace.item_order.push_back(static_cast<std::uint32_t>(i));
                    end = i + 1;
                }
            }
            workspace.item_boxes.assign(end, Aabb::new_invalid());
            for (std::uint32_t i : workspace.item_order) {
                const NodeIndex at = proxies_[i].node;
                workspace.item_boxes[i] = nodes_[at.index].simd_aabb.extract(at.lane);
            }
            for (std::size_t i = 0; i < end; ++i) {
                if (!(proxies_[i].node.index < nodes_.size())) proxies_[i] = QbvhProxy<T>::invalid();
            }
            proxies_.resize(end);
            CenterDataSplitter splitter{true};
            build_nodes(std::span<std::uint32_t>(workspace.item_order), std::span<const Aabb>(workspace.item_boxes),
                        0.0f, splitter, workspace.split);
            return;
        }

        const QbvhNode& node = checked_at(nodes_, id);
        if (node.is_leaf()) {
            free_list_.push_back(id);
            for (int k = 0; k < 4; ++k) {
                const std::uint32_t child = node.children[k];
                if (child < proxies_.size()) workspace.push_item(child, node.simd_aabb.extract(k), true);
            }
        } else if (depth < 5 || node.is_changed()) {
            free_list_.push_back(id);
            for (std::uint32_t c : node.children) {
                if (c < nodes_.size()) workspace.pending_nodes.push_back({c, static_cast<std::uint8_t>(depth + 1)});
            }
        } else {
            workspace.push_item(id, node.simd_aabb.to_merged_aabb(), false);
        }
    }

    auto [top, box] = rebuild_items(workspace, dilation);
    root_aabb_ = box;
    QbvhNode& root = nodes_[0];
    root.simd_aabb = SimdAabb::from({box, Aabb::new_invalid(), Aabb::new_invalid(), Aabb::new_invalid()});
    root.children = {top, INVALID_U32, INVALID_U32, INVALID_U32};
    root.parent = NodeIndex::invalid();
    root.flags = {};
}

template <QbvhData T>
std::uint32_t Qbvh<T>::take_node_id() {
    if (!free_list_.empty()) {
        const std::uint32_t id = free_list_.back();
        free_list_.pop_back();
        return id;
    }
    nodes_.push_back(QbvhNode{});
    return static_cast<std::uint32_t>(nodes_.size() - 1);
}

template <QbvhData T>
std::pair<std::uint32_t, Aabb> Qbvh<T>::rebuild_items(QbvhUpdateWorkspace& workspace, Real margin) {
    std::vector<Aabb>& node_boxes = workspace.split.node_boxes;
    node_boxes.resize(nodes_.size());
    auto take = [&] {
        const std::uint32_t id = take_node_id();
        if (id >= node_boxes.size()) node_boxes.resize(nodes_.size());
        return id;
    };

    // Groups still to build, taken in the order of a recursion over lanes 0 to 3, so that node
    // ids are taken in the same order. Each node made is written into its parent's lane as it
    // is made; the top one into lane 0 of node 0.
    struct Pending {
        QbvhSplitItem* data;
        std::size_t size;
        NodeIndex parent;
    };
    SmallVec<Pending, qbvh_detail::WALK_INLINE_CAPACITY> pending;
    pending.push_back({workspace.split.items.data(), workspace.split.items.size(), NodeIndex{0, 0}});
    while (!pending.empty()) {
        const Pending group = pending.back();
        pending.pop_back();
        if (group.size == 0) {
            nodes_[group.parent.index].children[group.parent.lane] = INVALID_U32;
            continue;
        }

        if (group.size > 4) {
            const std::uint32_t id = take();
            nodes_[id] = QbvhNode::empty(group.parent, 0);
            nodes_[group.parent.index].children[group.parent.lane] = id;
            workspace.split_nodes.push_back(id);
            const auto groups = split_items_in_four(std::span<QbvhSplitItem>(group.data, group.size), true);
            for (std::uint8_t k = 4; k-- > 0;) {
                pending.push_back({groups[k].data(), groups[k].size(), NodeIndex{id, k}});
            }
            continue;
        }

        // At most four items: data go to a leaf, kept subtrees to an internal node; when both exist
        // the leaf hangs from the internal node at the lane of the last datum.
        bool has_data = false;
        bool has_subtree = false;
        for (std::size_t k = 0; k < group.size; ++k) (group.data[k].kind != 0 ? has_data : has_subtree) = true;
        const std::uint32_t g = has_subtree ? take() : INVALID_U32;
        const std::uint32_t r = has_data ? take() : INVALID_U32;

        QbvhNode inner = QbvhNode::empty(group.parent, 0);
        QbvhNode leaf = QbvhNode::empty(group.parent, QbvhNodeFlags::LEAF);
        std::array<Aabb, 4> inner_lanes{Aabb::new_invalid(), Aabb::new_invalid(), Aabb::new_invalid(),
                                        Aabb::new_invalid()};
        std::array<Aabb, 4> leaf_lanes = inner_lanes;
        std::uint8_t last_data_lane = 0;
        for (std::uint8_t k = 0; k < group.size; ++k) {
            const std::uint32_t p = group.data[k].id;
            const std::uint32_t item = workspace.item_ids[p];
            if (group.data[k].kind != 0) {
                leaf_lanes[k] = workspace.item_boxes[p];
                leaf.children[k] = item;
                proxies_[item].node = NodeIndex{r, k};
                last_data_lane = k;
            } else {
                inner_lanes[k] = workspace.item_boxes[p];
                inner.children[k] = item;
                nodes_[item].parent = NodeIndex{g, k};
            }
        }
        leaf.simd_aabb = SimdAabb::from(leaf_lanes);
        std::uint32_t made = r;
        if (has_data) {
            node_boxes[r] = leaf.simd_aabb.to_merged_aabb();
            if (has_subtree) {
                inner.children[last_data_lane] = r;
                inner_lanes[last_data_lane] = node_boxes[r];
                leaf.parent = NodeIndex{g, last_data_lane};
            }
            nodes_[r] = leaf;
        }
        if (has_subtree) {
            inner.simd_aabb = SimdAabb::from(inner_lanes);
            node_boxes[g] = inner.simd_aabb.to_merged_aabb();
            nodes_[g] = inner;
            made = g;
        }
        nodes_[group.parent.index].children[group.parent.lane] = made;
    }

    // Boxes bottom-up: every node of more than four items was made after its parent.
    const SimdReal simd_margin = SimdReal::splat(margin);
    for (auto it = workspace.split_nodes.rbegin(); it != workspace.split_nodes.rend(); ++it) {
        QbvhNode& node = nodes_[*it];
        std::array<Aabb, 4> lanes{};
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t c = node.children[k];
            lanes[k] = c == INVALID_U32 ? Aabb::new_invalid() : node_boxes[c];
        }
        node.simd_aabb = SimdAabb::from(lanes);
        node.simd_aabb.loosen(simd_margin);
        node_boxes[*it] = node.simd_aabb.to_merged_aabb();
    }
    const std::uint32_t top = nodes_[0].children[0];
    return {top, top == INVALID_U32 ? Aabb::new_invalid() : node_boxes[top]};
}

}  // namespace vistel2d
