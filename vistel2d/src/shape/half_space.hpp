#pragma once

#include "vistel2d/src/shape/shape.hpp"

namespace vistel2d {

// Every point x with normal·x ≤ 0: the side of the line through the local origin away from the
// outward unit `normal`. Grounds and walls. Its only feature is face 0; it has no support map.
class HalfSpace final : public Shape {
public:
    Vec2 normal{};

    HalfSpace() = default;
    explicit HalfSpace(Vec2 n) : normal(n) {}

    // The image of the half-space under the per-axis scale. Nothing when a scale component is
    // zero (the plane collapses onto a line) or not a number.
    std::optional<HalfSpace> scaled(Vec2 scale) const;

    std::optional<Real> cast_local_ray(const Ray& ray, Real max_time_of_impact, bool solid) const override {
        return time_of_impact(cast_local_ray_and_get_normal(ray, max_time_of_impact, solid));
    }
    std::optional<RayHit> cast_local_ray_and_get_normal(const Ray& ray, Real max_time_of_impact,
                                                        bool solid) const override;
    PointProjection project_local_point(Vec2 point, bool solid) const override;
    std::pair<PointProjection, FeatureId> project_local_point_and_get_feature(Vec2 point) const override;
    Real distance_to_local_point(Vec2 point, bool solid) const override;
    bool contains_local_point(Vec2 point) const override { return normal.dot(point) <= 0.0f; }

    // Half the largest `Real` on each side, whatever the pose, so that sums of box coordinates
    // stay finite.
    Aabb compute_local_aabb() const override { return unbounded_aabb(); }
    BoundingSphere compute_local_bounding_sphere() const override { return {Vec2::zeros(), REAL_MAX}; }
    std::unique_ptr<Shape> clone_dyn() const override { return std::make_unique<HalfSpace>(*this); }
    std::unique_ptr<Shape> scale_dyn(Vec2 scale, std::uint32_t subdivisions) const override;
    Aabb compute_aabb(const Iso2&) const override { return unbounded_aabb(); }
    Aabb compute_swept_aabb(const Iso2&, const Iso2&) const override { return unbounded_aabb(); }
    MassProperties mass_properties(Real) const override { return MassProperties::zero(); }
    static constexpr ShapeType TYPE = ShapeType::HalfSpace;
    ShapeType shape_type() const override { return TYPE; }
    Real ccd_thickness() const override { return REAL_MAX; }
    Real ccd_angular_thickness() const override { return PI; }
    bool is_convex() const override { return true; }
    void debug_fmt(std::ostream& os) const override;

    static constexpr Aabb unbounded_aabb() {
        constexpr Real h = REAL_MAX * 0.5f;
        return {Vec2::repeat(-h), Vec2::repeat(h)};
    }
};

}  // namespace vistel2d
