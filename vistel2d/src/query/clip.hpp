#pragma once

#include <optional>

#include "vistel2d/src/bounding_volume/aabb.hpp"

namespace vistel2d {

// One end of a line clipped by a box: the line parameter, the normal there and the box side
// crossed (±1 the x faces, ±2 the y faces, 0 none).
struct ClippedLineEnd {
    Real t = 0.0f;
    Vec2 normal{};
    int side = 0;
};

struct ClippedLine {
    ClippedLineEnd entry;
    ClippedLineEnd exit;
};

// Clips the line o + t·d by the box. The entry may lie behind the origin; the exit never does.
// Normals point against the line's direction along their axis; at a corner they are −d/|d|.
std::optional<ClippedLine> clip_aabb_line(const Aabb& box, Vec2 origin, Vec2 dir);

}  // namespace vistel2d
