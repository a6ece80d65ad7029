#pragma once

#include <cstddef>
#include <utility>

#include "vistel2d/src/query/contact_manifold.hpp"

namespace vistel2d {

// Constrained normals may leave contacts that lie deep inside a shape (a mesh triangle hit from
// the side its neighbour covers): when the chosen axis penetrates by `separation` < 0, contacts
// deeper than 5 × that are dropped; the others keep their order.
template <class MD, class CD>
void drop_deep_contacts(ContactManifold<MD, CD>& manifold, Real separation) {
    if (separation >= 0.0f) return;
    const Real limit = separation * 5.0f;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < manifold.points.size(); ++i) {
        if (manifold.points[i].distance < 0.0f && manifold.points[i].distance < limit) continue;
        if (kept != i) manifold.points[kept] = std::move(manifold.points[i]);
        ++kept;
    }
    manifold.points.truncate(kept);
}

}  // namespace vistel2d
