/*
 * Projects a point on a triangle of zero area by treating it as its three edges as segments,
 * keeping the nearest segment projection and translating the segment's vertex or edge location
 * into the triangle's own corner and edge numbering.
 */
#include "vistel2d/src/shape/triangle_projection.hpp"

#include "vistel2d/src/shape/segment.hpp"

namespace vistel2d {

std::pair<PointProjection, TrianglePointLocation> project_point_on_flat_triangle(Vec2 a, Vec2 b, Vec2 c, Vec2 p) {
    struct Edge {
        Segment segment;
        std::uint32_t index;
        std::array<std::uint32_t, 2> vertices;
    };
    // Each entry carries the triangle's edge index and the corners its segment ends stand for:
    // vertex 1 of the b→c segment becomes corner 2.
    const std::array<Edge, 3> edges{{{{a, b}, 0, {0, 1}}, {{b, c}, 1, {1, 2}}, {{a, c}, 2, {0, 2}}}};
    std::size_t best = 0;
    std::array<std::pair<PointProjection, SegmentPointLocation>, 3> projections;
    for (std::size_t i = 0; i < 3; ++i) {
        projections[i] = edges[i].segment.project_local_point_and_get_location(p, false);
        // Strict comparison, so an equal distance keeps the earlier edge in the order ab, bc, ac.
        if ((p - projections[i].first.point).norm_squared() < (p - projections[best].first.point).norm_squared())
            best = i;
    }
    const Edge& e = edges[best];
    const auto& [proj, location] = projections[best];
    // Inside only when the projection is exactly the point itself, that is, when the point lies on
    // the degenerate triangle.
    return {PointProjection{proj.point == p, proj.point},
            location.is_on_vertex()
                ? TrianglePointLocation::on_vertex(e.vertices[location.vertex])
                : TrianglePointLocation::on_edge(e.index, location.bcoords[0], location.bcoords[1])};
}

}  // namespace vistel2d
