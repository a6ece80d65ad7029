#pragma once

#include <optional>
#include <utility>

#include "vistel2d/src/bounding_volume/split.hpp"
#include "vistel2d/src/shape/shape.hpp"
#include "vistel2d/src/types/segment_point_location.hpp"

namespace vistel2d {

// The straight piece from `a` to `b`; a = b is allowed (a degenerate segment).
//
// Vertex 0 is `a`, vertex 1 is `b`. Face 0 is the side toward (dy, −dx) with d = b − a (the
// right-hand side walking from a to b), face 1 the other side.
class Segment final : public PolygonalShape {
public:
    using Location = SegmentPointLocation;

    Vec2 a{};
    Vec2 b{};

    Segment() = default;
    Segment(Vec2 a_, Vec2 b_) : a(a_), b(b_) {}

    Vec2 scaled_direction() const { return b - a; }
    Real length() const { return (b - a).norm(); }
    // Nothing for a degenerate segment.
    std::optional<Vec2> direction() const;
    // (dy, −dx): toward face 0.
    Vec2 scaled_normal() const {
        Vec2 d = b - a;
        return {d.y, -d.x};
    }
    // Nothing for a degenerate segment.
    std::optional<Vec2> normal() const;
    // Unit normal of a feature; (0, 1) for every feature of a degenerate segment.
    std::optional<Vec2> feature_normal(FeatureId feature) const;
    // A vertex index above 1 is fatal.
    Vec2 point_at(const SegmentPointLocation& location) const;
    Segment scaled(Vec2 scale) const { return {a.component_mul(scale), b.component_mul(scale)}; }
    Segment transformed(const Iso2& m) const { return {m.transform_point(a), m.transform_point(b)}; }

    // Split by the line n·x = bias (n unit); the negative side is n·x ≤ bias. A crossing within
    // `epsilon` of an end point or outside the segment leaves it whole.
    SplitOutcome<Segment> local_split(Vec2 axis, Real bias, Real epsilon) const {
        return local_split_and_get_intersection(axis, bias, epsilon).first;
    }
    // The same with n the unit vector of coordinate axis 0 (x) or 1 (y).
    SplitOutcome<Segment> canonical_split(int axis, Real bias, Real epsilon) const;
    // Also the crossing point and its parameter t along a→b, when the segment is cut.
    std::pair<SplitOutcome<Segment>, std::optional<std::pair<Vec2, Real>>> local_split_and_get_intersection(
        Vec2 axis, Real bias, Real epsilon) const;

    // The solid flag has no effect: a segment has no inside.
    std::pair<PointProjection, SegmentPointLocation> project_local_point_and_get_location(Vec2 point,
                                                                                         bool solid) const;

    Vec2 local_support_point(Vec2 dir) const override { return a.dot(dir) > b.dot(dir) ? a : b; }
    Real local_size() const override { return 2.0f * max_ignoring_nan(a.max_abs_component(), b.max_abs_component()); }
    // The whole segment, whatever the direction.
    void local_support_feature(Vec2 dir, PolygonalFeature& out) const override;

    std::optional<Real> cast_local_ray(const Ray& ray, Real max_time_of_impact, bool solid) const override {
        return time_of_impact(cast_local_ray_and_get_normal(ray, max_time_of_impact, solid));
    }
    std::optional<RayHit> cast_local_ray_and_get_normal(const Ray& ray, Real max_time_of_impact,
                                                        bool solid) const override;
    PointProjection project_local_point(Vec2 point, bool solid) const override {
        return project_local_point_and_get_location(point, solid).first;
    }
    std::pair<PointProjection, FeatureId> project_local_point_and_get_feature(Vec2 point) const override;

    Aabb compute_local_aabb() const override;
    BoundingSphere compute_local_bounding_sphere() const override;
    std::unique_ptr<Shape> clone_dyn() const override { return std::make_unique<Segment>(*this); }
    std::unique_ptr<Shape> scale_dyn(Vec2 scale, std::uint32_t) const override {
        return std::make_unique<Segment>(scaled(scale));
    }
    Aabb compute_aabb(const Iso2& pose) const override { return transformed(pose).compute_local_aabb(); }
    MassProperties mass_properties(Real) const override { return MassProperties::zero(); }
    static constexpr ShapeType TYPE = ShapeType::Segment;
    ShapeType shape_type() const override { return TYPE; }
    Real ccd_thickness() const override { return 0.0f; }
    Real ccd_angular_thickness() const override { return FRAC_PI_2; }
    std::optional<Vec2> feature_normal_at_point(FeatureId feature, Vec2) const override {
        return feature_normal(feature);
    }
    void debug_fmt(std::ostream& os) const override;

    bool operator==(const Segment& o) const { return a == o.a && b == o.b; }
};

}  // namespace vistel2d
