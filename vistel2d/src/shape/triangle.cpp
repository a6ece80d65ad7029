#include "vistel2d/src/shape/triangle.hpp"

#include <array>
#include <cmath>

namespace vistel2d {

namespace {

constexpr Real ONE_THIRD = 0.33333334f;
constexpr Real ONE_SIXTH = 0.16666667f;

// Whether p is strictly on the left of the line from p1 along e, as the solid ray test needs it.
bool left_of(Vec2 p1, Vec2 e, Vec2 p) {
    Vec2 q = p - p1;
    return q.y * e.x > q.x * e.y;
}

}  // namespace

TriangleOrientation Triangle::orientation2d(Vec2 p1, Vec2 p2, Vec2 p3, Real eps) {
    Real s = (p2 - p1).perp(p3 - p1);
    if (s > eps) return TriangleOrientation::CounterClockwise;
    if (s < -eps) return TriangleOrientation::Clockwise;
    return TriangleOrientation::Degenerate;
}

std::pair<Vec2, Real> Triangle::circumcircle() const {
    const Vec2 u = a - c;
    const Vec2 v = b - c;
    const Real uu = u.norm_squared();
    const Real vv = v.norm_squared();
    const Real uv = u.dot(v);
    const Real denom = 2.0f * (uu * vv - uv * uv);
    if (denom != 0.0f) {
        const Vec2 w = v * uu - u * vv;
        const Vec2 centre = c + (u * v.dot(w) - v * u.dot(w)) / denom;
        return {centre, (centre - a).norm()};
    }
    // Collinear corners: the circle on the longest side.
    const Real ab = (a - b).norm_squared();
    const Real ac = (a - c).norm_squared();
    const Real bc = (b - c).norm_squared();
    auto on_side = [](Vec2 p, Vec2 q) { return std::pair{(p + q) * 0.5f, (q - p).norm() * 0.5f}; };
    if (ac <= ab && bc <= ab) return on_side(a, b);
    if (ac >= bc && ac >= ab) return on_side(a, c);
    return on_side(b, c);
}

bool Triangle::contains_point(Vec2 p) const {
    const Real s1 = (b - a).perp(p - a);
    const Real s2 = (c - b).perp(p - b);
    const Real s3 = (a - c).perp(p - c);
    if (std::isnan(s1) || std::isnan(s2) || std::isnan(s3)) return false;
    // Signs from the sign bits: +0 and −0 differ, so all three must agree.
    return std::signbit(s1) == std::signbit(s2) && std::signbit(s1) == std::signbit(s3);
}

std::uint32_t Triangle::angle_closest_to_90() const {
    const std::array<Vec2, 3> p{a, b, c};
    Real best = 2.0f;
    std::uint32_t best_index = 0;
    for (std::uint32_t i = 0; i < 3; ++i) {
        const Vec2 corner = p[(i + 1) % 3];
        const Vec2 u = (p[i] - corner).normalize();
        const Vec2 v = (p[(i + 2) % 3] - corner).normalize();
        const Real value = std::fabs(u.dot(v));
        if (value < best) {
            best = value;
            best_index = i;
        }
    }
    return best_index;
}

Real Triangle::unit_angular_inertia() const {
    const Vec2 u = b - a;
    const Vec2 v = c - a;
    return (v.dot(v) + u.dot(v) + u.dot(u)) * ONE_SIXTH;
}

PolygonalFeature Triangle::support_face(Vec2 dir) const {
    const std::array<Vec2, 3> p{a, b, c};
    // (e.y, −e.x) points outward only for counter-clockwise corners; mesh triangles may come
    // clockwise.
    const Real outward = (b - a).perp(c - a) < 0.0f ? -1.0f : 1.0f;
    const Real half = 0.5f * dir.norm();
    Real best = -REAL_MAX;
    Real best_sin = REAL_MAX;
    std::uint32_t best_edge = 0;
    for (std::uint32_t i = 0; i < 3; ++i) {
        const Vec2 e = p[(i + 1) % 3] - p[i];
        const Real sq = e.norm_squared();
        if (!(sq > 0.0f)) continue;
        const Vec2 n = Vec2{e.y, -e.x} * outward / std::sqrt(sq);
        const Real dot = n.dot(dir);
        // Near the direction the cosines of a sliver's two long sides round alike (below
        // 3.5e-4 rad apart): their sines still tell which side faces it.
        const Real sin = std::fabs(n.perp(dir));
        const bool better = dot > half && best > half ? sin < best_sin : dot > best;
        if (better) {
            best = dot;
            best_sin = sin;
            best_edge = i;
        }
    }
    const std::uint32_t next = (best_edge + 1) % 3;
    PolygonalFeature f;
    f.vertices = {p[best_edge], p[next]};
    f.vertex_ids = PackedFeatureId::vertices({best_edge, next});
    f.face_id = PackedFeatureId::face(best_edge);
    f.vertex_count = 2;
    return f;
}

Segment Triangle::local_support_edge_segment(Vec2 dir) const {
    const Real da = a.dot(dir);
    const Real db = b.dot(dir);
    const Real dc = c.dot(dir);
    if (dc < std::fmin(da, db)) return {a, b};
    if (da <= db) return {b, c};
    return {c, a};
}

std::optional<RayHit> Triangle::cast_local_ray_and_get_normal(const Ray& ray, Real max_time_of_impact,
                                                              bool solid) const {
    // A triangle of zero area has every point of its line on no side of any edge: only its
    // edges can say whether the origin lies on it.
    if (solid && (b - a).perp(c - a) != 0.0f) {
        const bool ab = left_of(a, b - a, ray.origin);
        const bool bc = left_of(b, c - b, ray.origin);
        const bool ca = left_of(c, a - c, ray.origin);
        if (ab == bc && ab == ca) return RayHit{0.0f, Vec2::y_axis(), FeatureId::face(0)};
    }
    // The earliest edge hit; an equal later time does not replace it.
    std::optional<RayHit> best;
    Real best_time = REAL_MAX;
    for (const Segment& edge : {Segment{a, b}, Segment{b, c}, Segment{c, a}}) {
        auto hit = edge.cast_local_ray_and_get_normal(ray, max_time_of_impact, solid);
        if (hit && hit->time_of_impact < best_time) {
            best_time = hit->time_of_impact;
            best = hit;
        }
    }
    return best;
}

std::pair<PointProjection, FeatureId> Triangle::project_local_point_and_get_feature(Vec2 point) const {
    auto [proj, location] = project_local_point_and_get_location(point, false);
    FeatureId feature = location.kind == TrianglePointLocation::Kind::OnVertex ? FeatureId::vertex(location.index)
                                                                               : FeatureId::face(location.index);
    return {proj, feature};
}

BoundingSphere Triangle::compute_local_bounding_sphere() const {
    const Vec2 g = a * ONE_THIRD + b * ONE_THIRD + c * ONE_THIRD;
    const Real sq = std::fmax(std::fmax((g - a).norm_squared(), (g - b).norm_squared()),
                              std::fmax((g - c).norm_squared(), 0.0f));
    return {g, std::sqrt(sq)};
}

void Triangle::debug_fmt(std::ostream& os) const {
    os << "Triangle { a: " << a << ", b: " << b << ", c: " << c << " }";
}

}  // namespace vistel2d
