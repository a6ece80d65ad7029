#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "vistel2d/src/math/vec2.hpp"
#include "vistel2d/src/types/point_projection.hpp"
#include "vistel2d/src/types/triangle_point_location.hpp"

namespace vistel2d {

// The edges of a triangle (a, b, c) as the edge test names them.
enum class VoronoiEdge : std::uint8_t { Ab, Ac, Bc };

// What the edge test finds: the edge whose Voronoi region holds the point, if any, and the signed
// products it computed for ab, ac and bc (negative when the point lies outside that edge).
struct EdgeVoronoiCheck {
    std::optional<VoronoiEdge> edge;
    std::array<Real, 3> products{};
};

// Which edge's Voronoi region holds a point p that lies in no corner's region, from the edge
// vectors ab, ac, bc, the differences ap, bp, cp and the dot products d1 = ab·ap, d2 = ac·ap,
// d3 = ab·bp, d4 = ac·bp, d5 = ab·cp, d6 = ac·cp. The side of each edge the point lies on
// decides, which stays reliable near the corners where the products of dot products cancel out.
// The edges are tested in the order ab, ac, bc.
// Inline: the triangle projection runs it for every point outside the corners.
inline EdgeVoronoiCheck stable_check_edges_voronoi(Vec2 ab, Vec2 ac, Vec2 bc, Vec2 ap, Vec2 bp, Vec2 cp, Real d1,
                                                   Real d2, Real d3, Real d4, Real d5, Real d6) {
    const Real n = ab.perp(ac);
    EdgeVoronoiCheck check;
    check.products = {ab.perp(ap) * n, ac.perp(cp) * -n, bc.perp(bp) * n};
    if (d3 <= 0.0f && d1 >= 0.0f && check.products[0] < 0.0f) {
        check.edge = VoronoiEdge::Ab;
    } else if (d6 <= 0.0f && d2 >= 0.0f && check.products[1] < 0.0f) {
        check.edge = VoronoiEdge::Ac;
    } else if (d5 - d6 >= 0.0f && d4 - d3 >= 0.0f && check.products[2] < 0.0f) {
        check.edge = VoronoiEdge::Bc;
    }
    return check;
}

// Projection of `p` on the triangle (a, b, c) by Voronoi regions. Inside a solid triangle the
// point is its own projection; inside a hollow one it goes to the nearest edge.
std::pair<PointProjection, TrianglePointLocation> project_point_on_triangle(Vec2 a, Vec2 b, Vec2 c, Vec2 p,
                                                                            bool solid);

}  // namespace vistel2d
