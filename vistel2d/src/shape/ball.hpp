#pragma once

#include <vector>

#include "vistel2d/src/shape/shape.hpp"

namespace vistel2d {

// A disc centred on the local origin.
class Ball final : public Shape, public SupportMap {
public:
    Real radius = 0.0f;

    Ball() = default;
    explicit Ball(Real r) : radius(r) {}

    // Support points ignore the rotation of the pose: a disc looks the same at every angle.
    // The direction is normalised first, as the unit-direction form expects it.
    Vec2 local_support_point(Vec2 dir) const override { return local_support_point_toward(dir / dir.norm()); }
    Vec2 local_support_point_toward(Vec2 unit_dir) const override { return unit_dir * radius; }
    Vec2 support_point(const Iso2& pose, Vec2 dir) const override {
        return pose.translation + local_support_point(dir);
    }
    Vec2 support_point_toward(const Iso2& pose, Vec2 unit_dir) const override {
        return pose.translation + local_support_point_toward(unit_dir);
    }
    Real local_size() const override { return 2.0f * std::fabs(radius); }

    std::optional<Real> cast_local_ray(const Ray& ray, Real max_time_of_impact, bool solid) const override;
    std::optional<RayHit> cast_local_ray_and_get_normal(const Ray& ray, Real max_time_of_impact,
                                                        bool solid) const override;
    PointProjection project_local_point(Vec2 point, bool solid) const override;
    std::pair<PointProjection, FeatureId> project_local_point_and_get_feature(Vec2 point) const override;
    Real distance_to_local_point(Vec2 point, bool solid) const override;
    bool contains_local_point(Vec2 point) const override { return point.norm_at_most(radius); }

    Aabb compute_local_aabb() const override { return {Vec2::repeat(-radius), Vec2::repeat(radius)}; }
    BoundingSphere compute_local_bounding_sphere() const override { return {Vec2::zeros(), radius}; }
    std::unique_ptr<Shape> clone_dyn() const override { return std::make_unique<Ball>(*this); }
    std::unique_ptr<Shape> scale_dyn(Vec2 scale, std::uint32_t subdivisions) const override;
    Aabb compute_aabb(const Iso2& pose) const override {
        return {pose.translation - Vec2::repeat(radius), pose.translation + Vec2::repeat(radius)};
    }
    // The base's rule with both boxes computed here: continuous collision detection sweeps every
    // collider twice a step, and two calls through the table cost more than the boxes.
    Aabb compute_swept_aabb(const Iso2& start, const Iso2& end) const override {
        return compute_aabb(start).merged(compute_aabb(end));
    }
    MassProperties mass_properties(Real density) const override {
        return MassProperties::from_ball(density, radius);
    }
    static constexpr ShapeType TYPE = ShapeType::Ball;
    ShapeType shape_type() const override { return TYPE; }
    Real ccd_thickness() const override { return radius; }
    Real ccd_angular_thickness() const override { return PI; }
    bool is_convex() const override { return true; }
    const SupportMap* as_support_map() const override { return this; }
    std::optional<Vec2> feature_normal_at_point(FeatureId feature, Vec2 point) const override;
    void debug_fmt(std::ostream& os) const override;

    // `n` points on the circle, counter-clockwise from angle 0.
    std::vector<Vec2> to_polyline(std::uint32_t n) const;
};

}  // namespace vistel2d
