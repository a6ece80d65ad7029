#pragma once

#include <optional>

#include "vistel2d/src/math/iso2.hpp"
#include "vistel2d/src/shape/cuboid.hpp"

namespace vistel2d {

// The best separating axis found by a one-way search, in the frame of shape 1: the normal points
// from shape 1 toward shape 2 and a positive separation means the shapes are apart along it.
struct SeparatingNormal {
    Real separation = -REAL_MAX;
    Vec2 normal{};
    bool operator==(const SeparatingNormal&) const = default;
};

// Over cuboid 1's two axes, each oriented toward cuboid 2's centre; a tie keeps the x axis.
SeparatingNormal cuboid_cuboid_find_local_separating_normal_oneway(const Cuboid& cuboid1, const Cuboid& cuboid2,
                                                                   const Iso2& pos12);

// Over cuboid 1's four face normals (−x, +x, −y, +y); the first of equal candidates wins.
// `S` is any support map with `local_support_point_toward`.
template <class S>
SeparatingNormal cuboid_support_map_find_local_separating_normal_oneway(const Cuboid& cuboid1, const S& shape2,
                                                                        const Iso2& pos12) {
    constexpr Vec2 normals[4] = {{-1.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, -1.0f}, {0.0f, 1.0f}};
    const Vec2 h1 = cuboid1.half_extents;
    SeparatingNormal best;
    for (int k = 0; k < 4; ++k) {
        const Vec2 n = normals[k];
        const Vec2 p = pos12.transform_point(shape2.local_support_point_toward(pos12.inverse_transform_vector(-n)));
        const Real separation = p.dot(n) - (k < 2 ? h1.x : h1.y);
        if (separation > best.separation) best = {separation, n};
    }
    return best;
}

// Over the triangle's three edge normals (edges a→b, b→c, c→a). Clockwise triangles are turned
// counter-clockwise first so that every edge normal points outward.
SeparatingNormal triangle_cuboid_find_local_separating_normal_oneway(Vec2 a, Vec2 b, Vec2 c, const Cuboid& cuboid2,
                                                                     const Iso2& pos12);

// Along the normal (b − a) rotated clockwise, turned toward the cuboid's centre.
SeparatingNormal segment_cuboid_find_local_separating_normal_oneway(Vec2 a, Vec2 b, const Cuboid& cuboid2,
                                                                    const Iso2& pos12);

// Along the given normal, turned toward the cuboid's centre; none without a normal.
SeparatingNormal point_cuboid_find_local_separating_normal_oneway(Vec2 point, std::optional<Vec2> normal,
                                                                  const Cuboid& cuboid2, const Iso2& pos12);

// The gap between two support maps along `dir` (frame 1): shape 2's support point toward −dir
// minus shape 1's toward dir, projected on dir.
template <class S1, class S2>
Real support_map_support_map_compute_separation(const S1& shape1, const S2& shape2, const Iso2& pos12, Vec2 dir) {
    const Vec2 p2 = pos12.transform_point(shape2.local_support_point_toward(pos12.inverse_transform_vector(-dir)));
    const Vec2 p1 = shape1.local_support_point_toward(dir);
    return (p2 - p1).dot(dir);
}

}  // namespace vistel2d
