#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "vistel2d/src/mass_properties/mass_properties.hpp"
#include "vistel2d/src/transformation/voxelization/voxel_set.hpp"
#include "vistel2d/src/transformation/voxelization/voxelized_volume.hpp"

using namespace vistel2d;

namespace {

using Seg = std::array<std::uint32_t, 2>;
using Picture = std::vector<std::string>;

// Segments closing the ring of n points starting at `start`.
std::vector<Seg> ring(std::uint32_t start, std::uint32_t n) {
    std::vector<Seg> segs;
    for (std::uint32_t i = 0; i < n; ++i) segs.push_back({start + i, start + (i + 1) % n});
    return segs;
}

const std::vector<Vec2> SQUARE = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
const std::vector<Vec2> ELL = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
// A square with a square hole, the hole's outline clockwise.
const std::vector<Vec2> HOLED = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.3f, 0.3f}, {0.3f, 0.7f}, {0.7f, 0.7f}, {0.7f, 0.3f}};

std::vector<Seg> holed_segments() {
    std::vector<Seg> segs = ring(0, 4);
    const std::vector<Seg> hole = ring(4, 4);
    segs.insert(segs.end(), hole.begin(), hole.end());
    return segs;
}

// The grid, top row first: '#' on the outline, 'o' inside, '.' outside, '?' anything else.
Picture picture(const VoxelizedVolume& v) {
    Picture rows;
    for (std::uint32_t j = v.resolution[1]; j-- > 0;) {
        std::string row;
        for (std::uint32_t i = 0; i < v.resolution[0]; ++i) {
            switch (v.value(i, j)) {
                case VoxelValue::OnSurface: row += '#'; break;
                case VoxelValue::Inside: row += 'o'; break;
                case VoxelValue::Outside: row += '.'; break;
                default: row += '?'; break;
            }
        }
        rows.push_back(row);
    }
    return rows;
}

// The same picture with every inside cell turned outside: what `SurfaceOnly` keeps.
Picture surface_of(Picture p) {
    for (std::string& row : p) std::replace(row.begin(), row.end(), 'o', '.');
    return p;
}

const Picture SQUARE_FILLED = {
    "########..",
    "#oooooo#..",
    "#oooooo#..",
    "#oooooo#..",
    "#oooooo#..",
    "#oooooo#..",
    "#oooooo#..",
    "########..",
};

// The inner corner lies on cell borders (3.5 cells from the origin): both neighbouring rows and
// columns touch it.
const Picture ELL_FILLED = {
    "#####.....",
    "#oo##.....",
    "#oo##.....",
    "#oo#####..",
    "#oo#####..",
    "#oooooo#..",
    "#oooooo#..",
    "########..",
};

const Picture HOLE_KEPT = {
    "############..",
    "#oooooooooo#..",
    "#oooooooooo#..",
    "#oo######oo#..",
    "#oo#....#oo#..",
    "#oo#....#oo#..",
    "#oo#....#oo#..",
    "#oo#....#oo#..",
    "#oo######oo#..",
    "#oooooooooo#..",
    "#oooooooooo#..",
    "############..",
};

Picture hole_filled() {
    Picture p = HOLE_KEPT;
    for (std::size_t r = 4; r <= 7; ++r) p[r].replace(4, 4, "oooo");
    return p;
}

}  // namespace

TEST(Voxelization, GridsOfSimpleOutlinesInEveryFillMode) {
    struct Outline {
        const char* name;
        std::vector<Vec2> points;
        std::vector<Seg> segments;
        std::uint32_t resolution;
        // Without and with cavity filling.
        Picture filled;
        Picture with_cavities;
    };
    const std::vector<Outline> outlines = {
        {"square", SQUARE, ring(0, 4), 8, SQUARE_FILLED, SQUARE_FILLED},
        {"L-shape", ELL, ring(0, 6), 8, ELL_FILLED, ELL_FILLED},
        {"square with a hole", HOLED, holed_segments(), 12, hole_filled(), HOLE_KEPT},
    };
    for (const Outline& o : outlines) {
        for (bool keep_map : {false, true}) {
            SCOPED_TRACE(::testing::Message() << o.name << (keep_map ? " with map" : ""));
            const auto grid = [&](VoxelFillMode mode) {
                return picture(VoxelizedVolume::voxelize(o.points, o.segments, o.resolution, mode, keep_map));
            };
            EXPECT_EQ(grid(VoxelFillMode::surface_only()), surface_of(o.filled));
            for (bool self_intersections : {false, true}) {
                SCOPED_TRACE(self_intersections ? "clipping segments to cells" : "separating-axis tests");
                EXPECT_EQ(grid(VoxelFillMode::flood_fill(false, self_intersections)), o.filled);
                EXPECT_EQ(grid(VoxelFillMode::flood_fill(true, self_intersections)), o.with_cavities);
            }
        }
    }
}

TEST(Voxelization, GridSizeFollowsTheLongerSide) {
    struct Case {
        std::vector<Vec2> points;
        std::uint32_t resolution;
        std::array<std::uint32_t, 2> cells;
        Real scale;
    };
    const std::vector<Case> cases = {
        {SQUARE, 8, {10, 8}, 1.0f / 7.0f},
        {{{0, 0}, {2, 0}, {2, 1}, {0, 1}}, 8, {8, 6}, 2.0f / 7.0f},
        {{{0, 0}, {1, 0}, {1, 2}, {0, 2}}, 8, {6, 8}, 2.0f / 7.0f},
        // Coincident points: a 0/0 extent counts as no extent.
        {{{3, 4}, {3, 4}}, 8, {2, 8}, 0.0f},
    };
    for (const Case& c : cases) {
        const VoxelizedVolume v = VoxelizedVolume::voxelize(c.points, ring(0, c.points.size()), c.resolution,
                                                            VoxelFillMode::flood_fill(false, false), false);
        EXPECT_EQ(v.resolution, c.cells);
        EXPECT_EQ(v.scale, c.scale);
        EXPECT_EQ(v.origin, c.points[0]);
        EXPECT_EQ(v.values.size(), std::size_t(c.cells[0]) * c.cells[1]);
    }

    const VoxelizedVolume empty =
        VoxelizedVolume::voxelize({}, ring(0, 4), 8, VoxelFillMode::flood_fill(false, false), true);
    EXPECT_EQ(empty.resolution, (std::array<std::uint32_t, 2>{0, 0}));
    EXPECT_EQ(empty.scale, 1.0f);
    EXPECT_TRUE(empty.values.empty());
    EXPECT_TRUE(VoxelSet::from(empty).empty());
}

TEST(Voxelization, ClippingCountsCrossingsPerCell) {
    // A bow tie on a grid of quarter units: the diagonals cross in the middle of cell (4, 4).
    const std::vector<Vec2> bow_tie = {{0, 0}, {2, 2}, {2, 0}, {0, 2}};
    const VoxelizedVolume v =
        VoxelizedVolume::voxelize(bow_tie, ring(0, 4), 9, VoxelFillMode::flood_fill(false, true), true);
    ASSERT_EQ(v.resolution, (std::array<std::uint32_t, 2>{11, 9}));
    struct Cell {
        std::uint32_t i, j, crossings, segments;
    };
    // Two segments running through, two segments ending, one running through and one grazing a
    // corner, one running through, none.
    for (const Cell& c : {Cell{4, 4, 8, 2}, Cell{0, 0, 4, 2}, Cell{0, 1, 8, 2}, Cell{2, 2, 4, 1}, Cell{9, 4, 0, 0}}) {
        SCOPED_TRACE(::testing::Message() << "cell " << c.i << " " << c.j);
        EXPECT_EQ(v.data[v.cell_index(c.i, c.j)].crossing_count, c.crossings);
        EXPECT_EQ(v.data[v.cell_index(c.i, c.j)].primitive_count, c.segments);
    }
    // Without clipping nothing is counted.
    const VoxelizedVolume plain =
        VoxelizedVolume::voxelize(bow_tie, ring(0, 4), 9, VoxelFillMode::flood_fill(false, false), true);
    EXPECT_EQ(plain.data[plain.cell_index(4, 4)].crossing_count, 0u);
    EXPECT_EQ(plain.data[plain.cell_index(4, 4)].primitive_count, 2u);
}

TEST(VoxelizationDeathTest, BadInputIsFatal) {
    const auto flood = VoxelFillMode::flood_fill(false, false);
    // Resolution 0: a grid without columns.
    EXPECT_DEATH(VoxelizedVolume::voxelize(SQUARE, ring(0, 4), 0, flood, false),
                 "assertion failed: i < result\\.resolution\\[0\\] && j < result\\.resolution\\[1\\]");
    EXPECT_DEATH(VoxelizedVolume::voxelize(SQUARE, ring(0, 5), 8, flood, false),
                 "index out of bounds: the len is 4 but the index is 4");
}

TEST(VoxelSet, KeepsInsideAndSurfaceCellsWithTheirSegments) {
    const VoxelSet set = VoxelSet::voxelize(SQUARE, ring(0, 4), 8, VoxelFillMode::flood_fill(false, false), true);
    ASSERT_EQ(set.voxels.size(), 64u);
    EXPECT_EQ(std::count_if(set.voxels.begin(), set.voxels.end(), [](const Voxel& v) { return v.is_on_surface; }), 28);
    EXPECT_EQ(set.scale, 1.0f / 7.0f);
    // i outer, j inner.
    EXPECT_EQ(set.voxels[0].coords, (std::array<std::uint32_t, 2>{0, 0}));
    EXPECT_EQ(set.voxels[1].coords, (std::array<std::uint32_t, 2>{0, 1}));
    EXPECT_EQ(set.voxels[8].coords, (std::array<std::uint32_t, 2>{1, 0}));

    // The corner cell holds the bottom and the left segment, in segment order; inside cells none.
    EXPECT_EQ(std::vector<std::uint32_t>(set.voxel_primitives(set.voxels[0]).begin(),
                                         set.voxel_primitives(set.voxels[0]).end()),
              (std::vector<std::uint32_t>{0, 3}));
    EXPECT_EQ(set.voxels[1].primitive_range, (std::array<std::size_t, 2>{2, 3}));
    EXPECT_EQ((*set.primitive_ids)[2], 3u);
    EXPECT_TRUE(set.voxel_primitives(set.voxels[9]).empty());
    EXPECT_FALSE(set.voxels[9].is_on_surface);
    // Four segments of eight cells each, the corner cells shared.
    EXPECT_EQ(set.primitive_ids->size(), 32u);
    EXPECT_TRUE(set.primitive_classes->empty());

    const VoxelSet no_map = VoxelSet::voxelize(SQUARE, ring(0, 4), 8, VoxelFillMode::flood_fill(false, false), false);
    EXPECT_EQ(no_map.voxels.size(), 64u);
    EXPECT_TRUE(no_map.primitive_ids->empty());
    for (const Voxel& v : no_map.voxels) EXPECT_EQ(v.primitive_range, (std::array<std::size_t, 2>{0, 0}));

    const VoxelSet surface = VoxelSet::voxelize(SQUARE, ring(0, 4), 8, VoxelFillMode::surface_only(), false);
    EXPECT_EQ(surface.voxels.size(), 28u);

    const VoxelSet holed = VoxelSet::voxelize(HOLED, holed_segments(), 12, VoxelFillMode::flood_fill(true, false), false);
    const VoxelSet filled = VoxelSet::voxelize(HOLED, holed_segments(), 12, VoxelFillMode::flood_fill(false, false), false);
    EXPECT_EQ(filled.voxels.size() - holed.voxels.size(), 16u);
}

TEST(VoxelSet, BoundsAxesAreasAndHull) {
    VoxelSet set = VoxelSet::voxelize(SQUARE, ring(0, 4), 8, VoxelFillMode::flood_fill(false, false), true);
    set.compute_bb();
    EXPECT_EQ(set.min_coords, (std::array<std::uint32_t, 2>{0, 0}));
    EXPECT_EQ(set.max_coords, (std::array<std::uint32_t, 2>{7, 7}));
    // An 8×8 block: variance (64 − 1)/12 along both axes.
    EXPECT_EQ(set.compute_principal_axes(), Vec2(5.25f, 5.25f));

    // A row of four cells: variances 1.25 and 0, in increasing order.
    VoxelSet row;
    for (std::uint32_t i = 0; i < 4; ++i) row.voxels.push_back({{i + 2, 5}, {0, 0}, true});
    EXPECT_EQ(row.compute_principal_axes(), Vec2(0.0f, 1.25f));
    EXPECT_EQ(VoxelSet{}.compute_principal_axes(), Vec2(0.0f, 0.0f));
    VoxelSet untouched;
    untouched.compute_bb();
    EXPECT_EQ(untouched.max_coords, (std::array<std::uint32_t, 2>{1, 1}));

    // The line between columns 2 and 3: three columns on the negative side, five on the other.
    const Real s = set.scale;
    const CutPlane x_cut{{1, 0}, -(2.5f * s), 2, 0};
    const auto [negative, positive] = set.compute_clipped_volumes(x_cut);
    EXPECT_EQ(negative, s * s * 24.0f);
    EXPECT_EQ(positive, s * s * 40.0f);
    EXPECT_EQ(VoxelSet{}.compute_clipped_volumes(x_cut), (std::pair<Real, Real>{0.0f, 0.0f}));

    // The hull of the outer cells' corners: the square grown by half a cell.
    // Equally extreme corners may leave a straight vertex on an edge.
    const std::vector<Vec2> hull = set.compute_convex_hull(1);
    EXPECT_FLOAT_EQ(convex_polygon_area_and_center_of_mass(hull).first, 64.0f * s * s);
    for (Vec2 p : hull) {
        EXPECT_FLOAT_EQ(std::fmax(std::fabs(p.x - 3.5f * s), std::fabs(p.y - 3.5f * s)), 4.0f * s) << p;
    }
    // Every 7th surface voxel: fewer corners, a smaller hull.
    const Real sampled = convex_polygon_area_and_center_of_mass(set.compute_convex_hull(7)).first;
    EXPECT_LT(sampled, 64.0f * s * s);
    EXPECT_GT(sampled, 30.0f * s * s);
    EXPECT_TRUE(VoxelSet{}.compute_convex_hull(4).empty());
}

TEST(VoxelSet, ClipAndIntersectSortVoxelsBySide) {
    const VoxelSet set = VoxelSet::voxelize(SQUARE, ring(0, 4), 8, VoxelFillMode::flood_fill(false, false), true);
    const Real s = set.scale;
    const CutPlane x_cut{{1, 0}, -(2.5f * s), 2, 0};

    VoxelSet positive;
    VoxelSet negative;
    negative.voxels.push_back({{99, 99}, {0, 0}, false});
    set.clip(x_cut, positive, negative);
    EXPECT_EQ(positive.voxels.size(), 40u);
    EXPECT_EQ(negative.voxels.size(), 24u);
    EXPECT_EQ(positive.scale, s);
    // Columns 2 and 3 lie within one cell of the line and become surface.
    const auto surface_count = [](const VoxelSet& v) {
        return std::count_if(v.voxels.begin(), v.voxels.end(), [](const Voxel& x) { return x.is_on_surface; });
    };
    // Negative: the outline's column 0, two cells of column 1, column 2. Positive: column 3, two
    // cells each of columns 4 to 6, the outline's column 7.
    EXPECT_EQ(surface_count(negative), 8 + 2 + 8);
    EXPECT_EQ(surface_count(positive), 8 + 3 * 2 + 8);
    // The shared lists of the outputs are theirs.
    EXPECT_TRUE(positive.primitive_ids->empty());
    EXPECT_EQ(positive.voxels[0].primitive_range, set.voxels[24].primitive_range);

    // An empty set leaves the outputs as they were.
    VoxelSet kept;
    kept.voxels.push_back({{1, 1}, {0, 0}, false});
    kept.scale = 3.0f;
    VoxelSet other = kept;
    VoxelSet{}.clip(x_cut, kept, other);
    EXPECT_EQ(kept.voxels.size(), 1u);
    EXPECT_EQ(kept.scale, 3.0f);

    // Corners of the near columns (2 and 3), and of every 5th farther voxel on each side.
    std::vector<Vec2> pos_points;
    std::vector<Vec2> neg_points;
    set.intersect(x_cut, pos_points, neg_points, 5);
    EXPECT_EQ(pos_points.size(), 4u * (8 + 32 / 5));
    EXPECT_EQ(neg_points.size(), 4u * (8 + 16 / 5));
    EXPECT_EQ(neg_points[0], set.voxel_corners(set.voxels[4])[0]);
}

TEST(VoxelSet, ExactHullAndSegmentPiecesNeedTheMap) {
    const VoxelSet set = VoxelSet::voxelize(ELL, ring(0, 6), 16, VoxelFillMode::flood_fill(false, false), true);
    // Without classes every segment adds its pieces inside the surface voxels: their hull is the L's.
    const std::vector<Vec2> hull = set.compute_exact_convex_hull(ELL, ring(0, 6));
    EXPECT_FLOAT_EQ(convex_polygon_area_and_center_of_mass(hull).first, 3.5f);
    for (Vec2 corner : {Vec2{0, 0}, Vec2{2, 0}, Vec2{2, 1}, Vec2{1, 2}, Vec2{0, 2}}) {
        EXPECT_TRUE(std::find(hull.begin(), hull.end(), corner) != hull.end()) << corner;
    }

    // Pieces come in pairs, one pair per (surface voxel, segment).
    const std::vector<Vec2> pieces = set.compute_primitive_intersections(ELL, ring(0, 6));
    std::size_t pairs = 0;
    for (const Voxel& v : set.voxels) pairs += v.is_on_surface ? set.voxel_primitives(v).size() : 0;
    EXPECT_EQ(pieces.size(), 2 * pairs);
    double length = 0.0;
    for (std::size_t k = 0; k < pieces.size(); k += 2) length += (pieces[k + 1] - pieces[k]).norm();
    // Each segment is cut into pieces that add up to it, plus the bits in cells it only grazes.
    EXPECT_GE(length, 8.0 - 1e-4);
}

TEST(VoxelSetDeathTest, MissingMapAndZeroSamplingAreFatal) {
    const VoxelSet set = VoxelSet::voxelize(SQUARE, ring(0, 4), 8, VoxelFillMode::flood_fill(false, false), false);
    EXPECT_DEATH(set.compute_exact_convex_hull(SQUARE, ring(0, 4)),
                 "Cannot compute exact convex hull without voxel-to-primitives-map\\. Consider passing "
                 "voxel_to_primitives_map = true to the voxelizer\\.");
    EXPECT_DEATH(set.compute_primitive_intersections(SQUARE, ring(0, 4)),
                 "Cannot compute primitive intersections voxel-to-primitives-map\\. Consider passing "
                 "voxel_to_primitives_map = true to the voxelizer\\.");
    EXPECT_DEATH(set.compute_convex_hull(0), "assertion failed: step != 0");

    VoxelSet bad = VoxelSet::voxelize(SQUARE, ring(0, 4), 8, VoxelFillMode::flood_fill(false, false), true);
    bad.voxels[0].primitive_range = {30, 40};
    EXPECT_DEATH(bad.voxel_primitives(bad.voxels[0]), "range end index 40 out of range for slice of length 32");
    bad.voxels[0].primitive_range = {3, 2};
    EXPECT_DEATH(bad.voxel_primitives(bad.voxels[0]), "slice index starts at 3 but ends at 2");
}
