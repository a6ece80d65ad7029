/*
 * Tests the contact solver's parts one at a time. It covers the coefficients a substep derives
 * from the step parameters, the restitution gate, and the two-point block that couples a
 * manifold's two normal rows, along with how that block is solved. It also covers the builders
 * that turn hand-made manifolds into one-body or two-body constraints, update them each substep,
 * solve them and write their impulses back. The fixture writes bodies straight into the set with
 * chosen masses and island offsets, and constraints index solver velocity arrays by those offsets.
 * Death tests pin the message raised for each kind of inconsistent input.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "dravik2d/src/dynamics/island_manager.hpp"
#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/contact_coefficients.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/contact_generate.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/one_body_constraint.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/two_body_constraint.hpp"
#include "dravik2d/src/dynamics/solver/softness.hpp"
#include "dravik2d/src/dynamics/solver/substep_context.hpp"
#include "dravik2d/tests/dynamics_test_support.hpp"
#include "dravik2d/tests/solver_test_support.hpp"

namespace dravik2d {
namespace {

// Comparing bit patterns makes EXPECT_EQ demand the exact rounded float, not a near value.
std::uint32_t bits(Real x) { return std::bit_cast<std::uint32_t>(x); }

using test::one_substep;

TEST(ContactCoefficients, WorkedExampleToTheBit) {
    // contact_frequency 30, contact_damping 5, a substep of (1/60)/4 s.
    const SubstepContext substep = SubstepContext::of(StepParameters{}, 1.0f / 60.0f, 4);
    const ContactCoefficients& c = substep.contacts;
    // Called directly with the same inputs, so the check below shows the substep context's
    // erp_inv_dt matches this function to the bit.
    const ErpCoefficients erp = erp_coefficients(30.0f, 5.0f, (1.0f / 60.0f) / 4.0f);
    EXPECT_EQ(bits(c.erp_inv_dt), bits(0x1.17a178p+4f));  // 17.4769211
    EXPECT_EQ(bits(erp.erp), bits(0x1.2a45d6p-4f));       // 0.0728205070
    EXPECT_EQ(bits(c.cfm_factor), bits(0x1.c9f076p-1f));  // 0.894412696
    EXPECT_EQ(bits(c.erp_inv_dt), bits(erp.erp_inv_dt));
    // Each within one unit in the last place of the exact value.
    const double h = (1.0 / 60.0) / 4.0;
    // With omega = 2π·30 ≈ 188.5 and h·omega ≈ 0.785, erp_inv_dt ≈ 188.5 / 10.785 ≈ 17.48,
    // matching the constant checked above.
    const double omega = 30.0 * 2.0 * 3.14159265358979;
    const double erp_inv_dt = omega / (10.0 + h * omega);
    // h·erp_inv_dt ≈ 0.0728, so f ≈ 12.73 and cfm_factor = 1 / (162.0 / 1373 + 1) ≈ 0.8944.
    const double f = 1.0 / (h * erp_inv_dt) - 1.0;
    // Floats between 16 and 32 are spaced about 1.9e-6 apart, hence the 2e-6 tolerance of one unit
    // in the last place.
    EXPECT_NEAR(c.erp_inv_dt, erp_inv_dt, 2e-6);
    EXPECT_NEAR(erp.erp, h * erp_inv_dt, 1e-8);
    EXPECT_NEAR(c.cfm_factor, 1.0 / (f * f / ((f + 1.0) * 100.0) + 1.0), 6e-8);
    // The allowed penetration comes from the default parameters, not from h.
    EXPECT_EQ(c.allowed, 0.001f);
    EXPECT_FLOAT_EQ(substep.inv_h, 240.0f);
}

TEST(ContactCoefficients, ZeroSubstepAndCorrectionSpeedBounds) {
    // A zero-length substep must not produce infinities: inv_h and cfm_factor come out as exactly
    // zero.
    const SubstepContext zero = one_substep(0.0f);
    // This passes only if erp_inv_dt is finite, since infinity times zero is NaN and NaN never
    // equals 0.
    EXPECT_EQ(zero.contacts.erp_inv_dt * 0.0f, 0.0f);
    EXPECT_EQ(zero.contacts.cfm_factor, 0.0f);
    EXPECT_EQ(zero.inv_h, 0.0f);

    const Real h = 1.0f / 240.0f;
    StepParameters p;
    // clamp_bias clamps into [−max_correction_speed, 0]. With REAL_MAX as the limit, even −1e30
    // passes through unchanged.
    p.max_correction_speed = vistel2d::REAL_MAX;
    EXPECT_EQ(ContactCoefficients::of(p, h).b_min, -vistel2d::REAL_MAX);
    EXPECT_EQ(ContactCoefficients::of(p, h).clamp_bias(-1e30f), -1e30f);
    // With a limit of 10, a bias of −100 is cut to −10, and a positive bias of 3 becomes 0, since
    // no bias may pull the bodies together.
    p.max_correction_speed = 10.0f;
    EXPECT_EQ(ContactCoefficients::of(p, h).b_min, -10.0f);
    EXPECT_EQ(ContactCoefficients::of(p, h).clamp_bias(-100.0f), -10.0f);
    EXPECT_EQ(ContactCoefficients::of(p, h).clamp_bias(3.0f), 0.0f);
}

// A negative speed makes the lower bound b_min positive, above the upper bound 0, and NaN fails
// every comparison. Building the coefficients succeeds, and only clamp_bias aborts.
TEST(ContactCoefficientsDeathTest, NegativeOrNanCorrectionSpeedIsFatal) {
    for (const Real speed : {-1.0f, std::numeric_limits<Real>::quiet_NaN()}) {
        StepParameters p;
        p.max_correction_speed = speed;
        const ContactCoefficients c = ContactCoefficients::of(p, 1.0f / 240.0f);
        EXPECT_DEATH(c.clamp_bias(-1.0f), "min > max, or either was NaN. min = ");
    }
}

TEST(RestitutionGate, NewContactsBounceWithAnyRestitutionPersistingOnesFromOne) {
    struct Case {
        std::uint8_t is_new;
        Real restitution;
        Real gate;
    };
    // The gate is 1 for a new contact with any nonzero restitution. A persisting contact gets 1
    // only at restitution 1, and restitution 0 gives 0 even for a new contact.
    for (const Case c : {Case{1, 0.5f, 1.0f}, Case{0, 0.5f, 0.0f}, Case{0, 0.99f, 0.0f}, Case{1, 1.0f, 1.0f},
                         Case{0, 1.0f, 1.0f}, Case{1, 0.0f, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << int(c.is_new) << " " << c.restitution);
        SolverContact s;
        s.is_new = c.is_new;
        s.restitution = c.restitution;
        EXPECT_EQ(restitution_gate(s), c.gate);
    }
}

// The first two arguments are the inverses of the diagonal entries a00 and a11, the third is a01,
// and the last two inputs are the two points' distances.
TEST(TwoPointBlock, SingularRowsKeepOnlyTheDeeperPoint) {
    std::array<Real, 2> b0{};
    std::array<Real, 2> b1{};
    // Identical rows: a00 = a11 = a01 = 2, det = 0.
    compute_two_point_block(0.5f, 0.5f, 2.0f, false, -0.01f, -0.02f, b0, b1);
    // With det = 0 the block drops the coupling and keeps only point 1, the deeper at −0.02, with
    // its single-row inverse 1/2 = 0.5.
    EXPECT_EQ(b0, (std::array<Real, 2>{0.0f, 0.5f}));
    EXPECT_EQ(b1, (std::array<Real, 2>{0.0f, 0.0f}));
    // At equal depths the tie goes to point 0.
    compute_two_point_block(0.5f, 0.5f, 2.0f, false, -0.02f, -0.02f, b0, b1);
    EXPECT_EQ(b0, (std::array<Real, 2>{0.5f, 0.0f}));
    // Independent rows: the inverse of diag(2, 4).
    compute_two_point_block(0.5f, 0.25f, 0.0f, false, 0.0f, 0.0f, b0, b1);
    EXPECT_EQ(b0, (std::array<Real, 2>{0.5f, 0.25f}));
    EXPECT_EQ(b1, (std::array<Real, 2>{-0.0f, 0.0f}));
}

// Rows through one body's rotation alone (one cannot turn, and neither body moves along the
// normal or its mass is lost in the rounding of the turn at both points) are parallel: the
// block keeps the deeper point alone, though a00 · a11 − a01² rounds to either sign. Two
// turning bodies give independent rows.
TEST(TwoPointBlock, RowsThroughOneRotationAloneKeepTheDeeperPoint) {
    // Each case's name says whether body 1 is absent, and cases with a body "not turning" set q1
    // to zero. The last field is the inverse mass of the bodies, zero unless given.
    struct Case {
        const char* name;
        bool one_body;
        Real q1, q2;
        Vec2 c1, c2, p0, p1, d;
        bool singular;
        // Both bodies' inverse mass along each axis.
        Real inv_mass = 0.0f;
    };
    const Vec2 none{0.0f, 0.0f};
    const Case cases[] = {
        {"one body", true, 0.0f, 0.302f, none, {-2.5f, 0.7f}, {-0.6f, 1.6f}, {-0.9f, 0.1f},
         {-0.383276522f, 0.923633575f}, true},
        {"one body, rounding below zero", true, 0.0f, 0.081f, none, {1.6f, 2.3f}, {-2.3f, -1.4f}, {-1.8f, -0.5f},
         {-0.47340551f, 0.880844653f}, true},
        {"two bodies, one not turning", false, 0.0f, 0.348f, {-2.2f, 0.7f}, {1.1f, 1.2f}, {2.1f, 1.7f},
         {0.7f, -2.9f}, {0.511292577f, -0.85940671f}, true},
        {"two bodies turning", false, 0.27f, 0.31f, {1.0f, 5.0f}, {-2.2f, 0.7f}, {0.3f, 1.9f}, {-1.1f, 2.3f},
         Vec2{0.71f, -0.7f}.normalize(), false},
        // The mass is lost in the rounding of the turn at points kilometres out.
        {"one body, points far out", true, 0.0f, 2.45f, none, {-17.9f, 17.0f}, {2267.9f, -4535.4f}, {712.0f, 10088.7f},
         Vec2{0.991189f, 0.132458f}.normalize(), true, 1.29f},
        {"one body, points near", true, 0.0f, 2.45f, none, {-17.9f, 17.0f}, {-17.4f, 16.6f}, {-18.3f, 16.6f},
         Vec2{0.991189f, 0.132458f}.normalize(), false, 1.29f},
        {"two bodies, one not turning, points far out", false, 0.0f, 2.45f, {3.0f, -4000.0f}, {-17.9f, 17.0f},
         {2267.9f, -4535.4f}, {712.0f, 10088.7f}, Vec2{0.991189f, 0.132458f}.normalize(), true, 0.645f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContactInputs in{};
        in.direction = c.d;
        in.sigma = 1.0f;
        // has_body1 of zero leaves body 1 out of the rows, and one-body cases also give it no
        // inverse mass.
        in.has_body1 = c.one_body ? 0.0f : 1.0f;
        const Vec2 im{c.inv_mass, c.inv_mass};
        in.body1 = {Iso2::identity(), c.c1, c.one_body ? none : im, c.q1, none, 0.0f};
        in.body2 = {Iso2::identity(), c.c2, im, c.q2, none, 0.0f};
        in.points[0].point = c.p0;
        in.points[1].point = c.p1;
        // Point 0 is the deeper, so a singular block must keep point 0: b0 = {r0, 0}, where r0 is
        // point 0's single-row inverse.
        in.points[0].dist = -0.02f;
        in.points[1].dist = -0.01f;
        std::array<ContactPointInfos, 2> points{};
        std::array<Real, 2> b0{}, b1{};
        Real r0 = 0.0f;
        // Generic over the constraint type, so both the one-body and two-body branches read the
        // same fields.
        const auto read = [&](const auto& con) {
            b0 = con.elements[0].normal_part.block;
            b1 = con.elements[1].normal_part.block;
            r0 = con.elements[0].normal_part.inv_lhs;
        };
        if (c.one_body) {
            OneBodyConstraint con{};
            // The template flag picks the one-body form of the rows, matching OneBodyRowsOf.
            generate_contact<true>(in, 2, OneBodyRowsOf<Real>(in), con, points);
            read(con);
        } else {
            TwoBodyConstraint con{};
            generate_contact<false>(in, 2, TwoBodyRowsOf<Real>(in), con, points);
            read(con);
        }
        // A singular case must keep point 0 alone even where rounding makes a00·a11 − a01²
        // slightly positive or negative rather than zero.
        if (c.singular) {
            EXPECT_EQ(b0, (std::array<Real, 2>{r0, 0.0f}));
            EXPECT_EQ(b1, (std::array<Real, 2>{0.0f, 0.0f}));
        } else {
            // The inverse's diagonal is positive and the coupling kept.
            EXPECT_GT(b0[0], 0.0f);
            EXPECT_GT(b0[1], 0.0f);
            EXPECT_NE(b1[1], 0.0f);
        }
    }
}

TEST(TwoPointBlock, SolveFallsBackCaseByCase) {
    // [[2, 1], [1, 2]]: inverse [[2/3, -1/3], [-1/3, 2/3]], single-row inverses 1/2.
    std::array<Real, 2> b0{};
    std::array<Real, 2> b1{};
    // Inverse diagonals 0.5 and 0.5 with a01 = 1 build the block of [[2, 1], [1, 2]] that every
    // case below solves against.
    compute_two_point_block(0.5f, 0.5f, 1.0f, false, 0.0f, 0.0f, b0, b1);
    struct Case {
        const char* name;
        Real dv0;
        Real dv1;
        TwoPointImpulses expected;
    };
    // Take "point 0 alone": the full solve of A·λ = (2, −2) gives λ = (2, −2), and the negative λ1
    // is rejected. Point 0 on its own gets λ0 = 2 · 0.5 = 1, which leaves point 1 separating at 2
    // + 1·1 = 3.
    const Case cases[] = {
        {"both push", -3.0f, -3.0f, {1.0f, 1.0f}},
        {"point 0 alone", -2.0f, 2.0f, {1.0f, 0.0f}},
        {"point 1 alone", 2.0f, -2.0f, {0.0f, 1.0f}},
        {"both separate", 1.0f, 1.0f, {0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first two arguments are the impulses carried in, zero here. dv0 and dv1 are the
        // normal speeds to cancel, and the final argument scales the accepted result.
        const TwoPointImpulses got = solve_two_point_block(0.0f, 0.0f, c.dv0, c.dv1, b0, b1, 0.5f, 0.5f, 1.0f);
        EXPECT_NEAR(got.lambda0, c.expected.lambda0, 1e-6f);
        EXPECT_NEAR(got.lambda1, c.expected.lambda1, 1e-6f);
    }
    // The softness scales an accepted solution, never an unchanged one.
    const TwoPointImpulses soft = solve_two_point_block(0.0f, 0.0f, -3.0f, -3.0f, b0, b1, 0.5f, 0.5f, 0.5f);
    EXPECT_NEAR(soft.lambda0, 0.5f, 1e-6f);
    // A NaN fails every test: the impulses stay.
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    // The impulses carried in, 3 and 4, come back unchanged because NaN fails every acceptance
    // test.
    const TwoPointImpulses kept = solve_two_point_block(3.0f, 4.0f, nan, -1.0f, b0, b1, 0.5f, 0.5f, 1.0f);
    EXPECT_EQ(kept.lambda0, 3.0f);
    EXPECT_EQ(kept.lambda1, 4.0f);
}

// Two unit-mass bodies, a unit box resting on a fixed one, and hand-made manifolds between them.
struct ContactFixture : testing::Test {
    RigidBodySet bodies;
    IslandManager islands;
    RigidBodyHandle ground;
    RigidBodyHandle box;
    RigidBodyHandle other;

    void SetUp() override {
        // The ground is inserted from a builder to get a handle, then overwritten with a body of
        // zero mass and zero inertia at the identity.
        RigidBody g = test::body_with_mass(0.0f, 0.0f, {}, Iso2::identity(), RigidBodyBuilder::fixed());
        ground = bodies.insert(RigidBodyBuilder::fixed());
        bodies.index_mut_internal(ground) = g;
        // A unit box has inertia m(w² + h²)/12 = (1 + 1)/12 = 1/6.
        box = insert(test::body_with_mass(1.0f, 1.0f / 6.0f, {}, Iso2::from_translation({0.0f, 0.5f})));
        other = insert(test::body_with_mass(1.0f, 1.0f / 6.0f, {}, Iso2::from_translation({0.0f, 1.5f})));
        // Only the two dynamic bodies get island offsets, and these index the two-slot solver
        // arrays used in the tests. The fixed ground has none.
        test::make_islands(islands, bodies, std::vector<RigidBodyHandle>{box, other});
    }

    // Insert the body through a default dynamic builder, then replace the stored body with the
    // given one.
    RigidBodyHandle insert(const RigidBody& body) {
        const RigidBodyHandle h = bodies.insert(RigidBodyBuilder::dynamic());
        bodies.index_mut_internal(h) = body;
        return h;
    }

    // A manifold from body 1 to body 2 with normal `normal` (from 1 toward 2) and one tracked point
    // per solver contact.
    static ContactManifold manifold(std::optional<RigidBodyHandle> b1, std::optional<RigidBodyHandle> b2, Vec2 normal,
                                    std::vector<SolverContact> contacts, std::int16_t dominance) {
        ContactManifold m;
        m.data.rigid_body1 = b1;
        m.data.rigid_body2 = b2;
        m.data.normal = normal;
        m.data.relative_dominance = dominance;
        // Contact ids follow the list order, but only the first two contacts get a tracked point.
        // A third contact therefore has no point to write its impulse to.
        for (std::size_t k = 0; k < contacts.size(); ++k) {
            contacts[k].contact_id = static_cast<std::uint8_t>(k);
            if (k < 2) m.points.push_back({});
        }
        for (const SolverContact& c : contacts) m.data.solver_contacts.push_back(c);
        return m;
    }

    // The island's solver bodies, each at its offset.
    std::vector<SolverBody> island_solver_bodies() const {
        // Two slots, one for each dynamic body at its island offset.
        std::vector<SolverBody> out(2);
        for (const RigidBodyHandle h : {box, other}) out[offset(h)] = SolverBody::from(bodies.index(h));
        return out;
    }

    // The body's index in the island's solver lists.
    std::uint32_t offset(RigidBodyHandle h) const {
        return static_cast<std::uint32_t>(bodies.index(h).island.island_offset);
    }

    // is_new is set so that any nonzero restitution passes the restitution gate.
    static SolverContact contact(Vec2 point, Real dist, Real friction = 0.5f) {
        SolverContact s;
        s.point = point;
        s.dist = dist;
        s.friction = friction;
        s.is_new = 1;
        return s;
    }
};

TEST_F(ContactFixture, ASeparatedPointMayCloseItsGapWithinTheSubstepWithoutBias) {
    // The box falls at 1 m/s onto a new point 0.01 above the ground, restitution 0.5.
    bodies.index_mut_internal(box).velocity.linvel = {0.0f, -1.0f};
    SolverContact point = contact({0.0f, 0.0f}, 0.01f);
    point.restitution = 0.5f;
    const ContactManifold m = manifold(ground, box, {0.0f, 1.0f}, {point}, 128);
    std::vector<OneBodyConstraintBuilder> builders(1);
    std::vector<OneBodyConstraint> constraints(1);
    OneBodyConstraintBuilder::generate(0, m, bodies, builders, constraints);
    const std::vector<SolverBody> solver_bodies = island_solver_bodies();
    const SubstepContext substep = one_substep(1.0f / 240.0f);
    builders[0].update(substep, solver_bodies, constraints[0]);
    const OneBodyConstraintNormalPart& n = constraints[0].elements[0].normal_part;
    // The gap over the substep, 0.01 × 240 = 2.4 m/s, plus the bounce: the relative normal
    // speed along d = (0, -1) from the ground to the box, 0 - 1, times the restitution.
    EXPECT_FLOAT_EQ(n.rhs_without_bias, 2.4f + 0.5f * (0.0f - 1.0f));
    // The point is separated (dist > 0), so no position bias is added, and rhs stays equal to
    // rhs_without_bias.
    EXPECT_EQ(n.rhs, n.rhs_without_bias);
    // The constraint takes its softness from the substep it was last updated with.
    EXPECT_EQ(constraints[0].cfm_factor, substep.contacts.cfm_factor);
}

TEST_F(ContactFixture, FrictionIsBoundedByTheNormalImpulse) {
    bodies.index_mut_internal(box).velocity.linvel = {2.0f, 0.0f};
    const ContactManifold m = manifold(ground, box, {0.0f, 1.0f}, {contact({0.0f, 0.0f}, 0.0f)}, 128);
    std::vector<OneBodyConstraintBuilder> builders(1);
    std::vector<OneBodyConstraint> constraints(1);
    OneBodyConstraintBuilder::generate(0, m, bodies, builders, constraints);
    std::vector<SolverVel> vels(2);
    SolverVel& v = vels[offset(box)];
    v.linear = {2.0f, 0.0f};
    // The friction bound is friction × normal impulse, so with a normal impulse of zero the bound
    // is zero and the sliding velocity of 2 is untouched.
    constraints[0].solve(vels, false, true);
    EXPECT_EQ(constraints[0].elements[0].tangent_part.impulse, 0.0f);
    EXPECT_EQ(v.linear.x, 2.0f);
    // With a normal impulse of 1 and friction 0.5 the friction impulse stops at 0.5.
    constraints[0].elements[0].normal_part.impulse = 1.0f;
    constraints[0].solve(vels, false, true);
    EXPECT_FLOAT_EQ(std::fabs(constraints[0].elements[0].tangent_part.impulse), 0.5f);
    // The box has unit mass, so a friction impulse of 0.5 takes 0.5 off its speed: 2 − 0.5 = 1.5.
    EXPECT_FLOAT_EQ(v.linear.x, 1.5f);
}

TEST_F(ContactFixture, AnAbsentOtherBodyIsAFixedBodyAtTheIdentity) {
    const std::vector<SolverContact> contacts{contact({0.3f, 0.0f}, -0.01f), contact({-0.3f, 0.0f}, -0.02f)};
    const ContactManifold with_ground = manifold(ground, box, {0.0f, 1.0f}, contacts, 128);
    const ContactManifold without = manifold(std::nullopt, box, {0.0f, 1.0f}, contacts, 128);
    std::vector<OneBodyConstraintBuilder> b1(1), b2(1);
    std::vector<OneBodyConstraint> c1(1), c2(1);
    OneBodyConstraintBuilder::generate(0, with_ground, bodies, b1, c1);
    OneBodyConstraintBuilder::generate(0, without, bodies, b2, c2);
    // The ground has zero mass and sits at the identity, so leaving body 1 out must give
    // byte-for-byte the same constraint.
    EXPECT_EQ(std::memcmp(&c1[0], &c2[0], sizeof(OneBodyConstraint)), 0);
    EXPECT_EQ(b1[0].points[0].local_point1, b2[0].points[0].local_point1);
}

TEST_F(ContactFixture, OneBodyOrientationFollowsTheDominance) {
    // Body 1 dominates (here: the box over the other box): the solved body is body 2.
    const ContactManifold up = manifold(box, other, {0.0f, 1.0f}, {contact({0.0f, 1.0f}, 0.0f)}, 1);
    // Body 2 dominates: the solved body is body 1 and the normal is turned around.
    const ContactManifold down = manifold(other, box, {0.0f, -1.0f}, {contact({0.0f, 1.0f}, 0.0f)}, -1);
    std::vector<OneBodyConstraintBuilder> b(2);
    std::vector<OneBodyConstraint> c(2);
    // Each generate call writes its constraint at the front of the span it is given, hence the two
    // one-slot subspans.
    OneBodyConstraintBuilder::generate(0, up, bodies, std::span(b).subspan(0), std::span(c).subspan(0));
    OneBodyConstraintBuilder::generate(1, down, bodies, std::span(b).subspan(1), std::span(c).subspan(1));
    EXPECT_EQ(c[0].body_index2, offset(other));
    EXPECT_EQ(c[1].body_index2, offset(other));
    // Both manifolds describe the same pair, so both give the direction from the solved body
    // (other, above) down toward the dominating box.
    EXPECT_EQ(c[0].direction, (Vec2{0.0f, -1.0f}));
    EXPECT_EQ(c[1].direction, (Vec2{0.0f, -1.0f}));
}

TEST_F(ContactFixture, ThreeSolverContactsMakeTwoConstraints) {
    ContactManifold m =
        manifold(box, other, {0.0f, 1.0f},
                 {contact({0.5f, 1.0f}, 0.0f), contact({-0.5f, 1.0f}, -0.01f), contact({0.0f, 1.0f}, 0.0f)}, 0);
    std::vector<TwoBodyConstraintBuilder> builders(2);
    std::vector<TwoBodyConstraint> constraints(2);
    // The manifold index 7 is recorded in the builder's target so the write-back can find this
    // manifold again.
    TwoBodyConstraintBuilder::generate(7, m, bodies, builders, constraints);
    // Contacts are grouped two per constraint in order, so three contacts make a constraint of 2
    // points and one of 1.
    EXPECT_EQ(constraints[0].point_count, 2);
    EXPECT_EQ(constraints[1].point_count, 1);
    EXPECT_EQ(builders[1].target.contact_ids[0], 2);
    EXPECT_EQ(builders[1].target.manifold_index, 7u);
    EXPECT_EQ(constraints[0].body_index1, offset(box));
    EXPECT_EQ(constraints[0].body_index2, offset(other));
    // Only two points are tracked: the third contact's write-back finds no point.
    std::vector<ContactManifold*> manifolds(8, &m);
    builders[0].writeback_impulses(constraints[0], manifolds);
    EXPECT_DEATH(builders[1].writeback_impulses(constraints[1], manifolds),
                 "index out of bounds: the len is 2 but the index is 2");
}

TEST_F(ContactFixture, WritebackStoresTheLastSubstepAndTheStepSum) {
    ContactManifold m = manifold(ground, box, {0.0f, 1.0f}, {contact({0.0f, 0.0f}, 0.0f)}, 128);
    m.data.solver_contacts[0].warmstart_impulse = 0.25f;
    std::vector<OneBodyConstraintBuilder> builders(1);
    std::vector<OneBodyConstraint> constraints(1);
    OneBodyConstraintBuilder::generate(0, m, bodies, builders, constraints);
    const std::vector<SolverBody> solver_bodies = island_solver_bodies();
    StepParameters p;
    p.warmstart_factor = 0.5f;
    // Two substeps of 1/240 each. The first update scales the stored warm start by
    // warmstart_factor: 0.25 × 0.5 = 0.125.
    SubstepContext substep = SubstepContext::of(p, 2.0f / 240.0f, 2);
    // Substep 0 takes the warm start into the sum; substep 1 takes substep 0's end impulse.
    builders[0].update(substep, solver_bodies, constraints[0]);
    EXPECT_EQ(constraints[0].elements[0].normal_part.impulse, 0.125f);
    constraints[0].elements[0].normal_part.impulse = 1.0f;
    // Entering substep 1 makes the next update fold substep 0's end impulse of 1 into the step's
    // sum.
    substep.enter(1);
    builders[0].update(substep, solver_bodies, constraints[0]);
    constraints[0].elements[0].normal_part.impulse = 2.0f;
    std::vector<ContactManifold*> manifolds{&m};
    builders[0].writeback_impulses(constraints[0], manifolds);
    EXPECT_EQ(m.points[0].data.warmstart_impulse, 2.0f);
    // The last substep's end impulse of 2 becomes the next warm start, and the stored impulse is 2
    // + (0.25 + 1) = 3.25.
    EXPECT_EQ(m.points[0].data.impulse, 2.0f + (0.25f + 1.0f));
}

TEST_F(ContactFixture, ZeroSubstepSolvesEveryNormalImpulseToZero) {
    const ContactManifold m = manifold(ground, box, {0.0f, 1.0f}, {contact({0.0f, 0.0f}, -0.1f)}, 128);
    std::vector<OneBodyConstraintBuilder> builders(1);
    std::vector<OneBodyConstraint> constraints(1);
    OneBodyConstraintBuilder::generate(0, m, bodies, builders, constraints);
    const std::vector<SolverBody> solver_bodies = island_solver_bodies();
    // A zero substep has cfm_factor 0, so every normal impulse is scaled to zero even though the
    // point is 0.1 deep.
    builders[0].update(one_substep(0.0f), solver_bodies, constraints[0]);
    std::vector<SolverVel> vels(2);
    vels[offset(box)].linear = {0.0f, -5.0f};
    constraints[0].solve(vels, true, false);
    EXPECT_EQ(constraints[0].elements[0].normal_part.impulse, 0.0f);
    // With no impulse applied, the falling velocity of −5 passes through unchanged.
    EXPECT_EQ(vels[offset(box)].linear.y, -5.0f);
}

TEST_F(ContactFixture, IterationsRefuseABodyBeyondTheVelocities) {
    const ContactManifold m = manifold(box, other, {0.0f, 1.0f}, {contact({0.0f, 1.0f}, 0.0f)}, 0);
    std::vector<TwoBodyConstraintBuilder> builders(1);
    std::vector<TwoBodyConstraint> constraints(1);
    TwoBodyConstraintBuilder::generate(0, m, bodies, builders, constraints);
    std::vector<SolverVel> one(1);
    // The constraint refers to offsets 0 and 1, so a one-slot velocity array aborts on index 1 in
    // both warmstart and solve.
    EXPECT_DEATH(constraints[0].warmstart(one), "index out of bounds: the len is 1 but the index is 1");
    EXPECT_DEATH(constraints[0].solve(one, true, true), "index out of bounds: the len is 1 but the index is 1");
}

TEST_F(ContactFixture, GenerateRefusesBrokenManifolds) {
    std::vector<TwoBodyConstraintBuilder> builders(1);
    std::vector<TwoBodyConstraint> constraints(1);
    // The two-body builder accepts only a relative dominance of 0, and a dominated pair fails its
    // equality assertion.
    const ContactManifold dominated = manifold(box, other, {0.0f, 1.0f}, {contact({}, 0.0f)}, 1);
    EXPECT_DEATH(TwoBodyConstraintBuilder::generate(0, dominated, bodies, builders, constraints),
                 "assertion `left == right` failed");
    const ContactManifold absent = manifold(std::nullopt, other, {0.0f, 1.0f}, {contact({}, 0.0f)}, 0);
    // Both builders need the body they solve for to be present: body 1 is absent here, and body 2
    // in the one-body case below.
    EXPECT_DEATH(TwoBodyConstraintBuilder::generate(0, absent, bodies, builders, constraints),
                 "called `Option::unwrap\\(\\)` on a `None` value");
    const ContactManifold no_solved = manifold(box, std::nullopt, {0.0f, 1.0f}, {contact({}, 0.0f)}, 1);
    std::vector<OneBodyConstraintBuilder> ob(1);
    std::vector<OneBodyConstraint> oc(1);
    EXPECT_DEATH(OneBodyConstraintBuilder::generate(0, no_solved, bodies, ob, oc),
                 "called `Option::unwrap\\(\\)` on a `None` value");
    // A slice one constraint short.
    const ContactManifold three =
        manifold(box, other, {0.0f, 1.0f}, {contact({}, 0.0f), contact({}, 0.0f), contact({}, 0.0f)}, 0);
    // Three contacts need two constraints, but the output arrays hold only one.
    EXPECT_DEATH(TwoBodyConstraintBuilder::generate(0, three, bodies, builders, constraints),
                 "index out of bounds: the len is 1 but the index is 1");
}

}  // namespace
}  // namespace dravik2d
