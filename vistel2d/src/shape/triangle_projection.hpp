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

// Projection on a triangle of zero area, edge by edge (ab, bc, ac; an equal distance keeps the
// earlier edge). Inside only when the point is its own projection.
std::pair<PointProjection, TrianglePointLocation> project_point_on_flat_triangle(Vec2 a, Vec2 b, Vec2 c, Vec2 p);

// Projection of `p` on the triangle (a, b, c) by Voronoi regions. Inside a solid triangle the
// point is its own projection; inside a hollow one it goes to the nearest edge. Inline, so that
// GJK's projection of the origin on its triangle takes it without a call.
inline std::pair<PointProjection, TrianglePointLocation> project_point_on_triangle(Vec2 a, Vec2 b, Vec2 c, Vec2 p,
                                                                                   bool solid) {
    using Loc = TrianglePointLocation;
    auto outside = [p](Vec2 proj, Loc loc) { return std::pair{PointProjection{proj == p, proj}, loc}; };

    const Vec2 ab = b - a;
    const Vec2 ac = c - a;
    const Vec2 bc = c - b;
    const Vec2 ap = p - a;
    const Vec2 bp = p - b;
    const Vec2 cp = p - c;
    const Real n = ab.perp(ac);

    const Real d1 = ab.dot(ap);
    const Real d2 = ac.dot(ap);
    if (d1 <= 0.0f && d2 <= 0.0f) return outside(a, Loc::on_vertex(0));

    const Real d3 = ab.dot(bp);
    const Real d4 = ac.dot(bp);
    if (d3 >= 0.0f && d3 >= d4) return outside(b, Loc::on_vertex(1));

    const Real d5 = ab.dot(cp);
    const Real d6 = ac.dot(cp);
    if (d6 >= 0.0f && d6 >= d5) return outside(c, Loc::on_vertex(2));

    // Without area the side tests below say nothing: the nearest point of the three edges.
    if (n == 0.0f) return project_point_on_flat_triangle(a, b, c, p);

    if (const auto edge = stable_check_edges_voronoi(ab, ac, bc, ap, bp, cp, d1, d2, d3, d4, d5, d6).edge) {
        switch (*edge) {
            case VoronoiEdge::Ab: {
                const Real t = d1 / ab.norm_squared();
                return outside(a + ab * t, Loc::on_edge(0, 1.0f - t, t));
            }
            case VoronoiEdge::Ac: {
                const Real t = d2 / ac.norm_squared();
                return outside(a + ac * t, Loc::on_edge(2, 1.0f - t, t));
            }
            case VoronoiEdge::Bc: {
                const Real t = bp.dot(bc) / bc.norm_squared();
                return outside(b + bc * t, Loc::on_edge(1, 1.0f - t, t));
            }
        }
    }

    if (solid) return {PointProjection{true, p}, Loc::on_solid()};

    // Inside a hollow triangle: the nearest edge.
    const Real s_ab = d1 / (d1 - d3);
    const Real s_ac = d2 / (d2 - d6);
    const Real s_bc = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    const Real dist_ab = ap.norm_squared() - ab.norm_squared() * s_ab * s_ab;
    const Real dist_ac = ap.norm_squared() - ac.norm_squared() * s_ac * s_ac;
    const Real dist_bc = bp.norm_squared() - bc.norm_squared() * s_bc * s_bc;

    std::uint32_t edge;
    Real s;
    if (dist_ac > dist_ab) {
        if (dist_ab < dist_bc) {
            edge = 0;
            s = s_ab;
        } else {
            edge = 1;
            s = s_bc;
        }
    } else if (dist_ac < dist_bc) {
        edge = 2;
        s = s_ac;
    } else {
        edge = 1;
        s = s_bc;
    }
    Vec2 start = edge == 1 ? b : a;
    Vec2 dir = edge == 0 ? ab : (edge == 1 ? bc : ac);
    return {PointProjection{true, start + dir * s}, Loc::on_edge(edge, 1.0f - s, s)};
}

}  // namespace vistel2d
