#pragma once

#include <optional>

#include "vistel2d/src/bounding_volume/aabb.hpp"
#include "vistel2d/src/types/ray.hpp"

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

// Ray cast against a box with the normal and side code (those of `clip_aabb_line`) of the hit.
// From inside: time 0 with a zero normal when solid, else where the ray leaves the box.
std::optional<ClippedLineEnd> ray_aabb(const Aabb& box, const Ray& ray, Real max_time_of_impact, bool solid);

}  // namespace vistel2d
