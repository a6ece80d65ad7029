/*
 * Implements the shared parts of the shape interface: kind names and debug printing, the posed
 * forms of ray casts and point queries, the max-distance and signed-distance queries, and the
 * exact-type downcasts. Each posed query moves its ray or point into the shape's frame with the
 * inverse pose, runs the local virtual query, and carries the result back with the pose. The
 * distance queries rest only on project_local_point, so a concrete shape gets them by implementing
 * that one method.
 */
#include "vistel2d/src/shape/shape.hpp"

#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/capsule.hpp"
#include "vistel2d/src/shape/compound.hpp"
#include "vistel2d/src/shape/cuboid.hpp"
#include "vistel2d/src/shape/half_space.hpp"
#include "vistel2d/src/shape/heightfield.hpp"
#include "vistel2d/src/shape/polyline.hpp"
#include "vistel2d/src/shape/round_shape.hpp"
#include "vistel2d/src/shape/segment.hpp"
#include "vistel2d/src/shape/triangle.hpp"
#include "vistel2d/src/shape/trimesh.hpp"

namespace vistel2d {

const char* shape_type_name(ShapeType t) {
    switch (t) {
        case ShapeType::Ball: return "Ball";
        case ShapeType::Cuboid: return "Cuboid";
        case ShapeType::Capsule: return "Capsule";
        case ShapeType::Segment: return "Segment";
        case ShapeType::Triangle: return "Triangle";
        case ShapeType::TriMesh: return "TriMesh";
        case ShapeType::Polyline: return "Polyline";
        case ShapeType::HalfSpace: return "HalfSpace";
        case ShapeType::HeightField: return "HeightField";
        case ShapeType::Compound: return "Compound";
        case ShapeType::ConvexPolygon: return "ConvexPolygon";
        case ShapeType::RoundCuboid: return "RoundCuboid";
        case ShapeType::RoundTriangle: return "RoundTriangle";
        case ShapeType::RoundConvexPolygon: return "RoundConvexPolygon";
        case ShapeType::Custom: return "Custom";
    }
    // Reached only for a value outside the enumerators, such as the byte 20 cast to ShapeType,
    // which then prints as Custom.
    return "Custom";
}

// Prints the kind name, then the shape's own debug text in parentheses, e.g. Triangle(Triangle {
// a: …, b: …, c: … }). A custom kind or a null shape prints the name alone, so debug_fmt is not
// reached through a null pointer.
std::ostream& operator<<(std::ostream& os, const TypedShape& t) {
    os << shape_type_name(t.kind);
    if (t.kind == ShapeType::Custom || t.shape == nullptr) return os;
    os << "(";
    t.shape->debug_fmt(os);
    return os << ")";
}

std::optional<RayHit> Shape::cast_ray_and_get_normal(const Iso2& pose, const Ray& ray, Real max_time_of_impact,
                                                     bool solid) const {
    // Only the normal is carried back, with transform_vector, which turns it without adding the
    // translation. The time of impact is returned as found in the local frame.
    auto hit = cast_local_ray_and_get_normal(ray.inverse_transform_by(pose), max_time_of_impact, solid);
    if (hit) hit->normal = pose.transform_vector(hit->normal);
    return hit;
}

std::optional<PointProjection> Shape::project_local_point_with_max_dist(Vec2 point, bool solid,
                                                                        Real max_dist) const {
    // The full projection is computed first, so max_dist only filters the result and saves no work
    // for a shape that does not override this.
    PointProjection proj = project_local_point(point, solid);
    // A projection exactly at the maximum distance is accepted.
    if ((proj.point - point).norm() > max_dist) return std::nullopt;
    return proj;
}

std::optional<PointProjection> Shape::project_point_with_max_dist(const Iso2& pose, Vec2 point, bool solid,
                                                                  Real max_dist) const {
    // The distance test runs in the local frame, and only a kept projection is carried back by the
    // pose.
    auto proj = project_local_point_with_max_dist(pose.inverse_transform_point(point), solid, max_dist);
    if (proj) *proj = proj->transform_by(pose);
    return proj;
}

Real Shape::distance_to_local_point(Vec2 point, bool solid) const {
    PointProjection proj = project_local_point(point, solid);
    // Example: a point inside, 2 from the boundary, gives −2 with solid false (it projects onto
    // the boundary with is_inside set) and 0 with solid true (it projects onto itself). A point
    // outside gives its positive distance either way.
    Real d = (point - proj.point).norm();
    return proj.is_inside && !solid ? -d : d;
}

std::pair<PointProjection, FeatureId> Shape::project_point_and_get_feature(const Iso2& pose, Vec2 point) const {
    auto [proj, feature] = project_local_point_and_get_feature(pose.inverse_transform_point(point));
    // Only the projection moves back to the pose; the feature id names a part of the shape, so it
    // is returned as is.
    return {proj.transform_by(pose), feature};
}

// Each accessor is null unless the dynamic type is exactly the named class, so a subclass gives
// null. Defining them here, where every concrete header is included, lets shape.hpp rely on
// forward declarations alone.
const Ball* Shape::as_ball() const { return as_shape<Ball>(); }
Ball* Shape::as_ball_mut() { return as_shape_mut<Ball>(); }
const Cuboid* Shape::as_cuboid() const { return as_shape<Cuboid>(); }
Cuboid* Shape::as_cuboid_mut() { return as_shape_mut<Cuboid>(); }
const Capsule* Shape::as_capsule() const { return as_shape<Capsule>(); }
Capsule* Shape::as_capsule_mut() { return as_shape_mut<Capsule>(); }
const Segment* Shape::as_segment() const { return as_shape<Segment>(); }
Segment* Shape::as_segment_mut() { return as_shape_mut<Segment>(); }
const Triangle* Shape::as_triangle() const { return as_shape<Triangle>(); }
Triangle* Shape::as_triangle_mut() { return as_shape_mut<Triangle>(); }
const HalfSpace* Shape::as_halfspace() const { return as_shape<HalfSpace>(); }
HalfSpace* Shape::as_halfspace_mut() { return as_shape_mut<HalfSpace>(); }
const ConvexPolygon* Shape::as_convex_polygon() const { return as_shape<ConvexPolygon>(); }
ConvexPolygon* Shape::as_convex_polygon_mut() { return as_shape_mut<ConvexPolygon>(); }
const RoundCuboid* Shape::as_round_cuboid() const { return as_shape<RoundCuboid>(); }
RoundCuboid* Shape::as_round_cuboid_mut() { return as_shape_mut<RoundCuboid>(); }
const RoundTriangle* Shape::as_round_triangle() const { return as_shape<RoundTriangle>(); }
RoundTriangle* Shape::as_round_triangle_mut() { return as_shape_mut<RoundTriangle>(); }
const RoundConvexPolygon* Shape::as_round_convex_polygon() const { return as_shape<RoundConvexPolygon>(); }
RoundConvexPolygon* Shape::as_round_convex_polygon_mut() { return as_shape_mut<RoundConvexPolygon>(); }
const Polyline* Shape::as_polyline() const { return as_shape<Polyline>(); }
Polyline* Shape::as_polyline_mut() { return as_shape_mut<Polyline>(); }
const HeightField* Shape::as_heightfield() const { return as_shape<HeightField>(); }
HeightField* Shape::as_heightfield_mut() { return as_shape_mut<HeightField>(); }
const Compound* Shape::as_compound() const { return as_shape<Compound>(); }
Compound* Shape::as_compound_mut() { return as_shape_mut<Compound>(); }
const TriMesh* Shape::as_trimesh() const { return as_shape<TriMesh>(); }
TriMesh* Shape::as_trimesh_mut() { return as_shape_mut<TriMesh>(); }

}  // namespace vistel2d
