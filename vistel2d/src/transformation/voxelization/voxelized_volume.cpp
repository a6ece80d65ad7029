/*
 * Rasterizes a 2D polyline onto a regular grid and classifies cells as outside, inside or on the
 * outline. voxelize sizes the grid from the points' bounding box. rasterize marks the cells each
 * segment touches, optionally counting crossings and recording cell-segment pairs, and fill then
 * floods from the grid border to separate outside from inside. propagate_values repeats row-major
 * sweeps of the flood, while walk_from spreads each walking cell along a straight run of at most
 * MAX_WALK undefined cells. A run stops at an outline cell and marks it as a start for the next
 * flood.
 */
#include "vistel2d/src/transformation/voxelization/voxelized_volume.hpp"

#include <algorithm>
#include <cmath>

#include "vistel2d/src/bounding_volume/aabb.hpp"
#include "vistel2d/src/bounding_volume/ray_aabb.hpp"
#include "vistel2d/src/query/sat.hpp"
#include "vistel2d/src/shape/cuboid.hpp"
#include "vistel2d/src/shape/segment.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace vistel2d {

namespace {

// A flood walk stops after this many cells; further sweeps carry it on.
constexpr std::uint32_t MAX_WALK = 64;

// Rounds to the nearest cell, since cell centres lie at integer grid coordinates.
std::array<std::uint32_t, 2> cell_of(Vec2 q) {
    return {saturating_cast<std::uint32_t>(std::floor(q.x + 0.5f)), saturating_cast<std::uint32_t>(std::floor(q.y + 0.5f))};
}

// Whether the segment (a, b), in grid units, touches cell (i, j): neither the cell's axes nor the
// segment's normal separate them.
bool segment_touches_cell(Vec2 a, Vec2 b, std::uint32_t i, std::uint32_t j) {
    // Tests both ways, the cell's axes and then the segment's normal; the segment touches only if
    // neither separates.
    const Cuboid cell(Vec2::repeat(0.5f));
    const Vec2 center{static_cast<Real>(i), static_cast<Real>(j)};
    const Segment segment(a, b);
    if (cuboid_support_map_find_local_separating_normal_oneway(cell, segment, Iso2::from_translation(-center))
            .separation > 0.0f)
        return false;
    return !(segment_cuboid_find_local_separating_normal_oneway(a, b, cell, Iso2::from_translation(center))
                 .separation > 0.0f);
}

// How the clipped piece [t0, t1] of a segment meets a cell: ends on the cell's border count once,
// the segment running on past the cell counts twice per side.
std::uint32_t crossing_increment(Real t0, Real t1) {
    // A piece with 0 < t0 and t1 < 1 adds 4; one entering at t0 = 0 and running on adds 1 + 2 = 3.
    return static_cast<std::uint32_t>(t0 == 0.0f || t0 == 1.0f) + static_cast<std::uint32_t>(t1 == 0.0f || t1 == 1.0f) +
           2u * static_cast<std::uint32_t>(t0 > 0.0f) + 2u * static_cast<std::uint32_t>(t1 < 1.0f);
}

}  // namespace

VoxelizedVolume VoxelizedVolume::voxelize(std::span<const Vec2> points,
                                          std::span<const std::array<std::uint32_t, 2>> segments,
                                          std::uint32_t resolution, VoxelFillMode fill_mode, bool keep_map) {
    VoxelizedVolume result;
    // No points give an empty grid with no cells.
    if (points.empty()) return result;

    const Aabb box = local_point_cloud_aabb(points);
    result.origin = box.mins;
    const Vec2 d = box.maxs - box.mins;
    const Real res = static_cast<Real>(resolution);
    Real r;
    // The added 2 wraps like any u32 sum.
    if (d.x > d.y) {
        // The longer side gets `resolution` cells and the shorter its proportion plus 2, so a 10 ×
        // 4 box at resolution 11 gives 11 × 6 cells.
        result.resolution = {resolution, 2u + saturating_cast<std::uint32_t>(std::floor(res * d.y / d.x))};
        r = d.x;
    } else {
        result.resolution = {2u + saturating_cast<std::uint32_t>(std::floor(res * d.x / d.y)), resolution};
        r = d.y;
    }
    // Maps the longer extent onto [0, res − 1] grid units, so scale is 1 in that example.
    result.scale = r / (res - 1.0f);
    const Real inv_scale = (res - 1.0f) / r;

    const std::size_t cells = static_cast<std::size_t>(result.resolution[0]) * result.resolution[1];
    result.values.assign(cells, VoxelValue::Undefined);
    result.data.assign(cells, VoxelData{});
    // Rasterizing must come first: fill only floods cells still Undefined.
    result.rasterize(points, segments, inv_scale, fill_mode, keep_map);
    result.fill(fill_mode);
    return result;
}

void VoxelizedVolume::rasterize(std::span<const Vec2> points, std::span<const std::array<std::uint32_t, 2>> segments,
                                Real inv_scale, VoxelFillMode fill_mode, bool keep_map) {
    // Crossing counts are kept only in flood fill with self-intersection handling, and no-walk
    // marks only when cavities are filled as well.
    const bool clip_to_cells = fill_mode.is_flood_fill() && fill_mode.handle_self_intersections;
    const bool no_walk_marks = fill_mode.is_flood_fill() && fill_mode.fill_cavities;

    for (std::size_t s = 0; s < segments.size(); ++s) {
        const Vec2 a = (checked_at(points, segments[s][0]) - origin) * inv_scale;
        const Vec2 b = (checked_at(points, segments[s][1]) - origin) * inv_scale;
        const auto ca = cell_of(a);
        const auto cb = cell_of(b);
        for (const auto& c : {ca, cb}) {
            // An end point outside the grid is fatal.
            if (!(c[0] < resolution[0] && c[1] < resolution[1]))
                fatal("assertion failed: i < result.resolution[0] && j < result.resolution[1]");
        }
        // An end on a cell border also touches the cell below it.
        std::array<std::uint32_t, 2> lo{}, hi{};
        for (int k = 0; k < 2; ++k) {
            const std::uint32_t m = std::min(ca[k], cb[k]);
            lo[k] = m == 0 ? 0 : m - 1;
            hi[k] = std::min(std::max(ca[k], cb[k]) + 1, resolution[k]);
        }

        for (std::uint32_t i = lo[0]; i < hi[0]; ++i) {
            for (std::uint32_t j = lo[1]; j < hi[1]; ++j) {
                const std::size_t idx = cell_index(i, j);
                // Marked cells are skipped unless crossings must be counted or every pair
                // recorded.
                if (values[idx] != VoxelValue::Undefined && !clip_to_cells && !keep_map) continue;
                if (!clip_to_cells) {
                    // Default test: separating axes between the segment and the unit cell.
                    if (!segment_touches_cell(a, b, i, j)) continue;
                } else {
                    const Vec2 center{static_cast<Real>(i), static_cast<Real>(j)};
                    // Clip mode clips the segment's line to the cell box and keeps only pieces
                    // overlapping t in [0, 1].
                    const auto clipped =
                        clip_aabb_line(Aabb::from_half_extents(center, Vec2::repeat(0.5f)), a, b - a);
                    if (!clipped) continue;
                    const Real t0 = clipped->entry.t;
                    const Real t1 = clipped->exit.t;
                    if (t0 > t1) fatal("assertion failed: params.0 <= params.1");
                    if (t0 > 1.0f || t1 < 0.0f) continue;
                    // Counts add up over every segment crossing the same cell.
                    data[idx].crossing_count += crossing_increment(t0, t1);
                }
                if (keep_map) {
                    data[idx].primitive_count += 1;
                    // One pair per segment and cell touched; primitive_count sizes the cell's
                    // slice in VoxelSet::from.
                    voxel_primitive_pairs.emplace_back(static_cast<std::uint32_t>(idx), static_cast<std::uint32_t>(s));
                }
                // Five or more, that is more than one full pass-through of 4, make the cell a
                // barrier that no walk starts from or crosses.
                values[idx] = clip_to_cells && no_walk_marks && data[idx].crossing_count >= 5
                                  ? VoxelValue::OnSurfaceNoWalk
                                  : VoxelValue::OnSurface;
            }
        }
    }
}

void VoxelizedVolume::fill(VoxelFillMode fill_mode) {
    const auto replace = [this](std::initializer_list<VoxelValue> from, VoxelValue to) {
        for (VoxelValue& v : values) {
            if (std::find(from.begin(), from.end(), v) != from.end()) v = to;
        }
    };

    // Surface-only mode keeps outline cells and makes every other cell Outside, with no flood.
    if (!fill_mode.is_flood_fill()) {
        for (VoxelValue& v : values) {
            if (v != VoxelValue::OnSurface) v = VoxelValue::Outside;
        }
        return;
    }
    if (values.empty()) return;

    const auto seed = [this](std::uint32_t i, std::uint32_t j) {
        VoxelValue& v = values[cell_index(i, j)];
        // Only Undefined border cells seed the outside flood; outline cells on the border are left
        // as they are.
        if (v == VoxelValue::Undefined) v = VoxelValue::OutsideToWalk;
    };
    for (std::uint32_t i = 0; i < resolution[0]; ++i) seed(i, 0);
    for (std::uint32_t i = 0; i < resolution[0]; ++i) seed(i, resolution[1] - 1);
    for (std::uint32_t j = 0; j < resolution[1]; ++j) seed(0, j);
    for (std::uint32_t j = 0; j < resolution[1]; ++j) seed(resolution[0] - 1, j);

    if (!fill_mode.fill_cavities) {
        // Whatever the outside flood cannot reach is enclosed by the outline and becomes Inside.
        propagate_values(VoxelValue::OutsideToWalk, VoxelValue::Outside, std::nullopt, VoxelValue::OnSurface);
        replace({VoxelValue::Undefined}, VoxelValue::Inside);
        return;
    }

    // The outline cells this first outside flood reaches become ToWalk1 and seed the first inside
    // flood.
    propagate_values(VoxelValue::OutsideToWalk, VoxelValue::Outside, std::nullopt, VoxelValue::OnSurfaceToWalk1);
    // Each flood crosses the outlines it reached into the next region, which takes the other side.
    while (propagate_values(VoxelValue::InsideToWalk, VoxelValue::Inside, VoxelValue::OnSurfaceToWalk1,
                            VoxelValue::OnSurfaceToWalk2) &&
           propagate_values(VoxelValue::OutsideToWalk, VoxelValue::Outside, VoxelValue::OnSurfaceToWalk2,
                            VoxelValue::OnSurfaceToWalk1)) {
    }
    // All surface states revert to OnSurface; cells no flood reached stay Undefined and are left
    // out of a VoxelSet.
    replace({VoxelValue::OnSurfaceNoWalk, VoxelValue::OnSurfaceToWalk1, VoxelValue::OnSurfaceToWalk2},
            VoxelValue::OnSurface);
}

bool VoxelizedVolume::propagate_values(VoxelValue walk, VoxelValue walked, std::optional<VoxelValue> also_walk_from,
                                       VoxelValue surface_reached) {
    bool any = false;
    // Sweeps repeat until one converts nothing; the result tells whether any sweep did.
    for (;;) {
        bool converted = false;
        for (std::uint32_t i = 0; i < resolution[0]; ++i) {
            for (std::uint32_t j = 0; j < resolution[1]; ++j) {
                VoxelValue& v = values[cell_index(i, j)];
                const VoxelValue before = v;
                if (before == walk) {
                    v = walked;
                    converted = true;
                }
                if (before == walk || (also_walk_from && before == *also_walk_from)) {
                    // Cells the walks reach count as converted too: walks from surface cells may only
                    // reach cells this sweep has passed, and the next sweep must still take them.
                    const std::uint32_t walked_cells = walk_from(i, j, 0, 1, walk, surface_reached) +
                                                       walk_from(i, j, 0, -1, walk, surface_reached) +
                                                       walk_from(i, j, 1, 0, walk, surface_reached) +
                                                       walk_from(i, j, -1, 0, walk, surface_reached);
                    if (walked_cells > 0) converted = true;
                }
            }
        }
        if (!converted) return any;
        any = true;
    }
}

std::uint32_t VoxelizedVolume::walk_from(std::uint32_t i, std::uint32_t j, int di, int dj, VoxelValue walk,
                                         VoxelValue surface_reached) {
    std::uint32_t walked = 0;
    for (std::uint32_t step = 1; step <= MAX_WALK; ++step) {
        // Signed 64-bit steps let a −1 direction pass below zero and stop at the edge instead of
        // wrapping.
        const std::int64_t ni = static_cast<std::int64_t>(i) + di * static_cast<std::int64_t>(step);
        const std::int64_t nj = static_cast<std::int64_t>(j) + dj * static_cast<std::int64_t>(step);
        if (ni < 0 || nj < 0 || ni >= resolution[0] || nj >= resolution[1]) break;
        VoxelValue& v = values[cell_index(static_cast<std::uint32_t>(ni), static_cast<std::uint32_t>(nj))];
        // Undefined cells join as `walk`, so a later sweep converts them and walks on from them.
        if (v == VoxelValue::Undefined) {
            v = walk;
            walked += 1;
            continue;
        }
        // Any other cell ends the run; a plain outline cell is marked so the next flood can start
        // from it.
        if (v == VoxelValue::OnSurface) v = surface_reached;
        break;
    }
    return walked;
}

}  // namespace vistel2d
