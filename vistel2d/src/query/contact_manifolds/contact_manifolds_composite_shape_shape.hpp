#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vistel2d/src/partitioning/bounding_volume_intersections_visitor.hpp"
#include "vistel2d/src/partitioning/qbvh.hpp"
#include "vistel2d/src/query/contact_manifold.hpp"
#include "vistel2d/src/query/contact_manifolds/contact_manifolds_workspace.hpp"
#include "vistel2d/src/query/contact_manifolds/sub_detectors.hpp"
#include "vistel2d/src/shape/composite_shape.hpp"
#include "vistel2d/src/shape/shape.hpp"

namespace vistel2d {

// One manifold per part whose box meets the shape's box grown by the prediction. `pos12` places
// the shape in the composite's frame; `flipped` says that the composite is shape 2 of the
// dispatcher's pair. Parts hand their normal constraints to the convex algorithms.
template <class MD, class CD>
void contact_manifolds_composite_shape_shape(const PersistentQueryDispatcher<MD, CD>& dispatcher, const Iso2& pos12,
                                             const SimdCompositeShape& composite, const Shape& shape,
                                             Real prediction, std::vector<ContactManifold<MD, CD>>& manifolds,
                                             OptionalWorkspace& workspace, bool flipped) {
    using Manifold = ContactManifold<MD, CD>;
    auto& ws = ensure_workspace_exists<CompositeShapeShapeContactManifoldsWorkspace>(workspace);
    const Aabb box = shape.compute_aabb(pos12).loosened(prediction);
    const Iso2 pos21 = pos12.inverse();

    SubDetectorPass<std::uint32_t, Manifold> pass(ws, manifolds);
    BoundingVolumeIntersectionsVisitor visitor(box, [&](std::uint32_t part_id) {
        composite.map_part_at(part_id, [&](const Iso2* part_pose, const Shape& part,
                                           const NormalConstraints* constraints) {
            Manifold& manifold = pass.manifold_for(part_id, [&] {
                return flipped_part_manifold<Manifold>(flipped, part_id, part_pose, 0, nullptr);
            });
            const Iso2 pos = flipped ? (part_pose != nullptr ? pos21 * *part_pose : pos21)
                                     : (part_pose != nullptr ? part_pose->inv_mul(pos12) : pos12);
            contact_manifold_flipped(dispatcher, flipped, pos, part, constraints, shape, nullptr, prediction, manifold);
        });
        return true;
    });
    composite.qbvh().traverse_depth_first_node(visitor, 0);
    pass.finish();
}

}  // namespace vistel2d
