#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vistel2d/src/query/contact_manifold.hpp"
#include "vistel2d/src/query/contact_manifolds/contact_manifolds_workspace.hpp"
#include "vistel2d/src/query/contact_manifolds/sub_detectors.hpp"
#include "vistel2d/src/shape/heightfield.hpp"
#include "vistel2d/src/shape/shape.hpp"

namespace vistel2d {

// One manifold per present segment under the shape's box grown by the prediction, in segment
// order. `pos12` places the shape in the heightfield's frame; `flipped` says that the heightfield
// is shape 2 of the dispatcher's pair.
template <class MD, class CD>
void contact_manifolds_heightfield_shape(const PersistentQueryDispatcher<MD, CD>& dispatcher, const Iso2& pos12,
                                         const HeightField& heightfield, const Shape& shape, Real prediction,
                                         std::vector<ContactManifold<MD, CD>>& manifolds,
                                         OptionalWorkspace& workspace, bool flipped) {
    using Manifold = ContactManifold<MD, CD>;
    auto& ws = ensure_workspace_exists<HeightFieldShapeContactManifoldsWorkspace>(workspace);
    const Aabb box = shape.compute_aabb(pos12).loosened(prediction);
    // The pair's pose in the dispatcher's order.
    const Iso2 pos21 = flipped ? pos12.inverse() : pos12;

    SubDetectorPass<std::uint32_t, Manifold> pass(ws, manifolds);
    heightfield.map_elements_in_local_aabb(box, [&](std::uint32_t i, const Segment& segment) {
        Manifold& manifold =
            pass.manifold_for(i, [&] { return flipped_part_manifold<Manifold>(flipped, i, nullptr, 0, nullptr); });
        contact_manifold_flipped(dispatcher, flipped, pos21, segment, nullptr, shape, nullptr, prediction, manifold);
    });
    pass.finish();
}

// The heightfield on either side of the pair; nothing happens when neither shape is one.
template <class MD, class CD>
void contact_manifolds_heightfield_shape_shapes(const PersistentQueryDispatcher<MD, CD>& dispatcher,
                                                const Iso2& pos12, const Shape& shape1, const Shape& shape2,
                                                Real prediction, std::vector<ContactManifold<MD, CD>>& manifolds,
                                                OptionalWorkspace& workspace) {
    if (const HeightField* heightfield1 = shape1.as_heightfield()) {
        contact_manifolds_heightfield_shape(dispatcher, pos12, *heightfield1, shape2, prediction, manifolds,
                                            workspace, false);
    } else if (const HeightField* heightfield2 = shape2.as_heightfield()) {
        contact_manifolds_heightfield_shape(dispatcher, pos12.inverse(), *heightfield2, shape1, prediction,
                                            manifolds, workspace, true);
    }
}

}  // namespace vistel2d
