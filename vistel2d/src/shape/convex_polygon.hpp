#pragma once

#include <optional>
#include <span>
#include <vector>

#include "vistel2d/src/shape/shape.hpp"

namespace vistel2d {

namespace convex_polygon_detail {

// Index of the first vector with the largest dot product with `dir`: a later one replaces the
// best only when strictly greater. An empty list is a fatal index error.
inline std::size_t first_max_dot_index(std::span<const Vec2> v, Vec2 dir) {
    std::size_t best = 0;
    Real best_dot = checked_at(v, 0).dot(dir);
    for (std::size_t i = 1; i < v.size(); ++i) {
        // Selects rather than branches: which vertex wins is hard to predict.
        const Real d = v[i].dot(dir);
        const bool better = d > best_dot;
        best = better ? i : best;
        best_dot = better ? d : best_dot;
    }
    return best;
}

}  // namespace convex_polygon_detail

// A convex polygon: its vertices counter-clockwise and the outward unit normal of every edge.
//
// `normals()[i]` belongs to the edge from vertex i to vertex i + 1 (the last edge closes the
// ring). Point queries and feature normals number vertices and edges plainly (`Vertex`(i),
// `Face`(i)); polygonal features pack vertex i as 2i and edge i as 2i + 1.
class ConvexPolygon final : public PolygonalShape {
public:
    // The polygon of a convex ring of points, in either winding (a clockwise ring is reversed
    // and keeps its first point first). Vertices between nearly parallel edges are dropped.
    // Nothing when an edge is shorter than the tolerance, fewer than three vertices remain, or
    // the ring is not convex (a reflex corner, a spike or a ring that winds more than once).
    static std::optional<ConvexPolygon> from_convex_polyline(std::vector<Vec2> points);
    // The polygon of the convex hull of the points. Nothing, instead of a fatal error from the
    // hull routine, for fewer than two points, points all at one place or a point that is not
    // finite.
    static std::optional<ConvexPolygon> from_convex_hull(std::span<const Vec2> points);

    const std::vector<Vec2>& points() const { return points_; }
    const std::vector<Vec2>& normals() const { return normals_; }

    // Scaled per axis. A mirroring scale keeps the winding counter-clockwise and the normals are
    // recomputed from the scaled edges, so the result is a valid polygon or nothing (when the
    // scale flattens it).
    std::optional<ConvexPolygon> scaled(Vec2 scale) const&;
    std::optional<ConvexPolygon> scaled(Vec2 scale) &&;
    // Grown outward: every edge moves by `amount` along its normal. A negative, infinite or NaN
    // amount is fatal.
    ConvexPolygon offsetted(Real amount) const;

    // `Face`(i): the edge normal; `Vertex`(i): the normalised sum of its two edges' normals.
    std::optional<Vec2> feature_normal(FeatureId feature) const;
    // The first face within one degree of the unit direction, else the support vertex.
    FeatureId support_feature_id_toward(Vec2 unit_dir) const;
    // The edge whose normal is most aligned with the direction.
    PolygonalFeature support_feature(Vec2 dir) const;

    // Inline: GJK and EPA call it for every support point.
    Vec2 local_support_point(Vec2 dir) const override { return points_[support_point_index(dir)]; }
    Real local_size() const override { return size_; }
    void local_support_feature(Vec2 dir, PolygonalFeature& out) const override { out = support_feature(dir); }

    std::optional<Real> cast_local_ray(const Ray& ray, Real max_time_of_impact, bool solid) const override {
        return time_of_impact(cast_local_ray_and_get_normal(ray, max_time_of_impact, solid));
    }
    // The support-map cast and projection (and containment test), defined beside GJK in
    // vistel2d/src/query/ray_support_map.cpp and point_support_map.cpp.
    std::optional<RayHit> cast_local_ray_and_get_normal(const Ray& ray, Real max_time_of_impact,
                                                        bool solid) const override;
    PointProjection project_local_point(Vec2 point, bool solid) const override;
    std::pair<PointProjection, FeatureId> project_local_point_and_get_feature(Vec2 point) const override;
    bool contains_local_point(Vec2 point) const override;

    Aabb compute_local_aabb() const override;
    BoundingSphere compute_local_bounding_sphere() const override;
    std::unique_ptr<Shape> clone_dyn() const override { return std::make_unique<ConvexPolygon>(*this); }
    std::unique_ptr<Shape> scale_dyn(Vec2 scale, std::uint32_t subdivisions) const override;
    Aabb compute_aabb(const Iso2& pose) const override;
    MassProperties mass_properties(Real density) const override;
    static constexpr ShapeType TYPE = ShapeType::ConvexPolygon;
    ShapeType shape_type() const override { return TYPE; }
    Real ccd_thickness() const override;
    Real ccd_angular_thickness() const override { return FRAC_PI_4; }
    std::optional<Vec2> feature_normal_at_point(FeatureId feature, Vec2) const override {
        return feature_normal(feature);
    }
    void debug_fmt(std::ostream& os) const override;

private:
    ConvexPolygon(std::vector<Vec2> points, std::vector<Vec2> normals)
        : points_(std::move(points)), normals_(std::move(normals)), size_(size_of(points_)) {}

    // The side of the square about the origin that holds the points: kept, as every support-map
    // query reads it.
    static Real size_of(const std::vector<Vec2>& points);

    // Index of the first vertex with the largest dot product with `dir`.
    std::size_t support_point_index(Vec2 dir) const { return convex_polygon_detail::first_max_dot_index(points_, dir); }

    std::vector<Vec2> points_;
    std::vector<Vec2> normals_;
    Real size_ = 0.0f;
};

// The polygon of an outline scaled per axis, as an owned shape: how curved shapes scale
// non-uniformly. Null when the scaled outline is not a valid polygon.
std::unique_ptr<Shape> scaled_outline_polygon(std::vector<Vec2> outline, Vec2 scale);

}  // namespace vistel2d
