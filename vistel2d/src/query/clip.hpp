#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vistel2d/src/math/vec2.hpp"

namespace vistel2d {

// Keeps the part of a convex polygon where (x − center)·normal ≤ 0. `out` is cleared first;
// vertices on the boundary count as inside.
void clip_halfspace_polygon(Vec2 center, Vec2 normal, std::span<const Vec2> polygon, std::vector<Vec2>& out);

// One end of a segment clipped against another: the point on each segment and where it lies on
// it (0 the first vertex, 1 the interior, 2 the second vertex).
struct ClippedSegmentEnd {
    Vec2 point1{};
    Vec2 point2{};
    std::uint32_t feature1 = 0;
    std::uint32_t feature2 = 0;
    bool operator==(const ClippedSegmentEnd&) const = default;
};

using ClippedSegments = std::array<ClippedSegmentEnd, 2>;

// The part of segment 2 inside the slab swept by segment 1 across its direction.
std::optional<ClippedSegments> clip_segment_segment(const std::array<Vec2, 2>& seg1, const std::array<Vec2, 2>& seg2);

// The overlap of two segments along the tangent of `normal`. Both segments are reordered in place
// so that they run along the tangent (−normal.y, normal.x); the location indices still name the
// vertices in their original order.
std::optional<ClippedSegments> clip_segment_segment_with_normal(std::array<Vec2, 2>& seg1, std::array<Vec2, 2>& seg2,
                                                                Vec2 normal);

}  // namespace vistel2d
