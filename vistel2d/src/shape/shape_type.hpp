/*
 * One-byte codes for the built-in shape kinds, with their printable names; downcasts compare this
 * code before type identities.
 */
#pragma once

#include <cstdint>
#include <ostream>

namespace vistel2d {

enum class ShapeType : std::uint8_t {
    Ball = 0,
    Cuboid = 1,
    Capsule = 2,
    Segment = 3,
    Triangle = 4,
    TriMesh = 5,
    Polyline = 6,
    HalfSpace = 7,
    HeightField = 8,
    Compound = 9,
    ConvexPolygon = 10,
    RoundCuboid = 11,
    RoundTriangle = 12,
    RoundConvexPolygon = 13,
    // A shape kind defined outside this library.
    Custom = 14,
};

// A value outside the enumerators prints as Custom.
const char* shape_type_name(ShapeType t);

inline std::ostream& operator<<(std::ostream& os, ShapeType t) { return os << shape_type_name(t); }

}  // namespace vistel2d
