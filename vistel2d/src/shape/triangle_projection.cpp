#include "vistel2d/src/shape/triangle_projection.hpp"

#include "vistel2d/src/shape/segment.hpp"

namespace vistel2d {

namespace {

// Projection on a triangle of zero area, edge by edge (ab, bc, ac; an equal distance keeps the
// earlier edge). Inside only when the point is its own projection.
std::pair<PointProjection, TrianglePointLocation> project_point_on_flat_triangle(Vec2 a, Vec2 b, Vec2 c, Vec2 p) {
    struct Edge {
        Segment segment;
        std::uint32_t index;
        std::array<std::uint32_t, 2> vertices;
    };
    const std::array<Edge, 3> edges{{{{a, b}, 0, {0, 1}}, {{b, c}, 1, {1, 2}}, {{a, c}, 2, {0, 2}}}};
    std::size_t best = 0;
    std::array<std::pair<PointProjection, SegmentPointLocation>, 3> projections;
    for (std::size_t i = 0; i < 3; ++i) {
        projections[i] = edges[i].segment.project_local_point_and_get_location(p, false);
        if ((p - projections[i].first.point).norm_squared() < (p - projections[best].first.point).norm_squared())
            best = i;
    }
    const Edge& e = edges[best];
    const auto& [proj, location] = projections[best];
    return {PointProjection{proj.point == p, proj.point},
            location.is_on_vertex()
                ? TrianglePointLocation::on_vertex(e.vertices[location.vertex])
                : TrianglePointLocation::on_edge(e.index, location.bcoords[0], location.bcoords[1])};
}

}  // namespace

std::pair<PointProjection, TrianglePointLocation> project_point_on_triangle(Vec2 a, Vec2 b, Vec2 c, Vec2 p,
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
