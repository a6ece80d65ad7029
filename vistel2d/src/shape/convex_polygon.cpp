#include "vistel2d/src/shape/convex_polygon.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "vistel2d/src/math/trig.hpp"
#include "vistel2d/src/transformation/convex_hull2.hpp"
#include "vistel2d/src/transformation/utils.hpp"
#include "vistel2d/src/utils/constants.hpp"
#include "vistel2d/src/utils/geometry.hpp"
#include "vistel2d/src/utils/real_text.hpp"

namespace vistel2d {

namespace {

// Twice the signed area of the ring: positive when it runs counter-clockwise.
Real ring_signed_area2(std::span<const Vec2> points) {
    Real area = 0.0f;
    for (std::size_t i = 1; i + 1 < points.size(); ++i) area += (points[i] - points[0]).perp(points[i + 1] - points[0]);
    return area;
}

// The outward unit normal (e.y, −e.x)/|e| of every edge of a counter-clockwise ring; false when an
// edge is not longer than the tolerance.
bool compute_edge_normals(std::span<const Vec2> points, std::span<Vec2> normals) {
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        Vec2 e = points[(i + 1) % n] - points[i];
        Real len2 = e.norm_squared();
        if (len2 <= EPSILON_SQUARED) return false;
        normals[i] = Vec2{e.y, -e.x} / std::sqrt(len2);
    }
    return true;
}

// Whether the unit edge normals turn counter-clockwise at every vertex and go around exactly
// once: a reflex corner, a spike (a half turn) or a star-shaped ring that winds twice fails.
bool normals_turn_once_counter_clockwise(std::span<const Vec2> normals) {
    Real total = 0.0f;
    for (std::size_t j = 0; j < normals.size(); ++j) {
        Vec2 prev = normals[j == 0 ? normals.size() - 1 : j - 1];
        Real turn = prev.perp(normals[j]);
        if (!(turn > 0.0f)) return false;
        total += real_atan2(turn, prev.dot(normals[j]));
    }
    // The turns add up to 2π times the winding number.
    return total < 3.0f * PI;
}

// The hull routine ends the process on input it cannot handle; these are the cases in which it
// would. Besides exact duplicates, points whose spread squares to zero count as one place, since
// the hull measures separation by squared distance.
bool hull_can_be_built(std::span<const Vec2> points) {
    if (points.size() < 2) return false;
    Aabb box = Aabb::new_invalid();
    for (Vec2 p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
        box.take_point(p);
    }
    Vec2 quarter = box.extents() * 0.25f;
    return quarter.norm_squared() > 0.0f;
}

}  // namespace

std::optional<ConvexPolygon> ConvexPolygon::from_convex_polyline(std::vector<Vec2> points) {
    const std::size_t n = points.size();
    if (n == 0) return std::nullopt;
    // A clockwise ring is walked backward from its first point.
    if (ring_signed_area2(points) < 0.0f) std::reverse(points.begin() + 1, points.end());

    std::vector<Vec2> normals(n);
    if (!compute_edge_normals(points, normals)) return std::nullopt;

    // Drop every vertex between two nearly parallel edges, in one pass over the original normals.
    std::size_t removed = normals[n - 1].dot(normals[0]) > ONE_MINUS_SQRT_EPSILON ? 1 : 0;
    for (std::size_t k = 1; k < n; ++k) {
        if (normals[k].dot(normals[k - 1]) > ONE_MINUS_SQRT_EPSILON) {
            ++removed;
        } else {
            points[k - removed] = points[k];
            normals[k - removed] = normals[k];
        }
    }
    points.resize(n - removed);
    normals.resize(n - removed);
    if (points.size() <= 2) return std::nullopt;
    // An edge that absorbed dropped vertices runs a little differently from the first edge it
    // replaces: its normal is recomputed so that every normal stays perpendicular to its edge.
    if (removed != 0 && !compute_edge_normals(points, normals)) return std::nullopt;

    if (!normals_turn_once_counter_clockwise(normals)) return std::nullopt;
    return ConvexPolygon(std::move(points), std::move(normals));
}

std::optional<ConvexPolygon> ConvexPolygon::from_convex_hull(std::span<const Vec2> points) {
    if (!hull_can_be_built(points)) return std::nullopt;
    std::vector<std::size_t> idx = convex_hull2_idx(points);
    std::vector<Vec2> hull;
    hull.reserve(idx.size());
    for (std::size_t i : idx) hull.push_back(points[i]);
    return from_convex_polyline(std::move(hull));
}

// Rebuilt from the scaled ring: a non-uniform scale turns the edges, so the normals are
// recomputed from them, and a mirroring scale reverses the winding back.
std::optional<ConvexPolygon> ConvexPolygon::scaled(Vec2 scale) const& {
    return from_convex_polyline(vistel2d::scaled(points_, scale));
}

std::optional<ConvexPolygon> ConvexPolygon::scaled(Vec2 scale) && {
    return from_convex_polyline(vistel2d::scaled(std::move(points_), scale));
}

ConvexPolygon ConvexPolygon::offsetted(Real amount) const {
    if (!(std::isfinite(amount) && amount >= 0.0f))
        fatal("Offset amount must be a non-negative finite number, got " + real_to_string(amount));
    std::vector<Vec2> points(points_.size());
    for (std::size_t i = 0; i < points_.size(); ++i) {
        Vec2 n_prev = checked_at(normals_, i == 0 ? normals_.size() - 1 : i - 1);
        Vec2 n_i = checked_at(normals_, i);
        // Moves the vertex by exactly `amount` along both adjacent normals.
        Vec2 sum = n_i + n_prev;
        points[i] = points_[i] + sum * (amount / n_prev.dot(sum));
    }
    return ConvexPolygon(std::move(points), normals_);
}

std::optional<Vec2> ConvexPolygon::feature_normal(FeatureId feature) const {
    if (feature.is_face()) return checked_at(normals_, feature.index);
    if (feature.is_vertex()) {
        std::size_t i = feature.index;
        Vec2 n_i = checked_at(normals_, i);
        Vec2 n_prev = normals_[i == 0 ? normals_.size() - 1 : i - 1];
        return (n_i + n_prev).normalize();
    }
    return std::nullopt;
}

Real ConvexPolygon::size_of(const std::vector<Vec2>& points) {
    Real reach = 0.0f;
    for (Vec2 p : points) reach = max_ignoring_nan(reach, p.max_abs_component());
    return 2.0f * reach;
}

FeatureId ConvexPolygon::support_feature_id_toward(Vec2 unit_dir) const {
    for (std::size_t i = 0; i < normals_.size(); ++i)
        if (normals_[i].dot(unit_dir) >= COS_ONE_DEGREE) return FeatureId::face(static_cast<std::uint32_t>(i));
    return FeatureId::vertex(static_cast<std::uint32_t>(support_point_index(unit_dir)));
}

PolygonalFeature ConvexPolygon::support_feature(Vec2 dir) const {
    std::size_t i1 = convex_polygon_detail::first_max_dot_index(normals_, dir);
    std::size_t i2 = (i1 + 1) % points_.size();
    auto u1 = static_cast<std::uint32_t>(i1);
    auto u2 = static_cast<std::uint32_t>(i2);
    PolygonalFeature f;
    f.vertices = {checked_at(points_, i1), points_[i2]};
    f.vertex_ids = PackedFeatureId::vertices({2 * u1, 2 * u2});
    f.face_id = PackedFeatureId::face(2 * u1 + 1);
    f.vertex_count = 2;
    return f;
}

std::pair<PointProjection, FeatureId> ConvexPolygon::project_local_point_and_get_feature(Vec2 point) const {
    PointProjection proj = project_local_point(point, false);
    Vec2 outward = point - proj.point;
    if (proj.is_inside) outward = -outward;
    // A point on the boundary has no direction to tell its feature.
    if (outward.norm_squared() <= EPSILON_SQUARED) return {proj, FeatureId::unknown()};
    return {proj, support_feature_id_toward(outward.normalize())};
}

Aabb ConvexPolygon::compute_local_aabb() const { return local_point_cloud_aabb(points_); }

Aabb ConvexPolygon::compute_aabb(const Iso2& pose) const { return point_cloud_aabb(pose, points_); }

BoundingSphere ConvexPolygon::compute_local_bounding_sphere() const {
    Vec2 c = center(points_);
    Real max_dist2 = 0.0f;
    for (Vec2 p : points_) max_dist2 = std::fmax(max_dist2, (p - c).norm_squared());
    return {c, std::sqrt(max_dist2)};
}

MassProperties ConvexPolygon::mass_properties(Real density) const {
    return MassProperties::from_convex_polygon(density, points_);
}

Real ConvexPolygon::ccd_thickness() const { return compute_local_aabb().half_extents().min_component(); }

std::unique_ptr<Shape> ConvexPolygon::scale_dyn(Vec2 scale, std::uint32_t) const {
    return scaled_outline_polygon(points_, scale);
}

std::unique_ptr<Shape> scaled_outline_polygon(std::vector<Vec2> outline, Vec2 scale) {
    auto poly = ConvexPolygon::from_convex_polyline(scaled(std::move(outline), scale));
    if (!poly) return nullptr;
    return std::make_unique<ConvexPolygon>(std::move(*poly));
}

void ConvexPolygon::debug_fmt(std::ostream& os) const {
    auto list = [&os](const std::vector<Vec2>& v) {
        os << "[";
        for (std::size_t i = 0; i < v.size(); ++i) os << (i == 0 ? "" : ", ") << v[i];
        os << "]";
    };
    os << "ConvexPolygon { points: ";
    list(points_);
    os << ", normals: ";
    list(normals_);
    os << " }";
}

}  // namespace vistel2d
