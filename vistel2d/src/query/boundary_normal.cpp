#include "vistel2d/src/query/boundary_normal.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <type_traits>

#include "vistel2d/src/shape/capsule.hpp"
#include "vistel2d/src/shape/round_shape.hpp"
#include "vistel2d/src/utils/constants.hpp"

namespace vistel2d {

namespace {

// The outward normal of the side of a convex polygon (corners in either order) whose line lies
// nearest outside the point, or least far inside it: the side holding a point of the boundary.
std::optional<Vec2> polygon_side_normal(std::span<const Vec2> corners, Vec2 point) {
    const std::size_t n = corners.size();
    if (n < 2) return std::nullopt;
    Real twice_area = 0.0f;
    for (std::size_t i = 0; i < n; ++i) twice_area += corners[i].perp(corners[(i + 1) % n]);
    const Real outward = twice_area < 0.0f ? -1.0f : 1.0f;
    std::optional<Vec2> best;
    Real best_dist = -REAL_MAX;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 e = corners[(i + 1) % n] - corners[i];
        if (!(e.norm_squared() > 0.0f)) continue;
        const Vec2 normal = Vec2{e.y, -e.x}.normalize() * outward;
        const Real dist = normal.dot(point - corners[i]);
        if (dist > best_dist) {
            best_dist = dist;
            best = normal;
        }
    }
    return best;
}

std::optional<Vec2> polygon_side_normal(const Cuboid& c, Vec2 point) {
    const Vec2 h = c.half_extents;
    const std::array<Vec2, 4> corners{Vec2{-h.x, -h.y}, Vec2{h.x, -h.y}, Vec2{h.x, h.y}, Vec2{-h.x, h.y}};
    return polygon_side_normal(corners, point);
}
std::optional<Vec2> polygon_side_normal(const Triangle& t, Vec2 point) {
    const std::array<Vec2, 3> corners{t.a, t.b, t.c};
    return polygon_side_normal(corners, point);
}
std::optional<Vec2> polygon_side_normal(const ConvexPolygon& p, Vec2 point) {
    return polygon_side_normal(p.points(), point);
}

// A segment's vertex normal runs along it toward its other end; the outward normal at a vertex
// is its opposite, along which the segment lies least far.
std::optional<Vec2> segment_boundary_normal(const Segment& segment, FeatureId feature) {
    const std::optional<Vec2> n = segment.feature_normal(feature);
    if (n && feature.kind == FeatureId::Kind::Vertex && segment.direction()) return -*n;
    return n;
}

// A shape grown by `radius` around a core: on the border the normal runs from the core's nearest
// point; a point on the core itself (no border) takes the core's side.
template <class Core>
std::optional<Vec2> rounded_normal(const Core& core, Real radius, Vec2 point) {
    const Vec2 v = point - core.project_local_point(point, true).point;
    if (radius > 0.0f && v.norm_squared() > 0.25f * radius * radius) return v.normalize();
    if constexpr (std::is_same_v<Core, Segment>) {
        return segment_boundary_normal(core, core.project_local_point_and_get_feature(point).second);
    } else {
        return polygon_side_normal(core, point);
    }
}

}  // namespace

std::optional<Vec2> rounded_border_normal(const Shape& shape, Vec2 point) {
    if (const RoundCuboid* s = shape.as_round_cuboid()) return rounded_normal(s->inner_shape, s->border_radius, point);
    if (const RoundTriangle* s = shape.as_round_triangle())
        return rounded_normal(s->inner_shape, s->border_radius, point);
    if (const RoundConvexPolygon* s = shape.as_round_convex_polygon())
        return rounded_normal(s->inner_shape, s->border_radius, point);
    return std::nullopt;
}

std::optional<Vec2> boundary_normal_at(const Shape& shape, FeatureId feature, Vec2 point) {
    // A polygon names its feature from the direction between the point and its projection, which
    // on the boundary is noise: the side is found from the point itself.
    if (const ConvexPolygon* s = shape.as_convex_polygon()) return polygon_side_normal(*s, point);
    if (const Segment* s = shape.as_segment()) return segment_boundary_normal(*s, feature);
    if (std::optional<Vec2> n = shape.feature_normal_at_point(feature, point)) return n;
    if (const Capsule* s = shape.as_capsule()) return rounded_normal(s->segment, s->radius, point);
    if (const Cuboid* s = shape.as_cuboid()) return polygon_side_normal(*s, point);
    if (const Triangle* s = shape.as_triangle()) return polygon_side_normal(*s, point);
    return rounded_border_normal(shape, point);
}

}  // namespace vistel2d
