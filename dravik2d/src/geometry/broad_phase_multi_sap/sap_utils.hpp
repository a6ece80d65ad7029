#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "vistel2d/src/bounding_volume/aabb.hpp"
#include "vistel2d/src/math/real.hpp"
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

Vec2 clamp_point(Vec2 point);
// The key of the region holding `point` on a grid of squares of side `width`.
RegionKey point_key(Vec2 point, Real width);
Aabb region_aabb(RegionKey key, Real width);
// The depth of the layer whose regions are about ten diameters of the box wide.
std::int8_t layer_containing_aabb(const Aabb& aabb);
// min(5^depth, Real max / 4): the exact power rounded once to single precision.
Real layer_region_width(std::int8_t depth);
// (min, max); the two ids must differ.
std::pair<std::uint32_t, std::uint32_t> sort2(std::uint32_t a, std::uint32_t b);

}  // namespace dravik2d
