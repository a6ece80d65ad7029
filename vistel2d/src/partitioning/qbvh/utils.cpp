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

// The swap loop above as a state that advances one item per step, so that two partitions can
// advance side by side. It moves the item at `cur` to `last - 1` when it lies above the split,
// and brings the one from there to `cur`, to be looked at next.
template <int Axis>
struct PartitionAbove {
#if VISTEL2D_SIMD_SSE2
    // The item looked at (`x`) and the one at `last - 1` (`y`) stay in registers, and each item is
    // stored once, where it ends; the two items that may come next are loaded before the
    // comparison is known, and the comparison selects instead of branching (it is a coin toss on
    // spread data).
    QbvhSplitItem* a;
    std::size_t count;
    std::size_t cur = 0;
    std::size_t last;
    __m128 x = _mm_setzero_ps();
    __m128 y = _mm_setzero_ps();

    PartitionAbove(QbvhSplitItem* items, std::size_t n) : a(items), count(n), last(n) {
        if (n != 0) {
            x = load(0);
            y = load(n - 1);
        }
    }
    __m128 load(std::size_t i) const { return _mm_loadu_ps(reinterpret_cast<const float*>(a + i)); }
    bool done() const { return cur == last; }
    void step(__m128 split) {
        // Only the ones needed are used: at the end these may be any item of the list.
        const __m128 front = load(std::min(cur + 1, count - 1));
        const __m128 back = load(last >= 2 ? last - 2 : 0);
        const __m128 above = _mm_cmpgt_ps(x, split);
        const __m128 m = _mm_shuffle_ps(above, above, _MM_SHUFFLE(Axis, Axis, Axis, Axis));
        const std::size_t g = static_cast<std::size_t>(_mm_movemask_ps(m) & 1);
        // Index arithmetic rather than a conditional, which the compiler would make a branch.
        const std::size_t to = cur + ((last - 1 - cur) & (0 - g));
        _mm_storeu_ps(reinterpret_cast<float*>(a + to), x);
        cur += 1 - g;
        last -= g;
        x = _mm_or_ps(_mm_and_ps(m, y), _mm_andnot_ps(m, front));
        y = _mm_or_ps(_mm_and_ps(m, back), _mm_andnot_ps(m, y));
    }
#else
    QbvhSplitItem* a;
    std::size_t cur = 0;
    std::size_t last;

    PartitionAbove(QbvhSplitItem* items, std::size_t n) : a(items), last(n) {}
    bool done() const { return cur == last; }
    void step(Real split) {
        if (a[cur].center[Axis] > split) {
            std::swap(a[cur], a[last - 1]);
            --last;
        } else {
            ++cur;
        }
    }
#endif
};

#if VISTEL2D_SIMD_SSE2
using SplitValue = __m128;
SplitValue split_value(Real split) { return _mm_set1_ps(split); }
#else
using SplitValue = Real;
SplitValue split_value(Real split) { return split; }
#endif

template <int Axis>
std::size_t partition_above(QbvhSplitItem* a, std::size_t count, Real split) {
    PartitionAbove<Axis> p(a, count);
    const SplitValue s = split_value(split);
    while (!p.done()) p.step(s);
    return p.cur;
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
    // The two halves are independent: split side by side, each step of one overlaps the other's.
    PartitionAbove<1> l_part(left.data(), left.size());
    PartitionAbove<1> r_part(right.data(), right.size());
    const SplitValue s = split_value(center.y);
    while (!l_part.done() && !r_part.done()) {
        l_part.step(s);
        r_part.step(s);
    }
    while (!l_part.done()) l_part.step(s);
    while (!r_part.done()) r_part.step(s);
    const std::size_t lb = apply_fallback(l_part.cur, left.size(), fallback);
    const std::size_t rb = apply_fallback(r_part.cur, right.size(), fallback);
    std::array<std::span<QbvhSplitItem>, 4> groups{left.first(lb), left.subspan(lb), right.first(rb),
                                                   right.subspan(rb)};
    cut_in_four_without_progress(groups, items);
    return groups;
}

}  // namespace vistel2d
