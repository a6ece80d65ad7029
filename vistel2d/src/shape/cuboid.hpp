#pragma once

#include <cmath>

#include <vector>

#include "vistel2d/src/shape/shape.hpp"

namespace vistel2d {

// A box centred on the local origin, from −half_extents to +half_extents.
//
// Vertex i has bit 0 set when its x is negative and bit 1 when its y is negative. Point queries
// and feature normals number the faces 0 +x, 1 +y, 2 −x, 3 −y; polygonal features carry packed
// face ids 48 + 4·max(i, j) + min(i, j) of their two vertices instead.
class Cuboid final : public PolygonalShape {
public:
    Vec2 half_extents{};

    Cuboid() = default;
    explicit Cuboid(Vec2 he) : half_extents(he) {}

    // No absolute value is taken: a negative factor gives a negative half extent.
    Cuboid scaled(Vec2 scale) const { return Cuboid(half_extents.component_mul(scale)); }

    // Inline: GJK and EPA call it for every support point.
    Vec2 local_support_point(Vec2 dir) const override {
        return {std::copysign(std::fabs(half_extents.x), dir.x), std::copysign(std::fabs(half_extents.y), dir.y)};
    }
    Real local_size() const override { return 2.0f * half_extents.max_abs_component(); }
    void local_support_feature(Vec2 dir, PolygonalFeature& out) const override { out = support_face(dir); }
    PolygonalFeature support_face(Vec2 dir) const;
    PolygonalFeature support_feature(Vec2 dir) const { return support_face(dir); }
    std::optional<Vec2> feature_normal(FeatureId feature) const;

    std::optional<Real> cast_local_ray(const Ray& ray, Real max_time_of_impact, bool solid) const override;
    std::optional<RayHit> cast_local_ray_and_get_normal(const Ray& ray, Real max_time_of_impact,
                                                        bool solid) const override;
    PointProjection project_local_point(Vec2 point, bool solid) const override;
    std::pair<PointProjection, FeatureId> project_local_point_and_get_feature(Vec2 point) const override;
    Real distance_to_local_point(Vec2 point, bool solid) const override;
    bool contains_local_point(Vec2 p) const override {
        return -half_extents.x <= p.x && p.x <= half_extents.x && -half_extents.y <= p.y && p.y <= half_extents.y;
    }

    Aabb compute_local_aabb() const override { return {-half_extents, half_extents}; }
    BoundingSphere compute_local_bounding_sphere() const override { return {Vec2::zeros(), half_extents.norm()}; }
    std::unique_ptr<Shape> clone_dyn() const override { return std::make_unique<Cuboid>(*this); }
    // A mirrored box is the same box: the half extents stay non-negative, so a negative factor
    // never gives an inverted box or a negative mass.
    std::unique_ptr<Shape> scale_dyn(Vec2 scale, std::uint32_t) const override {
        return std::make_unique<Cuboid>(scaled(scale).half_extents.abs());
    }
    Aabb compute_aabb(const Iso2& pose) const override { return compute_local_aabb().transform_by(pose); }
    // The base's rule with both boxes computed here: continuous collision detection sweeps every
    // collider twice a step, and two calls through the table cost more than the boxes.
    Aabb compute_swept_aabb(const Iso2& start, const Iso2& end) const override {
        return compute_aabb(start).merged(compute_aabb(end));
    }
    MassProperties mass_properties(Real density) const override {
        return MassProperties::from_cuboid(density, half_extents);
    }
    static constexpr ShapeType TYPE = ShapeType::Cuboid;
    ShapeType shape_type() const override { return TYPE; }
    Real ccd_thickness() const override {
        return half_extents.x <= half_extents.y ? half_extents.x : half_extents.y;
    }
    Real ccd_angular_thickness() const override { return FRAC_PI_2; }
    std::optional<Vec2> feature_normal_at_point(FeatureId feature, Vec2) const override {
        return feature_normal(feature);
    }
    void debug_fmt(std::ostream& os) const override;

    // The four corners, counter-clockwise from (−hx, −hy).
    std::vector<Vec2> to_polyline() const;
};

// The four corners of the unit square centred at the origin, counter-clockwise.
std::vector<Vec2> unit_rectangle();

}  // namespace vistel2d
