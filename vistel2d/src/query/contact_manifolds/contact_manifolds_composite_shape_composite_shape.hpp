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
#include "vistel2d/src/shape/shape.hpp"

namespace vistel2d {

// One manifold per pair of parts whose boxes meet (each grown by the prediction). The larger
// composite's tree is walked once with the other's whole box, the smaller one's once per part
// found; manifolds list the part of composite 1 first whichever tree is outer.
template <class MD, class CD>
void contact_manifolds_composite_shape_composite_shape(const PersistentQueryDispatcher<MD, CD>& dispatcher,
                                                       const Iso2& pos12, const SimdCompositeShape& composite1,
                                                       const SimdCompositeShape& composite2, Real prediction,
                                                       std::vector<ContactManifold<MD, CD>>& manifolds,
                                                       OptionalWorkspace& workspace) {
    using Manifold = ContactManifold<MD, CD>;
    using Key = std::pair<std::uint32_t, std::uint32_t>;
    auto& ws = ensure_workspace_exists<CompositeShapeCompositeShapeContactManifoldsWorkspace>(workspace);

    const Aabb& root1 = composite1.qbvh().root_aabb();
    const Aabb& root2 = composite2.qbvh().root_aabb();
    // Ties keep composite 1 outside.
    const bool outer_is_2 = root2.half_extents().norm_squared() > root1.half_extents().norm_squared();
    const Aabb query_box = (outer_is_2 ? root1.transform_by(pos12.inverse()) : root2.transform_by(pos12))
                               .loosened(prediction);
    const SimdCompositeShape& outer = outer_is_2 ? composite2 : composite1;
    const SimdCompositeShape& inner = outer_is_2 ? composite1 : composite2;
    // The outer composite's pose in the inner one's frame.
    const Iso2 outer_pose = outer_is_2 ? pos12 : pos12.inverse();

    SubDetectorPass<Key, Manifold> pass(ws, manifolds);
    std::vector<std::uint32_t> stack;
    BoundingVolumeIntersectionsVisitor outer_visitor(query_box, [&](std::uint32_t id_a) {
        outer.map_part_at(id_a, [&](const Iso2* pose_a, const Shape& part_a, const NormalConstraints* constraints_a) {
            // Part a in the inner composite's frame.
            const Iso2 in_inner = pose_a != nullptr ? outer_pose * *pose_a : outer_pose;
            const Aabb box_a = part_a.compute_aabb(in_inner).loosened(prediction);
            BoundingVolumeIntersectionsVisitor inner_visitor(box_a, [&](std::uint32_t id_b) {
                inner.map_part_at(id_b, [&](const Iso2* pose_b, const Shape& part_b,
                                            const NormalConstraints* constraints_b) {
                    const Key key = outer_is_2 ? Key{id_b, id_a} : Key{id_a, id_b};
                    Manifold& manifold = pass.manifold_for(key, [&] {
                        return flipped_part_manifold<Manifold>(outer_is_2, id_a, pose_a, id_b, pose_b);
                    });
                    // Part a in part b's frame.
                    const Iso2 a_in_b = pose_b != nullptr ? pose_b->inv_mul(in_inner) : in_inner;
                    contact_manifold_flipped(dispatcher, outer_is_2, outer_is_2 ? a_in_b : a_in_b.inverse(), part_a,
                                             constraints_a, part_b, constraints_b, prediction, manifold);
                });
                return true;
            });
            inner.qbvh().traverse_depth_first_node_with_stack(inner_visitor, stack, 0);
        });
        return true;
    });
    outer.qbvh().traverse_depth_first_node(outer_visitor, 0);
    pass.finish();
}

}  // namespace vistel2d
