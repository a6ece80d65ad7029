#pragma once

// The tree's records and class. Include "vistel2d/src/partitioning/qbvh.hpp", which also brings
// the member definitions (build, traversal, update).

#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <utility>
#include <vector>

#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/bounding_volume/aabb.hpp"
#include "vistel2d/src/bounding_volume/simd_aabb.hpp"
#include "vistel2d/src/partitioning/visitor.hpp"
#include "vistel2d/src/utils/constants.hpp"
#include "vistel2d/src/utils/debug.hpp"

namespace vistel2d {

namespace qbvh_detail {

// A walk's stack or queue holds about three entries per level of the tree in place; only a
// degenerate tree deeper than that spills to the heap. The builders' lists of pending groups too.
inline constexpr std::size_t WALK_INLINE_CAPACITY = 128;

}  // namespace qbvh_detail

// How a datum stored in a tree names its proxy slot, and which value stands for no datum.
// Specialise it for each datum type: `index` (u32) and `invalid`.
template <class T>
struct QbvhDataTraits;

template <>
struct QbvhDataTraits<std::uint32_t> {
    static constexpr std::uint32_t index(std::uint32_t datum) { return datum; }
    static constexpr std::uint32_t invalid() { return INVALID_U32; }
};

template <class T>
concept QbvhData = std::copyable<T> && requires(const T& datum) {
    { QbvhDataTraits<T>::index(datum) } -> std::same_as<std::uint32_t>;
    { QbvhDataTraits<T>::invalid() } -> std::same_as<T>;
};

// A lane of a node: the node id and the lane (0 to 3).
struct NodeIndex {
    std::uint32_t index = INVALID_U32;
    std::uint8_t lane = 0;

    static constexpr NodeIndex invalid() { return {INVALID_U32, 0}; }

    constexpr bool operator==(const NodeIndex&) const = default;
};

std::ostream& operator<<(std::ostream& os, const NodeIndex& n);

// The state bits of a node.
struct QbvhNodeFlags {
    // Lanes hold data, not nodes.
    static constexpr std::uint8_t LEAF = 1;
    // Refit replaced the boxes; the next rebalance dissolves the node.
    static constexpr std::uint8_t CHANGED = 2;
    // Queued for refit, so that it is queued once.
    static constexpr std::uint8_t DIRTY = 4;

    std::uint8_t bits = 0;

    constexpr bool contains(std::uint8_t flags) const { return (bits & flags) == flags; }
    constexpr void insert(std::uint8_t flags) { bits = static_cast<std::uint8_t>(bits | flags); }
    constexpr void remove(std::uint8_t flags) { bits = static_cast<std::uint8_t>(bits & ~flags); }

    // The byte in base 2, 8 or 16.
    std::string format(Radix radix, bool upper_case = false) const { return format_radix(bits, radix, upper_case); }

    constexpr bool operator==(const QbvhNodeFlags&) const = default;
};

std::ostream& operator<<(std::ostream& os, const QbvhNodeFlags& f);

// A node: lane k of `simd_aabb` bounds child k. Children of an internal node are node ids, those
// of a leaf are datum indices; INVALID_U32 marks an empty lane.
struct QbvhNode {
    SimdAabb simd_aabb = SimdAabb::new_invalid();
    std::array<std::uint32_t, 4> children{INVALID_U32, INVALID_U32, INVALID_U32, INVALID_U32};
    NodeIndex parent = NodeIndex::invalid();
    QbvhNodeFlags flags{};

    bool is_leaf() const { return flags.contains(QbvhNodeFlags::LEAF); }
    bool is_dirty() const { return flags.contains(QbvhNodeFlags::DIRTY); }
    bool is_changed() const { return flags.contains(QbvhNodeFlags::CHANGED); }

    // An empty node: invalid lanes, no children.
    static QbvhNode empty(NodeIndex parent, std::uint8_t flags) { return {SimdAabb::new_invalid(), empty_children(), parent, {flags}}; }
    static constexpr std::array<std::uint32_t, 4> empty_children() { return {INVALID_U32, INVALID_U32, INVALID_U32, INVALID_U32}; }
};

std::ostream& operator<<(std::ostream& os, const QbvhNode& n);

// Where datum i sits: the leaf lane holding it, and the datum itself.
template <class T>
struct QbvhProxy {
    NodeIndex node = NodeIndex::invalid();
    T data = QbvhDataTraits<T>::invalid();

    static QbvhProxy invalid() { return {NodeIndex::invalid(), QbvhDataTraits<T>::invalid()}; }
    bool is_detached() const { return node.index == INVALID_U32; }
};

template <class T>
std::ostream& operator<<(std::ostream& os, const QbvhProxy<T>& p) {
    return os << "QbvhProxy { node: " << p.node << ", data: " << p.data << " }";
}

struct QbvhUpdateWorkspace;
struct QbvhBuildWorkspace;
struct QbvhSplitScratch;

// Four-way bounding-volume tree over data of type T. Node 0 wraps the tree: its lane 0 holds the
// top node after a build or a rebalance; incremental inserts may give it up to four children.
template <QbvhData T>
class Qbvh {
public:
    using Data = T;

    // An empty tree: no nodes, no proxies, an invalid root box.
    Qbvh() = default;

    // Box of the whole tree as of the last build or rebalance (refit leaves it stale).
    const Aabb& root_aabb() const { return root_aabb_; }
    const std::vector<QbvhNode>& nodes() const { return nodes_; }
    const std::vector<std::uint32_t>& dirty_nodes() const { return dirty_nodes_; }
    const std::vector<std::uint32_t>& free_list() const { return free_list_; }
    const std::vector<QbvhProxy<T>>& proxies() const { return proxies_; }

    // The box of one lane; none when the node does not exist. A lane above 3 is fatal.
    std::optional<Aabb> node_aabb(NodeIndex node) const;

    // Every box scaled component-wise; a negative factor swaps mins and maxs on its axis.
    Qbvh scaled(Vec2 scale) &&;
    // Renames the data in place: every attached datum d becomes `rename`(d) and moves to the proxy
    // slot of its new index, keeping its leaf lane and box. `rename` must be one to one.
    template <class Rename>
    void rename_data(Rename&& rename);

    // Discards everything but `dirty_nodes` and builds the tree top-down from the generator's
    // (datum, box) pairs. `generator` is a `QbvhDataGenerator` or a list of (datum, box) pairs.
    template <class Generator, class Splitter>
    void clear_and_rebuild_with_splitter(Generator&& generator, Splitter&& splitter, Real dilation_factor);
    // The same with the caller's scratch lists, so that a tree rebuilt every step allocates nothing.
    template <class Generator, class Splitter>
    void clear_and_rebuild_with_splitter(Generator&& generator, Splitter&& splitter, Real dilation_factor,
                                         QbvhBuildWorkspace& workspace);

    // Depth-first walk from `start`; false when the visitor stopped it.
    template <class Visitor>
    bool traverse_depth_first_node(Visitor&& visitor, std::uint32_t start) const;
    // The same walk on the caller's stack, emptied first and left holding what was not visited.
    template <class Visitor>
    bool traverse_depth_first_node_with_stack(Visitor&& visitor, std::vector<std::uint32_t>& stack,
                                              std::uint32_t start) const;
    // Best-first walk from `start`: the cheapest result strictly below `cost_bound`, with the leaf
    // lane that produced it (or the parent of the node whose visit stopped the walk).
    template <class Visitor>
    auto traverse_best_first_node(Visitor&& visitor, std::uint32_t start, Real cost_bound) const
        -> std::optional<std::pair<NodeIndex, typename std::remove_cvref_t<Visitor>::Result>>;
    // Appends every datum whose leaf lane box meets `aabb` (closed test), in walk order.
    void intersect_aabb(const Aabb& aabb, std::vector<T>& out) const;

    // Attaches a new datum at the top of the tree, or queues the leaf of a known one.
    void pre_update_or_insert(const T& datum);
    // Detaches the datum found at its index; returns it when something was attached there.
    std::optional<T> remove(const T& datum);
    // Recomputes the boxes of the queued nodes and their ancestors; `aabb_of`(datum) gives a
    // datum's box. Returns how many nodes had their boxes replaced.
    template <class AabbOf>
    std::size_t refit(Real margin, QbvhUpdateWorkspace& workspace, AabbOf&& aabb_of);
    // Rebuilds the top levels and every path the last refit changed, keeping deeper unchanged
    // subtrees whole.
    void rebalance(Real dilation, QbvhUpdateWorkspace& workspace);

    template <QbvhData U>
    friend std::ostream& operator<<(std::ostream& os, const Qbvh<U>& tree);

private:
    // Replaces every node by the tree built over `indices` (data indices whose boxes are
    // `boxes[i]`); the proxies of those data must exist.
    template <class Splitter>
    void build_nodes(std::span<std::uint32_t> indices, std::span<const Aabb> boxes, Real dilation_factor,
                     Splitter& splitter, QbvhSplitScratch& scratch);
    // The nodes below node 0 over `items` (datum indices, or items naming them), `split` dividing
    // a group of more than four in four; `node_boxes` receives each node's merged box.
    template <class Item, class Split>
    void build_top_down(std::span<Item> items, std::span<const Aabb> boxes, Real dilation_factor,
                        std::vector<Aabb>& node_boxes, Split&& split);
    // The rebalance's rebuild over the collected items; returns the top node and its box.
    std::pair<std::uint32_t, Aabb> rebuild_items(QbvhUpdateWorkspace& workspace, Real margin);
    // A node id for the rebalance: the last released one, else a new slot.
    std::uint32_t take_node_id();
    template <class Visitor, class Stack>
    bool walk_depth_first(Visitor& visitor, Stack& stack) const;
    LeafDataView<T> leaf_data_view(const QbvhNode& leaf) const;
    // Queues a node for the next refit unless it already is.
    void mark_dirty(std::uint32_t id);

    Aabb root_aabb_ = Aabb::new_invalid();
    std::vector<QbvhNode> nodes_;
    std::vector<std::uint32_t> dirty_nodes_;
    std::vector<std::uint32_t> free_list_;
    std::vector<QbvhProxy<T>> proxies_;
};

template <QbvhData T>
std::optional<Aabb> Qbvh<T>::node_aabb(NodeIndex node) const {
    if (node.index >= nodes_.size()) return std::nullopt;
    return nodes_[node.index].simd_aabb.extract(node.lane);
}

template <QbvhData T>
Qbvh<T> Qbvh<T>::scaled(Vec2 scale) && {
    // A negative factor swaps the ends of an axis. Swapping by the factor's sign, rather than
    // taking the smaller and larger product, keeps empty lanes empty: an inverted box
    // (mins > maxs) would otherwise become a box spanning the plane, and a later refit would
    // merge it into every ancestor's lane.
    const bool flip_x = std::signbit(scale.x);
    const bool flip_y = std::signbit(scale.y);
    auto scale_box = [&](const Aabb& b) {
        Vec2 a = b.mins.component_mul(scale);
        Vec2 c = b.maxs.component_mul(scale);
        return Aabb{{flip_x ? c.x : a.x, flip_y ? c.y : a.y}, {flip_x ? a.x : c.x, flip_y ? a.y : c.y}};
    };
    root_aabb_ = scale_box(root_aabb_);
    const SimdReal sx = SimdReal::splat(scale.x);
    const SimdReal sy = SimdReal::splat(scale.y);
    for (QbvhNode& node : nodes_) {
        SimdAabb& b = node.simd_aabb;
        SimdVec2 a{b.mins.x * sx, b.mins.y * sy};
        SimdVec2 c{b.maxs.x * sx, b.maxs.y * sy};
        b.mins = {flip_x ? c.x : a.x, flip_y ? c.y : a.y};
        b.maxs = {flip_x ? a.x : c.x, flip_y ? a.y : c.y};
    }
    return std::move(*this);
}

template <QbvhData T>
template <class Rename>
void Qbvh<T>::rename_data(Rename&& rename) {
    std::vector<QbvhProxy<T>> renamed(proxies_.size(), QbvhProxy<T>::invalid());
    for (const QbvhProxy<T>& proxy : proxies_) {
        if (proxy.is_detached()) continue;
        const T datum = rename(proxy.data);
        const std::uint32_t j = QbvhDataTraits<T>::index(datum);
        if (j >= renamed.size()) renamed.resize(std::size_t{j} + 1, QbvhProxy<T>::invalid());
        renamed[j] = {proxy.node, datum};
        checked_at(nodes_, proxy.node.index).children[proxy.node.lane] = j;
    }
    proxies_ = std::move(renamed);
}

template <QbvhData T>
LeafDataView<T> Qbvh<T>::leaf_data_view(const QbvhNode& leaf) const {
    LeafDataView<T> view{};
    for (int k = 0; k < 4; ++k) {
        const std::uint32_t child = leaf.children[k];
        view[k] = child < proxies_.size() ? &proxies_[child].data : nullptr;
    }
    return view;
}

template <QbvhData T>
void Qbvh<T>::mark_dirty(std::uint32_t id) {
    QbvhNode& node = nodes_[id];
    if (!node.is_dirty()) {
        node.flags.insert(QbvhNodeFlags::DIRTY);
        dirty_nodes_.push_back(id);
    }
}

template <QbvhData U>
std::ostream& operator<<(std::ostream& os, const Qbvh<U>& tree) {
    return os << "Qbvh { root_aabb: " << tree.root_aabb_ << ", nodes: " << debug_list(tree.nodes_)
              << ", dirty_nodes: " << debug_list(tree.dirty_nodes_) << ", free_list: " << debug_list(tree.free_list_)
              << ", proxies: " << debug_list(tree.proxies_) << " }";
}

}  // namespace vistel2d
