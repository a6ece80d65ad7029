#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "vistel2d/src/math/vec2.hpp"

namespace vistel2d {

// Merges the triangles of a triangulated polygon into convex polygons by removing shared edges
// while both corners at the ends of the edge stay convex (or straight). Each result lists vertex
// indices in the winding of the input triangles.
std::vector<std::vector<std::uint32_t>> hertel_mehlhorn_idx(std::span<const Vec2> points,
                                                            std::span<const std::array<std::uint32_t, 3>> triangles);

// The same with each index replaced by its point.
std::vector<std::vector<Vec2>> hertel_mehlhorn(std::span<const Vec2> points,
                                               std::span<const std::array<std::uint32_t, 3>> triangles);

}  // namespace vistel2d
