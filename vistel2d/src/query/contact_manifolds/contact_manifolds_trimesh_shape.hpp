#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vistel2d/src/query/contact_manifold.hpp"
#include "vistel2d/src/query/contact_manifolds/contact_manifolds_workspace.hpp"
#include "vistel2d/src/query/contact_manifolds/sub_detectors.hpp"
#include "vistel2d/src/shape/shape.hpp"
#include "vistel2d/src/shape/trimesh.hpp"

namespace vistel2d {

// One manifold per triangle whose box meets the other shape's enlarged box. `pos12` places the
// shape in the mesh's frame; `flipped` says that the mesh is shape 2 of the dispatcher's pair.
template <class MD, class CD>
void contact_manifolds_trimesh_shape(const PersistentQueryDispatcher<MD, CD>& dispatcher, const Iso2& pos12,
                                     const TriMesh& mesh, const Shape& shape, Real prediction,
                                     std::vector<ContactManifold<MD, CD>>& manifolds,
                                     OptionalWorkspace& workspace, bool flipped) {
    using Manifold = ContactManifold<MD, CD>;
    auto& ws = ensure_workspace_exists<TriMeshShapeContactManifoldsWorkspace>(workspace);
    const Aabb box = shape.compute_aabb(pos12).loosened(prediction);
    const std::uint32_t num_triangles = mesh.num_triangles();
    // The pair's pose in the dispatcher's order.
    const Iso2 pos21 = flipped ? pos12.inverse() : pos12;

    auto compute = [&](std::uint32_t triangle_id, Manifold& manifold) {
        const Triangle triangle = mesh.triangle(triangle_id);
        contact_manifold_flipped(dispatcher, flipped, pos21, triangle, nullptr, shape, nullptr, prediction, manifold);
    };

    // A list the caller changed since the last call no longer matches the ids: collect afresh.
    const bool same = ws.local_aabb2.contains(box) && manifolds.size() == ws.interferences.size();
    if (same) {
        for (std::size_t k = 0; k < manifolds.size(); ++k) {
            const std::uint32_t triangle_id = ws.interferences[k];
            if (triangle_id < num_triangles) compute(triangle_id, manifolds[k]);
        }
        return;
    }

    // Enlarged by a tenth of its size (at most 0.1) so that small motions skip the tree walk.
    const Vec2 enlargement = ((box.maxs - box.mins) / 10.0f).inf(Vec2::repeat(0.1f));
    ws.local_aabb2 = Aabb{box.mins - enlargement, box.maxs + enlargement};
    std::swap(ws.interferences, ws.old_interferences);
    ws.interferences.clear();
    mesh.qbvh().intersect_aabb(ws.local_aabb2, ws.interferences);
    std::erase_if(ws.interferences, [num_triangles](std::uint32_t id) { return id >= num_triangles; });
    // The tree yields ids in its own order; the merge below needs both lists ascending, or a
    // triangle still touching would lose its manifold (and its contacts' data) to a reordering.
    std::sort(ws.interferences.begin(), ws.interferences.end());

    // Unlike the sub-detector routes, a triangle keeps its manifold by a merge of the old and new
    // ascending id lists, with no hashed key or timestamp.
    manifolds.reserve(manifolds.size() + ws.interferences.size());
    ManifoldListRebuild<Manifold> list(manifolds);
    const std::vector<std::uint32_t>& old_ids = ws.old_interferences;
    std::size_t next_old = 0;
    for (const std::uint32_t triangle_id : ws.interferences) {
        while (next_old < old_ids.size() && old_ids[next_old] < triangle_id) ++next_old;
        const bool persists = next_old < old_ids.size() && old_ids[next_old] == triangle_id;
        Manifold& manifold = persists && next_old < list.old_count()
                                 ? list.carry(next_old)
                                 : list.add(flipped_part_manifold<Manifold>(flipped, triangle_id, nullptr, 0, nullptr));
        if (persists) ++next_old;
        compute(triangle_id, manifold);
    }
    list.finish();
    ws.old_interferences.clear();
}

// The mesh on either side of the pair; nothing happens when neither shape is a mesh.
template <class MD, class CD>
void contact_manifolds_trimesh_shape_shapes(const PersistentQueryDispatcher<MD, CD>& dispatcher, const Iso2& pos12,
                                            const Shape& shape1, const Shape& shape2, Real prediction,
                                            std::vector<ContactManifold<MD, CD>>& manifolds,
                                            OptionalWorkspace& workspace) {
    if (const TriMesh* mesh1 = shape1.as_trimesh()) {
        contact_manifolds_trimesh_shape(dispatcher, pos12, *mesh1, shape2, prediction, manifolds, workspace, false);
    } else if (const TriMesh* mesh2 = shape2.as_trimesh()) {
        contact_manifolds_trimesh_shape(dispatcher, pos12.inverse(), *mesh2, shape1, prediction, manifolds, workspace,
                                        true);
    }
}

}  // namespace vistel2d
