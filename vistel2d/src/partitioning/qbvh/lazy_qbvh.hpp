#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "vistel2d/src/partitioning/qbvh/build.hpp"
#include "vistel2d/src/partitioning/qbvh/qbvh.hpp"
#include "vistel2d/src/partitioning/qbvh/utils.hpp"

namespace vistel2d {

// The bound of a tree whose walks rule out nothing by it.
struct NoGroupBound {
    static NoGroupBound merged(NoGroupBound, NoGroupBound) { return {}; }
};

// A tree of boxes for walks by box, split only where a walk reaches. Each group of items is split
// as a full `Qbvh` build with `CenterDataSplitter` splits it, and a walk takes the groups in the
// full tree's depth-first order (lane 3 first, a leaf's items in order), so that it offers the
// same data in the same order as that tree's walk; the groups no walk reaches are never split.
// For a tree rebuilt for a few walks that each see a small part of it.
//
// Each datum may carry a `Bound` of what it holds besides its box; each group keeps the `merged`
// bound of its data (a default `Bound` is the identity of `merged`), so that a walk can pass over
// the groups whose bound rules them out without splitting them.
template <QbvhData T, class Bound = NoGroupBound>
class LazyQbvh {
public:
    // Starts over from the generator's (datum, box) pairs (see `QbvhDataGenerator`), the boxes
    // grown by `dilation_factor` as the full build grows its leaves, each datum with the bound
    // `bound_of`(datum). False, leaving no datum in the tree, when a box is not finite: the full
    // tree's merged boxes treat such boxes in ways this tree does not follow.
    template <class Generator, class BoundOf>
    bool rebuild(Generator&& generator, Real dilation_factor, CenterDataSplitter splitter, BoundOf&& bound_of) {
        check_loosening_margin(dilation_factor);
        fallback_split_ = splitter.fallback_split;
        data_.clear();
        boxes_.clear();
        bounds_.clear();
        items_.clear();
        nodes_.clear();
        const std::size_t n = generator.size_hint();
        data_.assign(n, QbvhDataTraits<T>::invalid());
        boxes_.assign(n, Aabb::new_invalid());
        if constexpr (HAS_BOUND) bounds_.assign(n, Bound{});
        items_.reserve(n);
        bool finite = true;
        generator.visit_pairs([&](const T& datum, const Aabb& box) {
            const std::uint32_t i = QbvhDataTraits<T>::index(datum);
            if (i >= data_.size()) {
                data_.resize(std::size_t{i} + 1, QbvhDataTraits<T>::invalid());
                boxes_.resize(std::size_t{i} + 1, Aabb::new_invalid());
                if constexpr (HAS_BOUND) bounds_.resize(std::size_t{i} + 1, Bound{});
            }
            finite = finite && std::isfinite(box.mins.x) && std::isfinite(box.mins.y) && std::isfinite(box.maxs.x) &&
                     std::isfinite(box.maxs.y);
            data_[i] = datum;
            boxes_[i] = box;
            if constexpr (HAS_BOUND) bounds_[i] = bound_of(datum);
            items_.push_back({box.center(), i, 0});
        });
        if (!finite) {
            items_.clear();
            return false;
        }
        dilate_boxes(dilation_factor);
        push_node(0, static_cast<std::uint32_t>(items_.size()));
        return true;
    }
    template <class Generator>
    bool rebuild(Generator&& generator, Real dilation_factor, CenterDataSplitter splitter) {
        return rebuild(generator, dilation_factor, splitter, [](const T&) { return Bound{}; });
    }

    // Calls `callback`(datum) → bool for every datum whose grown box meets `aabb` (touching
    // counts); a false answer ends the walk, and the result is then false.
    template <class F>
    bool walk_intersecting(const Aabb& aabb, F&& callback) {
        return walk_intersecting(aabb, [](const Bound&) { return true; }, callback);
    }

    // The same walk over only the data and groups whose bound `reaches`(bound) → bool accepts:
    // it offers the data of the whole walk that `reaches` accepts alone, in the same order, given
    // that `reaches` accepts the merged bound of any data of which it accepts one.
    template <class Reaches, class F>
    bool walk_intersecting(const Aabb& aabb, Reaches&& reaches, F&& callback) {
        if (nodes_.empty()) return true;
        const SimdAabb query = SimdAabb::splat(aabb);
        stack_.clear();
        stack_.push_back(0);
        while (!stack_.empty()) {
            const std::uint32_t id = stack_.back();
            stack_.pop_back();
            if (nodes_[id].size > 4 && nodes_[id].first_child == 0) split(id);
            const Node& node = nodes_[id];
            std::uint32_t mask = node.lanes.intersects(query).bitmask();
            if constexpr (HAS_BOUND) {
                for (std::uint32_t k = 0; k < 4; ++k) {
                    if (((mask >> k) & 1u) != 0 && !reaches(node.bounds[k])) mask &= ~(1u << k);
                }
            }
            if (node.size <= 4) {
                const std::uint32_t begin = node.begin;
                const std::uint32_t size = node.size;
                for (std::uint32_t k = 0; k < size; ++k) {
                    if (((mask >> k) & 1u) != 0 && !callback(data_[items_[begin + k].id])) return false;
                }
                continue;
            }
            // Pushed 0 to 3 and popped from the end: the lane 3 group is walked first.
            const std::uint32_t first = node.first_child;
            for (std::uint32_t k = 0; k < 4; ++k) {
                if (((mask >> k) & 1u) != 0) stack_.push_back(first + k);
            }
        }
        return true;
    }

private:
    static constexpr bool HAS_BOUND = !std::is_same_v<Bound, NoGroupBound>;

    // A group of items: `items_[begin, begin + size)`, its four groups from `first_child` on once
    // split (0 before). Lane k of `lanes` and of `bounds` bounds the grown boxes and the data of
    // item k of a group of at most four (a leaf), or those of group k of a split one.
    struct Node {
        SimdAabb lanes;
        std::uint32_t begin;
        std::uint32_t size;
        std::uint32_t first_child;
        [[no_unique_address]] std::array<Bound, 4> bounds;
    };

    // Every box grown as the full tree grows its leaf lanes, four at a time by the same routine (an
    // invalid box, no datum's, stays as it is).
    void dilate_boxes(Real factor) {
        const SimdReal lanes_factor = SimdReal::splat(factor);
        for (std::size_t i = 0; i < boxes_.size(); i += 4) {
            const std::size_t count = std::min<std::size_t>(4, boxes_.size() - i);
            std::array<Aabb, 4> four{Aabb::new_invalid(), Aabb::new_invalid(), Aabb::new_invalid(), Aabb::new_invalid()};
            for (std::size_t k = 0; k < count; ++k) four[k] = boxes_[i + k];
            SimdAabb lanes = SimdAabb::from(four);
            lanes.dilate_by_factor(lanes_factor);
            for (std::size_t k = 0; k < count; ++k) boxes_[i + k] = lanes.extract(static_cast<int>(k));
        }
    }

    void push_node(std::uint32_t begin, std::uint32_t size) {
        std::array<Aabb, 4> lanes{Aabb::new_invalid(), Aabb::new_invalid(), Aabb::new_invalid(), Aabb::new_invalid()};
        std::array<Bound, 4> bounds{};
        if (size <= 4) {
            for (std::uint32_t k = 0; k < size; ++k) {
                lanes[k] = boxes_[items_[begin + k].id];
                if constexpr (HAS_BOUND) bounds[k] = bounds_[items_[begin + k].id];
            }
        }
        nodes_.push_back({SimdAabb::from(lanes), begin, size, 0, bounds});
    }

    void split(std::uint32_t id) {
        const Node node = nodes_[id];
        const std::span<QbvhSplitItem> group(items_.data() + node.begin, node.size);
        const std::array<std::span<QbvhSplitItem>, 4> groups = split_items_in_four(group, fallback_split_, positions_);
        const auto first = static_cast<std::uint32_t>(nodes_.size());
        std::array<Aabb, 4> lanes{};
        std::array<Bound, 4> bounds{};
        for (std::size_t k = 0; k < 4; ++k) {
            // The boxes are numbers (see `rebuild`): plain comparisons merge them.
            Aabb box = Aabb::new_invalid();
            for (const QbvhSplitItem& item : groups[k]) {
                const Aabb& b = boxes_[item.id];
                box.mins.x = b.mins.x < box.mins.x ? b.mins.x : box.mins.x;
                box.mins.y = b.mins.y < box.mins.y ? b.mins.y : box.mins.y;
                box.maxs.x = b.maxs.x > box.maxs.x ? b.maxs.x : box.maxs.x;
                box.maxs.y = b.maxs.y > box.maxs.y ? b.maxs.y : box.maxs.y;
                if constexpr (HAS_BOUND) bounds[k] = Bound::merged(bounds[k], bounds_[item.id]);
            }
            lanes[k] = box;
            push_node(static_cast<std::uint32_t>(groups[k].data() - items_.data()),
                      static_cast<std::uint32_t>(groups[k].size()));
        }
        nodes_[id].lanes = SimdAabb::from(lanes);
        nodes_[id].bounds = bounds;
        nodes_[id].first_child = first;
    }

    bool fallback_split_ = true;
    // By datum index: the datum, its grown box and its bound.
    std::vector<T> data_;
    std::vector<Aabb> boxes_;
    std::vector<Bound> bounds_;
    // The items in the generator's order, reordered in place by the splits.
    std::vector<QbvhSplitItem> items_;
    // Node 0 holds every item.
    std::vector<Node> nodes_;
    std::vector<std::uint32_t> positions_;
    std::vector<std::uint32_t> stack_;
};

}  // namespace vistel2d
