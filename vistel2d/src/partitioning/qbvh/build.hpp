#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <ranges>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "vistel2d/src/partitioning/qbvh/qbvh.hpp"
#include "vistel2d/src/partitioning/qbvh/utils.hpp"
#include "vistel2d/src/utils/prefetch.hpp"
#include "vistel2d/src/utils/scratch_vec.hpp"

namespace vistel2d {

// Source of the (datum, box) pairs of a full build: `size_hint` pre-sizes the lists, and
// `visit_pairs`(callback) calls callback(datum, box) once per pair, in the generator's order.
template <class G, class T>
concept QbvhDataGenerator = requires(G& g, void (*callback)(const T&, const Aabb&)) {
    { g.size_hint() } -> std::convertible_to<std::size_t>;
    g.visit_pairs(callback);
};

// A list of (datum, box) pairs also serves as a generator: its length is the hint, its order the
// visiting order.
template <class L, class T>
concept QbvhDataPairList =
    std::ranges::sized_range<L> && std::same_as<std::ranges::range_value_t<L>, std::pair<T, Aabb>>;

// Splits the item indices of one build step into four groups that together cover them.
template <class S>
concept QbvhDataSplitter = requires(S& s, std::array<int, 2> axes, Vec2 center, std::span<std::uint32_t> indices,
                                    std::span<const Aabb> boxes) {
    { s.split_dataset(axes, center, indices, boxes) } -> std::same_as<std::array<std::span<std::uint32_t>, 4>>;
};

// Splits at the mean of the box centres, first along axes[0], then each half along axes[1].
struct CenterDataSplitter {
    // Cut at count / 2 when a side comes out empty, so coinciding centres still get divided.
    bool fallback_split = false;

    std::array<std::span<std::uint32_t>, 4> split_dataset(std::array<int, 2> axes, Vec2 center,
                                                          std::span<std::uint32_t> indices,
                                                          std::span<const Aabb> boxes) const {
        return split_dataset_wo_workspace(axes, center, indices, boxes);
    }
    std::array<std::span<std::uint32_t>, 4> split_dataset_wo_workspace(std::array<int, 2> axes, Vec2 center,
                                                                       std::span<std::uint32_t> indices,
                                                                       std::span<const Aabb> boxes) const;
};

// Mean of the box centres of the given items, accumulated in item order as the build does it.
inline Vec2 mean_box_center(std::span<const std::uint32_t> indices, std::span<const Aabb> boxes) {
    const Real inv = 1.0f / static_cast<Real>(indices.size());
    Vec2 center = Vec2::zeros();
    for (std::uint32_t i : indices) center += boxes[i].center() * inv;
    return center;
}

// Scratch lists of the node builder, shared by full builds and rebalances.
struct QbvhSplitScratch {
    // The items being split, reordered in place.
    std::vector<QbvhSplitItem> items;
    // The merged box of each node built, by node id.
    std::vector<Aabb> node_boxes;
    // Work space of the splits.
    std::vector<std::uint32_t> positions;
};

// Scratch lists of a full build, owned by the caller and reused; each build empties them first.
struct QbvhBuildWorkspace {
    // The boxes by datum index.
    std::vector<Aabb> boxes;
    // The datum indices in the generator's order.
    std::vector<std::uint32_t> indices;
    QbvhSplitScratch split;
};

namespace qbvh_detail {

inline std::uint32_t item_datum(std::uint32_t index) { return index; }
inline std::uint32_t item_datum(const QbvhSplitItem& item) { return item.id; }

}  // namespace qbvh_detail

template <QbvhData T>
template <class Generator, class Splitter>
void Qbvh<T>::clear_and_rebuild_with_splitter(Generator&& generator, Splitter&& splitter, Real dilation_factor) {
    QbvhBuildWorkspace workspace;
    clear_and_rebuild_with_splitter(std::forward<Generator>(generator), std::forward<Splitter>(splitter),
                                    dilation_factor, workspace);
}

template <QbvhData T>
template <class Generator, class Splitter>
void Qbvh<T>::clear_and_rebuild_with_splitter(Generator&& generator, Splitter&& splitter, Real dilation_factor,
                                              QbvhBuildWorkspace& workspace) {
    using G = std::remove_cvref_t<Generator>;
    static_assert(QbvhDataGenerator<G, T> || QbvhDataPairList<G, T>,
                  "the generator must yield (datum, Aabb) pairs");
    static_assert(QbvhDataSplitter<std::remove_cvref_t<Splitter>>, "the splitter must split index lists in four");
    // A negative or NaN factor would shrink the boxes below their contents.
    check_loosening_margin(dilation_factor);

    nodes_.clear();
    free_list_.clear();
    proxies_.clear();

    std::size_t n = 0;
    if constexpr (QbvhDataGenerator<G, T>) {
        n = generator.size_hint();
    } else {
        n = std::ranges::size(generator);
    }
    std::vector<Aabb>& boxes = workspace.boxes;
    boxes.assign(n, Aabb::new_invalid());
    proxies_.assign(n, QbvhProxy<T>::invalid());
    std::vector<std::uint32_t>& indices = workspace.indices;
    indices.clear();
    indices.reserve(n);

    auto add = [&](const T& datum, const Aabb& box) {
        const std::uint32_t i = QbvhDataTraits<T>::index(datum);
        if (i >= proxies_.size()) proxies_.resize(std::size_t{i} + 1, QbvhProxy<T>::invalid());
        if (i >= boxes.size()) boxes.resize(std::size_t{i} + 1, Aabb::new_invalid());
        proxies_[i].data = datum;
        boxes[i] = box;
        indices.push_back(i);
    };
    if constexpr (QbvhDataGenerator<G, T>) {
        generator.visit_pairs(add);
    } else {
        for (const auto& [datum, box] : generator) add(datum, box);
    }

    build_nodes(std::span<std::uint32_t>(indices), std::span<const Aabb>(boxes), dilation_factor, splitter,
                workspace.split);
}

template <QbvhData T>
template <class Splitter>
void Qbvh<T>::build_nodes(std::span<std::uint32_t> indices, std::span<const Aabb> boxes, Real dilation_factor,
                          Splitter& splitter, QbvhSplitScratch& scratch) {
    nodes_.clear();
    free_list_.clear();
    QbvhNode root = QbvhNode::empty(NodeIndex::invalid(), 0);
    root.children[0] = 1;
    nodes_.push_back(root);

    if constexpr (std::same_as<std::remove_cvref_t<Splitter>, CenterDataSplitter>) {
        // The splitter's own rule on items that carry their centres, computed once.
        std::vector<QbvhSplitItem>& items = scratch.items;
        items.resize(indices.size());
        for (std::size_t k = 0; k < indices.size(); ++k) items[k] = {boxes[indices[k]].center(), indices[k], 0};
        const bool fallback = splitter.fallback_split;
        build_top_down(std::span<QbvhSplitItem>(items), boxes, dilation_factor, scratch.node_boxes,
                       [fallback, &scratch](std::span<QbvhSplitItem> group) {
                           return split_items_in_four(group, fallback, scratch.positions);
                       });
    } else {
        build_top_down(indices, boxes, dilation_factor, scratch.node_boxes, [&](std::span<std::uint32_t> group) {
            std::array<std::span<std::uint32_t>, 4> groups =
                splitter.split_dataset({0, 1}, mean_box_center(group, boxes), group, boxes);
            cut_in_four_without_progress(groups, group);
            return groups;
        });
    }

    const Aabb box = scratch.node_boxes[1];
    root_aabb_ = box;
    nodes_[0].simd_aabb = SimdAabb::from({box, Aabb::new_invalid(), Aabb::new_invalid(), Aabb::new_invalid()});
}

template <QbvhData T>
template <class Item, class Split>
void Qbvh<T>::build_top_down(std::span<Item> items, std::span<const Aabb> boxes, Real dilation_factor,
                             std::vector<Aabb>& node_boxes, Split&& split) {
    const SimdReal dilation = SimdReal::splat(dilation_factor);
    // About three nodes for four items: grown at once rather than by doubling.
    node_boxes.reserve(items.size() + 2);
    node_boxes.assign(1, Aabb::new_invalid());

    // Groups still to build, taken in the order of a recursion over lanes 0 to 3, so that node ids
    // come in pre-order.
    struct Pending {
        Item* data;
        std::size_t size;
        NodeIndex parent;
    };
    ScratchVec<Pending, qbvh_detail::WALK_INLINE_CAPACITY> pending;
    pending.push_back({items.data(), items.size(), NodeIndex{0, 0}});
    while (!pending.empty()) {
        const Pending group = pending.back();
        pending.pop_back();
        const auto id = static_cast<std::uint32_t>(nodes_.size());
        nodes_[group.parent.index].children[group.parent.lane] = id;

        if (group.size <= 4) {
            QbvhNode leaf = QbvhNode::empty(group.parent, QbvhNodeFlags::LEAF);
            std::array<Aabb, 4> lanes{Aabb::new_invalid(), Aabb::new_invalid(), Aabb::new_invalid(), Aabb::new_invalid()};
            for (std::size_t k = 0; k < group.size; ++k) {
                const std::uint32_t i = qbvh_detail::item_datum(group.data[k]);
                lanes[k] = boxes[i];
                leaf.children[k] = i;
                proxies_[i].node = NodeIndex{id, static_cast<std::uint8_t>(k)};
            }
            leaf.simd_aabb = SimdAabb::from(lanes);
            leaf.simd_aabb.dilate_by_factor(dilation);
            nodes_.push_back(leaf);
            node_boxes.push_back(leaf.simd_aabb.to_merged_aabb());
            continue;
        }

        nodes_.push_back(QbvhNode::empty(group.parent, 0));
        node_boxes.push_back(Aabb::new_invalid());
        const std::array<std::span<Item>, 4> groups = split(std::span<Item>(group.data, group.size));
        for (std::uint8_t k = 4; k-- > 0;) {
            pending.push_back({groups[k].data(), groups[k].size(), NodeIndex{id, k}});
            if (groups[k].size() > 4) continue;
            // Its data are read soon, at places the splits made random.
            for (const Item& item : groups[k]) {
                prefetch(&boxes[qbvh_detail::item_datum(item)]);
                prefetch(&proxies_[qbvh_detail::item_datum(item)]);
            }
        }
    }

    // Boxes bottom-up: in pre-order every child comes after its parent.
    for (std::size_t id = nodes_.size(); id-- > 1;) {
        QbvhNode& node = nodes_[id];
        if (node.is_leaf()) continue;
        const auto& c = node.children;
        node.simd_aabb = SimdAabb::from({node_boxes[c[0]], node_boxes[c[1]], node_boxes[c[2]], node_boxes[c[3]]});
        node.simd_aabb.dilate_by_factor(dilation);
        node_boxes[id] = node.simd_aabb.to_merged_aabb();
    }
}

}  // namespace vistel2d
