/*
 * One-way separating-axis searches with a cuboid as shape 2 and a cuboid, triangle, segment or
 * point as shape 1, all in shape 1's frame. Each candidate normal n is scored by projecting cuboid
 * 2's corner deepest along −n onto n and subtracting shape 1's reach along n; the highest score
 * wins. A default `SeparatingNormal`, with separation −REAL_MAX, means no usable axis was found.
 */
#include "vistel2d/src/query/sat.hpp"

#include <cmath>
#include <utility>

#include "vistel2d/src/utils/constants.hpp"

namespace vistel2d {

namespace {

// Cuboid 2's corner deepest along −n, in frame 1.
Vec2 cuboid_corner_against(const Cuboid& cuboid2, const Iso2& pos12, Vec2 n) {
    return pos12.transform_point(cuboid2.local_support_point(pos12.inverse_transform_vector(-n)));
}

// The corner with the largest projection on `dir`; ties go to the later corner.
Vec2 triangle_support_point(Vec2 a, Vec2 b, Vec2 c, Vec2 dir) {
    const Real da = a.dot(dir);
    const Real db = b.dot(dir);
    const Real dc = c.dot(dir);
    if (da > db) return da > dc ? a : c;
    return db > dc ? b : c;
}

}  // namespace

SeparatingNormal cuboid_cuboid_find_local_separating_normal_oneway(const Cuboid& cuboid1, const Cuboid& cuboid2,
                                                                   const Iso2& pos12) {
    const Vec2 t = pos12.translation;
    const Vec2 h1 = cuboid1.half_extents;

    // copysign gives +1 for a translation component of +0. Example: both half extents (1,1), no
    // rotation, t=(3,0): nx=(1,0), cuboid 2's corner toward −x lands at x=2, so sx=2−1=1, the gap
    // between the boxes.
    const Vec2 nx{std::copysign(1.0f, t.x), 0.0f};
    SeparatingNormal best;
    const Real sx = cuboid_corner_against(cuboid2, pos12, nx).dot(nx) - h1.x;
    // The comparison is strict, so any finite sx replaces the −REAL_MAX start.
    if (sx > best.separation) best = {sx, nx};

    const Vec2 ny{0.0f, std::copysign(1.0f, t.y)};
    const Real sy = cuboid_corner_against(cuboid2, pos12, ny).dot(ny) - h1.y;
    if (sy > best.separation) best = {sy, ny};
    return best;
}

SeparatingNormal triangle_cuboid_find_local_separating_normal_oneway(Vec2 a, Vec2 b, Vec2 c, const Cuboid& cuboid2,
                                                                     const Iso2& pos12) {
    // The edge normals below are outward only for counter-clockwise corners, and mesh triangles
    // may come clockwise.
    if ((b - a).perp(c - a) < 0.0f) std::swap(b, c);

    const Vec2 corners[3] = {a, b, c};
    SeparatingNormal best;
    for (int i = 0; i < 3; ++i) {
        const Vec2 e = corners[(i + 1) % 3] - corners[i];
        const Real len2 = e.norm_squared();
        // Edges this short have no direction and are skipped; a triangle whose edges are all that
        // short yields the default result.
        if (!(len2 > EPSILON_SQUARED)) continue;
        // The edge is rotated clockwise: a=(0,0), b=(1,0) give n=(0,−1), which is outward for a
        // counter-clockwise triangle lying above that edge.
        const Vec2 n = Vec2{e.y, -e.x} / std::sqrt(len2);
        const Vec2 s1 = triangle_support_point(a, b, c, n);
        const Real separation = (cuboid_corner_against(cuboid2, pos12, n) - s1).dot(n);
        if (separation > best.separation) best = {separation, n};
    }
    return best;
}

SeparatingNormal segment_cuboid_find_local_separating_normal_oneway(Vec2 a, Vec2 b, const Cuboid& cuboid2,
                                                                    const Iso2& pos12) {
    const Vec2 d = b - a;
    const Real len2 = d.norm_squared();
    std::optional<Vec2> normal;
    // A degenerate segment leaves no normal, so the point search returns the default.
    if (len2 > EPSILON_SQUARED) normal = Vec2{d.y, -d.x} / std::sqrt(len2);
    return point_cuboid_find_local_separating_normal_oneway(a, normal, cuboid2, pos12);
}

SeparatingNormal point_cuboid_find_local_separating_normal_oneway(Vec2 point, std::optional<Vec2> normal,
                                                                  const Cuboid& cuboid2, const Iso2& pos12) {
    if (!normal) return {};
    Vec2 n = *normal;
    // A zero dot keeps n; a NaN dot flips it.
    if (!((pos12.translation - point).dot(n) >= 0.0f)) n = -n;
    const Real separation = (cuboid_corner_against(cuboid2, pos12, n) - point).dot(n);
    if (separation > -REAL_MAX) return {separation, n};
    return {};
}

}  // namespace vistel2d
