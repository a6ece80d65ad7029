#include "vistel2d/src/partitioning/qbvh/utils.hpp"

#include <algorithm>
#include <array>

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

// The swap loop above, computed from where its moves end instead of move by move. With L items
// not above the split, the loop leaves each of them in [0, L) where it stood; the items above the
// split that stood in [0, L] ("holes", ascending) and those in the upper part (L, n) are met in
// this order: an item above the split seen at the front sends the loop to the back, an item not
// above it seen at the back sends it to the front. So, walking the upper part down from n - 1, an
// item above the split moves down one place, an item not above it fills the next hole, and the
// hole's own item takes the place it leaves; the first hole's item takes n - 1. Every step is a
// selection rather than a branch (which side an item lies on is a coin toss on spread data).
template <int Axis>
std::size_t partition_above(QbvhSplitItem* a, std::size_t n, Real split, std::vector<std::uint32_t>& above_at) {
    if (above_at.size() < n + 2) above_at.resize(n + 2);
    std::uint32_t* at = above_at.data();
    std::size_t above = 0;
    std::size_t i = 0;
    // Four items per comparison: their coordinates on the axis gathered in one register. Each
    // position is written where it lands if its item is above the split; the next overwrites it
    // otherwise. Bytes 0 to 2 of an entry: how many of the first one, two, three items are above;
    // byte 3: of all four.
    static constexpr std::array<std::uint32_t, 16> AT = [] {
        std::array<std::uint32_t, 16> t{};
        for (std::uint32_t b = 0; b < 16; ++b) {
            const std::uint32_t p1 = b & 1;
            const std::uint32_t p2 = p1 + ((b >> 1) & 1);
            const std::uint32_t p3 = p2 + ((b >> 2) & 1);
            t[b] = p1 | p2 << 8 | p3 << 16 | (p3 + ((b >> 3) & 1)) << 24;
        }
        return t;
    }();
    const SimdReal split4 = SimdReal::splat(split);
    const auto load = [a](std::size_t k) { return SimdReal::load(reinterpret_cast<const Real*>(a + k)); };
    for (; i + 4 <= n; i += 4) {
        const SimdReal centres = SimdReal::lane_of_each<Axis>(load(i), load(i + 1), load(i + 2), load(i + 3));
        const std::uint32_t counts = AT[centres.simd_gt(split4).bitmask()];
        std::uint32_t* out = at + above;
        out[0] = static_cast<std::uint32_t>(i);
        out[counts & 0xFF] = static_cast<std::uint32_t>(i + 1);
        out[(counts >> 8) & 0xFF] = static_cast<std::uint32_t>(i + 2);
        out[(counts >> 16) & 0xFF] = static_cast<std::uint32_t>(i + 3);
        above += counts >> 24;
    }
    for (; i < n; ++i) {
        at[above] = static_cast<std::uint32_t>(i);
        above += a[i].center[Axis] > split ? 1 : 0;
    }
    const std::size_t low = n - above;
    if (low == n) return low;
    // Read past the last hole in the walk below, never used.
    at[above] = 0;
    at[above + 1] = 0;

    // Items move as one register each; the side an item lies on selects by index arithmetic
    // (written as a condition, the compiler makes it a branch).
    const auto store = [a](std::size_t k, SimdReal v) { v.store(reinterpret_cast<Real*>(a + k)); };
    const auto is_above = [split4](SimdReal v) {
        return static_cast<std::size_t>((v.simd_gt(split4).bitmask() >> Axis) & 1);
    };
    SimdReal cur = load(n - 1);
    store(n - 1, load(at[0]));
    std::size_t hole = 0;
    for (std::size_t j = n - 1; j > low; --j) {
        const SimdReal next = load(j - 1);
        const std::size_t up = is_above(cur);
        const std::size_t filled = at[hole];
        // The hole's item takes j - 1 unless the current item, above the split, takes it back.
        store(j - 1, load(at[hole + 1]));
        store(filled + ((j - 1 - filled) & (0 - up)), cur);
        hole += 1 - up;
        cur = next;
    }
    // The item at L is the last hole's filler when it lies below, else it was a hole itself.
    if (is_above(cur) == 0) store(at[hole], cur);
    return low;
}

std::size_t apply_fallback(std::size_t cur, std::size_t count, bool fallback) {
    return fallback && (cur == 0 || cur == count) ? count / 2 : cur;
}

std::size_t split_items_on(std::span<QbvhSplitItem> items, Real split, int axis, bool fallback,
                           std::vector<std::uint32_t>& scratch) {
    const std::size_t count = items.size();
    std::size_t cur = 0;
    if (count != 0) {
        cur = axis == 0 ? partition_above<0>(items.data(), count, split, scratch)
                        : partition_above<1>(items.data(), count, split, scratch);
    }
    return apply_fallback(cur, count, fallback);
}

}  // namespace

std::size_t split_items_wrt_dim(std::span<QbvhSplitItem> items, Real split, int axis, bool fallback,
                                std::vector<std::uint32_t>& scratch) {
    if (axis < 0 || axis > 1) fatal("Matrix index out of bounds.");
    return split_items_on(items, split, axis, fallback, scratch);
}

std::array<std::span<QbvhSplitItem>, 4> split_items_in_four(std::span<QbvhSplitItem> items, bool fallback,
                                                            std::vector<std::uint32_t>& scratch) {
    const Real inv = 1.0f / static_cast<Real>(items.size());
    // Both coordinates side by side, each summed in item order as `Vec2` arithmetic would.
    const SimdReal inv2 = SimdReal::splat(inv);
    SimdReal sum = SimdReal::zero();
    for (const QbvhSplitItem& item : items) sum += SimdReal::from_vec2(item.center) * inv2;
    const std::array<Real, 4> lanes = sum.to_array();
    const Vec2 center{lanes[0], lanes[1]};
    const std::size_t l = split_items_on(items, center.x, 0, fallback, scratch);
    const std::span<QbvhSplitItem> left = items.first(l);
    const std::span<QbvhSplitItem> right = items.subspan(l);
    const std::size_t lb = split_items_on(left, center.y, 1, fallback, scratch);
    const std::size_t rb = split_items_on(right, center.y, 1, fallback, scratch);
    std::array<std::span<QbvhSplitItem>, 4> groups{left.first(lb), left.subspan(lb), right.first(rb),
                                                   right.subspan(rb)};
    cut_in_four_without_progress(groups, items);
    return groups;
}

}  // namespace vistel2d
