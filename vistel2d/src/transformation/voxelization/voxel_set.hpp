#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "vistel2d/src/math/vec2.hpp"
#include "vistel2d/src/transformation/voxelization/cut_plane.hpp"
#include "vistel2d/src/transformation/voxelization/voxelized_volume.hpp"

namespace vistel2d {

// One filled cell of a voxel set.
struct Voxel {
    std::array<std::uint32_t, 2> coords{};
    // The cell's slice [start, end) of the set's `primitive_ids`.
    std::array<std::size_t, 2> primitive_range{};
    bool is_on_surface = false;

    bool operator==(const Voxel&) const = default;
};

// The filled cells of a voxel grid, as a sparse list. Sets cut from one grid share its
// cell-to-segment map and the decomposition's per-segment classes.
struct VoxelSet {
    Vec2 origin{};
    Real scale = 1.0f;
    // Bounds of the voxel indices, set by `compute_bb`.
    std::array<std::uint32_t, 2> min_coords{0, 0};
    std::array<std::uint32_t, 2> max_coords{1, 1};
    std::vector<Voxel> voxels;
    // Segment indices; each voxel's `primitive_range` slices it.
    std::shared_ptr<const std::vector<std::uint32_t>> primitive_ids = std::make_shared<const std::vector<std::uint32_t>>();
    // Per input segment: −2 not seen yet, the index of the one part touching it, or −1 when several do.
    std::shared_ptr<const std::vector<std::int32_t>> primitive_classes =
        std::make_shared<const std::vector<std::int32_t>>();

    // Voxelizes the polyline (see `VoxelizedVolume::voxelize`) and keeps its filled cells.
    static VoxelSet voxelize(std::span<const Vec2> points, std::span<const std::array<std::uint32_t, 2>> segments,
                             std::uint32_t resolution, VoxelFillMode fill_mode, bool keep_map);
    // The inside and surface cells of the grid, i outer, j inner.
    static VoxelSet from(VoxelizedVolume volume);

    bool empty() const { return voxels.empty(); }

    // Sets `min_coords` and `max_coords`; nothing for an empty set.
    void compute_bb();
    // `target` gets this set's origin, scale and exactly its surface voxels.
    void select_on_surface(VoxelSet& target) const;
    // Hull of the corners of every `sampling`-th surface voxel; empty without surface voxels. A zero
    // sampling step is fatal.
    std::vector<Vec2> compute_convex_hull(std::uint32_t sampling) const;
    // The two eigenvalues of the covariance of the voxel indices; (0, 0) for an empty set.
    Vec2 compute_principal_axes() const;
    // (area on the negative side, area on the positive side), by voxel centres.
    std::pair<Real, Real> compute_clipped_volumes(const CutPlane& plane) const;
    // Splits the voxels by their centres; voxels within one cell of the line become surface voxels.
    // An empty set leaves both outputs untouched.
    void clip(const CutPlane& plane, VoxelSet& positive, VoxelSet& negative) const;
    // Appends to each side's list the corners of its voxels within one cell of the line, and of every
    // `sampling`-th farther voxel.
    void intersect(const CutPlane& plane, std::vector<Vec2>& positive_points, std::vector<Vec2>& negative_points,
                   std::uint32_t sampling) const;
    // Hull of the input segments the surface voxels touch (of their clipped pieces for segments shared
    // between parts). Needs the cell-to-segment map.
    std::vector<Vec2> compute_exact_convex_hull(std::span<const Vec2> points,
                                                std::span<const std::array<std::uint32_t, 2>> segments) const;
    // The pieces of the input segments inside each surface voxel, two points each. Needs the map.
    std::vector<Vec2> compute_primitive_intersections(std::span<const Vec2> points,
                                                      std::span<const std::array<std::uint32_t, 2>> segments) const;

    Vec2 voxel_center(const Voxel& v) const {
        return origin + Vec2{static_cast<Real>(v.coords[0]), static_cast<Real>(v.coords[1])} * scale;
    }
    // Corners counter-clockwise from the lower left.
    std::array<Vec2, 4> voxel_corners(const Voxel& v) const;
    // The voxel's slice of `primitive_ids`; a bad range is fatal.
    std::span<const std::uint32_t> voxel_primitives(const Voxel& v) const;
};

}  // namespace vistel2d
