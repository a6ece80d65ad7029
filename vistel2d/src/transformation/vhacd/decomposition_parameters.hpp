#pragma once

#include <cstdint>

#include "vistel2d/src/math/real.hpp"
#include "vistel2d/src/transformation/voxelization/voxel_fill_mode.hpp"

namespace vistel2d {

// Parameters of the approximate convex decomposition.
struct DecompositionParameters {
    // A piece whose concavity exceeds this is cut.
    Real concavity_threshold = 0.1f;
    // Weight of the area-balance term of a cut.
    Real balance_weight = 0.05f;
    // Weight of the preferred-direction term of a cut.
    Real symmetry_weight = 0.05f;
    // Cells along the longer side of the input's bounding box.
    std::uint32_t resolution = 256;
    // Step, in cells, between candidate cutting lines.
    std::uint32_t plane_step = 4;
    // Sampling step of surface voxels when hulls are taken.
    std::uint32_t hull_step = 4;
    // Sets the split depth: about log2 of it.
    std::uint32_t max_hulls = 1024;
    VoxelFillMode fill_mode = VoxelFillMode::flood_fill(false, false);
    // Estimate the hulls of the two sides of a cut from corner samples instead of clipping the voxels.
    bool approximate_hulls = true;
};

}  // namespace vistel2d
