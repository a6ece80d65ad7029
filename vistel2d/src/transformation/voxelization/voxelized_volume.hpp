#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vistel2d/src/math/vec2.hpp"
#include "vistel2d/src/transformation/voxelization/voxel_fill_mode.hpp"

namespace vistel2d {

// The state of one grid cell. A value ending in ToWalk marks a cell from which the flood has not
// spread yet.
enum class VoxelValue : std::uint8_t {
    Undefined = 0,
    OutsideToWalk = 1,
    InsideToWalk = 2,
    OnSurfaceNoWalk = 3,
    OnSurfaceToWalk1 = 4,
    OnSurfaceToWalk2 = 5,
    Outside = 6,
    Inside = 7,
    OnSurface = 8,
};

struct VoxelData {
    // Clipped segment ends and crossings counted in the cell (self-intersection handling only).
    std::uint32_t crossing_count = 0;
    // Segments touching the cell (when the cell-to-segment map is kept).
    std::uint32_t primitive_count = 0;
};

// A dense grid of square cells over a closed polyline, each cell outside, inside or on the outline.
// Cell (i, j) is the square of side `scale` centred on origin + (i, j)·scale, stored at
// i + j·resolution[0].
struct VoxelizedVolume {
    Vec2 origin{};
    Real scale = 1.0f;
    std::array<std::uint32_t, 2> resolution{};
    std::vector<VoxelValue> values;
    std::vector<VoxelData> data;
    // (cell index, segment index) for every segment touching a cell; only with the map kept.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> voxel_primitive_pairs;

    // Grids the polyline with `resolution` cells along the longer side of its bounding box. No points
    // give an empty grid. A segment index beyond the points is fatal.
    static VoxelizedVolume voxelize(std::span<const Vec2> points, std::span<const std::array<std::uint32_t, 2>> segments,
                                    std::uint32_t resolution, VoxelFillMode fill_mode, bool keep_map);

    // One flood: cells of value `walk` become `walked`, after spreading `walk` over the undefined
    // cells next to them (and next to the cells of value `also_walk_from`); surface cells met become
    // `surface_reached`. Repeats sweeps until one neither converts nor spreads to any cell; true when
    // some sweep did.
    bool propagate_values(VoxelValue walk, VoxelValue walked, std::optional<VoxelValue> also_walk_from,
                          VoxelValue surface_reached);

    std::size_t cell_index(std::uint32_t i, std::uint32_t j) const {
        return static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * resolution[0];
    }
    VoxelValue value(std::uint32_t i, std::uint32_t j) const { return values[cell_index(i, j)]; }

private:
    void rasterize(std::span<const Vec2> points, std::span<const std::array<std::uint32_t, 2>> segments,
                   Real inv_scale, VoxelFillMode fill_mode, bool keep_map);
    void fill(VoxelFillMode fill_mode);
    // Spreads `walk` from cell (i, j) in one direction over at most 64 undefined cells; the number of
    // cells it reached.
    std::uint32_t walk_from(std::uint32_t i, std::uint32_t j, int di, int dj, VoxelValue walk, VoxelValue surface_reached);
};

}  // namespace vistel2d
