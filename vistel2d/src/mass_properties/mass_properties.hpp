#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <span>
#include <utility>

#include "vistel2d/src/math/iso2.hpp"

namespace vistel2d {

class SharedShape;

// Mass, centre of mass and angular inertia in a local frame. The inertia is always about
// `local_center_of_mass`; an inverse is 0 when its quantity is 0.
struct MassProperties {
    Vec2 local_center_of_mass{};
    Real inverse_mass = 0.0f;
    Real inverse_angular_inertia_sqrt = 0.0f;

    static constexpr MassProperties zero() { return {}; }
    // From a centre, a mass and an angular inertia about that centre.
    static MassProperties new_(Vec2 center, Real mass, Real angular_inertia);

    bool is_zero() const {
        return local_center_of_mass.x == 0.0f && local_center_of_mass.y == 0.0f && inverse_mass == 0.0f &&
               inverse_angular_inertia_sqrt == 0.0f;
    }
    Real mass() const { return inverse_mass != 0.0f ? 1.0f / inverse_mass : 0.0f; }
    Real principal_inertia() const {
        Real sq = inverse_angular_inertia_sqrt * inverse_angular_inertia_sqrt;
        return sq != 0.0f ? 1.0f / sq : 0.0f;
    }

    MassProperties add(const MassProperties& other) const;
    MassProperties sub(const MassProperties& other) const;
    MassProperties operator+(const MassProperties& o) const { return add(o); }
    MassProperties operator-(const MassProperties& o) const { return sub(o); }
    void add_assign(const MassProperties& o) { *this = add(o); }
    void sub_assign(const MassProperties& o) { *this = sub(o); }
    MassProperties& operator+=(const MassProperties& o) { return *this = add(o); }
    MassProperties& operator-=(const MassProperties& o) { return *this = sub(o); }

    MassProperties transform_by(const Iso2& m) const {
        return {m.transform_point(local_center_of_mass), inverse_mass, inverse_angular_inertia_sqrt};
    }
    Vec2 world_com(const Iso2& m) const { return m.transform_point(local_center_of_mass); }
    // Inertia about the point at `shift` from the centre of mass.
    Real construct_shifted_inertia_matrix(Vec2 shift) const;

    bool abs_diff_eq(const MassProperties& o, Real epsilon) const;
    bool relative_eq(const MassProperties& o, Real epsilon, Real max_relative) const;

    static MassProperties from_ball(Real density, Real radius);
    static MassProperties from_cuboid(Real density, Vec2 half_extents);
    static MassProperties from_capsule(Real density, Vec2 a, Vec2 b, Real radius);
    static MassProperties from_triangle(Real density, Vec2 a, Vec2 b, Vec2 c);
    // Points counter-clockwise; an empty list is fatal.
    static MassProperties from_convex_polygon(Real density, std::span<const Vec2> points);
    static MassProperties from_trimesh(Real density, std::span<const Vec2> vertices,
                                       std::span<const std::array<std::uint32_t, 3>> triangles);
    // Defined with the compound shape (vistel2d/src/shape/compound.cpp), which sits above this
    // folder: it asks each part for its own mass properties.
    static MassProperties from_compound(Real density, std::span<const std::pair<Iso2, SharedShape>> parts);

    bool operator==(const MassProperties&) const = default;
};

std::ostream& operator<<(std::ostream& os, const MassProperties& mp);

// Triangle area by Heron's formula in its numerically stable form.
Real stable_triangle_area(Vec2 a, Vec2 b, Vec2 c);
// (area, centroid); an empty list is fatal.
std::pair<Real, Vec2> convex_polygon_area_and_center_of_mass(std::span<const Vec2> points);
// (area, centroid); an index out of range is fatal.
std::pair<Real, Vec2> trimesh_area_and_center_of_mass(std::span<const Vec2> vertices,
                                                      std::span<const std::array<std::uint32_t, 3>> triangles);

}  // namespace vistel2d
