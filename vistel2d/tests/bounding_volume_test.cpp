/*
 * Tests for the scalar box, the bounding sphere and the four-lane box: merging, loosening,
 * transforming, set differences with their cut records, point projection and slab ray casts, and
 * lane-by-lane agreement of the four-lane forms with the scalar box. Most cases are hand-traced
 * tables. Death tests match the exact fatal messages, so a change of wording must be made here
 * too. The random four-lane ray test compares exact values against the scalar cast, not
 * tolerances.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

#include "vistel2d/src/bounding_volume/aabb.hpp"
#include "vistel2d/src/bounding_volume/bounding_sphere.hpp"
#include "vistel2d/src/bounding_volume/simd_aabb.hpp"
#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/cuboid.hpp"
#include "vistel2d/src/types/ray.hpp"

using namespace vistel2d;

namespace {

// NaN must be refused by loosening the same way as a negative margin, with the same message.
constexpr Real NaN = std::numeric_limits<Real>::quiet_NaN();
constexpr Real INF = std::numeric_limits<Real>::infinity();

// Arguments are xmin, ymin, xmax, ymax in that order.
Aabb box(Real x0, Real y0, Real x1, Real y1) { return {{x0, y0}, {x1, y1}}; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Aabb

TEST(Aabb, InvalidBoxIsTheIdentityOfMerging) {
    Aabb invalid = Aabb::new_invalid();
    // Mins sit at the largest finite float and maxs at its negative, so a merge with any real box
    // returns that box unchanged, from either side.
    EXPECT_EQ(invalid.mins, Vec2::repeat(3.4028235e38f));
    EXPECT_EQ(invalid.maxs, Vec2::repeat(-3.4028235e38f));
    Aabb b = box(-1.0f, 2.0f, 3.0f, 4.0f);
    EXPECT_EQ(invalid.merged(b), b);
    EXPECT_EQ(b.merged(invalid), b);
    EXPECT_EQ(b.merged(box(5.0f, -1.0f, 6.0f, 0.0f)), box(-1.0f, -1.0f, 6.0f, 4.0f));
    // Taking a point into the invalid box makes it exactly that point, a zero-size box; the second
    // point then widens it to (−1, −2)..(1, 0).
    Aabb grown = invalid;
    grown.take_point({1.0f, -2.0f});
    EXPECT_EQ(grown, box(1.0f, -2.0f, 1.0f, -2.0f));
    grown.take_point({-1.0f, 0.0f});
    EXPECT_EQ(grown, box(-1.0f, -2.0f, 1.0f, 0.0f));
}

TEST(Aabb, CentreHalfExtentsAndDebugText) {
    Aabb b = box(-1.0f, 2.0f, 3.0f, 4.0f);
    // Centre ((−1 + 3)/2, (2 + 4)/2) = (1, 3); half extents ((3 − (−1))/2, (4 − 2)/2) = (2, 1).
    EXPECT_EQ(b.center(), (Vec2{1.0f, 3.0f}));
    EXPECT_EQ(b.half_extents(), (Vec2{2.0f, 1.0f}));
    std::ostringstream os;
    os << b;
    // Whole-number floats print with no decimal point.
    EXPECT_EQ(os.str(), "Aabb { mins: [-1, 2], maxs: [3, 4] }");
}

TEST(Aabb, LoosenedGrowsByTheMarginAndRefusesNegativeOrNaN) {
    Aabb b = box(0.0f, 0.0f, 1.0f, 2.0f);
    // A margin of 0.5 moves every side outward by 0.5; zero is accepted and changes nothing, only
    // negative or NaN margins die.
    EXPECT_EQ(b.loosened(0.5f), box(-0.5f, -0.5f, 1.5f, 2.5f));
    EXPECT_EQ(b.loosened(0.0f), b);
    EXPECT_DEATH(static_cast<void>(b.loosened(-0.1f)), "The loosening margin must be positive\\.");
    EXPECT_DEATH(static_cast<void>(b.loosened(NaN)), "The loosening margin must be positive\\.");
    EXPECT_DEATH(b.loosen(-1.0f), "The loosening margin must be positive\\.");
}

TEST(Aabb, TransformByEnclosesTheRotatedBox) {
    Aabb b = box(1.0f, -1.0f, 3.0f, 0.0f);  // centre (2, −0.5), half extents (1, 0.5)
    Aabb quarter = b.transform_by(Iso2::new_({10.0f, 0.0f}, 0.5f * PI));
    // Centre turned to (0.5, 2) and moved by (10, 0); half extents swapped.
    EXPECT_NEAR(quarter.mins.x, 10.0f, 1e-5f);
    EXPECT_NEAR(quarter.maxs.x, 11.0f, 1e-5f);
    EXPECT_NEAR(quarter.mins.y, 1.0f, 1e-5f);
    EXPECT_NEAR(quarter.maxs.y, 3.0f, 1e-5f);

    // Turning a square of half side 1 by an eighth puts its corners at distance √2 along each
    // axis, so the enclosing box grows to half side √2.
    Aabb eighth = box(-1.0f, -1.0f, 1.0f, 1.0f).transform_by(Iso2::new_({0.0f, 0.0f}, -0.25f * PI));
    EXPECT_NEAR(eighth.maxs.x, std::sqrt(2.0f), 1e-6f);
    EXPECT_NEAR(eighth.maxs.y, std::sqrt(2.0f), 1e-6f);
    EXPECT_NEAR(eighth.mins.x, -std::sqrt(2.0f), 1e-6f);
}

TEST(Aabb, TouchingBoxesIntersectInAFlatBoxAndTheirDifferenceIsWhole) {
    Aabb a = box(0.0f, 0.0f, 1.0f, 1.0f);
    Aabb b = box(1.0f, 0.5f, 2.0f, 3.0f);
    // Sharing the edge x = 1 counts as intersecting; the intersection is a zero-width box, while
    // the difference sees no overlap and returns a whole with no cuts.
    EXPECT_TRUE(a.intersects(b));
    EXPECT_TRUE(b.intersects(a));
    auto flat = a.intersection(b);
    ASSERT_TRUE(flat.has_value());
    EXPECT_EQ(*flat, box(1.0f, 0.5f, 1.0f, 1.0f));
    auto pieces = a.difference(b);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0], a);
    EXPECT_TRUE(a.difference_with_cut_sequence(b).second.empty());

    // A gap of 1e-6 is enough to separate the boxes: the overlap test carries no tolerance.
    Aabb apart = box(1.0f + 1e-6f, 0.0f, 2.0f, 1.0f);
    EXPECT_FALSE(a.intersects(apart));
    EXPECT_FALSE(a.intersection(apart).has_value());
}

TEST(Aabb, ContainsIsClosed) {
    Aabb outer = box(0.0f, 0.0f, 4.0f, 4.0f);
    // Containment is closed: a box contains itself and any box that shares its sides.
    EXPECT_TRUE(outer.contains(outer));
    EXPECT_TRUE(outer.contains(box(1.0f, 0.0f, 4.0f, 2.0f)));
    EXPECT_FALSE(outer.contains(box(1.0f, -0.1f, 2.0f, 2.0f)));
    EXPECT_FALSE(box(1.0f, 1.0f, 2.0f, 2.0f).contains(outer));
}

TEST(Aabb, DifferenceCutsOffLeftRightBottomTopInThatOrder) {
    Aabb self = box(0.0f, 0.0f, 10.0f, 10.0f);
    Aabb hole = box(2.0f, 3.0f, 6.0f, 7.0f);
    // Pieces come off left, right, bottom, top: the left and right strips take the full height,
    // the bottom and top only the hole's width between them.
    auto [pieces, cuts] = self.difference_with_cut_sequence(hole);
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0], box(0.0f, 0.0f, 2.0f, 10.0f));
    EXPECT_EQ(pieces[1], box(6.0f, 0.0f, 10.0f, 10.0f));
    EXPECT_EQ(pieces[2], box(2.0f, 0.0f, 6.0f, 3.0f));
    EXPECT_EQ(pieces[3], box(2.0f, 7.0f, 6.0f, 10.0f));
    ASSERT_EQ(cuts.size(), 4u);
    // A cut is a signed axis (1 for x, 2 for y, negated on the max side) and the value
    // sign·coordinate: the right cut at x = 6 is (−1, −6).
    EXPECT_EQ(cuts[0], (AabbCut{1, 2.0f}));
    EXPECT_EQ(cuts[1], (AabbCut{-1, -6.0f}));
    EXPECT_EQ(cuts[2], (AabbCut{2, 3.0f}));
    EXPECT_EQ(cuts[3], (AabbCut{-2, -7.0f}));
    EXPECT_EQ(self.difference(hole), pieces);

    // The pieces do not overlap and cover exactly self outside the hole.
    Real area = 0.0f;
    for (const Aabb& p : pieces) {
        area += p.volume();
        EXPECT_TRUE(self.contains(p));
        auto overlap = p.intersection(hole);
        EXPECT_TRUE(!overlap || overlap->volume() == 0.0f);
    }
    // 100 − 16 = 84, matching the pieces 20 + 40 + 12 + 12.
    EXPECT_EQ(area, self.volume() - hole.volume());

    // Each cut keeps the side where sign·coordinate ≥ value: the piece it removes lies outside.
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        // signed_axis is 1-based so its sign can mark the side; subtracting 1 gives the component
        // index.
        int axis = std::abs(cuts[i].signed_axis) - 1;
        Real sign = cuts[i].signed_axis > 0 ? 1.0f : -1.0f;
        Vec2 c = pieces[i].center();
        // For cut (1, 2): piece 0's centre x = 1 is below 2, the hole's centre x = 4 is at or
        // above it.
        EXPECT_LT(sign * c[axis], cuts[i].value) << i;
        EXPECT_GE(sign * hole.center()[axis], cuts[i].value) << i;
    }
}

TEST(Aabb, DifferenceWithAHoleOverTheLeftAndBottomSides) {
    Aabb self = box(0.0f, 0.0f, 4.0f, 4.0f);
    // The hole overhangs the left and bottom sides, so only the right strip x 2..4 and the top
    // piece above y = 3 remain, with just the two max-side cuts.
    auto [pieces, cuts] = self.difference_with_cut_sequence(box(-1.0f, -1.0f, 2.0f, 3.0f));
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], box(2.0f, 0.0f, 4.0f, 4.0f));
    EXPECT_EQ(pieces[1], box(0.0f, 3.0f, 2.0f, 4.0f));
    ASSERT_EQ(cuts.size(), 2u);
    EXPECT_EQ(cuts[0], (AabbCut{-1, -2.0f}));
    EXPECT_EQ(cuts[1], (AabbCut{-2, -3.0f}));
    // A hole covering everything leaves nothing.
    EXPECT_TRUE(self.difference(box(-1.0f, -1.0f, 5.0f, 5.0f)).empty());
}

TEST(Aabb, ProjectOnAxis) {
    Aabb b = box(1.0f, 2.0f, 3.0f, 6.0f);  // centre (2, 4), half extents (1, 2)
    auto [lo, hi] = b.project_on_axis({0.6f, -0.8f});
    // c·dir = 1.2 − 3.2 = −2, r = 0.6 + 1.6 = 2.2
    EXPECT_FLOAT_EQ(lo, -4.2f);
    EXPECT_FLOAT_EQ(hi, 0.2f);
}

TEST(Aabb, CanonicalSplit) {
    Aabb b = box(0.0f, 0.0f, 2.0f, 4.0f);
    // Splitting y at 1 crosses the 0..4 span, so both halves come back, sharing the plane y = 1.
    auto pair = b.canonical_split(1, 1.0f, 0.1f);
    EXPECT_EQ(pair.kind, SplitOutcome<Aabb>::Kind::Pair);
    EXPECT_EQ(pair.negative, box(0.0f, 0.0f, 2.0f, 1.0f));
    EXPECT_EQ(pair.positive, box(0.0f, 1.0f, 2.0f, 4.0f));
    // A plane below the box reports Positive and one above it Negative: the kind names the side
    // the whole box lies on.
    EXPECT_EQ(b.canonical_split(0, -0.5f, 0.1f).kind, SplitOutcome<Aabb>::Kind::Positive);
    EXPECT_EQ(b.canonical_split(0, 2.05f, 0.1f).kind, SplitOutcome<Aabb>::Kind::Negative);
    // Within epsilon of both sides: the positive test comes first.
    EXPECT_EQ(b.canonical_split(0, 1.0f, 1.0f).kind, SplitOutcome<Aabb>::Kind::Positive);
    // The numeric values of the kinds are pinned here, so code that stores or switches on them
    // keeps its meaning.
    EXPECT_EQ(static_cast<int>(SplitOutcome<Aabb>::Kind::Pair), 0);
    EXPECT_EQ(static_cast<int>(SplitOutcome<Aabb>::Kind::Negative), 1);
    EXPECT_EQ(static_cast<int>(SplitOutcome<Aabb>::Kind::Positive), 2);
    // The axis must be 0 or 1; both 2 and −1 die with the matrix-index message.
    EXPECT_DEATH(static_cast<void>(b.canonical_split(2, 1.0f, 0.0f)), "Matrix index out of bounds\\.");
    EXPECT_DEATH(static_cast<void>(b.canonical_split(-1, 1.0f, 0.0f)), "Matrix index out of bounds\\.");
}

TEST(Aabb, PointProjection) {
    Aabb b = box(-2.0f, -1.0f, 2.0f, 1.0f);
    struct Case {
        Vec2 p;
        bool solid;
        bool inside;
        Vec2 point;
        Vec2 shift;
    };
    // shift is the projected point minus the query point: (3, 0.5) clamps to (2, 0.5), giving (−1,
    // 0); (−5, −4) clamps to (−2, −1), giving (3, 3).
    const Case cases[] = {
        // Outside: clamped, whatever the solid flag.
        {{3.0f, 0.5f}, false, false, {2.0f, 0.5f}, {-1.0f, 0.0f}},
        {{-5.0f, -4.0f}, true, false, {-2.0f, -1.0f}, {3.0f, 3.0f}},
        // Inside and solid: the point itself.
        {{0.5f, 0.5f}, true, true, {0.5f, 0.5f}, {0.0f, 0.0f}},
        // Inside and hollow: the nearest side.
        {{0.5f, 0.75f}, false, true, {0.5f, 1.0f}, {0.0f, 0.25f}},
        {{-1.75f, 0.0f}, false, true, {-2.0f, 0.0f}, {-0.25f, 0.0f}},
        {{1.5f, -0.25f}, false, true, {2.0f, -0.25f}, {0.5f, 0.0f}},
        // The middle of an axis goes to its mins side; the y side is nearer here.
        {{0.0f, 0.0f}, false, true, {0.0f, -1.0f}, {0.0f, -1.0f}},
        // On the boundary: inside, zero shift.
        {{2.0f, 0.3f}, false, true, {2.0f, 0.3f}, {0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        AabbPointProjection r = b.do_project_local_point(c.p, c.solid);
        EXPECT_EQ(r.is_inside, c.inside) << c.p;
        EXPECT_EQ(r.point, c.point) << c.p;
        EXPECT_EQ(r.shift, c.shift) << c.p;
    }
    // Centre of a square: a tie between the axes keeps x, and the middle goes to the mins side.
    AabbPointProjection centre = box(-1.0f, -1.0f, 1.0f, 1.0f).do_project_local_point({0.0f, 0.0f}, false);
    EXPECT_TRUE(centre.is_inside);
    EXPECT_EQ(centre.point, (Vec2{-1.0f, 0.0f}));
    // A point nearer a mins side on x, then nearer a maxs side on y: the later, better axis must
    // move the point toward its own side.
    AabbPointProjection mixed = box(0.0f, 0.0f, 10.0f, 10.0f).do_project_local_point({2.0f, 9.5f}, false);
    EXPECT_EQ(mixed.point, (Vec2{2.0f, 10.0f}));
}

TEST(Aabb, RayCastSlabs) {
    Aabb b = box(-1.0f, -1.0f, 1.0f, 1.0f);
    struct Case {
        Vec2 origin;
        Vec2 dir;
        Real max;
        bool solid;
        std::optional<Real> time;
    };
    // Times are in units of dir: with dir (2, 0) from x = −3 the side x = −1 is reached at t = 1.
    // A maximum of exactly 2 still hits at 2 while 1.9 misses, so the bound is inclusive.
    const Case cases[] = {
        {{-3.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, true, 2.0f},
        {{-3.0f, 0.0f}, {1.0f, 0.0f}, 10.0f, false, 2.0f},
        {{-3.0f, 0.0f}, {2.0f, 0.0f}, 10.0f, true, 1.0f},      // times in units of the direction
        {{-3.0f, 0.0f}, {1.0f, 0.0f}, 2.0f, true, 2.0f},       // exactly at the maximum
        {{-3.0f, 0.0f}, {1.0f, 0.0f}, 1.9f, true, std::nullopt},
        {{-3.0f, 0.0f}, {-1.0f, 0.0f}, 10.0f, true, std::nullopt},  // pointing away
        // Zero direction component: misses iff the origin is outside that slab.
        {{-3.0f, 1.0f}, {1.0f, 0.0f}, 10.0f, true, 2.0f},     // grazing the top side
        {{-3.0f, 1.01f}, {1.0f, 0.0f}, 10.0f, true, std::nullopt},
        {{0.5f, -3.0f}, {0.0f, 1.0f}, 10.0f, true, 2.0f},
        {{1.5f, -3.0f}, {0.0f, 1.0f}, 10.0f, true, std::nullopt},
        // From inside: solid hits at 0, hollow at the exit.
        {{0.5f, 0.0f}, {1.0f, 0.0f}, 10.0f, true, 0.0f},
        {{0.5f, 0.0f}, {1.0f, 0.0f}, 10.0f, false, 0.5f},
        {{0.0f, 0.0f}, {1.0f, 1.0f}, 10.0f, false, 1.0f},
        {{0.5f, 0.0f}, {1.0f, 0.0f}, 0.5f, false, 0.5f},
        // Hollow, from inside, ending before the boundary: nothing is hit, not even at the
        // maximum time; the same for a ray that does not move.
        {{0.5f, 0.0f}, {1.0f, 0.0f}, 0.4f, false, std::nullopt},
        {{0.5f, 0.0f}, {0.0f, 0.0f}, 10.0f, false, std::nullopt},
        {{0.5f, 0.0f}, {0.0f, 0.0f}, 10.0f, true, 0.0f},
        {{1.5f, 0.0f}, {0.0f, 0.0f}, 10.0f, true, std::nullopt},
        // Corner to corner along the diagonal.
        {{-2.0f, -2.0f}, {1.0f, 1.0f}, 10.0f, true, 1.0f},
        // Passing beside a corner.
        {{-2.0f, -0.1f}, {1.0f, -1.0f}, 10.0f, true, std::nullopt},
    };
    for (const Case& c : cases) {
        auto t = b.cast_local_ray(Ray{c.origin, c.dir}, c.max, c.solid);
        // Hit or miss must match exactly; the time is compared only when both sides report a hit,
        // within a few ulps.
        EXPECT_EQ(t.has_value(), c.time.has_value()) << c.origin << " " << c.dir;
        if (t && c.time) {
            EXPECT_FLOAT_EQ(*t, *c.time) << c.origin << " " << c.dir;
        }
    }
}

TEST(Aabb, PointCloudBoxes) {
    std::vector<Vec2> pts = {{1.0f, 2.0f}, {-1.0f, 0.5f}, {3.0f, -4.0f}};
    EXPECT_EQ(local_point_cloud_aabb(pts), box(-1.0f, -4.0f, 3.0f, 2.0f));
    // Turning by π maps (x, y) to (−x, −y) before adding (1, 1): x −1..3 becomes −2..2 and y −4..2
    // becomes −1..5.
    Aabb moved = point_cloud_aabb(Iso2::new_({1.0f, 1.0f}, PI), pts);
    EXPECT_NEAR(moved.mins.x, -2.0f, 1e-5f);
    EXPECT_NEAR(moved.maxs.x, 2.0f, 1e-5f);
    EXPECT_NEAR(moved.mins.y, -1.0f, 1e-5f);
    EXPECT_NEAR(moved.maxs.y, 5.0f, 1e-5f);
    std::vector<Vec2> none;
    // An empty cloud has no box at all, so both forms die rather than return the invalid box.
    EXPECT_DEATH(static_cast<void>(local_point_cloud_aabb(none)),
                 "Point cloud Aabb construction: the input iterator should yield at least one point\\.");
    EXPECT_DEATH(static_cast<void>(point_cloud_aabb(Iso2::identity(), none)),
                 "Point cloud Aabb construction: the input iterator should yield at least one point\\.");
}

TEST(Aabb, SupportMapBoxUsesTheFourAxisSupportPoints) {
    // Cuboid half extents (1, 2) give −1..1 by −2..2; a ball of radius 0.5 gives the square of
    // half side 0.5.
    EXPECT_EQ(local_support_map_aabb(Cuboid({1.0f, 2.0f})), box(-1.0f, -2.0f, 1.0f, 2.0f));
    EXPECT_EQ(local_support_map_aabb(Ball(0.5f)), box(-0.5f, -0.5f, 0.5f, 0.5f));
}

// ---------------------------------------------------------------------------------------------
// BoundingSphere

TEST(BoundingSphere, TransformAndLoosen) {
    BoundingSphere s{{1.0f, 0.0f}, 2.0f};
    // A quarter turn takes the centre (1, 0) to (0, 1) and +5 in y gives (0, 6); rotation leaves
    // the radius unchanged.
    BoundingSphere moved = s.transform_by(Iso2::new_({0.0f, 5.0f}, 0.5f * PI));
    EXPECT_NEAR(moved.center.x, 0.0f, 1e-6f);
    EXPECT_NEAR(moved.center.y, 6.0f, 1e-6f);
    EXPECT_EQ(moved.radius, 2.0f);
    // Loosening adds the margin to the radius.
    EXPECT_EQ(s.loosened(0.25f).radius, 2.25f);
    EXPECT_DEATH(static_cast<void>(s.loosened(-0.25f)), "The loosening margin must be positive\\.");
    EXPECT_DEATH(static_cast<void>(s.loosened(NaN)), "The loosening margin must be positive\\.");
}

// ---------------------------------------------------------------------------------------------
// SimdAabb

namespace {

// The fourth lane is invalid so each four-lane test can check that an empty lane leaves merges,
// dilations and overlaps unaffected.
const std::array<Aabb, 4> kBoxes = {box(0.0f, 0.0f, 1.0f, 1.0f), box(-3.0f, 2.0f, -1.0f, 5.0f),
                                    box(0.5f, -2.0f, 4.0f, 0.25f), Aabb::new_invalid()};

}  // namespace

TEST(SimdAabb, LanesRoundTripAndOutOfRangeLanesAreFatal) {
    SimdAabb s = SimdAabb::from(kBoxes);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.extract(i), kBoxes[i]) << i;
    s.replace(2, box(7.0f, 8.0f, 9.0f, 10.0f));
    EXPECT_EQ(s.extract(2), box(7.0f, 8.0f, 9.0f, 10.0f));
    EXPECT_EQ(s.extract(1), kBoxes[1]);
    SimdAabb same = SimdAabb::splat(kBoxes[1]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(same.extract(i), kBoxes[1]);
    SimdAabb invalid = SimdAabb::new_invalid();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(invalid.extract(i), Aabb::new_invalid());
    // Lanes are 0..3; index 4 dies on both read and write.
    EXPECT_DEATH(static_cast<void>(s.extract(4)), "index out of bounds: the len is 4 but the index is 4");
    EXPECT_DEATH(s.replace(4, kBoxes[0]), "index out of bounds: the len is 4 but the index is 4");
}

TEST(SimdAabb, MergedBoxIgnoresInvalidLanes) {
    SimdAabb s = SimdAabb::from(kBoxes);
    // x spans −3 (lane 1) to 4 (lane 2) and y −2 (lane 2) to 5 (lane 1); the invalid lane loses
    // every min and max.
    EXPECT_EQ(s.to_merged_aabb(), box(-3.0f, -2.0f, 4.0f, 5.0f));
    EXPECT_EQ(SimdAabb::new_invalid().to_merged_aabb(), Aabb::new_invalid());
}

// Every lane combination of signed zeros, infinities and NaNs (two payloads): the merged box has
// the bits of the reduction over lanes 0 to 3 in order that skips NaN lanes, the earlier lane
// winning ties, and the last lane when none is a number.
TEST(SimdAabb, MergedBoxHasTheBitsOfTheInOrderReduction) {
    constexpr Real inf = std::numeric_limits<Real>::infinity();
    const Real values[] = {0.0f, -0.0f, 1.0f, -inf, inf, std::bit_cast<Real>(0x7fc00001u), std::bit_cast<Real>(0xffc00002u)};
    // r starts at ±inf and takes x only when strictly better, so the earlier lane wins ties (−0
    // against +0 keeps the first) and a NaN lane never replaces r.
    auto reduce = [](const std::array<Real, 4>& a, bool least) {
        Real r = least ? inf : -inf;
        bool any_number = false;
        for (Real x : a) {
            any_number = any_number || x == x;
            r = (least ? x < r : x > r) ? x : r;
        }
        // With every lane NaN, r is still ±inf, so the expected value is lane 3's NaN with its own
        // bits.
        return any_number ? r : a[3];
    };
    // 7^4 = 2401 codes, read as base-7 digits with lane 0 lowest, cover every assignment of the
    // seven values to the four lanes.
    for (int code = 0; code < 7 * 7 * 7 * 7; ++code) {
        std::array<Real, 4> a{};
        for (int k = 0, c = code; k < 4; ++k, c /= 7) a[k] = values[c % 7];
        // The lanes reversed in two of the four, so that the reductions differ from each other.
        const std::array<Real, 4> b{a[3], a[2], a[1], a[0]};
        const SimdReal v = SimdReal::from_array(a);
        const SimdReal w = SimdReal::from_array(b);
        // With mins (v, w) and maxs (w, v), x min reduces a, y min b, x max b and y max a,
        // matching the four expectations.
        const Aabb m = SimdAabb{{v, w}, {w, v}}.to_merged_aabb();
        SCOPED_TRACE(code);
        // Comparing bits tells −0 from +0 and one NaN from another, which a float comparison
        // cannot.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(m.mins.x), std::bit_cast<std::uint32_t>(reduce(a, true)));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(m.mins.y), std::bit_cast<std::uint32_t>(reduce(b, true)));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(m.maxs.x), std::bit_cast<std::uint32_t>(reduce(b, false)));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(m.maxs.y), std::bit_cast<std::uint32_t>(reduce(a, false)));
    }
}

TEST(SimdAabb, CentreHalfExtentsAndRadiusIsTheFullDiagonal) {
    SimdAabb s = SimdAabb::from(kBoxes);
    SimdVec2 c = s.center();
    SimdVec2 h = s.half_extents();
    SimdReal r = s.radius();
    // Only the three valid lanes are compared.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c.x.extract(i), kBoxes[i].center().x);
        EXPECT_EQ(c.y.extract(i), kBoxes[i].center().y);
        EXPECT_EQ(h.x.extract(i), kBoxes[i].half_extents().x);
        EXPECT_EQ(h.y.extract(i), kBoxes[i].half_extents().y);
    }
    // The radius is the full diagonal: the unit square gives √(1 + 1) and the 2 by 3 lane √(4 + 9)
    // = √13.
    EXPECT_FLOAT_EQ(r.extract(0), std::sqrt(2.0f));  // unit square: not sqrt(2)/2
    EXPECT_FLOAT_EQ(r.extract(1), std::sqrt(13.0f));
}

TEST(SimdAabb, LoosenAndDilateNeverTouchInvalidLanesWhenDilating) {
    SimdAabb s = SimdAabb::from(kBoxes);
    // Each side moves out by factor times the full extent: lane 1 (2 wide, 3 high) moves 1 in x
    // and 1.5 in y.
    s.dilate_by_factor(SimdReal::splat(0.5f));
    EXPECT_EQ(s.extract(0), box(-0.5f, -0.5f, 1.5f, 1.5f));
    EXPECT_EQ(s.extract(1), box(-4.0f, 0.5f, 0.0f, 6.5f));
    EXPECT_EQ(s.extract(3), Aabb::new_invalid());
    // Lane 3 stays invalid, so maxs.x comes from lane 2: 4 + 0.5·3.5 = 5.75.
    EXPECT_EQ(s.to_merged_aabb().maxs.x, 5.75f);

    SimdAabb t = SimdAabb::from(kBoxes);
    // Per-lane factors: zero leaves lane 0 as it is, one moves lane 1's sides out by its full
    // width or height.
    t.dilate_by_factor(SimdReal::new_(0.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_EQ(t.extract(0), kBoxes[0]);
    EXPECT_EQ(t.extract(1), box(-5.0f, -1.0f, 1.0f, 8.0f));
    EXPECT_EQ(t.extract(3), Aabb::new_invalid());

    SimdAabb u = SimdAabb::from(kBoxes);
    // Loosening moves every side by the lane's own margin, whatever the box's size: lane 2 by 0.5.
    u.loosen(SimdReal::new_(1.0f, 0.0f, 0.5f, 0.0f));
    EXPECT_EQ(u.extract(0), box(-1.0f, -1.0f, 2.0f, 2.0f));
    EXPECT_EQ(u.extract(1), kBoxes[1]);
    EXPECT_EQ(u.extract(2), box(0.0f, -2.5f, 4.5f, 0.75f));
}

TEST(SimdAabb, TransformByMovesEachLaneByItsPose) {
    std::array<Iso2, 4> poses = {Iso2::new_({1.0f, 0.0f}, 0.3f), Iso2::new_({0.0f, -2.0f}, -2.0f),
                                 Iso2::new_({5.0f, 5.0f}, PI), Iso2::identity()};
    SimdIso2 m = SimdIso2::from(poses);
    SimdAabb moved = SimdAabb::from(kBoxes).transform_by(m);
    // The four-lane transform must equal the scalar one exactly, not within a tolerance.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(moved.extract(i), kBoxes[i].transform_by(poses[i])) << i;
}

TEST(SimdAabb, OverlapAndContainmentMasksMatchTheScalarTests) {
    SimdAabb a = SimdAabb::from(kBoxes);
    std::array<Aabb, 4> others = {box(1.0f, 1.0f, 2.0f, 2.0f),  // touches lane 0 at a corner
                                  box(-2.0f, 3.0f, -1.5f, 4.0f), box(-10.0f, -10.0f, 10.0f, 10.0f),
                                  box(0.0f, 0.0f, 1.0f, 1.0f)};
    SimdAabb b = SimdAabb::from(others);
    SimdBool overlap = a.intersects(b);
    SimdBool contains = a.contains(b);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(overlap.extract(i), kBoxes[i].intersects(others[i])) << i;
        EXPECT_EQ(contains.extract(i), kBoxes[i].contains(others[i])) << i;
    }
    // Bit i is lane i: overlap in lanes 0 to 2 (lane 0 only at a corner), none against invalid
    // lane 3; only lane 1 contains its partner.
    EXPECT_EQ(overlap.bitmask(), 0b0111u);
    EXPECT_EQ(contains.bitmask(), 0b0010u);
    // For each lane i of a, the mask of b's lanes it overlaps; all 16 pairs are checked against
    // the scalar test.
    auto perms = a.intersects_permutations(b);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(perms[i].extract(j), kBoxes[i].intersects(others[j])) << i << " " << j;
}

TEST(SimdAabb, PointTestsAndDistances) {
    SimdAabb s = SimdAabb::from(kBoxes);
    SimdVec2 p{SimdReal::new_(1.0f, -4.0f, 2.0f, 0.0f), SimdReal::new_(1.0f, 6.0f, 0.0f, 0.0f)};
    // The points (1, 1), (−4, 6), (2, 0) and (0, 0): lane 0 holds its point on a corner, lane 2
    // inside, lane 1 outside, invalid lane 3 none.
    EXPECT_EQ(s.contains_local_point(p).bitmask(), 0b0101u);
    SimdReal d = s.distance_to_local_point(p);
    EXPECT_EQ(d.extract(0), 0.0f);
    // Lane 1's nearest corner (−3, 5) is (1, 1) away from (−4, 6), so √2.
    EXPECT_FLOAT_EQ(d.extract(1), std::sqrt(2.0f));
    EXPECT_EQ(d.extract(2), 0.0f);
    SimdReal o = s.distance_to_origin();
    EXPECT_EQ(o.extract(0), 0.0f);  // the origin is a corner of lane 0
    // Lane 1's nearest corner to the origin is (−1, 2), so √5; lane 2 is 0.5 away in x alone.
    EXPECT_FLOAT_EQ(o.extract(1), std::sqrt(5.0f));
    EXPECT_EQ(o.extract(2), 0.5f);
}

TEST(SimdAabb, DebugText) {
    std::ostringstream os;
    os << SimdAabb::splat(box(0.0f, 1.0f, 2.0f, 3.0f));
    EXPECT_EQ(os.str(),
              "SimdAabb { mins: [[0, 1], [0, 1], [0, 1], [0, 1]], maxs: [[2, 3], [2, 3], [2, 3], [2, 3]] }");
}

TEST(SimdAabb, RayCastAgreesWithTheScalarCastLaneByLane) {
    // A fixed seed keeps the draw repeatable, so a failing iteration can be run again.
    std::mt19937 rng(20240611u);
    std::uniform_real_distribution<Real> coord(-5.0f, 5.0f);
    std::uniform_real_distribution<Real> size(0.0f, 3.0f);
    std::uniform_int_distribution<int> pick(0, 5);
    int hits = 0;
    for (int iter = 0; iter < 4000; ++iter) {
        std::array<Aabb, 4> boxes;
        for (Aabb& b : boxes) {
            Vec2 m{coord(rng), coord(rng)};
            b = {m, m + Vec2{size(rng), size(rng)}};
        }
        Vec2 origin{coord(rng), coord(rng)};
        Vec2 dir{coord(rng), coord(rng)};
        // Axis-parallel rays often enough to cover the zero-component rule.
        int k = pick(rng);
        if (k == 0) dir.x = 0.0f;
        if (k == 1) dir.y = 0.0f;
        if (k == 2) dir.x = -0.0f;
        // Otherwise the maximum is drawn from 0..3, so some hits fall beyond it and must be masked
        // out.
        Real max_toi = k == 3 ? INF : size(rng);
        Ray ray{origin, dir};
        auto [mask, tnear] = SimdAabb::from(boxes).cast_local_ray(SimdRay::splat(ray), SimdReal::splat(max_toi));
        for (int i = 0; i < 4; ++i) {
            auto t = boxes[i].cast_local_ray(ray, max_toi, true);
            ASSERT_EQ(mask.extract(i), t.has_value()) << iter << " lane " << i;
            if (t) {
                ++hits;
                EXPECT_EQ(tnear.extract(i), *t) << iter << " lane " << i;
            }
            // Even missed lanes must report a non-negative entry time.
            EXPECT_GE(tnear.extract(i), 0.0f);
        }
    }
    // Enough hits are required so that the agreement is tested on real hits, not mostly on misses.
    EXPECT_GT(hits, 1000);
}

TEST(SimdAabb, RayCastOnDistinctLanes) {
    SimdAabb s = SimdAabb::from(
        {box(1.0f, -1.0f, 2.0f, 1.0f), box(-2.0f, -1.0f, -1.0f, 1.0f), box(-1.0f, -1.0f, 1.0f, 1.0f),
         Aabb::new_invalid()});
    // dir (2, 0) reaches lane 0's side x = 1 at t = 0.5, within the maximum 0.75.
    auto [mask, tnear] = s.cast_local_ray(SimdRay::splat(Ray{{0.0f, 0.0f}, {2.0f, 0.0f}}), SimdReal::splat(0.75f));
    // Lane 0 hit at 0.5; lane 1 behind; lane 2 contains the origin; lane 3 is empty.
    EXPECT_EQ(mask.bitmask(), 0b0101u);
    EXPECT_EQ(tnear.extract(0), 0.5f);
    EXPECT_EQ(tnear.extract(2), 0.0f);
    // With maximum 0.25, lane 0's hit at 0.5 is out of reach; only lane 2, which holds the origin
    // at t = 0, remains.
    auto [short_mask, unused] =
        s.cast_local_ray(SimdRay::splat(Ray{{0.0f, 0.0f}, {2.0f, 0.0f}}), SimdReal::splat(0.25f));
    EXPECT_EQ(short_mask.bitmask(), 0b0100u);
}
