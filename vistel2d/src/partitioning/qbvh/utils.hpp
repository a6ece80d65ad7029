#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "vistel2d/src/bounding_volume/aabb.hpp"

namespace vistel2d {

// Partitions `indices` in place: those whose box centre on `axis` is not above the split point
// come first (NaN centres included). With `fallback` on, a side left empty is replaced by a cut
// at count / 2, so that the build always makes progress. Any axis but 0 or 1 is fatal.
std::pair<std::span<std::uint32_t>, std::span<std::uint32_t>> split_indices_wrt_dim(
    std::span<std::uint32_t> indices, std::span<const Aabb> boxes, Vec2 split_point, int axis, bool fallback);

// An item of a build or a rebalance: its box centre, computed once, beside what it stands for
// (`id` and `kind` are the caller's). Sixteen bytes, so that a split moves each item in one go.
struct QbvhSplitItem {
    Vec2 center;
    std::uint32_t id = 0;
    std::uint32_t kind = 0;
};
static_assert(sizeof(QbvhSplitItem) == 16);

// Partitions items exactly as `split_indices_wrt_dim` partitions indices (the same moves, so the
// same order); returns the size of the first side. `scratch` is work space of the caller's,
// reused. Any axis but 0 or 1 is fatal.
std::size_t split_items_wrt_dim(std::span<QbvhSplitItem> items, Real split, int axis, bool fallback,
                                std::vector<std::uint32_t>& scratch);

// When the splitter made no progress (a group holds every item: coinciding centres without the
// fallback split), cuts the list in four so that the build still ends.
template <class Item>
void cut_in_four_without_progress(std::array<std::span<Item>, 4>& groups, std::span<Item> all) {
    for (const std::span<Item>& g : groups) {
        if (g.size() == all.size()) {
            const std::size_t q = all.size() / 4;
            groups = {all.subspan(0, q), all.subspan(q, q), all.subspan(2 * q, q), all.subspan(3 * q)};
            return;
        }
    }
}

// One split step of the build over items: about the mean of their centres (accumulated in item
// order), first along x, then each half along y, as `CenterDataSplitter` splits indices.
std::array<std::span<QbvhSplitItem>, 4> split_items_in_four(std::span<QbvhSplitItem> items, bool fallback,
                                                            std::vector<std::uint32_t>& scratch);

}  // namespace vistel2d
