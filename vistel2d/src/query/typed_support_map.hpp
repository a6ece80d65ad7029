#pragma once

#include <utility>

#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/capsule.hpp"
#include "vistel2d/src/shape/convex_polygon.hpp"
#include "vistel2d/src/shape/cuboid.hpp"
#include "vistel2d/src/shape/round_shape.hpp"
#include "vistel2d/src/shape/segment.hpp"
#include "vistel2d/src/shape/shape.hpp"
#include "vistel2d/src/shape/triangle.hpp"

// The support-map algorithms are templates over the shape types, so that a query instantiated on
// the concrete shapes calls their support operations directly. These helpers read a shape's kind
// once per query and hand the algorithm the concrete shape; a kind defined outside this library
// goes through the interface. Either way the same support operation runs, so answers are alike.

namespace vistel2d {

// Calls f with `map`, the support map of `shape` (whose code is `type`), as its concrete class.
template <class F>
auto with_typed_support_map(const Shape& shape, ShapeType type, const SupportMap& map, F&& f) {
    switch (type) {
        case ShapeType::Ball:
            if (const Ball* s = shape.as_shape_of_type<Ball>(type)) return f(*s);
            break;
        case ShapeType::Cuboid:
            if (const Cuboid* s = shape.as_shape_of_type<Cuboid>(type)) return f(*s);
            break;
        case ShapeType::Capsule:
            if (const Capsule* s = shape.as_shape_of_type<Capsule>(type)) return f(*s);
            break;
        case ShapeType::Segment:
            if (const Segment* s = shape.as_shape_of_type<Segment>(type)) return f(*s);
            break;
        case ShapeType::Triangle:
            if (const Triangle* s = shape.as_shape_of_type<Triangle>(type)) return f(*s);
            break;
        case ShapeType::ConvexPolygon:
            if (const ConvexPolygon* s = shape.as_shape_of_type<ConvexPolygon>(type)) return f(*s);
            break;
        case ShapeType::RoundCuboid:
            if (const RoundCuboid* s = shape.as_shape_of_type<RoundCuboid>(type)) return f(*s);
            break;
        case ShapeType::RoundTriangle:
            if (const RoundTriangle* s = shape.as_shape_of_type<RoundTriangle>(type)) return f(*s);
            break;
        case ShapeType::RoundConvexPolygon:
            if (const RoundConvexPolygon* s = shape.as_shape_of_type<RoundConvexPolygon>(type)) return f(*s);
            break;
        default:
            break;
    }
    return f(map);
}

// Calls f with the two support maps of a pair, each as its concrete class, for a caller that
// already read the two shapes' codes.
template <class F>
auto with_typed_support_maps(const Shape& shape1, ShapeType type1, const SupportMap& map1, const Shape& shape2,
                             ShapeType type2, const SupportMap& map2, F&& f) {
    return with_typed_support_map(shape1, type1, map1, [&](const auto& g1) {
        return with_typed_support_map(shape2, type2, map2, [&](const auto& g2) { return f(g1, g2); });
    });
}

template <class F>
auto with_typed_support_maps(const Shape& shape1, const SupportMap& map1, const Shape& shape2,
                             const SupportMap& map2, F&& f) {
    const ShapeType type2 = shape2.shape_type();
    return with_typed_support_maps(shape1, shape1.shape_type(), map1, shape2, type2, map2, std::forward<F>(f));
}

namespace typed_support_map_detail {

template <class T, class F>
auto call_as(const PolygonalFeatureMap& map, F& f) {
    return typeid(map) == typeid(T) ? f(static_cast<const T&>(map)) : f(map);
}

}  // namespace typed_support_map_detail

// Calls f with `map`, the polygonal feature map that `shape` (code `type`) gives, as its concrete
// class: the shape itself, or the inner shape of a capsule or a rounded shape.
template <class F>
auto with_typed_feature_map(ShapeType type, const PolygonalFeatureMap& map, F&& f) {
    using namespace typed_support_map_detail;
    switch (type) {
        case ShapeType::Cuboid:
        case ShapeType::RoundCuboid: return call_as<Cuboid>(map, f);
        case ShapeType::Capsule:
        case ShapeType::Segment: return call_as<Segment>(map, f);
        case ShapeType::Triangle:
        case ShapeType::RoundTriangle: return call_as<Triangle>(map, f);
        case ShapeType::ConvexPolygon:
        case ShapeType::RoundConvexPolygon: return call_as<ConvexPolygon>(map, f);
        default: return f(map);
    }
}

}  // namespace vistel2d
