#pragma once

#include "vistel2d/src/query/contact_manifold.hpp"
#include "vistel2d/src/utils/constants.hpp"

namespace vistel2d {

// Re-measures resting contacts in place when the pair barely moved: the normals must still be
// opposite within one degree, and no point may change the sign of its distance or slide along the
// normal's plane by more than 1e-3. True when every point passed (the manifold is up to date);
// false means a full computation must replace the points, some of which may have been re-measured.
template <class MD, class CD>
[[gnu::always_inline]] inline bool try_fast_update_contacts(const Iso2& pos12, ContactManifold<MD, CD>& manifold) {
    if (manifold.points.empty()) return false;
    const Vec2 n1 = manifold.local_normal1;
    if (!(n1.dot(pos12.transform_vector(manifold.local_normal2)) <= -COS_ONE_DEGREE)) return false;
    for (auto& point : manifold.points) {
        const Vec2 q = pos12.transform_point(point.local_point2);
        const Real dist = (q - point.local_point1).dot(n1);
        const Vec2 p1 = q - n1 * dist;
        if (point.distance * dist < 0.0f) return false;
        if ((p1 - point.local_point1).norm_squared() > 1.0e-6f) return false;
        point.distance = dist;
        point.local_point1 = p1;
    }
    return true;
}

}  // namespace vistel2d
