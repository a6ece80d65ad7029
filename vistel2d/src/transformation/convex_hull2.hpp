#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "vistel2d/src/math/vec2.hpp"

namespace vistel2d {

// Indices of the convex hull's vertices, counter-clockwise. Points on a hull edge, or within
// 1.1920929e-5 outside it, are not vertices; all points on one line give the two ends.
// Fatal for fewer than two points, and "Failed to build the 2d convex hull of this point cloud."
// when every point is at one place or not a number.
std::vector<std::size_t> convex_hull2_idx(std::span<const Vec2> points);

// The hull's vertices, counter-clockwise.
std::vector<Vec2> convex_hull2(std::span<const Vec2> points);

}  // namespace vistel2d
