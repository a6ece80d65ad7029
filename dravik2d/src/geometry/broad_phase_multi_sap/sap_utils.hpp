#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "vistel2d/src/bounding_volume/aabb.hpp"
#include "vistel2d/src/math/real.hpp"
#include "vistel2d/src/math/simd_real.hpp"
#include "vistel2d/src/utils/hash.hpp"

namespace dravik2d {

using vistel2d::Aabb;
using vistel2d::Real;
using vistel2d::Vec2;

// Stands for "no proxy" wherever a proxy id is kept.
inline constexpr std::uint32_t NO_PROXY = 0xFFFFFFFFu;
// Every box coordinate is clamped to ±this, so the deleted value and the sentinels stay beyond.
inline constexpr Real MAX_AABB_EXTENT = vistel2d::REAL_MAX / 4.0f;
// All four coordinates of a deleted proxy's box.
inline constexpr Real DELETED_AABB_VALUE = vistel2d::REAL_MAX / 2.0f;

// A region of a layer: (column, row) on the layer's grid.
using RegionKey = std::pair<std::int32_t, std::int32_t>;

struct RegionKeyHash {
    std::size_t operator()(RegionKey k) const {
        return vistel2d::IntHasher{}(
            std::pair<std::uint32_t, std::uint32_t>{static_cast<std::uint32_t>(k.first), static_cast<std::uint32_t>(k.second)});
    }
};

// Every coordinate clamped to ±MAX_AABB_EXTENT, the four at once (every moved box passes here). For
// finite boxes: a NaN would become a bound.
inline Aabb clamp_box(const Aabb& aabb) {
    using vistel2d::SimdReal;
    const SimdReal c = SimdReal::new_(aabb.mins.x, aabb.mins.y, aabb.maxs.x, aabb.maxs.y);
    const auto k = c.simd_max(SimdReal::splat(-MAX_AABB_EXTENT)).simd_min(SimdReal::splat(MAX_AABB_EXTENT)).to_array();
    return {{k[0], k[1]}, {k[2], k[3]}};
}

// floor(v) converted with saturation: NaN gives 0, values beyond the range of i32 its bounds. Done
// by truncation and a correction rather than a floor call (SSE2 has no rounding instruction, and
// this runs for every key of every moved box).
inline std::int32_t floor_to_i32(Real v) {
    // One test for the common case; NaN fails it too.
    if (v > -2147483648.0f && v < 2147483648.0f) [[likely]] {
        const auto t = static_cast<std::int32_t>(v);
        return static_cast<Real>(t) > v ? t - 1 : t;
    }
    if (!(v == v)) return 0;
    return v > 0.0f ? 2147483647 : -2147483647 - 1;
}

// The key of the region holding `point` on a grid of squares of side `width`.
inline RegionKey point_key(Vec2 point, Real width) {
    return {floor_to_i32(point.x / width), floor_to_i32(point.y / width)};
}

// `point_key` of two corners, the four quotients floored at once: every moved box asks for its
// keys, often twice. Lanes beyond ±2^31 or NaN take the scalar saturating path.
inline std::pair<RegionKey, RegionKey> corner_keys(Vec2 mins, Vec2 maxs, Real width) {
    using vistel2d::SimdReal;
    const SimdReal q = SimdReal::new_(mins.x, mins.y, maxs.x, maxs.y) / SimdReal::splat(width);
    const SimdReal bound = SimdReal::splat(2147483648.0f);
    if ((q.simd_gt(-bound) & q.simd_lt(bound)).all()) [[likely]] {
        const std::array<std::int32_t, 4> k = q.simd_floor_small().to_i32_truncated();
        return {{k[0], k[1]}, {k[2], k[3]}};
    }
    return {point_key(mins, width), point_key(maxs, width)};
}

// Whether a layer's grid holds a box whose corners have these keys: within ±2^20, where a float
// still keeps four bits below the region width so that region borders stay near their place, and
// at most 16 regions across on each axis. Ordinary boxes span one or two regions near the origin;
// a box far out, or much larger than its layer's regions, goes to a larger layer instead, which
// bounds what one box costs. (A box with mins above maxs has no regions and is held.)
inline constexpr std::uint32_t MAX_REGION_KEY = 1u << 20;
inline constexpr std::uint32_t MAX_REGION_SPAN = 16;
inline bool grid_holds(RegionKey start, RegionKey end) {
    // Both bounds are powers of two, so one test of the bits or-ed together checks them all.
    auto offset = [](std::int32_t k) { return static_cast<std::uint32_t>(k) + MAX_REGION_KEY; };
    const std::uint32_t keys = offset(start.first) | offset(start.second) | offset(end.first) | offset(end.second);
    if (keys >= 2 * MAX_REGION_KEY) return false;
    const std::int32_t columns = end.first - start.first;
    const std::int32_t rows = end.second - start.second;
    return columns < 0 || rows < 0 || static_cast<std::uint32_t>(columns | rows) < MAX_REGION_SPAN;
}

// Whether some coordinate of the box lies so close to a region border that widening could change
// its key. A cheap superset of that test: a product instead of the division and a slack four
// times the widening; NaN counts as close, and so does a coordinate beyond ±2^31 widths (its
// fraction reads as 0). The four coordinates at once: every moved box asks.
inline bool near_region_border(const Aabb& aabb, Real inv_width) {
    using vistel2d::SimdReal;
    const SimdReal q = SimdReal::new_(aabb.mins.x, aabb.mins.y, aabb.maxs.x, aabb.maxs.y) * SimdReal::splat(inv_width);
    const SimdReal f = q - q.simd_floor_small();
    const SimdReal one = SimdReal::splat(1.0f);
    const SimdReal slack = (q.simd_abs() + one) * SimdReal::splat(1.0f / 262144.0f);  // 2^-18
    return (f.simd_ge(slack) & (one - f).simd_ge(slack)).bitmask() != 0xFu;
}

Aabb region_aabb(RegionKey key, Real width);
// The depth of the layer whose regions are about ten diameters of the box wide.
std::int8_t layer_containing_aabb(const Aabb& aabb);
// min(5^depth, Real max / 4): the exact power rounded once to single precision.
Real layer_region_width(std::int8_t depth);
// The smallest depth from `depth` up whose grid holds `aabb` with regions of a normal float width (a
// clamped, finite box always fits the largest layers, whose regions are a quarter of the float
// range wide).
std::int8_t fitting_layer_depth(const Aabb& aabb, std::int8_t depth);
// (min, max); the two ids must differ.
std::pair<std::uint32_t, std::uint32_t> sort2(std::uint32_t a, std::uint32_t b);

}  // namespace dravik2d
