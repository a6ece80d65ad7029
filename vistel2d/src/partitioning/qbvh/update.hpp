#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vistel2d/src/partitioning/qbvh/build.hpp"
#include "vistel2d/src/partitioning/qbvh/qbvh.hpp"
#include "vistel2d/src/partitioning/qbvh/utils.hpp"
#include "vistel2d/src/utils/prefetch.hpp"
#include "vistel2d/src/utils/scratch_vec.hpp"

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

    void clear() {
        pending_nodes.clear();
        dirty_parents.clear();
        item_order.clear();
        item_ids.clear();
        item_boxes.clear();
        split.items.clear();
        split.node_boxes.clear();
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
            // The queue hops across the node array: ask for the node met a few steps later, and
            // for what the one met sooner reads (its children's records and its parent), whose
            // node has arrived. (Written here: a function of prefetches alone would be dropped as
            // doing nothing.)
            if (const std::size_t n = dirty_nodes_.size(); n >= 4) {
                if (n >= 8 && dirty_nodes_[n - 8] < nodes_.size()) prefetch(&nodes_[dirty_nodes_[n - 8]]);
                if (dirty_nodes_[n - 4] < nodes_.size()) {
                    const QbvhNode& next = nodes_[dirty_nodes_[n - 4]];
                    for (std::uint32_t c : next.children) {
                        if (next.is_leaf()) {
                            if (c < proxies_.size()) prefetch(&proxies_[c]);
                        } else if (c < nodes_.size()) {
                            prefetch(&nodes_[c]);
                        }
                    }
                    if (next.parent.index < nodes_.size()) prefetch(&nodes_[next.parent.index]);
                }
            }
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
            // Grown once to the full size, not by doubling (this path is taken now and then).
            workspace.item_order.reserve(proxies_.size());
            std::size_t end = 0;
            for (std::size_t i = 0; i < proxies_.size(); ++i) {
                if (proxies_[i].node.index < nodes_.size()) {
                    workspace.item_order.push_back(static_cast<std::uint32_t>(i));
                    end = i + 1;
                }
            }
            workspace.item_boxes.assign(end, Aabb::new_invalid());
            const std::vector<std::uint32_t>& attached = workspace.item_order;
            for (std::size_t k = 0; k < attached.size(); ++k) {
                // The leaves come in datum order, scattered over the node array.
                if (k + 8 < attached.size()) prefetch(&nodes_[proxies_[attached[k + 8]].node.index].simd_aabb);
                const NodeIndex at = proxies_[attached[k]].node;
                workspace.item_boxes[attached[k]] = nodes_[at.index].simd_aabb.extract(at.lane);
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
                if (c < nodes_.size()) {
                    prefetch(&nodes_[c]);
                    workspace.pending_nodes.push_back({c, static_cast<std::uint8_t>(depth + 1)});
                }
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
        // The ids come out in an order of their own: ask for the node written a few takes later.
        constexpr std::size_t AHEAD = 16;
        if (free_list_.size() >= AHEAD) prefetch(&nodes_[free_list_[free_list_.size() - AHEAD]]);
        return id;
    }
    nodes_.push_back(QbvhNode{});
    return static_cast<std::uint32_t>(nodes_.size() - 1);
}

template <QbvhData T>
std::pair<std::uint32_t, Aabb> Qbvh<T>::rebuild_items(QbvhUpdateWorkspace& workspace, Real margin) {
    const SimdReal simd_margin = SimdReal::splat(margin);
    // Groups still to build, and nodes of more than four items to finish once their four groups
    // are built, taken in the order of a recursion over lanes 0 to 3: node ids are taken in the
    // same order, and a node is finished while its children are still in the cache. Each built
    // group leaves its node (or none) and merged box on `built`.
    struct Pending {
        QbvhSplitItem* data;
        std::size_t size;
        NodeIndex parent;
        std::uint32_t finish;
    };
    ScratchVec<Pending, qbvh_detail::WALK_INLINE_CAPACITY> pending;
    struct Built {
        std::uint32_t id;
        Aabb box;
    };
    ScratchVec<Built, qbvh_detail::WALK_INLINE_CAPACITY> built;
    pending.push_back({workspace.split.items.data(), workspace.split.items.size(), NodeIndex{0, 0}, INVALID_U32});
    while (!pending.empty()) {
        const Pending group = pending.back();
        pending.pop_back();
        if (group.finish != INVALID_U32) {
            QbvhNode node = QbvhNode::empty(group.parent, 0);
            std::array<Aabb, 4> lanes{};
            const std::size_t first = built.size() - 4;
            for (std::size_t k = 0; k < 4; ++k) {
                node.children[k] = built[first + k].id;
                lanes[k] = built[first + k].box;
            }
            for (int k = 0; k < 4; ++k) built.pop_back();
            node.simd_aabb = SimdAabb::from(lanes);
            node.simd_aabb.loosen(simd_margin);
            built.push_back({group.finish, node.simd_aabb.to_merged_aabb()});
            nodes_[group.finish] = node;
            continue;
        }
        if (group.size == 0) {
            built.push_back({INVALID_U32, Aabb::new_invalid()});
            continue;
        }

        if (group.size > 4) {
            const std::uint32_t id = take_node_id();
            pending.push_back({nullptr, 0, group.parent, id});
            const auto groups = split_items_in_four(std::span<QbvhSplitItem>(group.data, group.size), true,
                                                    workspace.split.positions);
            for (std::uint8_t k = 4; k-- > 0;) {
                pending.push_back({groups[k].data(), groups[k].size(), NodeIndex{id, k}, INVALID_U32});
                if (groups[k].size() > 4) continue;
                // Its items are read soon, at places the splits made random.
                for (const QbvhSplitItem& item : groups[k]) {
                    prefetch(&workspace.item_ids[item.id]);
                    prefetch(&workspace.item_boxes[item.id]);
                }
            }
            continue;
        }

        // At most four items: data go to a leaf, kept subtrees to an internal node; when both exist
        // the leaf hangs from the internal node at the lane of the last datum.
        bool has_data = false;
        bool has_subtree = false;
        for (std::size_t k = 0; k < group.size; ++k) (group.data[k].kind != 0 ? has_data : has_subtree) = true;
        const std::uint32_t g = has_subtree ? take_node_id() : INVALID_U32;
        const std::uint32_t r = has_data ? take_node_id() : INVALID_U32;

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
        Aabb box = leaf.simd_aabb.to_merged_aabb();
        if (has_data) {
            if (has_subtree) {
                inner.children[last_data_lane] = r;
                inner_lanes[last_data_lane] = box;
                leaf.parent = NodeIndex{g, last_data_lane};
            }
            nodes_[r] = leaf;
        }
        if (has_subtree) {
            inner.simd_aabb = SimdAabb::from(inner_lanes);
            box = inner.simd_aabb.to_merged_aabb();
            nodes_[g] = inner;
        }
        built.push_back({has_subtree ? g : r, box});
    }
    return {built.back().id, built.back().box};
}

}  // namespace vistel2d
