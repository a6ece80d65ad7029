#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "vistel2d/src/shape/convex_polygon.hpp"
#include "vistel2d/src/shape/cuboid.hpp"
#include "vistel2d/src/shape/shape.hpp"
#include "vistel2d/src/shape/triangle.hpp"

namespace vistel2d {

template <class Inner>
inline constexpr ShapeType round_shape_type_v = ShapeType::Custom;
template <>
inline constexpr ShapeType round_shape_type_v<Cuboid> = ShapeType::RoundCuboid;
template <>
inline constexpr ShapeType round_shape_type_v<Triangle> = ShapeType::RoundTriangle;
template <>
inline constexpr ShapeType round_shape_type_v<ConvexPolygon> = ShapeType::RoundConvexPolygon;

// The inner shapes scaled for a rounded shape; the border radius is not scaled.
// A mirrored box is the same box: its half extents stay non-negative.
inline std::optional<Cuboid> scaled_round_inner(const Cuboid& c, Vec2 s) {
    return Cuboid(c.scaled(s).half_extents.abs());
}
inline std::optional<Triangle> scaled_round_inner(const Triangle& t, Vec2 s) { return t.scaled(s); }
inline std::optional<ConvexPolygon> scaled_round_inner(const ConvexPolygon& p, Vec2 s) { return p.scaled(s); }

// Outlines of rounded shapes, counter-clockwise, with `subdivisions` segments per corner arc.
std::vector<Vec2> round_shape_outline(const Cuboid& inner, Real border_radius, std::uint32_t subdivisions);
std::vector<Vec2> round_shape_outline(const ConvexPolygon& inner, Real border_radius, std::uint32_t subdivisions);

// Every point within `border_radius` of the inner shape (a cuboid, a triangle or a convex
// polygon). The border never enters the mass properties. A negative or NaN border radius makes
// the box and sphere operations fatal.
template <class Inner>
class RoundShape final : public Shape, public SupportMap {
    static_assert(round_shape_type_v<Inner> != ShapeType::Custom, "a rounded shape is built on a cuboid, a "
                                                                  "triangle or a convex polygon");

public:
    Inner inner_shape;
    Real border_radius = 0.0f;

    RoundShape(Inner inner, Real radius) : inner_shape(std::move(inner)), border_radius(radius) {}

    // A zero direction has no defined support point.
    Vec2 local_support_point(Vec2 dir) const override { return local_support_point_toward(dir / dir.norm()); }
    Vec2 local_support_point_toward(Vec2 unit_dir) const override {
        return inner_shape.local_support_point_toward(unit_dir) + unit_dir * border_radius;
    }
    Real local_size() const override { return inner_shape.local_size() + 2.0f * std::fabs(border_radius); }

    std::optional<Real> cast_local_ray(const Ray& ray, Real max_time_of_impact, bool solid) const override {
        return time_of_impact(cast_local_ray_and_get_normal(ray, max_time_of_impact, solid));
    }
    // The support-map cast and projection, defined beside GJK in vistel2d/src/query/ray_support_map.cpp
    // and point_support_map.cpp for the three inner shapes.
    std::optional<RayHit> cast_local_ray_and_get_normal(const Ray& ray, Real max_time_of_impact,
                                                        bool solid) const override;
    PointProjection project_local_point(Vec2 point, bool solid) const override;
    std::pair<PointProjection, FeatureId> project_local_point_and_get_feature(Vec2 point) const override {
        return {project_local_point(point, false), FeatureId::unknown()};
    }

    Aabb compute_local_aabb() const override { return inner_shape.compute_local_aabb().loosened(border_radius); }
    BoundingSphere compute_local_bounding_sphere() const override {
        return inner_shape.compute_local_bounding_sphere().loosened(border_radius);
    }
    std::unique_ptr<Shape> clone_dyn() const override { return std::make_unique<RoundShape>(*this); }
    std::unique_ptr<Shape> scale_dyn(Vec2 scale, std::uint32_t) const override {
        auto inner = scaled_round_inner(inner_shape, scale);
        if (!inner) return nullptr;
        return std::make_unique<RoundShape>(std::move(*inner), border_radius);
    }
    Aabb compute_aabb(const Iso2& pose) const override {
        return inner_shape.compute_aabb(pose).loosened(border_radius);
    }
    MassProperties mass_properties(Real density) const override { return inner_shape.mass_properties(density); }
    static constexpr ShapeType TYPE = round_shape_type_v<Inner>;
    ShapeType shape_type() const override { return TYPE; }
    Real ccd_thickness() const override { return inner_shape.ccd_thickness() + border_radius; }
    Real ccd_angular_thickness() const override { return inner_shape.ccd_angular_thickness(); }
    bool is_convex() const override { return true; }
    const SupportMap* as_support_map() const override { return this; }
    std::optional<PolygonalFeatureMapRef> as_polygonal_feature_map() const override {
        return PolygonalFeatureMapRef{&inner_shape, border_radius};
    }
    void debug_fmt(std::ostream& os) const override {
        os << "RoundShape { inner_shape: ";
        inner_shape.debug_fmt(os);
        os << ", border_radius: " << border_radius << " }";
    }

    // The outline with `subdivisions` segments per corner arc (cuboids and convex polygons).
    std::vector<Vec2> to_polyline(std::uint32_t subdivisions) const {
        return round_shape_outline(inner_shape, border_radius, subdivisions);
    }
};

using RoundCuboid = RoundShape<Cuboid>;
using RoundTriangle = RoundShape<Triangle>;
using RoundConvexPolygon = RoundShape<ConvexPolygon>;

// Any support map dilated by a disc, without copying it; the queries use it to treat a shape
// with a border radius as one support map. It owns nothing.
class RoundShapeRef final : public SupportMap {
public:
    const SupportMap* inner_shape;
    Real border_radius;

    RoundShapeRef(const SupportMap& inner, Real radius) : inner_shape(&inner), border_radius(radius) {}

    // A zero direction has no defined support point.
    Vec2 local_support_point(Vec2 dir) const override {
        Vec2 u = dir / dir.norm();
        return inner_shape->local_support_point_toward(u) + u * border_radius;
    }
    Real local_size() const override { return inner_shape->local_size() + 2.0f * std::fabs(border_radius); }
};

}  // namespace vistel2d
