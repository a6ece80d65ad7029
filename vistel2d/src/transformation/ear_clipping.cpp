/*
 * Triangulates a polygon by repeatedly clipping the ear with the sharpest corner. The active
 * vertices form a ring of VertexInfo records. After each clip, the two neighbours are relinked and
 * update_vertex recomputes their score and ear flag, which must happen before the next ear is
 * chosen.
 */
#include "vistel2d/src/transformation/ear_clipping.hpp"

#include <cmath>

#include "vistel2d/src/utils/geometry.hpp"

namespace vistel2d {

bool update_vertex(std::size_t i, VertexInfo& info, std::span<const Vec2> points) {
    const Vec2 p = points[i];
    const Vec2 a = points[info.prev];
    const Vec2 c = points[info.next];

    const Vec2 pa = a - p;
    const Vec2 pc = c - p;
    // A right angle gives 0 and a 60° corner gives 0.5.
    info.score = (pa / pa.norm()).dot(pc / pc.norm());
    // A zero-length edge.
    if (std::isnan(info.score)) return false;

    if (corner_direction(a, p, c) != CornerDirection::CounterClockwise) {
        // Reflex or straight corner.
        info.is_ear = false;
        return true;
    }

    bool error = false;
    // Every input point other than the corner's three is tested, clipped ones included. A failed
    // test only records the error, so the scan still looks for a point inside.
    for (std::size_t j = 0; j < points.size(); ++j) {
        if (j == info.prev || j == i || j == info.next) continue;
        const std::optional<bool> inside = is_point_in_triangle(points[j], a, p, c);
        if (!inside) {
            error = true;
        } else if (*inside) {
            info.is_ear = false;
            return !error;
        }
    }
    info.is_ear = true;
    return !error;
}

std::optional<std::vector<std::array<std::uint32_t, 3>>> triangulate_ear_clipping(std::span<const Vec2> points) {
    const std::size_t n = points.size();
    if (n < 3) return std::nullopt;

    std::vector<VertexInfo> infos(n);
    for (std::size_t i = 0; i < n; ++i) {
        infos[i].active = true;
        infos[i].prev = i == 0 ? n - 1 : i - 1;
        infos[i].next = i + 1 == n ? 0 : i + 1;
        if (!update_vertex(i, infos[i], points)) return std::nullopt;
    }

    std::vector<std::array<std::uint32_t, 3>> triangles;
    triangles.reserve(n - 2);
    const auto u32 = [](std::size_t i) { return static_cast<std::uint32_t>(i); };

    // Each pass clips one ear, n − 3 in all; the final three vertices form the last triangle
    // below.
    for (std::size_t k = 0; k + 3 < n; ++k) {
        // Highest score, the highest index winning a tie.
        std::optional<std::size_t> ear;
        for (std::size_t i = 0; i < n; ++i) {
            if (infos[i].active && infos[i].is_ear && (!ear || infos[i].score >= infos[*ear].score)) ear = i;
        }
        if (!ear) return std::nullopt;

        const std::size_t e = *ear;
        const std::size_t prev = infos[e].prev;
        const std::size_t next = infos[e].next;
        infos[e].active = false;
        triangles.push_back({u32(prev), u32(e), u32(next)});
        infos[prev].next = next;
        infos[next].prev = prev;

        // With three vertices left, no ear is chosen again, so their scores need no update.
        if (k + 4 == n) break;
        if (!update_vertex(prev, infos[prev], points)) return std::nullopt;
        if (!update_vertex(next, infos[next], points)) return std::nullopt;
    }

    // The ring of the one remaining active vertex gives the last triangle.
    for (std::size_t i = 0; i < n; ++i) {
        if (infos[i].active) {
            triangles.push_back({u32(infos[i].prev), u32(i), u32(infos[i].next)});
            break;
        }
    }
    return triangles;
}

}  // namespace vistel2d
