#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "vistel2d/src/math/vec2.hpp"

namespace vistel2d {

// Index of the point with the largest dot product with `direction`. The earliest point wins a tie
// and a NaN product is never taken; none for an empty list.
std::optional<std::size_t> support_point_id(Vec2 direction, std::span<const Vec2> points);

// The same over the listed indices, in their order. An index beyond the points is fatal.
std::optional<std::size_t> indexed_support_point_id(Vec2 direction, std::span<const Vec2> points,
                                                    std::span<const std::size_t> indices);

}  // namespace vistel2d
