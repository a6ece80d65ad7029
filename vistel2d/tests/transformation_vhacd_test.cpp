#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "vistel2d/src/mass_properties/mass_properties.hpp"
#include "vistel2d/src/shape/compound.hpp"
#include "vistel2d/src/shape/convex_polygon.hpp"
#include "vistel2d/src/shape/round_shape.hpp"
#include "vistel2d/src/shape/shared_shape.hpp"
#include "vistel2d/src/transformation/vhacd/vhacd.hpp"
#include "vistel2d/src/utils/geometry.hpp"
#include "vistel2d/tests/transformation_test_support.hpp"

using namespace vistel2d;
using vistel2d::testing::clip_reference;
using vistel2d::testing::reference_area;
using vistel2d::testing::signed_area;

namespace {

using Seg = std::array<std::uint32_t, 2>;
using Ring = std::vector<Vec2>;

std::vector<Seg> ring_segments(std::size_t n) {
    std::vector<Seg> segs;
    for (std::uint32_t i = 0; i < n; ++i) segs.push_back({i, static_cast<std::uint32_t>((i + 1) % n)});
    return segs;
}

const Ring SQUARE = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
// Three unit squares: hull area 3.5, area 3.
const Ring ELL = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};

Ring star() {
    Ring pts;
    for (int k = 0; k < 10; ++k) {
        const Real r = k % 2 == 0 ? 2.0f : 0.8f;
        const Real a = static_cast<Real>(k) * 0.62831855f;
        pts.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return pts;
}

Real area_of(const Ring& hull) { return hull.empty() ? 0.0f : convex_polygon_area_and_center_of_mass(hull).first; }

// Every point of a fine grid inside the outline lies in one of the hulls (or within `tolerance` of it).
void expect_covered(const Ring& outline, const std::vector<Ring>& hulls, Real tolerance) {
    const Real step = 0.02f;
    int inside = 0;
    for (Real x = -2.0f; x <= 2.0f; x += step) {
        for (Real y = -2.0f; y <= 2.0f; y += step) {
            const Vec2 p{x, y};
            if (!point_in_poly2d(p, outline)) continue;
            ++inside;
            bool covered = false;
            for (const Ring& h : hulls) {
                if (point_in_convex_poly2d(p, h) || vistel2d::testing::distance_to_boundary(p, vistel2d::testing::to_ref(h)) <= tolerance) {
                    covered = true;
                    break;
                }
            }
            EXPECT_TRUE(covered) << "point " << p << " in no part";
        }
    }
    EXPECT_GT(inside, 100);
}

}  // namespace

TEST(Vhacd, SplitDepthDoublesWithoutOverflow) {
    struct Case {
        std::uint32_t max_hulls;
        std::uint32_t depth;
    };
    const std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 1}, Case{3, 2}, Case{4, 2}, Case{5, 3}, Case{1024, 10},
                          Case{1025, 11}, Case{1u << 31, 31}, Case{(1u << 31) + 1, 32}, Case{max, 32}}) {
        EXPECT_EQ(VHACD::split_depth(c.max_hulls), c.depth) << c.max_hulls;
    }
}

TEST(Vhacd, SquareStaysOnePart) {
    const VHACD d = VHACD::decompose(DecompositionParameters{}, SQUARE, ring_segments(4), true);
    ASSERT_EQ(d.parts.size(), 1u);
    EXPECT_EQ(d.max_concavity, -REAL_MAX);
    // The hull of the corner cells, half a cell larger on each side than the square.
    EXPECT_NEAR(d.initial_hull_area, 1.0f, 0.01f);
    const auto hulls = d.compute_exact_convex_hulls(SQUARE, ring_segments(4));
    ASSERT_EQ(hulls.size(), 1u);
    EXPECT_EQ(area_of(hulls[0]), 1.0f);
    EXPECT_EQ(*d.parts[0].primitive_classes, (std::vector<std::int32_t>{0, 0, 0, 0}));
}

TEST(Vhacd, LShapeIsCutIntoTwoConvexPartsCoveringIt) {
    for (bool approximate : {true, false}) {
        SCOPED_TRACE(approximate ? "approximate hulls" : "clipped hulls");
        DecompositionParameters params;
        params.approximate_hulls = approximate;
        const VHACD d = VHACD::decompose(params, ELL, ring_segments(6), true);
        ASSERT_EQ(d.parts.size(), 2u);
        EXPECT_LT(d.max_concavity, params.concavity_threshold);
        const auto hulls = d.compute_exact_convex_hulls(ELL, ring_segments(6));
        // The cut runs along the inner corner's line, a fraction of a cell above it.
        EXPECT_NEAR(area_of(hulls[0]) + area_of(hulls[1]), 3.0f, 0.03f);
        expect_covered(ELL, hulls, 1e-5f);
        // The segments met by both parts (the cut crosses them) are shared.
        EXPECT_EQ(*d.parts[0].primitive_classes, (std::vector<std::int32_t>{0, 0, 0, -1, 1, -1}));
        EXPECT_TRUE(d.parts[0].primitive_classes == d.parts[1].primitive_classes);
        EXPECT_TRUE(d.parts[0].primitive_ids == d.parts[1].primitive_ids);
    }
}

TEST(Vhacd, StarPartsCoverItWithinTheConcavityThreshold) {
    const Ring outline = star();
    const DecompositionParameters params;
    const VHACD d = VHACD::decompose(params, outline, ring_segments(outline.size()), true);
    EXPECT_GE(d.parts.size(), 2u);
    const auto hulls = d.compute_exact_convex_hulls(outline, ring_segments(outline.size()));
    ASSERT_EQ(hulls.size(), d.parts.size());
    expect_covered(outline, hulls, 1e-5f);
    for (std::size_t k = 0; k < hulls.size(); ++k) {
        SCOPED_TRACE(::testing::Message() << "part " << k);
        // What a part's hull holds beyond the star, against the whole hull's area: its concavity,
        // give or take the cells along its border.
        const double inside = reference_area(clip_reference(outline, hulls[k]));
        const double excess = (area_of(hulls[k]) - inside) / d.initial_hull_area;
        EXPECT_GE(excess, -1e-4);
        EXPECT_LE(excess, params.concavity_threshold + 0.02);
    }
}

TEST(Vhacd, MaxHullsBoundsTheCuts) {
    DecompositionParameters params;
    params.max_hulls = 1;
    const Ring outline = star();
    // One level: a single cut, both halves kept as they are.
    EXPECT_EQ(VHACD::decompose(params, outline, ring_segments(outline.size()), false).parts.size(), 2u);
    // Beyond 2^31 the depth is 32; the cutting still ends where the pieces are convex enough.
    params.max_hulls = std::numeric_limits<std::uint32_t>::max();
    const VHACD d = VHACD::decompose(params, ELL, ring_segments(6), false);
    EXPECT_EQ(d.parts.size(), 2u);
    // Without the map no segment gets a class.
    EXPECT_EQ(*d.parts[0].primitive_classes, (std::vector<std::int32_t>(6, -2)));
}

TEST(Vhacd, HullsPerPart) {
    const VHACD d = VHACD::decompose(DecompositionParameters{}, ELL, ring_segments(6), true);
    const auto sampled = d.compute_convex_hulls(0);
    ASSERT_EQ(sampled.size(), 2u);
    // A zero step counts as 1: every surface voxel's corners.
    EXPECT_EQ(sampled, d.compute_convex_hulls(1));
    for (std::size_t k = 0; k < 2; ++k) EXPECT_EQ(sampled[k], d.parts[k].compute_convex_hull(1));
    const auto pieces = d.compute_primitive_intersections(ELL, ring_segments(6));
    ASSERT_EQ(pieces.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) EXPECT_EQ(pieces[k], d.parts[k].compute_primitive_intersections(ELL, ring_segments(6)));

    // An empty set has nothing to normalise its concavity by: it stays whole.
    const VHACD none = VHACD::from_voxels(DecompositionParameters{}, VoxelSet{});
    ASSERT_EQ(none.parts.size(), 1u);
    EXPECT_EQ(none.initial_hull_area, 0.0f);
    EXPECT_TRUE(none.compute_convex_hulls(4)[0].empty());
}

TEST(VhacdDeathTest, ZeroStepsAndNoCandidatesAreFatal) {
    DecompositionParameters params;
    params.plane_step = 0;
    EXPECT_DEATH(VHACD::decompose(params, ELL, ring_segments(6), false), "assertion failed: step != 0");
    params = DecompositionParameters{};
    params.hull_step = 0;
    EXPECT_DEATH(VHACD::decompose(params, ELL, ring_segments(6), false), "assertion failed: step != 0");
    const VoxelSet set = VoxelSet::voxelize(ELL, ring_segments(6), 16, VoxelFillMode::flood_fill(false, false), false);
    EXPECT_DEATH(VHACD::compute_best_clipping_plane(set, {}, {}, {1, 0}, 0, 0, 0, 1, true, 1),
                 "index out of bounds: the len is 0 but the index is 0");
    const VHACD d = VHACD::decompose(DecompositionParameters{}, ELL, ring_segments(6), false);
    EXPECT_DEATH(d.compute_exact_convex_hulls(ELL, ring_segments(6)),
                 "Cannot compute exact convex hull without voxel-to-primitives-map\\.");
    // The segment list names a point that is not there.
    const std::vector<Seg> bad = {{0, 1}, {1, 9}};
    EXPECT_DEATH(VHACD::decompose(DecompositionParameters{}, ELL, bad, true),
                 "index out of bounds: the len is 6 but the index is 9");
}

namespace {

const ConvexPolygon& polygon_part(const Compound& c, std::size_t k) {
    const ConvexPolygon* p = c.shapes().at(k).second->as_convex_polygon();
    if (p == nullptr) ADD_FAILURE() << "part " << k << " is not a convex polygon";
    return *p;
}

}  // namespace

TEST(SharedShapeConvexDecomposition, CompoundsOfConvexPolygonsAtTheIdentity) {
    const std::optional<SharedShape> square = SharedShape::convex_decomposition(SQUARE, ring_segments(4));
    ASSERT_TRUE(square.has_value());
    const Compound* one = (*square)->as_compound();
    ASSERT_NE(one, nullptr);
    ASSERT_EQ(one->shapes().size(), 1u);
    EXPECT_EQ(one->shapes()[0].first, Iso2::identity());
    EXPECT_FLOAT_EQ(signed_area(polygon_part(*one, 0).points()), 1.0);

    const std::optional<SharedShape> ell = SharedShape::convex_decomposition(ELL, ring_segments(6));
    ASSERT_TRUE(ell.has_value());
    const Compound* two = (*ell)->as_compound();
    ASSERT_EQ(two->shapes().size(), 2u);
    double total = 0.0;
    for (std::size_t k = 0; k < 2; ++k) total += signed_area(polygon_part(*two, k).points());
    EXPECT_NEAR(total, 3.0, 0.03);

    // A loose threshold keeps the L whole: its hull.
    DecompositionParameters loose;
    loose.concavity_threshold = 0.5f;
    const auto whole = SharedShape::convex_decomposition_with_params(ELL, ring_segments(6), loose);
    ASSERT_TRUE(whole.has_value());
    ASSERT_EQ((*whole)->as_compound()->shapes().size(), 1u);
    EXPECT_FLOAT_EQ(signed_area(polygon_part(*(*whole)->as_compound(), 0).points()), 3.5);

    const auto round = SharedShape::round_convex_decomposition(ELL, ring_segments(6), 0.25f);
    ASSERT_TRUE(round.has_value());
    const Compound* rounded = (*round)->as_compound();
    ASSERT_EQ(rounded->shapes().size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        const auto* part = rounded->shapes()[k].second->as_round_convex_polygon();
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->border_radius, 0.25f);
        EXPECT_EQ(part->inner_shape.points(), polygon_part(*two, k).points());
    }
    const auto round_whole = SharedShape::round_convex_decomposition_with_params(ELL, ring_segments(6), loose, 0.1f);
    ASSERT_TRUE(round_whole.has_value());
    EXPECT_EQ((*round_whole)->as_compound()->shapes().size(), 1u);
}

// Input that leaves no valid polygon gives no shape instead of ending the process.
TEST(SharedShapeConvexDecomposition, NothingWhenNoPieceIsAPolygon) {
    const Ring line = {{0, 0}, {1, 0}, {2, 0}};
    EXPECT_FALSE(SharedShape::convex_decomposition(line, ring_segments(3)).has_value());
    EXPECT_FALSE(SharedShape::round_convex_decomposition(line, ring_segments(3), 0.1f).has_value());
    EXPECT_FALSE(SharedShape::convex_decomposition(Ring{}, std::vector<Seg>{}).has_value());
    EXPECT_FALSE(SharedShape::convex_decomposition(SQUARE, std::vector<Seg>{}).has_value());
    EXPECT_FALSE(SharedShape::convex_decomposition(Ring{}, ring_segments(4)).has_value());
    // Cells of size 0: every corner at one place.
    const Ring point = {{1, 2}, {1, 2}, {1, 2}};
    EXPECT_FALSE(SharedShape::convex_decomposition(point, ring_segments(3)).has_value());
    EXPECT_FALSE(SharedShape::round_convex_decomposition(point, ring_segments(3), 0.1f).has_value());
    const Ring subnormal = {{0, 0}, {1e-44f, 0}, {0, 1e-44f}};
    EXPECT_FALSE(SharedShape::convex_decomposition(subnormal, ring_segments(3)).has_value());
    // Cells of subnormal size: no finite inverse to place the points on the grid.
    const Ring tiny = {{0, 0}, {2e-38f, 0}, {2e-38f, 2e-38f}, {0, 2e-38f}};
    EXPECT_FALSE(SharedShape::convex_decomposition(tiny, ring_segments(4)).has_value());
    // Cells whose squares underflow or overflow, or narrower than the spacing of floats where the
    // outline lies: the hulls could not tell their corners apart.
    const Ring underflowing = {{-0x1.d9d374p-101f, -0x1.160fdp-99f},
                               {0x1.7e1db8p-101f, -0x1.3bf55cp-99f},
                               {0x1.49873cp-100f, -0x1.4c224p-100f}};
    EXPECT_FALSE(SharedShape::convex_decomposition(underflowing, ring_segments(3)).has_value());
    const Ring huge = {{0, 0}, {1e37f, 0}, {1e37f, 5e36f}, {5e36f, 6e36f}, {0, 1e37f}};
    EXPECT_FALSE(SharedShape::convex_decomposition(huge, ring_segments(5)).has_value());
    const Ring far = {{76521.5f, 76521.5f}, {76521.56f, 76521.5f}, {76521.5f, 76521.54f}, {76521.56f, 76521.56f}};
    EXPECT_FALSE(SharedShape::convex_decomposition(far, ring_segments(4)).has_value());
    // The same outlines where floats resolve their cells still decompose.
    for (const Real scale : {1e-3f, 1e3f}) {
        Ring scaled = ELL;
        for (Vec2& p : scaled) p = p * scale;
        EXPECT_TRUE(SharedShape::convex_decomposition(scaled, ring_segments(6)).has_value()) << scale;
    }
}
