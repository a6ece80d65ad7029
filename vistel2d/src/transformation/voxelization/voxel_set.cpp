/*
 * Turns a voxel grid into a sparse list of filled cells and supplies the geometry the
 * decomposition needs: bounds, hulls of cell corners, index covariance, side areas and splits
 * along a cut line. `from` stores each surface cell's segment indices as a contiguous slice of one
 * shared array, and `voxel_primitives` reads that slice back. The exact-hull and intersection
 * queries use the slices to clip the input segments to their cells. Sets made by `clip` and
 * `select_on_surface` get origin, scale and voxels only, so the caller must set the shared map and
 * classes.
 */
#include "vistel2d/src/transformation/voxelization/voxel_set.hpp"

#include <Eigen/Eigenvalues>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "vistel2d/src/bounding_volume/aabb.hpp"
#include "vistel2d/src/math/mat2.hpp"
#include "vistel2d/src/bounding_volume/ray_aabb.hpp"
#include "vistel2d/src/transformation/convex_hull2.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace vistel2d {

namespace {

// Marks a cell that has no slice, so its segment pairs are dropped.
constexpr std::size_t NO_SLOT = std::numeric_limits<std::size_t>::max();

// The piece of the segment (a, b) inside the box.
std::optional<std::array<Vec2, 2>> clipped_piece(Vec2 a, Vec2 b, const Aabb& box) {
    // clip_aabb_line gives entry and exit parameters along a + t·ab; clamping them to [0, 1] keeps
    // the points on the segment.
    const Vec2 ab = b - a;
    const auto clipped = clip_aabb_line(box, a, ab);
    if (!clipped) return std::nullopt;
    return std::array<Vec2, 2>{a + ab * std::fmax(clipped->entry.t, 0.0f), a + ab * std::fmin(clipped->exit.t, 1.0f)};
}

// The input segment numbered g: its two end points. A bad index is fatal.
std::array<Vec2, 2> segment_points(std::span<const Vec2> points, std::span<const std::array<std::uint32_t, 2>> segments,
                                   std::uint32_t g) {
    const std::array<std::uint32_t, 2>& seg = checked_at(segments, g);
    return {checked_at(points, seg[0]), checked_at(points, seg[1])};
}

}  // namespace

VoxelSet VoxelSet::voxelize(std::span<const Vec2> points, std::span<const std::array<std::uint32_t, 2>> segments,
                            std::uint32_t resolution, VoxelFillMode fill_mode, bool keep_map) {
    return from(VoxelizedVolume::voxelize(points, segments, resolution, fill_mode, keep_map));
}

VoxelSet VoxelSet::from(VoxelizedVolume volume) {
    VoxelSet set;
    set.origin = volume.origin;
    set.scale = volume.scale;
    // The map exists only if rasterization recorded at least one pair, so keep_map with no touched
    // cell still yields none.
    const bool with_map = !volume.voxel_primitive_pairs.empty();
    // The next free slot in `primitive_ids` of each surface cell.
    std::vector<std::size_t> next_slot(with_map ? volume.values.size() : 0, NO_SLOT);

    std::size_t k = 0;
    for (std::uint32_t i = 0; i < volume.resolution[0]; ++i) {
        for (std::uint32_t j = 0; j < volume.resolution[1]; ++j) {
            const std::size_t idx = volume.cell_index(i, j);
            const VoxelValue value = volume.values[idx];
            if (value == VoxelValue::Inside) {
                // Inside cells own no segments: an empty range at the running offset.
                set.voxels.push_back({{i, j}, {k, k}, false});
            } else if (value == VoxelValue::OnSurface) {
                const std::size_t count = with_map ? volume.data[idx].primitive_count : 0;
                // A surface cell reserves primitive_count slots, so counts 2 then 1 give ranges
                // [0, 2) and [2, 3).
                set.voxels.push_back({{i, j}, {k, k + count}, true});
                if (with_map) next_slot[idx] = k;
                k += count;
            }
        }
    }

    if (with_map) {
        std::vector<std::uint32_t> ids(k, 0);
        // Scatters each (cell, segment) pair into its cell's next free slot, keeping the recorded
        // order within a cell.
        for (const auto& [cell, segment] : volume.voxel_primitive_pairs) {
            std::size_t& slot = checked_at(next_slot, cell);
            // A pair for a cell that did not end as a surface voxel has no slot and is skipped.
            if (slot == NO_SLOT) continue;
            checked_at(ids, slot) = segment;
            slot += 1;
        }
        set.primitive_ids = std::make_shared<const std::vector<std::uint32_t>>(std::move(ids));
    }
    return set;
}

void VoxelSet::compute_bb() {
    // An empty set keeps its previous bounds.
    if (voxels.empty()) return;
    // Seeded from the first voxel, so min and max need no sentinel values.
    min_coords = voxels[0].coords;
    max_coords = voxels[0].coords;
    for (const Voxel& v : voxels) {
        for (int k = 0; k < 2; ++k) {
            min_coords[k] = std::min(min_coords[k], v.coords[k]);
            max_coords[k] = std::max(max_coords[k], v.coords[k]);
        }
    }
}

void VoxelSet::select_on_surface(VoxelSet& target) const {
    target.origin = origin;
    target.scale = scale;
    target.voxels.clear();
    for (const Voxel& v : voxels) {
        // Voxels are copied whole, primitive ranges included; the target keeps its own map and
        // classes.
        if (v.is_on_surface) target.voxels.push_back(v);
    }
}

std::array<Vec2, 4> VoxelSet::voxel_corners(const Voxel& v) const {
    const Real i = static_cast<Real>(v.coords[0]);
    const Real j = static_cast<Real>(v.coords[1]);
    // Centres are at origin + index·scale, so each corner is half a cell off on both axes.
    return {origin + Vec2{i - 0.5f, j - 0.5f} * scale, origin + Vec2{i + 0.5f, j - 0.5f} * scale,
            origin + Vec2{i + 0.5f, j + 0.5f} * scale, origin + Vec2{i - 0.5f, j + 0.5f} * scale};
}

std::span<const std::uint32_t> VoxelSet::voxel_primitives(const Voxel& v) const {
    const auto [start, end] = v.primitive_range;
    // A reversed or overlong range stops with a message instead of slicing outside the shared
    // array.
    if (start > end) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "slice index starts at %zu but ends at %zu", start, end);
        fatal(buf);
    }
    if (end > primitive_ids->size()) fatal_slice_end(end, primitive_ids->size());
    return std::span<const std::uint32_t>(*primitive_ids).subspan(start, end - start);
}

std::vector<Vec2> VoxelSet::compute_convex_hull(std::uint32_t sampling) const {
    if (sampling == 0) fatal("assertion failed: step != 0");
    std::vector<Vec2> points;
    std::size_t k = 0;
    for (const Voxel& v : voxels) {
        if (!v.is_on_surface) continue;
        // Only surface voxels advance k, so sampling 3 takes the 1st, 4th, 7th… surface voxel,
        // four corners each.
        if (k % sampling == 0) {
            const auto corners = voxel_corners(v);
            points.insert(points.end(), corners.begin(), corners.end());
        }
        ++k;
    }
    // No surface voxel gives an empty hull without calling convex_hull2.
    if (points.empty()) return {};
    return convex_hull2(points);
}

Vec2 VoxelSet::compute_principal_axes() const {
    if (voxels.empty()) return Vec2::zeros();
    // The averages stay in 32 bits.
    const Real w = 1.0f / static_cast<Real>(voxels.size());
    const auto coords = [](const Voxel& v) { return Vec2{static_cast<Real>(v.coords[0]), static_cast<Real>(v.coords[1])}; };
    Vec2 center = Vec2::zeros();
    for (const Voxel& v : voxels) center += coords(v) * w;
    Mat2 cov = Mat2::zeros();
    for (const Voxel& v : voxels) {
        const Vec2 d = coords(v) - center;
        cov = cov + Mat2{d.x * d.x, d.x * d.y, d.y * d.x, d.y * d.y} * w;
    }

    Eigen::Matrix2f m;
    m << cov.m11, cov.m12, cov.m21, cov.m22;
    // The self-adjoint solver returns eigenvalues in increasing order: voxels (0, 0) and (2, 0)
    // give covariance diag(1, 0) and (0, 1).
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix2f> solver(m, Eigen::EigenvaluesOnly);
    const Eigen::Vector2f values = solver.eigenvalues();
    return {values(0), values(1)};
}

std::pair<Real, Real> VoxelSet::compute_clipped_volumes(const CutPlane& plane) const {
    if (voxels.empty()) return {0.0f, 0.0f};
    std::size_t positive = 0;
    for (const Voxel& v : voxels) {
        // A centre exactly on the line counts as positive, as in CutPlane; axis lines lie half a
        // cell from the centres.
        if (plane.signed_distance(voxel_center(v)) >= 0.0f) ++positive;
    }
    const Real cell_area = scale * scale;
    // Each area is a voxel count times one cell's area, negative side first.
    return {cell_area * static_cast<Real>(voxels.size() - positive), cell_area * static_cast<Real>(positive)};
}

void VoxelSet::clip(const CutPlane& plane, VoxelSet& positive, VoxelSet& negative) const {
    if (voxels.empty()) return;
    // Outputs are reset but keep whatever map and classes they held.
    for (VoxelSet* out : {&positive, &negative}) {
        out->origin = origin;
        out->scale = scale;
        out->voxels.clear();
    }
    for (const Voxel& v : voxels) {
        const Real s = plane.signed_distance(voxel_center(v));
        Voxel kept = v;
        if (s >= 0.0f) {
            // Next to an axis line the centres lie 0.5·scale away, within one scale, so they
            // become surface; the next layer at 1.5·scale keeps its own flag.
            kept.is_on_surface = v.is_on_surface || scale >= s;
            positive.voxels.push_back(kept);
        } else {
            kept.is_on_surface = v.is_on_surface || scale >= -s;
            negative.voxels.push_back(kept);
        }
    }
}

void VoxelSet::intersect(const CutPlane& plane, std::vector<Vec2>& positive_points,
                         std::vector<Vec2>& negative_points, std::uint32_t sampling) const {
    std::uint32_t far_positive = 0;
    std::uint32_t far_negative = 0;
    for (const Voxel& v : voxels) {
        const Real s = plane.signed_distance(voxel_center(v));
        const bool is_positive = s >= 0.0f;
        const bool near = is_positive ? scale >= s : scale >= -s;
        std::uint32_t& far = is_positive ? far_positive : far_negative;
        // Far voxels are counted per side and every sampling-th one is kept: sampling 3 keeps the
        // 3rd, 6th… far voxel on each side.
        if (!near) {
            far += 1;
            if (far != sampling) continue;
            far = 0;
        }
        const auto corners = voxel_corners(v);
        std::vector<Vec2>& out = is_positive ? positive_points : negative_points;
        out.insert(out.end(), corners.begin(), corners.end());
    }
}

std::vector<Vec2> VoxelSet::compute_exact_convex_hull(std::span<const Vec2> points,
                                                      std::span<const std::array<std::uint32_t, 2>> segments) const {
    // An empty map means the set was built without keep_map.
    if (primitive_ids->empty())
        fatal("Cannot compute exact convex hull without voxel-to-primitives-map. Consider passing "
              "voxel_to_primitives_map = true to the voxelizer.");
    // Indexed by input point, so a vertex shared by several segments is added once.
    std::vector<bool> added(points.size(), false);
    std::vector<Vec2> hull_points;
    for (const Voxel& v : voxels) {
        if (!v.is_on_surface) continue;
        const std::span<const std::uint32_t> prims = voxel_primitives(v);
        // A surface voxel with no segments, such as one marked by clip beside a cut, contributes
        // its corners.
        if (prims.empty()) {
            const auto corners = voxel_corners(v);
            hull_points.insert(hull_points.end(), corners.begin(), corners.end());
            continue;
        }
        const Aabb box = Aabb::from_half_extents(voxel_center(v), Vec2::repeat(scale / 2.0f));
        for (std::uint32_t g : prims) {
            const auto [a, b] = segment_points(points, segments, g);
            // A segment shared by several parts adds only its piece inside the voxel.
            if (g >= primitive_classes->size() || (*primitive_classes)[g] == -1) {
                if (const auto piece = clipped_piece(a, b, box)) hull_points.insert(hull_points.end(), piece->begin(), piece->end());
                continue;
            }
            // A segment owned by this part alone adds both end points, even where they lie outside
            // this voxel.
            for (std::uint32_t p : segments[g]) {
                if (added[p]) continue;
                added[p] = true;
                hull_points.push_back(points[p]);
            }
        }
    }
    // Fewer than two points make no hull.
    if (hull_points.size() < 2) return {};
    return convex_hull2(hull_points);
}

std::vector<Vec2> VoxelSet::compute_primitive_intersections(
    std::span<const Vec2> points, std::span<const std::array<std::uint32_t, 2>> segments) const {
    if (primitive_ids->empty())
        fatal("Cannot compute primitive intersections voxel-to-primitives-map. Consider passing "
              "voxel_to_primitives_map = true to the voxelizer.");
    std::vector<Vec2> pieces;
    for (const Voxel& v : voxels) {
        if (!v.is_on_surface) continue;
        const Aabb box = Aabb::from_half_extents(voxel_center(v), Vec2::repeat(scale / 2.0f));
        // Each pair of appended points is one segment's piece inside this cell; a segment that
        // misses the box adds nothing.
        for (std::uint32_t g : voxel_primitives(v)) {
            const auto [a, b] = segment_points(points, segments, g);
            if (const auto piece = clipped_piece(a, b, box)) pieces.insert(pieces.end(), piece->begin(), piece->end());
        }
    }
    return pieces;
}

}  // namespace vistel2d
