#pragma once

#include <cstdint>

namespace vistel2d {

// How the voxelizer fills the grid.
struct VoxelFillMode {
    enum class Kind : std::uint8_t { FloodFill = 0, SurfaceOnly = 1 };

    Kind kind = Kind::FloodFill;
    // FloodFill only: alternate floods from the outside and the inside, so that regions enclosed by
    // an inner outline stay empty.
    bool fill_cavities = false;
    // FloodFill only: rasterise by clipping each segment to the cell and count its crossings.
    bool handle_self_intersections = false;

    // Only the cells touched by the outline remain.
    static constexpr VoxelFillMode surface_only() { return {Kind::SurfaceOnly, false, false}; }
    static constexpr VoxelFillMode flood_fill(bool fill_cavities, bool handle_self_intersections) {
        return {Kind::FloodFill, fill_cavities, handle_self_intersections};
    }

    constexpr bool is_flood_fill() const { return kind == Kind::FloodFill; }

    // Only the flags of a flood fill take part.
    constexpr bool operator==(const VoxelFillMode& o) const {
        if (kind != o.kind) return false;
        return kind == Kind::SurfaceOnly ||
               (fill_cavities == o.fill_cavities && handle_self_intersections == o.handle_self_intersections);
    }
};

}  // namespace vistel2d
