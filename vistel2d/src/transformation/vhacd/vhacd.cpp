/*
 * Splits a voxelized shape into nearly convex pieces, one level at a time. At each level, every
 * piece gets a concavity: the gap between its hull area and its voxel area, divided by the area of
 * the first hull. Pieces below the threshold are kept; the rest are cut in two along the
 * axis-aligned line of least cost. choose_cut builds the candidate lines and
 * compute_best_clipping_plane scores them, while from_voxels runs the levels. decompose then tags
 * each input segment with the part that touches it, and all parts share one segment map and one
 * class list through shared pointers.
 */
#include "vistel2d/src/transformation/vhacd/vhacd.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "vistel2d/src/mass_properties/mass_properties.hpp"
#include "vistel2d/src/transformation/convex_hull2.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace vistel2d {

namespace {

// An empty hull counts as zero area and is never passed to the mass-property routine.
Real hull_area(std::span<const Vec2> hull) {
    return hull.empty() ? 0.0f : convex_polygon_area_and_center_of_mass(hull).first;
}

// Fewer than two points give no hull and zero area, so an empty side of a candidate cut adds just
// its voxel area to the concavity.
Real points_hull_area(std::span<const Vec2> points) {
    return points.size() >= 2 ? hull_area(convex_hull2(points)) : 0.0f;
}

// The line between cells `index` and `index` + 1 along `axis`.
CutPlane axis_plane(const VoxelSet& piece, std::uint8_t axis, std::uint32_t index) {
    const Vec2 normal = axis == 0 ? Vec2{1.0f, 0.0f} : Vec2{0.0f, 1.0f};
    // Voxel centres sit at origin + index·scale, so the line lies half a cell past centre `index`:
    // origin 0, scale 2, index 3 gives x = 7, between the centres 6 and 8, with offset −7.
    const Real offset = -((static_cast<Real>(index) + 0.5f) * piece.scale + piece.origin[axis]);
    return {normal, offset, index, axis};
}

// Lines at the cell indices from..=to along `axis`, every `step` cells.
void append_axis_planes(const VoxelSet& piece, std::uint8_t axis, std::uint64_t from, std::uint64_t to,
                        std::uint32_t step, std::vector<CutPlane>& planes) {
    // The counter is 64-bit so adding `step` near the top of the u32 range cannot wrap and loop;
    // both bounds are inclusive, so from = to gives one line.
    for (std::uint64_t i = from; i <= to; i += step) planes.push_back(axis_plane(piece, axis, static_cast<std::uint32_t>(i)));
}

// The cut of a piece whose concavity is too large: the best line among every `plane_step`-th one,
// then, when that search was coarse, the best line near it.
std::pair<CutPlane, Real> choose_cut(const DecompositionParameters& params, const VoxelSet& piece,
                                     std::span<const Vec2> hull, Real concavity, Real initial_hull_area,
                                     std::vector<CutPlane>& planes) {
    // Eigenvalues of the index covariance; the larger picks the preferred normal, which only feeds
    // the zero-weighted direction term.
    const Vec2 axes = piece.compute_principal_axes();
    const Vec2 preferred = axes.x * axes.x > axes.y * axes.y ? Vec2{1.0f, 0.0f} : Vec2{0.0f, 1.0f};
    // The direction term carries no weight: the weight derived from the squared eigenvalues is 0 for
    // every finite pair, so it is kept at 0 outright.
    constexpr Real w = 0.0f;
    // Scaled by this piece's concavity, so the balance term grows with it: balance_weight 0.05 and
    // concavity 0.4 give a factor of 0.02.
    const Real balance = params.balance_weight * concavity;
    const Real symmetry = params.symmetry_weight * concavity;

    // A zero step would keep the candidate loop from advancing.
    if (params.plane_step == 0) fatal("assertion failed: step != 0");
    // `planes` is one buffer reused for every piece, emptied before each candidate list.
    planes.clear();
    for (std::uint8_t axis = 0; axis < 2; ++axis)
        append_axis_planes(piece, axis, piece.min_coords[axis], piece.max_coords[axis], params.plane_step, planes);
    // Coarse pass: every plane_step-th line on both axes across the bounding box that compute_bb
    // set.
    std::pair<CutPlane, Real> best = VHACD::compute_best_clipping_plane(
        piece, hull, planes, preferred, w, balance, symmetry, params.hull_step, params.approximate_hulls,
        initial_hull_area);
    // The bitwise OR is at most 1 only when both steps are 0 or 1, so the coarse pass already
    // tried every line at full hull sampling and there is nothing to refine.
    if ((params.plane_step | params.hull_step) <= 1) return best;

    const CutPlane coarse = best.first;
    const std::uint8_t axis = coarse.axis;
    // Subtracts only when the result stays non-negative, as indices are unsigned.
    const std::uint64_t below = coarse.index >= params.plane_step ? coarse.index - params.plane_step : 0;
    const std::uint64_t from = std::max<std::uint64_t>(below, piece.min_coords[axis]);
    const std::uint64_t to =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(coarse.index) + params.plane_step, piece.max_coords[axis]);
    planes.clear();
    append_axis_planes(piece, axis, from, to, 1, planes);
    // The fine pass hulls with a sampling step of 1.
    return VHACD::compute_best_clipping_plane(piece, hull, planes, preferred, w, balance, symmetry, 1,
                                              params.approximate_hulls, initial_hull_area);
}

}  // namespace

std::uint32_t VHACD::split_depth(std::uint32_t max_hulls) {
    // Fewer than three hulls allow one level, that is one cut into at most two pieces.
    if (max_hulls < 3) return 1;
    // 64 bits: doubling past 2^31 must not wrap to 0 and loop forever.
    std::uint64_t hulls = 2;
    std::uint32_t depth = 1;
    // Doubles the piece count per level until it reaches max_hulls: 5 goes 2, 4, 8 for depth 3; 4
    // gives depth 2.
    while (hulls < max_hulls) {
        hulls *= 2;
        depth += 1;
    }
    return depth;
}

VHACD VHACD::decompose(const DecompositionParameters& params, std::span<const Vec2> points,
                       std::span<const std::array<std::uint32_t, 2>> segments, bool keep_map) {
    // Without keep_map every voxel's slice is empty, so every class below stays −2.
    VHACD result =
        from_voxels(params, VoxelSet::voxelize(points, segments, params.resolution, params.fill_mode, keep_map));

    // −2 marks a segment that no part has touched yet.
    std::vector<std::int32_t> classes(segments.size(), -2);
    for (std::size_t k = 0; k < result.parts.size(); ++k) {
        const VoxelSet& part = result.parts[k];
        const auto part_id = static_cast<std::int32_t>(k);
        for (const Voxel& v : part.voxels) {
            for (std::uint32_t g : part.voxel_primitives(v)) {
                // The first part to touch a segment claims it; another part touching it later sets
                // −1, which no later part overwrites.
                std::int32_t& c = checked_at(classes, g);
                if (c == -2) {
                    c = part_id;
                } else if (c != part_id) {
                    c = -1;
                }
            }
        }
    }
    // One list, reached from every part through the same pointer; compute_exact_convex_hull reads
    // it per part.
    const auto shared = std::make_shared<const std::vector<std::int32_t>>(std::move(classes));
    for (VoxelSet& part : result.parts) part.primitive_classes = shared;
    return result;
}

VHACD VHACD::from_voxels(const DecompositionParameters& params, VoxelSet voxels) {
    VHACD result;
    // At most `depth` levels; each level cuts every piece still too concave.
    const std::uint32_t depth = split_depth(params.max_hulls);
    // Copied before the move because clip yields sets with an empty map; every part gets this
    // pointer back at the end.
    const auto primitive_ids = voxels.primitive_ids;
    std::vector<VoxelSet> level;
    level.push_back(std::move(voxels));
    std::vector<VoxelSet> next;
    std::vector<CutPlane> planes;
    bool first_piece = true;

    for (std::uint32_t d = 0; d < depth && !level.empty(); ++d) {
        next.clear();
        for (VoxelSet& piece : level) {
            // Bounds must be current before choose_cut reads min_coords and max_coords for its
            // candidates.
            piece.compute_bb();
            const std::vector<Vec2> hull = piece.compute_convex_hull(params.hull_step);
            const Real area = hull_area(hull);
            // The first piece is the whole input, so its hull area normalises every later piece
            // and every cut cost.
            if (first_piece) {
                result.initial_hull_area = area;
                first_piece = false;
            }
            const Real voxel_area = static_cast<Real>(piece.voxels.size()) * (piece.scale * piece.scale);
            // Hull area 10, 8 voxels at scale 1 and initial hull area 20 give |10 − 8| / 20 = 0.1.
            const Real concavity = std::fabs(area - voxel_area) / result.initial_hull_area;
            // A NaN concavity (nothing to normalise by) keeps the piece whole.
            if (!(concavity > params.concavity_threshold)) {
                // A piece within the threshold is final and is not examined again.
                result.parts.push_back(std::move(piece));
                continue;
            }

            const std::pair<CutPlane, Real> best =
                choose_cut(params, piece, hull, concavity, result.initial_hull_area, planes);
            // Tracks the concavity of the chosen cut, not of the piece itself.
            result.max_concavity = std::fmax(result.max_concavity, best.second);

            VoxelSet positive;
            VoxelSet negative;
            piece.clip(best.first, positive, negative);
            // Negative side first, so the two halves of a piece stay adjacent in that order.
            next.push_back(std::move(negative));
            next.push_back(std::move(positive));
        }
        // `next` becomes the pieces for the next level; the old level is cleared at the top of the
        // loop.
        std::swap(level, next);
    }
    // Pieces still too concave when the depth runs out are kept whole, after those that stopped
    // early.
    for (VoxelSet& piece : level) result.parts.push_back(std::move(piece));
    for (VoxelSet& part : result.parts) part.primitive_ids = primitive_ids;
    return result;
}

std::pair<CutPlane, Real> VHACD::compute_best_clipping_plane(const VoxelSet& piece, std::span<const Vec2> hull,
                                                             std::span<const CutPlane> planes, Vec2 preferred_dir,
                                                             Real w, Real balance_factor, Real symmetry_factor,
                                                             std::uint32_t hull_sampling, bool approximate_hulls,
                                                             Real initial_hull_area) {
    // The first candidate stands if no total compares lower (all NaN, say), and is then returned
    // with concavity REAL_MAX.
    CutPlane best = checked_at(planes, 0);
    Real best_total = REAL_MAX;
    Real best_concavity = REAL_MAX;
    std::int64_t best_position = -1;

    // Only surface voxels feed the side hulls; the side areas below still count every voxel of the
    // piece.
    VoxelSet surface;
    piece.select_on_surface(surface);
    std::vector<Vec2> positive_points;
    std::vector<Vec2> negative_points;
    VoxelSet positive_set;
    VoxelSet negative_set;
    const Real a = initial_hull_area;

    for (std::size_t x = 0; x < planes.size(); ++x) {
        const CutPlane& plane = planes[x];
        Real hp;
        Real hn;
        // Approximate mode hulls each side from the voxels near the line, every
        // (hull_sampling·32)-th far voxel and the piece's hull points on that side, without
        // building voxel sets.
        if (approximate_hulls) {
            positive_points.clear();
            negative_points.clear();
            surface.intersect(plane, positive_points, negative_points, hull_sampling * 32u);
            // A hull point on the line (or NaN) goes to both sides.
            for (Vec2 q : hull) {
                const Real s = plane.signed_distance(q);
                if (!(s < 0.0f)) positive_points.push_back(q);
                if (!(s > 0.0f)) negative_points.push_back(q);
            }
            hp = points_hull_area(positive_points);
            hn = points_hull_area(negative_points);
        } else {
            // Exact mode splits the surface voxels; clip marks voxels next to the line as surface,
            // so both side hulls reach the line.
            surface.clip(plane, positive_set, negative_set);
            hp = hull_area(positive_set.compute_convex_hull(hull_sampling));
            hn = hull_area(negative_set.compute_convex_hull(hull_sampling));
        }

        const auto [vn, vp] = piece.compute_clipped_volumes(plane);
        // Side hulls 6 and 5, side areas 5 and 5 and a = 20 give 1/20 + 0 = 0.05.
        const Real concavity = std::fabs(hn - vn) / a + std::fabs(hp - vp) / a;
        // Penalises uneven halves: areas 8 and 2 with factor 0.02 and a = 20 add 6·0.02/20 =
        // 0.006.
        const Real balance = std::fabs(vn - vp) * balance_factor / a;
        const Real direction = plane.normal.dot(preferred_dir) * w * symmetry_factor;
        const Real total = balance + concavity + direction;

        const auto position = static_cast<std::int64_t>(x);
        // Strict < keeps the earliest of equal totals, and a NaN total never replaces the best.
        if (total < best_total || (total == best_total && position < best_position)) {
            best = plane;
            best_total = total;
            best_concavity = concavity;
            best_position = position;
        }
    }
    // Only the concavity part of the winning total is returned, without balance.
    return {best, best_concavity};
}

namespace {

// One point list per part, in part order.
template <class F>
std::vector<std::vector<Vec2>> per_part(const std::vector<VoxelSet>& parts, F&& of_part) {
    std::vector<std::vector<Vec2>> lists;
    lists.reserve(parts.size());
    for (const VoxelSet& part : parts) lists.push_back(of_part(part));
    return lists;
}

}  // namespace

std::vector<std::vector<Vec2>> VHACD::compute_convex_hulls(std::uint32_t sampling) const {
    // compute_convex_hull rejects 0, so 0 is raised to 1.
    const std::uint32_t step = std::max<std::uint32_t>(sampling, 1);
    return per_part(parts, [step](const VoxelSet& part) { return part.compute_convex_hull(step); });
}

std::vector<std::vector<Vec2>> VHACD::compute_exact_convex_hulls(
    std::span<const Vec2> points, std::span<const std::array<std::uint32_t, 2>> segments) const {
    // Needs the map; each part uses the shared classes to choose between whole segments and
    // clipped pieces.
    return per_part(parts, [&](const VoxelSet& part) { return part.compute_exact_convex_hull(points, segments); });
}

std::vector<std::vector<Vec2>> VHACD::compute_primitive_intersections(
    std::span<const Vec2> points, std::span<const std::array<std::uint32_t, 2>> segments) const {
    return per_part(parts, [&](const VoxelSet& part) { return part.compute_primitive_intersections(points, segments); });
}

}  // namespace vistel2d
