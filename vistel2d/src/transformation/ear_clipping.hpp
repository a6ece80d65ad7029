#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vistel2d/src/math/vec2.hpp"

namespace vistel2d {

// The state of one input vertex during ear clipping. The records of the active vertices form a
// doubly linked ring.
struct VertexInfo {
    std::size_t prev = 0;
    std::size_t next = 0;
    // Cosine of the corner angle: a sharper corner scores higher.
    Real score = 0.0f;
    bool active = false;
    // Convex corner whose triangle holds no other input point.
    bool is_ear = false;
};

// Recomputes the score and the ear flag of vertex i. False when the triangulation must fail.
bool update_vertex(std::size_t i, VertexInfo& info, std::span<const Vec2> points);

// Triangulates a simple counter-clockwise polygon (no repeated closing point) into n − 2 index
// triples that keep its winding. None instead of a partial result when it cannot be triangulated.
std::optional<std::vector<std::array<std::uint32_t, 3>>> triangulate_ear_clipping(std::span<const Vec2> points);

}  // namespace vistel2d
