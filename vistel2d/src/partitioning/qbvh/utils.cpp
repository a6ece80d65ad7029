#include "vistel2d/src/partitioning/qbvh/utils.hpp"

#include <algorithm>

#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/math/simd_real.hpp"

namespace vistel2d {

std::pair<std::span<std::uint32_t>, std::span<std::uint32_t>> split_indices_wrt_dim(
    std::span<std::uint32_t> indices, std::span<const Aabb> boxes, Vec2 split_point, int axis, bool fallback) {
    const Real split = split_point[axis];
    const std::size_t count = indices.size();
    std::size_t cur = 0;
    std::size_t last = count;
    for (std::size_t n = 0; n < count; ++n) {
        const Aabb& b = boxes[indices[cur]];
        const Real c = (b.mins[axis] + b.maxs[axis]) * 0.5f;
        if (c > split) {
            std::swap(indices[cur], indices[last - 1]);
            --last;
        } else {
            ++cur;
        }
    }
    if (fallback && (cur == 0 || cur == count)) cur = count / 2;
    return {indices.first(cur), indices.subspan(cur)};
}

namespace {

// The swap loop above, in passes that do not wait on one another's comparisons. That loop leaves
// the k items not above the split first, those of the first k places where they stood; each
// place there that held an item above the split (a hole, ascending) takes an item not above
// from beyond k (descending). Beyond k, each run from k or from such an item's place up to the
// next one is turned by one: every item moves down a place and the run's first item, the hole's
// or the one at k, goes to its end.
template <int Axis>
std::size_t partition_above(QbvhSplitItem* a, std::size_t count, Real split) {
    std::size_t k = 0;
    for (std::size_t i = 0; i < count; ++i) k += a[i].center[Axis] > split ? 0 : 1;
    if (k == count) return k;

    // The holes are taken from the end of the first k places while the items that fill them are
    // met in ascending order.
    std::size_t hole = k;
    const auto next_hole = [&] {
        do --hole;
        while (!(a[hole].center[Axis] > split));
        return hole;
    };
    QbvhSplitItem carry = a[k];
    if (!(carry.center[Axis] > split)) {
        const std::size_t h = next_hole();
        carry = a[h];
        a[h] = a[k];
    }
    for (std::size_t y = k; y + 1 < count; ++y) {
        const QbvhSplitItem next = a[y + 1];
        if (next.center[Axis] > split) {
            a[y] = next;
        } else {
            a[y] = carry;
            const std::size_t h = next_hole();
            carry = a[h];
            a[h] = next;
        }
    }
    a[count - 1] = carry;
    return k;
}

std::size_t apply_fallback(std::size_t cur, std::size_t count, bool fallback) {
    return fallback && (cur == 0 || cur == count) ? count / 2 : cur;
}

}  // namespace

std::size_t split_items_wrt_dim(std::span<QbvhSplitItem> items, Real split, int axis, bool fallback) {
    if (axis < 0 || axis > 1) fatal("Matrix index out of bounds.");
    const std::size_t count = items.size();
    std::size_t cur = 0;
    if (count != 0) {
        cur = axis == 0 ? partition_above<0>(items.data(), count, split)
                        : partition_above<1>(items.data(), count, split);
    }
    return apply_fallback(cur, count, fallback);
}

std::array<std::span<QbvhSplitItem>, 4> split_items_in_four(std::span<QbvhSplitItem> items, bool fallback) {
    const Real inv = 1.0f / static_cast<Real>(items.size());
    Vec2 center = Vec2::zeros();
    for (const QbvhSplitItem& item : items) center += item.center * inv;
    const std::size_t l = split_items_wrt_dim(items, center.x, 0, fallback);
    const std::span<QbvhSplitItem> left = items.first(l);
    const std::span<QbvhSplitItem> right = items.subspan(l);
    const std::size_t l_cur = left.empty() ? 0 : partition_above<1>(left.data(), left.size(), center.y);
    const std::size_t r_cur = right.empty() ? 0 : partition_above<1>(right.data(), right.size(), center.y);
    const std::size_t lb = apply_fallback(l_cur, left.size(), fallback);
    const std::size_t rb = apply_fallback(r_cur, right.size(), fallback);
    std::array<std::span<QbvhSplitItem>, 4> groups{left.first(lb), left.subspan(lb), right.first(rb),
                                                   right.subspan(rb)};
    cut_in_four_without_progress(groups, items);
    return groups;
}

}  // namespace vistel2d
