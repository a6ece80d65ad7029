#pragma once

#include <cmath>
#include <vector>

#include "vistel2d/src/shape/segment.hpp"

namespace vistel2d {

// Every point within `radius` of `segment`.
class Capsule final : public Shape, public SupportMap {
public:
    Segment segment;
    Real radius = 0.0f;

    Capsule() = default;
    Capsule(Vec2 a, Vec2 b, Real r) : segment(a, b), radius(r) {}
    Capsule(const Segment& s, Real r) : segment(s), radius(r) {}

    // The segment from (−h, 0) to (h, 0).
    static Capsule new_x(Real half_height, Real r) { return {Vec2{-half_height, 0.0f}, Vec2{half_height, 0.0f}, r}; }
    // The segment from (0, −h) to (0, h).
    static Capsule new_y(Real half_height, Real r) { return {Vec2{0.0f, -half_height}, Vec2{0.0f, half_height}, r}; }

    Real height() const { return (segment.b - segment.a).norm(); }
    Real half_height() const { return height() * 0.5f; }
    Vec2 center() const { return (segment.a + segment.b) * 0.5f; }
    Capsule transform_by(const Iso2& m) const { return {segment.transformed(m), radius}; }
    // The rotation carrying the y axis onto the segment's direction taken upward (identity for
    // a degenerate segment).
    Rot2 rotation_wrt_y() const;
    // That rotation with the centre as translation: the pose of the matching `new_y` capsule.
    Iso2 transform_wrt_y() const { return {rotation_wrt_y(), center()}; }
    Iso2 canonical_transform() const { return transform_wrt_y(); }
    // A uniform scale keeps a capsule; another scale gives the convex polygon of the scaled
    // outline (`subdivisions` points per cap). Null when that cannot be built.
    std::unique_ptr<Shape> scaled(Vec2 scale, std::uint32_t subdivisions) const;

    // Inline: GJK calls it for every support point.
    Vec2 local_support_point(Vec2 dir) const override {
        const Real sq = dir.norm_squared();
        const Vec2 u = sq > 0.0f ? dir / std::sqrt(sq) : Vec2::y_axis();
        return local_support_point_toward(u);
    }
    Vec2 local_support_point_toward(Vec2 unit_dir) const override {
        return segment.local_support_point(unit_dir) + unit_dir * radius;
    }
    Real local_size() const override { return segment.local_size() + 2.0f * std::fabs(radius); }

    std::optional<Real> cast_local_ray(const Ray& ray, Real max_time_of_impact, bool solid) const override {
        return time_of_impact(cast_local_ray_and_get_normal(ray, max_time_of_impact, solid));
    }
    // The support-map cast, defined beside GJK in vistel2d/src/query/ray_support_map.cpp.
    std::optional<RayHit> cast_local_ray_and_get_normal(const Ray& ray, Real max_time_of_impact,
                                                        bool solid) const override;
    PointProjection project_local_point(Vec2 point, bool solid) const override;
    std::pair<PointProjection, FeatureId> project_local_point_and_get_feature(Vec2 point) const override {
        return {project_local_point(point, false), FeatureId::face(0)};
    }

    Aabb compute_local_aabb() const override;
    BoundingSphere compute_local_bounding_sphere() const override {
        return {center(), (segment.b - segment.a).norm() * 0.5f + radius};
    }
    std::unique_ptr<Shape> clone_dyn() const override { return std::make_unique<Capsule>(*this); }
    std::unique_ptr<Shape> scale_dyn(Vec2 scale, std::uint32_t subdivisions) const override {
        return scaled(scale, subdivisions);
    }
    Aabb compute_aabb(const Iso2& pose) const override { return transform_by(pose).compute_local_aabb(); }
    MassProperties mass_properties(Real density) const override {
        return MassProperties::from_capsule(density, segment.a, segment.b, radius);
    }
    static constexpr ShapeType TYPE = ShapeType::Capsule;
    ShapeType shape_type() const override { return TYPE; }
    Real ccd_thickness() const override { return radius; }
    Real ccd_angular_thickness() const override { return FRAC_PI_2; }
    bool is_convex() const override { return true; }
    const SupportMap* as_support_map() const override { return this; }
    std::optional<PolygonalFeatureMapRef> as_polygonal_feature_map() const override {
        return PolygonalFeatureMapRef{&segment, radius};
    }
    void debug_fmt(std::ostream& os) const override;

    // The outline: `n` points on each cap, the upper cap from angle 0 counter-clockwise, then the
    // lower one, placed along the segment.
    std::vector<Vec2> to_polyline(std::uint32_t n) const;
};

}  // namespace vistel2d
