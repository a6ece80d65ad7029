/*
 * Builds one contact manifold for each pair of a heightfield segment and a composite part whose
 * grown boxes overlap. It first lists the segments under the composite's whole tree box. Then, for
 * each segment, it walks the composite's tree with that segment's box. Each hit part is handed to
 * the dispatcher together with the segment, in the dispatcher's shape order. All manifolds go
 * through one SubDetectorPass keyed by (segment, part), and it is finished once at the end.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vistel2d/src/partitioning/bounding_volume_intersections_visitor.hpp"
#include "vistel2d/src/partitioning/qbvh.hpp"
#include "vistel2d/src/query/contact_manifold.hpp"
#include "vistel2d/src/query/contact_manifolds/contact_manifolds_workspace.hpp"
#include "vistel2d/src/query/contact_manifolds/sub_detectors.hpp"
#include "vistel2d/src/shape/composite_shape.hpp"
#include "vistel2d/src/shape/heightfield.hpp"

namespace vistel2d {

// One manifold per (segment, part) pair whose boxes meet (each grown by the prediction).
// `pose_composite` places the composite in the heightfield's frame and `pose_heightfield` is its
// inverse; `flipped` says that the heightfield is shape 2 of the dispatcher's pair. The key puts
// the segment first on either side.
template <class MD, class CD>
void contact_manifolds_heightfield_composite_shape(const PersistentQueryDispatcher<MD, CD>& dispatcher,
                                                   const Iso2& pose_composite, const Iso2& pose_heightfield,
                                                   const HeightField& heightfield,
                                                   const SimdCompositeShape& composite, Real prediction,
                                                   std::vector<ContactManifold<MD, CD>>& manifolds,
                                                   OptionalWorkspace& workspace,
                                                   bool flipped) {
    using Manifold = ContactManifold<MD, CD>;
    using Key = std::pair<std::uint32_t, std::uint32_t>;
    // The workspace is created if it is absent and reused otherwise.
    auto& ws = ensure_workspace_exists<HeightFieldCompositeShapeContactManifoldsWorkspace>(workspace);
    const Qbvh<std::uint32_t>& tree = composite.qbvh();
    // The root box of the composite's tree is carried into the heightfield's frame, so every
    // segment near any part is visited.
    const Aabb box = tree.root_aabb().transform_by(pose_composite).loosened(prediction);

    SubDetectorPass<Key, Manifold> pass(ws, manifolds);
    // One stack serves every segment's traversal.
    std::vector<std::uint32_t> stack;
    heightfield.map_elements_in_local_aabb(box, [&](std::uint32_t segment_id, const Segment& segment) {
        // pose_heightfield carries the segment into the composite's frame, where the tree's boxes
        // live.
        const Aabb segment_box = segment.compute_aabb(pose_heightfield).loosened(prediction);
        BoundingVolumeIntersectionsVisitor visitor(segment_box, [&](std::uint32_t part_id) {
            composite.map_part_at(part_id, [&](const Iso2* part_pose, const Shape& part,
                                               const NormalConstraints* constraints) {
                // The manifold is keyed by the segment first, then the part. The segment is passed
                // with no pose, and the part with its pose inside the composite.
                Manifold& manifold = pass.manifold_for(Key{segment_id, part_id}, [&] {
                    return flipped_part_manifold<Manifold>(flipped, segment_id, nullptr, part_id, part_pose);
                });
                // Unflipped, the part is placed in the heightfield's frame by composing the
                // composite's pose with the part's. Flipped, the segment is placed in the part's
                // frame by undoing the part's pose. A null part pose means the part sits at the
                // composite's origin.
                const Iso2 pos =
                    flipped ? (part_pose != nullptr ? part_pose->inv_mul(pose_heightfield) : pose_heightfield)
                            : (part_pose != nullptr ? pose_composite * *part_pose : pose_composite);
                // The segment carries no normal constraints; only the part's are passed.
                contact_manifold_flipped(dispatcher, flipped, pos, segment, nullptr, part, constraints, prediction,
                                         manifold);
            });
            return true;
        });
        // Traversal starts at node 0 and reuses the shared stack.
        tree.traverse_depth_first_node_with_stack(visitor, stack, 0);
    });
    // finish runs once, after all segments have been visited.
    pass.finish();
}

}  // namespace vistel2d
