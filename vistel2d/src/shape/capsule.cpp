/*
 * Implements the capsule's out-of-line queries: the rotation and pose that relate it to a
 * y-aligned capsule, scaling, point projection, its local box, debug text and its outline. The
 * outline is built in the y-aligned frame and then placed by `canonical_transform`, so it depends
 * on the angle convention of `rotation_wrt_y`.
 */
#include "vistel2d/src/shape/capsule.hpp"

#include "vistel2d/src/math/trig.hpp"
#include "vistel2d/src/shape/convex_polygon.hpp"
#include "vistel2d/src/utils/constants.hpp"

namespace vistel2d {

Rot2 Capsule::rotation_wrt_y() const {
    Vec2 v = segment.scaled_direction();
    // The direction is flipped to point upward so the angle stays within [−π/2, π/2]; a segment
    // along +x gives u = (1, 0) and angle −π/2, which turns (0, 1) onto (1, 0).
    if (v.y < 0.0f) v = -v;
    Real sq = v.norm_squared();
    if (!(sq > 0.0f)) return Rot2::identity();
    Vec2 u = v / std::sqrt(sq);
    return Rot2::from_angle(real_atan2(-u.x, u.y));
}

std::unique_ptr<Shape> Capsule::scaled(Vec2 scale, std::uint32_t subdivisions) const {
    if (scale.x == scale.y) {
        return std::make_unique<Capsule>(segment.a * scale.x, segment.b * scale.x, std::fabs(scale.x) * radius);
    }
    // A stretched capsule becomes the polygon of the scaled outline.
    return scaled_outline_polygon(to_polyline(subdivisions), scale);
}

PointProjection Capsule::project_local_point(Vec2 p, bool solid) const {
    const Vec2 c = segment.project_local_point(p, solid).point;
    const Vec2 v = p - c;
    const Real sq = v.norm_squared();
    if (sq > EPSILON_SQUARED) {
        const Real dist = std::sqrt(sq);
        const bool inside = radius >= dist;
        if (solid && inside) return {true, p};
        return {inside, c + v / dist * radius};
    }
    // On the core segment.
    if (solid) return {true, p};
    return {true, c + segment.normal().value_or(Vec2::y_axis()) * radius};
}

Aabb Capsule::compute_local_aabb() const {
    const Vec2 a = segment.a;
    const Vec2 b = segment.b;
    const Vec2 r = Vec2::repeat(radius);
    Vec2 mins{a.x <= b.x ? a.x : b.x, a.y <= b.y ? a.y : b.y};
    Vec2 maxs{b.x <= a.x ? a.x : b.x, b.y <= a.y ? a.y : b.y};
    return {mins - r, maxs + r};
}

void Capsule::debug_fmt(std::ostream& os) const {
    os << "Capsule { segment: ";
    segment.debug_fmt(os);
    os << ", radius: " << radius << " }";
}

std::vector<Vec2> Capsule::to_polyline(std::uint32_t n) const {
    std::vector<Vec2> out(2 * static_cast<std::size_t>(n));
    const Real step = PI / static_cast<Real>(n);
    const Real h = half_height();
    Real angle = 0.0f;
    for (std::uint32_t k = 0; k < n; ++k) {
        const SinCos sc = real_sin_cos(angle);
        Vec2 p{radius * sc.cos, radius * sc.sin + h};
        out[k] = p;
        // The lower cap is the upper one mirrored through the centre, so the outline runs on
        // counter-clockwise.
        out[n + k] = -p;
        angle += step;
    }
    const Iso2 placement = canonical_transform();
    for (Vec2& p : out) p = placement.transform_point(p);
    return out;
}

}  // namespace vistel2d
