#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <typeinfo>
#include <utility>

#include "vistel2d/src/bounding_volume/aabb.hpp"
#include "vistel2d/src/bounding_volume/bounding_sphere.hpp"
#include "vistel2d/src/mass_properties/mass_properties.hpp"
#include "vistel2d/src/shape/shape_type.hpp"
#include "vistel2d/src/types/feature_id.hpp"
#include "vistel2d/src/types/point_projection.hpp"
#include "vistel2d/src/types/ray.hpp"
#include "vistel2d/src/types/support_map.hpp"

namespace vistel2d {

class Shape;
class Ball;
class Cuboid;
class Capsule;
class Segment;
class Triangle;
class HalfSpace;
class ConvexPolygon;
template <class Inner>
class RoundShape;
class Compound;
class HeightField;
class Polyline;
class TriMesh;
class SimdCompositeShape;

// A shape seen through its concrete kind.
struct TypedShape {
    ShapeType kind = ShapeType::Custom;
    const Shape* shape = nullptr;
};

std::ostream& operator<<(std::ostream& os, const TypedShape& t);

// A polygonal feature map with the border radius of the shape around it.
struct PolygonalFeatureMapRef {
    const PolygonalFeatureMap* map = nullptr;
    Real border_radius = 0.0f;
};

// The interface of every shape: ray casts, point queries, type identity and shape operations.
// Local forms are in the shape's frame; the other forms take the pose at which the shape stands.
class Shape {
public:
    virtual ~Shape() = default;

    // Ray casts. With solid true a ray starting inside hits at time 0; with solid false it hits
    // where it leaves the shape.
    virtual std::optional<Real> cast_local_ray(const Ray& ray, Real max_time_of_impact, bool solid) const = 0;
    virtual std::optional<RayHit> cast_local_ray_and_get_normal(const Ray& ray, Real max_time_of_impact,
                                                                bool solid) const = 0;
    virtual bool intersects_local_ray(const Ray& ray, Real max_time_of_impact) const {
        return cast_local_ray(ray, max_time_of_impact, true).has_value();
    }
    std::optional<Real> cast_ray(const Iso2& pose, const Ray& ray, Real max_time_of_impact, bool solid) const {
        return cast_local_ray(ray.inverse_transform_by(pose), max_time_of_impact, solid);
    }
    std::optional<RayHit> cast_ray_and_get_normal(const Iso2& pose, const Ray& ray, Real max_time_of_impact,
                                                  bool solid) const;
    bool intersects_ray(const Iso2& pose, const Ray& ray, Real max_time_of_impact) const {
        return intersects_local_ray(ray.inverse_transform_by(pose), max_time_of_impact);
    }

    // Point queries. With solid true a point inside projects onto itself; with solid false it
    // projects onto the boundary and the flag tells that it was inside.
    // Nothing when the projection lies strictly farther than `max_dist`.
    virtual std::optional<PointProjection> project_local_point_with_max_dist(Vec2 point, bool solid,
                                                                             Real max_dist) const;
    std::optional<PointProjection> project_point_with_max_dist(const Iso2& pose, Vec2 point, bool solid,
                                                               Real max_dist) const;
    virtual PointProjection project_local_point(Vec2 point, bool solid) const = 0;
    virtual std::pair<PointProjection, FeatureId> project_local_point_and_get_feature(Vec2 point) const = 0;
    // Negative inside when solid is false.
    virtual Real distance_to_local_point(Vec2 point, bool solid) const;
    virtual bool contains_local_point(Vec2 point) const { return project_local_point(point, true).is_inside; }
    PointProjection project_point(const Iso2& pose, Vec2 point, bool solid) const {
        return project_local_point(pose.inverse_transform_point(point), solid).transform_by(pose);
    }
    Real distance_to_point(const Iso2& pose, Vec2 point, bool solid) const {
        return distance_to_local_point(pose.inverse_transform_point(point), solid);
    }
    std::pair<PointProjection, FeatureId> project_point_and_get_feature(const Iso2& pose, Vec2 point) const;
    bool contains_point(const Iso2& pose, Vec2 point) const {
        return contains_local_point(pose.inverse_transform_point(point));
    }

    // Shape operations.
    virtual Aabb compute_local_aabb() const = 0;
    virtual BoundingSphere compute_local_bounding_sphere() const = 0;
    std::unique_ptr<Shape> clone_box() const { return clone_dyn(); }
    virtual std::unique_ptr<Shape> clone_dyn() const = 0;
    // Scaled per axis; curved outlines become polygons of `subdivisions` segments.
    // Null when the scaled shape cannot be built.
    virtual std::unique_ptr<Shape> scale_dyn(Vec2 scale, std::uint32_t subdivisions) const = 0;
    virtual Aabb compute_aabb(const Iso2& pose) const = 0;
    virtual BoundingSphere compute_bounding_sphere(const Iso2& pose) const {
        return compute_local_bounding_sphere().transform_by(pose);
    }
    virtual MassProperties mass_properties(Real density) const = 0;
    virtual ShapeType shape_type() const = 0;
    TypedShape as_typed_shape() const { return {shape_type(), this}; }
    virtual Real ccd_thickness() const = 0;
    virtual Real ccd_angular_thickness() const = 0;
    virtual bool is_convex() const { return false; }
    virtual const SupportMap* as_support_map() const { return nullptr; }
    virtual const SimdCompositeShape* as_composite_shape() const { return nullptr; }
    virtual std::optional<PolygonalFeatureMapRef> as_polygonal_feature_map() const { return std::nullopt; }
    virtual std::optional<Vec2> feature_normal_at_point(FeatureId, Vec2) const { return std::nullopt; }
    virtual Aabb compute_swept_aabb(const Iso2& start, const Iso2& end) const {
        return compute_aabb(start).merged(compute_aabb(end));
    }

    // Debug text of the concrete shape, e.g. "Ball { radius: 0.5 }".
    virtual void debug_fmt(std::ostream& os) const = 0;

    // Downcasts by the exact concrete type: a subclass is not accepted. The one-byte code turns
    // every other kind away without comparing type identities (which compares names when they
    // differ); the identity check then refuses a foreign shape that only reports the same code.
    template <class T>
    const T* as_shape() const {
        return as_shape_of_type<T>(shape_type());
    }
    template <class T>
    T* as_shape_mut() {
        return const_cast<T*>(as_shape_of_type<T>(shape_type()));
    }
    // The same downcast for a caller that already read this shape's `shape_type()`.
    template <class T>
    const T* as_shape_of_type(ShapeType type) const {
        if constexpr (requires { T::TYPE; }) {
            if (type != T::TYPE) return nullptr;
        }
        return typeid(*this) == typeid(T) ? static_cast<const T*>(this) : nullptr;
    }
    const Ball* as_ball() const;
    Ball* as_ball_mut();
    const Cuboid* as_cuboid() const;
    Cuboid* as_cuboid_mut();
    const Capsule* as_capsule() const;
    Capsule* as_capsule_mut();
    const Segment* as_segment() const;
    Segment* as_segment_mut();
    const Triangle* as_triangle() const;
    Triangle* as_triangle_mut();
    const HalfSpace* as_halfspace() const;
    HalfSpace* as_halfspace_mut();
    const ConvexPolygon* as_convex_polygon() const;
    ConvexPolygon* as_convex_polygon_mut();
    const RoundShape<Cuboid>* as_round_cuboid() const;
    RoundShape<Cuboid>* as_round_cuboid_mut();
    const RoundShape<Triangle>* as_round_triangle() const;
    RoundShape<Triangle>* as_round_triangle_mut();
    const RoundShape<ConvexPolygon>* as_round_convex_polygon() const;
    RoundShape<ConvexPolygon>* as_round_convex_polygon_mut();
    const Polyline* as_polyline() const;
    Polyline* as_polyline_mut();
    const HeightField* as_heightfield() const;
    HeightField* as_heightfield_mut();
    const Compound* as_compound() const;
    Compound* as_compound_mut();
    const TriMesh* as_trimesh() const;
    TriMesh* as_trimesh_mut();

protected:
    Shape() = default;
    Shape(const Shape&) = default;
    Shape& operator=(const Shape&) = default;
};

// A convex shape with flat sides and no border: it is its own support map and polygonal
// feature map.
class PolygonalShape : public Shape, public PolygonalFeatureMap {
public:
    bool is_convex() const override { return true; }
    const SupportMap* as_support_map() const override { return this; }
    std::optional<PolygonalFeatureMapRef> as_polygonal_feature_map() const override {
        return PolygonalFeatureMapRef{this, 0.0f};
    }

protected:
    PolygonalShape() = default;
    PolygonalShape(const PolygonalShape&) = default;
    PolygonalShape& operator=(const PolygonalShape&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Shape& s) {
    s.debug_fmt(os);
    return os;
}

}  // namespace vistel2d
