/*
 * Tests the 2D mass-properties record. The record holds a centre of mass, the inverse mass, and
 * the square root of the inverse angular inertia. Closed forms for balls, cuboids, capsules,
 * triangles, polygons, meshes and compounds are checked against it. Records are combined with +
 * and −, moved with transform_by, and compared either bit for bit through same_bits or within a
 * tolerance through abs_diff_eq and relative_eq. Several bodies are built two ways, from one shape
 * and from shifted or summed parts, so the combining rules are checked against the formulas.
 * Degenerate inputs are expected to give zero inverses rather than infinities.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <limits>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "vistel2d/src/mass_properties/mass_properties.hpp"
#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/cuboid.hpp"
#include "vistel2d/src/shape/shared_shape.hpp"

using namespace vistel2d;

namespace {

// Angular inertia back from the record.
Real inertia(const MassProperties& mp) { return mp.principal_inertia(); }

// Compares the four stored floats by their 32-bit patterns, so 0.0 and −0.0 count as different. It
// is used where an operation must return its input unchanged, not merely close to it.
bool same_bits(const MassProperties& a, const MassProperties& b) {
    auto bits = [](Real x) { return std::bit_cast<std::uint32_t>(x); };
    return bits(a.local_center_of_mass.x) == bits(b.local_center_of_mass.x) &&
           bits(a.local_center_of_mass.y) == bits(b.local_center_of_mass.y) &&
           bits(a.inverse_mass) == bits(b.inverse_mass) &&
           bits(a.inverse_angular_inertia_sqrt) == bits(b.inverse_angular_inertia_sqrt);
}

using Tri = std::array<std::uint32_t, 3>;

}  // namespace

// is_zero accepts negative zeros but rejects a centre of 1e-30, so it is an exact test, not a
// tolerant one. new_ takes mass and inertia and stores their inverses: mass 4 gives 0.25, and
// inertia 0.25 gives sqrt(1/0.25) = 2. mass() and principal_inertia() read these back. Zero mass
// and inertia store 0 inverses, not infinity.
TEST(MassProperties, ZeroRecordAndConversions) {
    MassProperties z = MassProperties::zero();
    EXPECT_TRUE(z.is_zero());
    EXPECT_TRUE((MassProperties{{-0.0f, 0.0f}, -0.0f, 0.0f}).is_zero());
    EXPECT_FALSE((MassProperties{{0.0f, 1e-30f}, 0.0f, 0.0f}).is_zero());
    EXPECT_EQ(z.mass(), 0.0f);
    EXPECT_EQ(z.principal_inertia(), 0.0f);
    MassProperties m = MassProperties::new_({1.0f, 2.0f}, 4.0f, 0.25f);
    EXPECT_EQ(m.inverse_mass, 0.25f);
    EXPECT_EQ(m.inverse_angular_inertia_sqrt, 2.0f);
    EXPECT_EQ(m.mass(), 4.0f);
    EXPECT_EQ(m.principal_inertia(), 0.25f);
    MassProperties massless = MassProperties::new_({0.0f, 0.0f}, 0.0f, 0.0f);
    EXPECT_EQ(massless.inverse_mass, 0.0f);
    EXPECT_EQ(massless.inverse_angular_inertia_sqrt, 0.0f);
}

TEST(MassProperties, BallAndCuboidMatchTheirClosedForms) {
    MassProperties ball = MassProperties::from_ball(2.0f, 3.0f);
    // Ball of radius 3 at density 2: mass = π·3²·2 ≈ 56.55, and inertia about the centre is
    // ½·m·r².
    Real m = 3.1415927f * 9.0f * 2.0f;
    EXPECT_EQ(ball.local_center_of_mass, Vec2::zeros());
    EXPECT_FLOAT_EQ(ball.mass(), m);
    EXPECT_FLOAT_EQ(inertia(ball), 0.5f * m * 9.0f);

    // Half-extents (2, 1) make a 4 × 2 rectangle of area 8, so density 0.5 gives mass 4. Inertia
    // is m·(w² + h²)/12 = 4·20/12.
    MassProperties box = MassProperties::from_cuboid(0.5f, {2.0f, 1.0f});  // 4 × 2 rectangle
    EXPECT_FLOAT_EQ(box.mass(), 4.0f);
    EXPECT_FLOAT_EQ(inertia(box), 4.0f * (16.0f + 4.0f) / 12.0f);

    // The shapes give the same records.
    EXPECT_TRUE(same_bits(Ball(3.0f).mass_properties(2.0f), ball));
    // Building from the shape objects must give bit-identical records to the direct constructors.
    EXPECT_TRUE(same_bits(Cuboid({2.0f, 1.0f}).mass_properties(0.5f), box));
    // A zero half-extent leaves no area, so the result is the zero record.
    EXPECT_TRUE(Cuboid({0.0f, 1.0f}).mass_properties(1.0f).is_zero());
}

TEST(MassProperties, CapsuleIsARectangleAndTwoHalfDiscs) {
    Real r = 0.5f, L = 3.0f, rho = 2.0f;
    // The segment from (1, 1) to (1, 4) has radius 0.5. The centre is its midpoint (1, 2.5), and
    // the mass is a 2r × L rectangle plus one full disc of radius r.
    MassProperties cap = MassProperties::from_capsule(rho, {1.0f, 1.0f}, {1.0f, 1.0f + L}, r);
    EXPECT_EQ(cap.local_center_of_mass, (Vec2{1.0f, 2.5f}));
    Real rect_m = 2.0f * r * L * rho;
    Real disc_m = PI * r * r * rho;
    EXPECT_FLOAT_EQ(cap.mass(), rect_m + disc_m);
    // Half discs about their own centroids, then moved out to the centre.
    Real expected = rect_m * (L * L + 4.0f * r * r) / 12.0f + disc_m * (0.5f * r * r + 0.25f * L * L + 0.375f * L * r);
    // Worked numbers: rect_m = 6 and disc_m = π·0.25·2 ≈ 1.571. The rectangle term is 6·10/12 = 5
    // and the disc term is 1.571·(0.125 + 2.25 + 0.5625) ≈ 4.614, so the total is about 9.614.
    EXPECT_NEAR(inertia(cap), expected, 1e-5f * expected);
    // A capsule of zero length is a disc.
    MassProperties disc = MassProperties::from_capsule(rho, {0.0f, 0.0f}, {0.0f, 0.0f}, r);
    // With coincident endpoints the rectangle has zero length and only the disc remains. This is
    // compared within 1e-6, not by bits.
    EXPECT_TRUE(disc.abs_diff_eq(MassProperties::from_ball(rho, r), 1e-6f));
}

// The zero record must be an exact identity for +, −, add_assign and +=. Bit equality rules out
// even a rounding change. Subtracting a from zero clamps to the zero record instead of giving a
// negative mass.
TEST(MassProperties, AddingTheZeroRecordChangesNothingInEitherOrder) {
    MassProperties a = MassProperties::new_({0.3f, -7.0f}, 1.7f, 0.9f);
    EXPECT_TRUE(same_bits(a + MassProperties::zero(), a));
    EXPECT_TRUE(same_bits(MassProperties::zero() + a, a));
    EXPECT_TRUE(same_bits(a - MassProperties::zero(), a));
    EXPECT_TRUE(same_bits(MassProperties::zero() - a, MassProperties::zero()));
    MassProperties b = a;
    b.add_assign(MassProperties::zero());
    EXPECT_TRUE(same_bits(b, a));
    b += MassProperties::zero();
    EXPECT_TRUE(same_bits(b, a));
}

TEST(MassProperties, AdditionFollowsTheParallelAxisRule) {
    // Two unit discs of mass 1 and inertia 0.5 at (−1, 0) and (1, 0).
    MassProperties left = MassProperties::new_({-1.0f, 0.0f}, 1.0f, 0.5f);
    MassProperties right = MassProperties::new_({1.0f, 0.0f}, 1.0f, 0.5f);
    // The combined centre is the origin and each disc sits 1 away from it. Inertia = 0.5 + 0.5 +
    // 1·1² + 1·1² = 3.
    MassProperties sum = left + right;
    EXPECT_EQ(sum.mass(), 2.0f);
    EXPECT_EQ(sum.local_center_of_mass, Vec2::zeros());
    EXPECT_FLOAT_EQ(inertia(sum), 3.0f);

    // Two 2 × 1 boxes side by side make one 4 × 1 box.
    MassProperties half = MassProperties::from_cuboid(1.0f, {1.0f, 0.5f});
    // Half-extents (1, 0.5) at x = ±1 give two halves of mass 2. Each has inertia 2·5/12 plus 2·1²
    // from the shift, so the sum is 17/3. This matches the 4 × 1 box: 4·17/12 = 17/3.
    MassProperties whole = half.transform_by(Iso2::from_translation({-1.0f, 3.0f})) +
                           half.transform_by(Iso2::from_translation({1.0f, 3.0f}));
    MassProperties expected = MassProperties::from_cuboid(1.0f, {2.0f, 0.5f}).transform_by(
        Iso2::from_translation({0.0f, 3.0f}));
    EXPECT_TRUE(whole.relative_eq(expected, 1e-6f, 1e-6f)) << whole << " vs " << expected;

    // Unequal masses: the centre is the weighted mean.
    MassProperties heavy = MassProperties::new_({3.0f, 0.0f}, 3.0f, 0.0f);
    MassProperties light = MassProperties::new_({-1.0f, 4.0f}, 1.0f, 0.0f);
    // Weighted centre: (3·(3, 0) + 1·(−1, 4)) / 4 = (2, 1). Both parts have zero inertia of their
    // own, so only the offsets contribute.
    MassProperties c = heavy + light;
    EXPECT_FLOAT_EQ(c.local_center_of_mass.x, 2.0f);
    EXPECT_FLOAT_EQ(c.local_center_of_mass.y, 1.0f);
    // Point masses: 3·|(1, −1)|² + 1·|(−3, 3)|² = 6 + 18.
    EXPECT_FLOAT_EQ(inertia(c), 24.0f);
}

TEST(MassProperties, SubtractionUndoesAdditionAndClampsToZero) {
    MassProperties a = MassProperties::new_({1.0f, 2.0f}, 3.0f, 4.0f);
    MassProperties b = MassProperties::new_({-2.0f, 0.5f}, 1.5f, 0.75f);
    // Subtraction must undo the parallel-axis sum, both as (a + b) − b and through sub_assign,
    // within a relative 1e-5.
    MassProperties back = (a + b) - b;
    EXPECT_TRUE(back.relative_eq(a, 1e-5f, 1e-5f)) << back;
    MassProperties c = a + b;
    c.sub_assign(a);
    EXPECT_TRUE(c.relative_eq(b, 1e-5f, 1e-5f)) << c;

    // X − X: mass and inertia clamped to 0, so both inverses are 0.
    MassProperties none = a - a;
    EXPECT_EQ(none.inverse_mass, 0.0f);
    EXPECT_EQ(none.inverse_angular_inertia_sqrt, 0.0f);
    EXPECT_EQ(none.local_center_of_mass, Vec2::zeros());

    // Removing more than there is never gives a negative mass or inertia.
    MassProperties more = MassProperties::new_({1.0f, 2.0f}, 5.0f, 9.0f);
    // more has mass 5 against a's 3, so the raw difference of −2 is clamped to zero, and so is the
    // inertia.
    MassProperties over = a - more;
    EXPECT_EQ(over.inverse_mass, 0.0f);
    EXPECT_EQ(over.inverse_angular_inertia_sqrt, 0.0f);

    // A tiny positive leftover below ε is clamped too.
    MassProperties nearly = MassProperties::new_({0.0f, 0.0f}, 0.25f + 6e-8f, 1.0f);
    MassProperties quarter = MassProperties::new_({0.0f, 0.0f}, 0.25f, 1.0f);
    // 0.25 + 6e-8 is only a few float steps above 0.25, so the assertion first confirms the two
    // masses really differ. The leftover is then small enough to be clamped like an exact zero.
    ASSERT_GT(nearly.mass(), quarter.mass());
    MassProperties leftover = nearly - quarter;
    EXPECT_EQ(leftover.inverse_mass, 0.0f);
    EXPECT_EQ(leftover.inverse_angular_inertia_sqrt, 0.0f);
}

TEST(MassProperties, TransformShiftAndWorldCentre) {
    MassProperties a = MassProperties::new_({1.0f, 0.0f}, 2.0f, 3.0f);
    Iso2 pose = Iso2::new_({0.0f, 5.0f}, 0.5f * PI);
    // A quarter turn maps (1, 0) to (0, 1), and the translation (0, 5) moves it to (0, 6). Mass
    // and inertia about the centre are untouched, so both inverses must be bit-equal.
    MassProperties moved = a.transform_by(pose);
    EXPECT_NEAR(moved.local_center_of_mass.x, 0.0f, 1e-6f);
    EXPECT_NEAR(moved.local_center_of_mass.y, 6.0f, 1e-6f);
    EXPECT_EQ(moved.inverse_mass, a.inverse_mass);
    EXPECT_EQ(moved.inverse_angular_inertia_sqrt, a.inverse_angular_inertia_sqrt);
    EXPECT_EQ(a.world_com(pose), moved.local_center_of_mass);
    // Inertia about a point offset (3, 4) from the centre: 3 + 2·|(3, 4)|² = 3 + 2·25 = 53.
    EXPECT_FLOAT_EQ(a.construct_shifted_inertia_matrix({3.0f, 4.0f}), 3.0f + 2.0f * 25.0f);
    // Without mass only the inertia counts; without either, nothing.
    EXPECT_FLOAT_EQ(MassProperties::new_({}, 0.0f, 3.0f).construct_shifted_inertia_matrix({3.0f, 4.0f}), 3.0f);
    EXPECT_EQ(MassProperties::zero().construct_shifted_inertia_matrix({3.0f, 4.0f}), 0.0f);
}

TEST(MassProperties, ApproximateEquality) {
    MassProperties a = MassProperties::new_({1.0f, 2.0f}, 2.0f, 3.0f);
    MassProperties b = a;
    b.local_center_of_mass.y += 0.01f;
    // Only y differs, by 0.01, so an absolute epsilon of 0.02 accepts the pair and 0.005 rejects
    // it.
    EXPECT_TRUE(a.abs_diff_eq(b, 0.02f));
    EXPECT_FALSE(a.abs_diff_eq(b, 0.005f));
    EXPECT_TRUE(a.relative_eq(b, 0.0f, 0.01f));   // 0.01 ≤ 0.01 × 2.01
    EXPECT_FALSE(a.relative_eq(b, 0.0f, 0.001f));
    MassProperties inf = a;
    inf.inverse_mass = std::numeric_limits<Real>::infinity();
    // An infinite inverse mass equals itself even with zero tolerances. No finite tolerance makes
    // it equal a finite value.
    EXPECT_TRUE(inf.relative_eq(inf, 0.0f, 0.0f));
    EXPECT_FALSE(inf.relative_eq(a, 1e30f, 1e30f));
}

TEST(MassProperties, TriangleInertiaIsAboutItsCentroid) {
    // The unit right triangle has area 0.5, which is its mass at density 1. Its centroid is (1/3,
    // 1/3), and its inertia about that centroid is m·(1² + 1²)/18 = 1/18.
    MassProperties t = MassProperties::from_triangle(1.0f, {0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f});
    EXPECT_FLOAT_EQ(t.local_center_of_mass.x, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(t.local_center_of_mass.y, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(t.mass(), 0.5f);
    EXPECT_NEAR(inertia(t), 1.0f / 18.0f, 1e-7f);
    // Clockwise order gives the same record: the area is unsigned.
    MassProperties cw = MassProperties::from_triangle(1.0f, {0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f});
    EXPECT_FLOAT_EQ(cw.mass(), 0.5f);
    EXPECT_NEAR(inertia(cw), 1.0f / 18.0f, 1e-7f);
    // Degenerate: the centroid with zero inverses.
    MassProperties flat = MassProperties::from_triangle(1.0f, {0.0f, 0.0f}, {1.0f, 0.0f}, {3.0f, 0.0f});
    // Collinear points have no area, but the centroid is still the vertex mean: x = (0 + 1 + 3)/3
    // = 4/3.
    EXPECT_FLOAT_EQ(flat.local_center_of_mass.x, 4.0f / 3.0f);
    EXPECT_EQ(flat.inverse_mass, 0.0f);
    EXPECT_EQ(flat.inverse_angular_inertia_sqrt, 0.0f);
    // The 3-4-5 right triangle has unsigned area 6. A NaN coordinate yields 0 rather than NaN.
    EXPECT_EQ(stable_triangle_area({0.0f, 0.0f}, {4.0f, 0.0f}, {0.0f, 3.0f}), 6.0f);
    EXPECT_EQ(stable_triangle_area({0.0f, 0.0f}, {std::nanf(""), 0.0f}, {0.0f, 3.0f}), 0.0f);
}

TEST(MassProperties, ConvexPolygonOfARectangleMatchesTheCuboid) {
    std::vector<Vec2> rect = {{-2.0f, -1.0f}, {2.0f, -1.0f}, {2.0f, 1.0f}, {-2.0f, 1.0f}};
    for (Vec2& p : rect) p += Vec2{5.0f, -3.0f};
    // A 4 × 2 rectangle shifted to (5, −3) must match the translated cuboid, with area 8 and
    // centre (5, −3).
    MassProperties poly = MassProperties::from_convex_polygon(1.5f, rect);
    MassProperties box = MassProperties::from_cuboid(1.5f, {2.0f, 1.0f}).transform_by(
        Iso2::from_translation({5.0f, -3.0f}));
    EXPECT_TRUE(poly.relative_eq(box, 1e-5f, 1e-5f)) << poly << " vs " << box;
    auto [area, centre] = convex_polygon_area_and_center_of_mass(rect);
    EXPECT_FLOAT_EQ(area, 8.0f);
    EXPECT_NEAR(centre.x, 5.0f, 1e-6f);
    EXPECT_NEAR(centre.y, -3.0f, 1e-6f);
}

TEST(MassProperties, CollinearPolygonGivesItsVertexMeanAndNoMass) {
    std::vector<Vec2> line = {{0.0f, 1.0f}, {1.0f, 1.0f}, {2.0f, 1.0f}, {5.0f, 1.0f}};
    MassProperties mp = MassProperties::from_convex_polygon(1.0f, line);
    // Four points on y = 1 give the vertex mean x = (0 + 1 + 2 + 5)/4 = 2 and no mass. An empty
    // vertex list aborts with a message containing "convex polygon".
    EXPECT_EQ(mp.local_center_of_mass, (Vec2{2.0f, 1.0f}));
    EXPECT_EQ(mp.inverse_mass, 0.0f);
    EXPECT_EQ(mp.inverse_angular_inertia_sqrt, 0.0f);
    std::vector<Vec2> none;
    EXPECT_DEATH(static_cast<void>(MassProperties::from_convex_polygon(1.0f, none)), "convex polygon");
}

TEST(MassProperties, TriMeshOfASquareMatchesTheCuboid) {
    std::vector<Vec2> v = {{1.0f, 1.0f}, {3.0f, 1.0f}, {3.0f, 3.0f}, {1.0f, 3.0f}};
    std::vector<Tri> tris = {{0, 1, 2}, {0, 2, 3}};
    // The square [1, 3]² is split along its diagonal into two triangles. It must match a cuboid of
    // half-extents 1 at (2, 2): area 4, centre (2, 2).
    MassProperties mesh = MassProperties::from_trimesh(2.0f, v, tris);
    MassProperties box =
        MassProperties::from_cuboid(2.0f, {1.0f, 1.0f}).transform_by(Iso2::from_translation({2.0f, 2.0f}));
    EXPECT_TRUE(mesh.relative_eq(box, 1e-5f, 1e-5f)) << mesh << " vs " << box;

    auto [area, centre] = trimesh_area_and_center_of_mass(v, tris);
    EXPECT_FLOAT_EQ(area, 4.0f);
    EXPECT_FLOAT_EQ(centre.x, 2.0f);
    EXPECT_FLOAT_EQ(centre.y, 2.0f);

    std::vector<Tri> empty;
    // An empty triangle list gives zero area, the origin as centre, and the zero record.
    auto [zero_area, zero_centre] = trimesh_area_and_center_of_mass(v, empty);
    EXPECT_EQ(zero_area, 0.0f);
    EXPECT_EQ(zero_centre, Vec2::zeros());
    EXPECT_TRUE(MassProperties::from_trimesh(2.0f, v, empty).is_zero());

    std::vector<Tri> bad = {{0, 1, 4}};
    // Index 4 equals the vertex count, so both routines abort with the bounds message.
    EXPECT_DEATH(static_cast<void>(MassProperties::from_trimesh(1.0f, v, bad)),
                 "index out of bounds: the len is 4 but the index is 4");
    EXPECT_DEATH(static_cast<void>(trimesh_area_and_center_of_mass(v, bad)), "index out of bounds");
}

TEST(MassProperties, CompoundOfTwoCuboidsIsTheirParallelAxisSum) {
    Iso2 p1 = Iso2::new_({-2.0f, 1.0f}, 0.4f);
    Iso2 p2 = Iso2::new_({3.0f, -0.5f}, -1.1f);
    std::vector<std::pair<Iso2, SharedShape>> parts = {{p1, SharedShape::cuboid(1.0f, 0.5f)},
                                                       {p2, SharedShape::cuboid(0.25f, 2.0f)}};
    // The half-extents give areas 2·1 and 0.5·4, each 2, so at density 3 the mass is 12. The
    // compound must equal the sum of each cuboid moved by its pose.
    MassProperties compound = MassProperties::from_compound(3.0f, parts);
    MassProperties sum = MassProperties::from_cuboid(3.0f, {1.0f, 0.5f}).transform_by(p1) +
                         MassProperties::from_cuboid(3.0f, {0.25f, 2.0f}).transform_by(p2);
    EXPECT_TRUE(compound.relative_eq(sum, 1e-6f, 1e-5f)) << compound << " vs " << sum;
    // A rotation does not change a part's inertia about its own centre.
    EXPECT_FLOAT_EQ(compound.mass(), 3.0f * (2.0f + 2.0f));
}

TEST(MassProperties, CompoundOfMasslessPartsHasNoMassAndCentreAtTheOrigin) {
    std::vector<std::pair<Iso2, SharedShape>> parts = {
        {Iso2::from_translation({4.0f, 5.0f}), SharedShape::cuboid(1.0f, 1.0f)},
        {Iso2::from_translation({-2.0f, 7.0f}), SharedShape::ball(2.0f)}};
    // Density 0 makes every part massless, so the centre falls back to the origin, not to the
    // parts' positions. An empty part list gives the zero record.
    MassProperties mp = MassProperties::from_compound(0.0f, parts);
    EXPECT_EQ(mp.local_center_of_mass, Vec2::zeros());
    EXPECT_EQ(mp.inverse_mass, 0.0f);
    EXPECT_EQ(mp.inverse_angular_inertia_sqrt, 0.0f);
    EXPECT_TRUE(MassProperties::from_compound(1.0f, {}).is_zero());
}
