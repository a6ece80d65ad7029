#pragma once

#include <cstdint>
#include <utility>

#include "vistel2d/src/shape/segment.hpp"
#include "vistel2d/src/shape/triangle_projection.hpp"

namespace vistel2d {

enum class TriangleOrientation : std::uint8_t { Clockwise = 0, CounterClockwise = 1, Degenerate = 2 };

// A triangle with corners a (0), b (1), c (2). Nothing forces an orientation; outward normals
// assume counter-clockwise corners.
//
// Locations number the edges 0 a→b, 1 b→c, 2 a→c; support faces number them 0 a→b, 1 b→c,
// 2 c→a.
class Triangle final : public PolygonalShape {
public:
    using Location = TrianglePointLocation;

    Vec2 a{};
    Vec2 b{};
    Vec2 c{};

    Triangle() = default;
    Triangle(Vec2 a_, Vec2 b_, Vec2 c_) : a(a_), b(b_), c(c_) {}

    // From the sign of (b − a) × (c − a), with |·| ≤ eps degenerate.
    TriangleOrientation orientation(Real eps) const { return orientation2d(a, b, c, eps); }
    static TriangleOrientation orientation2d(Vec2 p1, Vec2 p2, Vec2 p3, Real eps);
    // (centre, radius); collinear corners give the circle on the longest side.
    std::pair<Vec2, Real> circumcircle() const;
    // Inside or on the boundary, whatever the orientation. Not the point query of the same name,
    // which still takes a pose.
    bool contains_point(Vec2 p) const;
    using Shape::contains_point;
    // 0 names the angle at b, 1 the angle at c, 2 the angle at a.
    std::uint32_t angle_closest_to_90() const;
    Real unit_angular_inertia() const;
    Triangle scaled(Vec2 s) const { return {a.component_mul(s), b.component_mul(s), c.component_mul(s)}; }

    // Ties fall to the later corner.
    Vec2 local_support_point(Vec2 dir) const override {
        const Vec2 ab = a.dot(dir) > b.dot(dir) ? a : b;
        return ab.dot(dir) > c.dot(dir) ? ab : c;
    }
    Real local_size() const override {
        const Real ab = max_ignoring_nan(a.max_abs_component(), b.max_abs_component());
        return 2.0f * max_ignoring_nan(ab, c.max_abs_component());
    }
    // The edge whose outward normal is most aligned with `dir`, for either orientation of the
    // corners; ties keep the earlier edge.
    PolygonalFeature support_face(Vec2 dir) const;
    void local_support_feature(Vec2 dir, PolygonalFeature& out) const override { out = support_face(dir); }
    // The edge left after dropping the corner least far along `dir`.
    Segment local_support_edge_segment(Vec2 dir) const;

    std::pair<PointProjection, TrianglePointLocation> project_local_point_and_get_location(Vec2 point,
                                                                                          bool solid) const {
        return project_point_on_triangle(a, b, c, point, solid);
    }

    std::optional<Real> cast_local_ray(const Ray& ray, Real max_time_of_impact, bool solid) const override {
        return time_of_impact(cast_local_ray_and_get_normal(ray, max_time_of_impact, solid));
    }
    std::optional<RayHit> cast_local_ray_and_get_normal(const Ray& ray, Real max_time_of_impact,
                                                        bool solid) const override;
    PointProjection project_local_point(Vec2 point, bool solid) const override {
        return project_local_point_and_get_location(point, solid).first;
    }
    std::pair<PointProjection, FeatureId> project_local_point_and_get_feature(Vec2 point) const override;

    Aabb compute_local_aabb() const override { return {a.inf(b).inf(c), a.sup(b).sup(c)}; }
    BoundingSphere compute_local_bounding_sphere() const override;
    std::unique_ptr<Shape> clone_dyn() const override { return std::make_unique<Triangle>(*this); }
    std::unique_ptr<Shape> scale_dyn(Vec2 scale, std::uint32_t) const override {
        return std::make_unique<Triangle>(scaled(scale));
    }
    Aabb compute_aabb(const Iso2& pose) const override {
        return Triangle(pose.transform_point(a), pose.transform_point(b), pose.transform_point(c)).compute_local_aabb();
    }
    MassProperties mass_properties(Real density) const override {
        return MassProperties::from_triangle(density, a, b, c);
    }
    static constexpr ShapeType TYPE = ShapeType::Triangle;
    ShapeType shape_type() const override { return TYPE; }
    Real ccd_thickness() const override { return 0.0f; }
    Real ccd_angular_thickness() const override { return FRAC_PI_2; }
    void debug_fmt(std::ostream& os) const override;

    bool operator==(const Triangle& o) const { return a == o.a && b == o.b && c == o.c; }
};

}  // namespace vistel2d
