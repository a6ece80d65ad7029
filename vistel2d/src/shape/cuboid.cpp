/*
 * Answers queries for a box centered on its origin, given by half extents, and turns the local
 * box's ray and projection results into feature ids and normals. A vertex number sets bit 0 for
 * negative x and bit 1 for negative y. Faces 0 to 3 are the +x, +y, −x and −y sides in the normal
 * and projection code.
 */
#include "vistel2d/src/shape/cuboid.hpp"

#include "vistel2d/src/bounding_volume/ray_aabb.hpp"
#include "vistel2d/src/utils/constants.hpp"

namespace vistel2d {

namespace {

// The coordinate's magnitude with the sign bit of `s`: −0 picks the negative side.
std::uint32_t vertex_number(Vec2 v) {
    // (−1, 2) gives 1 and (1, −2) gives 2. A −0 coordinate sets its bit like a negative one.
    return (std::signbit(v.x) ? 1u : 0u) | (std::signbit(v.y) ? 2u : 0u);
}

// Ray-cast sides: −x face 0, −y face 1, +x face 3, +y face 4.
FeatureId ray_side_feature(int side) {
    // A side of 2 maps to face 1, −2 to face 4, and 0 to no face.
    if (side > 0) return FeatureId::face(static_cast<std::uint32_t>(side - 1));
    if (side < 0) return FeatureId::face(static_cast<std::uint32_t>(2 - side));
    return FeatureId::unknown();
}

}  // namespace

PolygonalFeature Cuboid::support_face(Vec2 dir) const {
    Vec2 a, b;
    // The larger direction component picks the side; a tie, including a zero direction, takes the
    // y side. The direction (1, 0.2) gives vertices (hx, hy), numbered 0, and (hx, −hy), numbered
    // 2.
    if (std::fabs(dir.x) > std::fabs(dir.y)) {
        Real x = std::copysign(half_extents.x, dir.x);
        a = {x, half_extents.y};
        b = {x, -half_extents.y};
    } else {
        Real y = std::copysign(half_extents.y, dir.y);
        a = {half_extents.x, y};
        b = {-half_extents.x, y};
    }
    std::uint32_t ia = vertex_number(a);
    std::uint32_t ib = vertex_number(b);
    PolygonalFeature f;
    f.vertices = {a, b};
    f.vertex_ids = PackedFeatureId::vertices({ia, ib});
    // The larger vertex number comes first: vertices 0 and 2 give 48 + 8 + 0 = 56.
    f.face_id = PackedFeatureId::face(48 + 4 * std::max(ia, ib) + std::min(ia, ib));
    f.vertex_count = 2;
    return f;
}

std::optional<Vec2> Cuboid::feature_normal(FeatureId feature) const {
    if (feature.is_face()) {
        switch (feature.index) {
            case 0: return Vec2{1.0f, 0.0f};
            case 1: return Vec2{0.0f, 1.0f};
            case 2: return Vec2{-1.0f, 0.0f};
            case 3: return Vec2{0.0f, -1.0f};
            default: return std::nullopt;
        }
    }
    if (feature.is_vertex() && feature.index < 4) {
        constexpr Real inv_sqrt2 = 0.70710677f;
        Real sx = (feature.index & 1u) ? -inv_sqrt2 : inv_sqrt2;
        Real sy = (feature.index & 2u) ? -inv_sqrt2 : inv_sqrt2;
        return Vec2{sx, sy};
    }
    return std::nullopt;
}

std::optional<Real> Cuboid::cast_local_ray(const Ray& ray, Real max_time_of_impact, bool solid) const {
    return compute_local_aabb().cast_local_ray(ray, max_time_of_impact, solid);
}

std::optional<RayHit> Cuboid::cast_local_ray_and_get_normal(const Ray& ray, Real max_time_of_impact,
                                                            bool solid) const {
    if (ray.dir.x == 0.0f && ray.dir.y == 0.0f) {
        // A ray that does not move crosses no face: the plain cast decides (a solid box is hit
        // at 0 from inside; a hollow one is never left), with no normal and no feature.
        auto time = cast_local_ray(ray, max_time_of_impact, solid);
        if (!time) return std::nullopt;
        return RayHit{*time, Vec2::zeros(), FeatureId::unknown()};
    }
    auto hit = ray_aabb(compute_local_aabb(), ray, max_time_of_impact, solid);
    if (!hit) return std::nullopt;
    return RayHit{hit->t, hit->normal, ray_side_feature(hit->side)};
}

PointProjection Cuboid::project_local_point(Vec2 p, bool solid) const {
    AabbPointProjection r = compute_local_aabb().do_project_local_point(p, solid);
    return {r.is_inside, r.point};
}

std::pair<PointProjection, FeatureId> Cuboid::project_local_point_and_get_feature(Vec2 p) const {
    AabbPointProjection r = compute_local_aabb().do_project_local_point(p, false);
    PointProjection proj{r.is_inside, r.point};
    bool zx = r.shift.x == 0.0f;
    bool zy = r.shift.y == 0.0f;
    FeatureId feature = FeatureId::unknown();
    // With exactly one zero shift component, k is the other axis, and the sign of the projected
    // point on that axis picks the face. With half extents (1, 1), the point (3, 0.5) lands on
    // face 0.
    if (zx != zy) {
        std::uint32_t k = zx ? 1u : 0u;
        feature = FeatureId::face(r.point[static_cast<int>(k)] >= 0.0f ? k : k + 2);
    } else if (zx && zy) {
        // Tested within EPSILON of each face, x faces first, so a point near a corner gets an x
        // face. A point beyond EPSILON of every face stays unknown.
        const Vec2 h = half_extents;
        if (r.point.x > h.x - EPSILON) feature = FeatureId::face(0);
        else if (r.point.x <= EPSILON - h.x) feature = FeatureId::face(2);
        else if (r.point.y > h.y - EPSILON) feature = FeatureId::face(1);
        else if (r.point.y <= EPSILON - h.y) feature = FeatureId::face(3);
    } else {
        // The corner is named from the signs of the projected point, like `vertex_number`, but
        // here −0 counts as positive.
        feature = FeatureId::vertex((r.point.x < 0.0f ? 1u : 0u) | (r.point.y < 0.0f ? 2u : 0u));
    }
    return {proj, feature};
}

Real Cuboid::distance_to_local_point(Vec2 p, bool solid) const {
    const Vec2 h = half_extents;
    // Per-axis excess outside the box, zero within it. Half extents (1, 1) and p (4, 5) give e (3,
    // 4) and a distance of 5.
    Vec2 e{std::fmax(std::fmax(-h.x - p.x, p.x - h.x), 0.0f), std::fmax(std::fmax(-h.y - p.y, p.y - h.y), 0.0f)};
    if (solid || !(e.x == 0.0f && e.y == 0.0f)) return e.norm();
    // Reached only by a hollow box with p inside. The result is the negated distance to the point
    // the projection gives.
    AabbPointProjection r = compute_local_aabb().do_project_local_point(p, false);
    return -(p - r.point).norm();
}

void Cuboid::debug_fmt(std::ostream& os) const { os << "Cuboid { half_extents: " << half_extents << " }"; }

std::vector<Vec2> Cuboid::to_polyline() const {
    // Unit corners run counter-clockwise, scaled by the full extents: half extents (2, 1) give
    // (−2, −1), (2, −1), (2, 1), (−2, 1).
    std::vector<Vec2> out = unit_rectangle();
    for (Vec2& p : out) p = p.component_mul(half_extents * 2.0f);
    return out;
}

std::vector<Vec2> unit_rectangle() { return {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}}; }

}  // namespace vistel2d
