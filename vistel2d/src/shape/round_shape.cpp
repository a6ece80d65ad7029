/*
 * Builds counter-clockwise outlines of rounded boxes and rounded convex polygons. Each side of the
 * inner shape is pushed outward by the border radius, and consecutive pushed sides are bridged by
 * arcs around the original corners. Each outline stops at the start of the closing side, so that
 * side back to the first point is implied.
 */
#include "vistel2d/src/shape/round_shape.hpp"

#include "vistel2d/src/transformation/utils.hpp"

namespace vistel2d {

std::vector<Vec2> round_shape_outline(const Cuboid& inner, Real border_radius, std::uint32_t subdivisions) {
    const Real hx = inner.half_extents.x;
    const Real hy = inner.half_extents.y;
    const Real r = border_radius;
    std::vector<Vec2> out;
    // Each side offset outward, joined by an arc around the corner; every arc starts at the
    // point just before it.
    auto corner = [&](Vec2 center, Vec2 arc_end, Vec2 side_end) {
        push_arc(center, out.back(), arc_end, subdivisions, out);
        out.push_back(arc_end);
        out.push_back(side_end);
    };
    // Starts on the left side at its lower end; with hx = 2, hy = 1 and r = 0.5 it runs (-2.5,
    // -1), then an arc to (-2, -1.5), then the bottom side to (2, -1.5).
    out.push_back({-hx - r, -hy});
    corner({-hx, -hy}, {-hx, -hy - r}, {hx, -hy - r});
    corner({hx, -hy}, {hx + r, -hy}, {hx + r, hy});
    corner({hx, hy}, {hx, hy + r}, {-hx, hy + r});
    push_arc({-hx, hy}, out.back(), {-hx - r, hy}, subdivisions, out);
    out.push_back({-hx - r, hy});
    return out;
}

std::vector<Vec2> round_shape_outline(const ConvexPolygon& inner, Real border_radius, std::uint32_t subdivisions) {
    const std::vector<Vec2>& p = inner.points();
    const std::vector<Vec2>& n = inner.normals();
    const Vec2 first = checked_at(p, 0);
    // Normal i belongs to the side from point i to point i + 1, so the last normal is that of the
    // closing side, and the outline starts where that side's offset copy ends.
    const Vec2 n_last = checked_at(n, n.size() - 1);
    const std::size_t last = p.size() - 1;
    std::vector<Vec2> out;
    out.push_back(first + n_last * border_radius);
    for (std::size_t i = 0; i < last; ++i) {
        Vec2 side_start = p[i] + checked_at(n, i) * border_radius;
        push_arc(p[i], out.back(), side_start, subdivisions, out);
        out.push_back(side_start);
        out.push_back(p[i + 1] + n[i] * border_radius);
    }
    // The arc around the last vertex ends where the offset closing side begins.
    Vec2 closing = p[last] + n_last * border_radius;
    push_arc(p[last], out.back(), closing, subdivisions, out);
    out.push_back(closing);
    return out;
}

}  // namespace vistel2d
