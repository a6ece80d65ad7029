#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "vistel2d/src/bounding_volume/aabb.hpp"

namespace vistel2d {

// Partitions `indices` in place: those whose box centre on `axis` is not above the split point
// come first (NaN centres included). With `fallback` on, a side left empty is replaced by a cut
// at count / 2, so that the build always makes progress. Any axis but 0 or 1 is fatal.
std::pair<std::span<std::uint32_t>, std::span<std::uint32_t>> split_indices_wrt_dim(
    std::span<std::uint32_t> indices, std::span<const Aabb> boxes, Vec2 split_point, int axis, bool fallback);

}  // namespace vistel2d
