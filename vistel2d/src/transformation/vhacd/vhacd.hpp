#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "vistel2d/src/math/vec2.hpp"
#include "vistel2d/src/transformation/vhacd/decomposition_parameters.hpp"
#include "vistel2d/src/transformation/voxelization/cut_plane.hpp"
#include "vistel2d/src/transformation/voxelization/voxel_set.hpp"

namespace vistel2d {

// Approximate convex decomposition of a closed polyline: its voxels cut recursively by axis-aligned
// lines until each piece is nearly convex or the split depth is reached.
struct VHACD {
    // The final pieces. They share the input set's cell-to-segment map and one class list.
    std::vector<VoxelSet> parts;
    // Area of the hull of the whole input: the normaliser of every concavity.
    Real initial_hull_area = 1.0f;
    // The largest concavity among the chosen cuts; −Real max when nothing was cut.
    Real max_concavity = -REAL_MAX;

    // Voxelizes the polyline and cuts it. With `keep_map` the parts can give exact hulls, and each
    // input segment gets its class (the part touching it, or −1 when several do).
    static VHACD decompose(const DecompositionParameters& params, std::span<const Vec2> points,
                           std::span<const std::array<std::uint32_t, 2>> segments, bool keep_map);
    // Cuts the voxel set. The parts' class lists are empty.
    static VHACD from_voxels(const DecompositionParameters& params, VoxelSet voxels);

    // Levels of cutting allowed by `max_hulls`: 1 below 3, else ⌈log2 max_hulls⌉ (at most 32).
    static std::uint32_t split_depth(std::uint32_t max_hulls);

    // The candidate line of least cost (concavity, balance, direction) and its concavity. An empty
    // candidate list is fatal.
    static std::pair<CutPlane, Real> compute_best_clipping_plane(const VoxelSet& piece, std::span<const Vec2> hull,
                                                                 std::span<const CutPlane> planes, Vec2 preferred_dir,
                                                                 Real w, Real balance_factor, Real symmetry_factor,
                                                                 std::uint32_t hull_sampling, bool approximate_hulls,
                                                                 Real initial_hull_area);

    // One hull per part, in part order, from every `sampling`-th surface voxel (0 taken as 1). An
    // entry may be empty or not a valid polygon.
    std::vector<std::vector<Vec2>> compute_convex_hulls(std::uint32_t sampling) const;
    // One hull per part of the input segments it touches; needs the cell-to-segment map.
    std::vector<std::vector<Vec2>> compute_exact_convex_hulls(
        std::span<const Vec2> points, std::span<const std::array<std::uint32_t, 2>> segments) const;
    // Per part, the pieces of the input segments inside its surface voxels; needs the map.
    std::vector<std::vector<Vec2>> compute_primitive_intersections(
        std::span<const Vec2> points, std::span<const std::array<std::uint32_t, 2>> segments) const;
};

}  // namespace vistel2d
