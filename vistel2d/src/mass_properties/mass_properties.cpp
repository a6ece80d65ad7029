/*
 * Builds and combines mass properties, stored as a local center, an inverse mass and the inverse
 * square root of the angular inertia. Each shape constructor computes mass and inertia from
 * density and geometry, then hands them to new_, which inverts them and maps 0 to 0. add and sub
 * mass-weight the two centers, then move each inertia to the new center by the parallel-axis rule.
 * Areas come from side lengths through stable_triangle_area, so winding order never flips a sign.
 */
#include "vistel2d/src/mass_properties/mass_properties.hpp"

#include <algorithm>
#include <utility>
#include <cmath>

#include "vistel2d/src/base/fatal.hpp"
#include "vistel2d/src/utils/constants.hpp"

namespace vistel2d {

namespace {

// 1/x, with 0 for 0. A NaN counts as non-zero.
Real inv_or_zero(Real x) { return x != 0.0f ? 1.0f / x : 0.0f; }
// The inverse square root, 0 for 0, with a NaN again counted as non-zero.
Real inv_sqrt_or_zero(Real x) { return x != 0.0f ? 1.0f / std::sqrt(x) : 0.0f; }

// The float nearest to 1/3 and the float nearest to 1/6, used as multipliers.
constexpr Real ONE_THIRD = 0.33333334f;
constexpr Real ONE_SIXTH = 0.16666667f;

// Inertia of `mp` about `center`, a point at which the mass is moved by the parallel-axis rule.
Real inertia_about(const MassProperties& mp, Vec2 center) {
    Real i = mp.principal_inertia();
    // Mass is read back as 1/inverse_mass. A zero inverse mass adds no shift. Example: inertia 2,
    // mass 4, offset (1,0) gives 2 + 4·1 = 6.
    if (mp.inverse_mass != 0.0f) i += (center - mp.local_center_of_mass).norm_squared() * (1.0f / mp.inverse_mass);
    return i;
}

}  // namespace

MassProperties MassProperties::new_(Vec2 center, Real mass, Real angular_inertia) {
    return {center, inv_or_zero(mass), inv_sqrt_or_zero(angular_inertia)};
}

MassProperties MassProperties::add(const MassProperties& o) const {
    // A zero side passes the other through. Otherwise masses 1 at (0,0) and 3 at (4,0) give the
    // center (3,0).
    if (is_zero()) return o;
    if (o.is_zero()) return *this;
    Real m1 = mass();
    Real m2 = o.mass();
    Real inv_m = inv_or_zero(m1 + m2);
    Vec2 c = (local_center_of_mass * m1 + o.local_center_of_mass * m2) * inv_m;
    Real i = inertia_about(*this, c) + inertia_about(o, c);
    return {c, inv_m, inv_sqrt_or_zero(i)};
}

MassProperties MassProperties::sub(const MassProperties& o) const {
    if (is_zero() || o.is_zero()) return *this;
    Real m1 = mass();
    Real m2 = o.mass();
    Real m = m1 - m2;
    // Rounding can leave a tiny or negative remainder, and anything below EPSILON becomes 0. With
    // m at 0, inv_m is 0, so c comes out as the zero vector.
    if (m < EPSILON) m = 0.0f;
    Real inv_m = inv_or_zero(m);
    Vec2 c = (local_center_of_mass * m1 - o.local_center_of_mass * m2) * inv_m;
    Real i = inertia_about(*this, c) - inertia_about(o, c);
    // The same clamp keeps the inertia from going negative before its inverse square root.
    if (i < EPSILON) i = 0.0f;
    return {c, inv_m, inv_sqrt_or_zero(i)};
}

Real MassProperties::construct_shifted_inertia_matrix(Vec2 shift) const {
    Real i = principal_inertia();
    if (inverse_mass != 0.0f) i += shift.norm_squared() * (1.0f / inverse_mass);
    return i;
}

// Compares the stored inverse fields, not mass and inertia, each within an absolute epsilon.
bool MassProperties::abs_diff_eq(const MassProperties& o, Real epsilon) const {
    auto close = [epsilon](Real a, Real b) { return std::fabs(a - b) <= epsilon; };
    return close(inverse_angular_inertia_sqrt, o.inverse_angular_inertia_sqrt) &&
           close(local_center_of_mass.x, o.local_center_of_mass.x) &&
           close(local_center_of_mass.y, o.local_center_of_mass.y) && close(inverse_mass, o.inverse_mass);
}

bool MassProperties::relative_eq(const MassProperties& o, Real epsilon, Real max_relative) const {
    auto close = [epsilon, max_relative](Real a, Real b) { return vistel2d::relative_eq(a, b, epsilon, max_relative); };
    return close(inverse_angular_inertia_sqrt, o.inverse_angular_inertia_sqrt) &&
           close(local_center_of_mass.x, o.local_center_of_mass.x) &&
           close(local_center_of_mass.y, o.local_center_of_mass.y) && close(inverse_mass, o.inverse_mass);
}

std::ostream& operator<<(std::ostream& os, const MassProperties& mp) {
    return os << "MassProperties { local_center_of_mass: " << mp.local_center_of_mass
              << ", inverse_mass: " << mp.inverse_mass
              << ", inverse_angular_inertia_sqrt: " << mp.inverse_angular_inertia_sqrt << " }";
}

MassProperties MassProperties::from_ball(Real density, Real radius) {
    // m = πr²ρ and I = m·r²/2.
    Real m = PI * radius * radius * density;
    Real i = radius * radius * 0.5f * m;
    return new_(Vec2::zeros(), m, i);
}

MassProperties MassProperties::from_cuboid(Real density, Vec2 he) {
    Real m = he.x * he.y * 4.0f * density;
    // The full box is 2hx by 2hy, so m = 4·hx·hy·ρ and I = m(hx² + hy²)/3. Example: he=(1,1) and
    // ρ=1 give m=4 and I=8/3.
    Real i = (he.x * he.x / 3.0f + he.y * he.y / 3.0f) * m;
    return new_(Vec2::zeros(), m, i);
}

MassProperties MassProperties::from_capsule(Real density, Vec2 a, Vec2 b, Real r) {
    Vec2 c = (a + b) * 0.5f;
    Real len = (b - a).norm();
    Real h = len * 0.5f;
    Real disc = PI * r * r;
    // The mass is a 2h × 2r rectangle plus one whole disc made of the two end caps.
    Real m = (4.0f * h * r + disc) * density;
    // This adds the rectangle's term, the disc's own r²/2 term, and the disc mass times (3/8·r·len
    // + len²/4) for the caps sitting off the midpoint.
    Real i = (0.5f * r * r * disc + (h * h / 3.0f + r * r / 3.0f) * 4.0f * h * r) * density +
             (r * len * 3.0f * 0.125f + len * len * 0.25f) * disc * density;
    return new_(c, m, i);
}

Real stable_triangle_area(Vec2 a, Vec2 b, Vec2 c) {
    // Sorted so that s1 ≥ s2 ≥ s3 by plain swaps: a NaN side must not reach a sort that needs
    // a strict weak order.
    Real s1 = (b - a).norm(), s2 = (c - b).norm(), s3 = (a - c).norm();
    if (s1 < s2) std::swap(s1, s2);
    if (s2 < s3) std::swap(s2, s3);
    if (s1 < s2) std::swap(s1, s2);
    // This is Heron's formula in its ordered form. Example: sides 5, 4, 3 give 12·2·4·6 = 576,
    // √576 = 24, and 24/4 = 6.
    Real prod = (s1 + (s2 + s3)) * (s3 - (s1 - s2)) * (s3 + (s1 - s2)) * (s1 + (s2 - s3));
    // fmax: a NaN product counts as 0.
    return 0.25f * std::sqrt(std::fmax(prod, 0.0f));
}

MassProperties MassProperties::from_triangle(Real density, Vec2 a, Vec2 b, Vec2 c) {
    Vec2 g = a * ONE_THIRD + b * ONE_THIRD + c * ONE_THIRD;
    Real area = stable_triangle_area(a, b, c);
    // A flat or NaN triangle returns inverse mass and inertia 0 at the centroid.
    if (area == 0.0f || std::isnan(area)) return {g, 0.0f, 0.0f};
    Real m = area * density;
    Vec2 u = b - a;
    Vec2 v = c - a;
    // Inertia about vertex a is area·ρ·(u·u + u·v + v·v)/6. The next line subtracts m·|g−a|² to
    // move it to the centroid.
    Real i_about_a = area * density * (u.dot(u) + u.dot(v) + v.dot(v)) * ONE_SIXTH;
    Real i = i_about_a - m * (g - a).norm_squared();
    return new_(g, m, i);
}

std::pair<Real, Vec2> convex_polygon_area_and_center_of_mass(std::span<const Vec2> points) {
    if (points.empty()) fatal("A convex polygon needs at least one point.");
    Vec2 sum = Vec2::zeros();
    for (Vec2 p : points) sum += p;
    // The polygon is fanned from the vertex mean, with the last edge wrapping to the first. A
    // single point gives p = q = mean, area 0, and the mean as the center.
    Vec2 mean = sum / static_cast<Real>(points.size());
    Real area = 0.0f;
    Vec2 weighted = Vec2::zeros();
    for (std::size_t i = 0; i < points.size(); ++i) {
        Vec2 p = points[i];
        Vec2 q = points[(i + 1) % points.size()];
        Real a = stable_triangle_area(mean, p, q);
        Vec2 centroid = (q + p + mean) / 3.0f;
        area += a;
        weighted += centroid * a;
    }
    return {area, area != 0.0f ? weighted / area : mean};
}

MassProperties MassProperties::from_convex_polygon(Real density, std::span<const Vec2> points) {
    auto [area, c] = convex_polygon_area_and_center_of_mass(points);
    if (area == 0.0f) return {c, 0.0f, 0.0f};
    Real inertia = 0.0f;
    for (std::size_t i = 0; i < points.size(); ++i) {
        Vec2 p = points[i];
        Vec2 q = points[(i + 1) % points.size()];
        Real a = stable_triangle_area(c, p, q);
        Vec2 u = p - c;
        Vec2 v = q - c;
        // Every fan triangle has c as a vertex, so its inertia about c needs no parallel-axis
        // shift.
        inertia += a * (u.dot(u) + u.dot(v) + v.dot(v)) * ONE_SIXTH;
    }
    return new_(c, area * density, inertia * density);
}

namespace {

// Each index is read through checked_at.
std::array<Vec2, 3> triangle_at(std::span<const Vec2> vertices, const std::array<std::uint32_t, 3>& t) {
    return {checked_at(vertices, t[0]), checked_at(vertices, t[1]), checked_at(vertices, t[2])};
}

Vec2 trimesh_triangle_centroid(const std::array<Vec2, 3>& v) {
    return v[2] * ONE_THIRD + (v[1] * ONE_THIRD + v[0] * ONE_THIRD);
}

}  // namespace

std::pair<Real, Vec2> trimesh_area_and_center_of_mass(std::span<const Vec2> vertices,
                                                      std::span<const std::array<std::uint32_t, 3>> triangles) {
    Real area = 0.0f;
    Vec2 weighted = Vec2::zeros();
    for (const auto& t : triangles) {
        auto v = triangle_at(vertices, t);
        Real a = stable_triangle_area(v[0], v[1], v[2]);
        area += a;
        weighted += trimesh_triangle_centroid(v) * a;
    }
    // With zero total area the unscaled sum is returned, where a division by zero would otherwise
    // be.
    return {area, area != 0.0f ? weighted / area : weighted};
}

MassProperties MassProperties::from_trimesh(Real density, std::span<const Vec2> vertices,
                                            std::span<const std::array<std::uint32_t, 3>> triangles) {
    auto [area, c] = trimesh_area_and_center_of_mass(vertices, triangles);
    if (area == 0.0f) return {c, 0.0f, 0.0f};
    Real inertia = 0.0f;
    for (const auto& t : triangles) {
        auto v = triangle_at(vertices, t);
        Real a = stable_triangle_area(v[0], v[1], v[2]);
        Vec2 u = v[1] - v[0];
        Vec2 w = v[2] - v[0];
        Vec2 g = trimesh_triangle_centroid(v);
        // Each triangle's inertia is taken about v[0], moved to its own centroid, then moved to
        // the mesh center c. Mesh triangles, unlike the polygon fan, do not share c.
        inertia += a * (u.dot(u) + u.dot(w) + w.dot(w)) * ONE_SIXTH - a * (g - v[0]).norm_squared() +
                   a * (g - c).norm_squared();
    }
    return new_(c, area * density, inertia * density);
}

}  // namespace vistel2d
