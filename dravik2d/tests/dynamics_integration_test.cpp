/*
 * Checks how a rigid body is stepped: gravity and forces become velocity, velocity becomes a new
 * pose about the centre of mass. It also covers damping, locked axes, velocity interpolated
 * between two poses, and position prediction under a travel limit. The remaining tests cover the
 * fast-motion check of RigidBodyCcd and the energies. A local step helper applies the effective
 * force, the velocity update and the pose update in that order. The tests compare its results with
 * closed forms worked by hand, using bodies from body_with_mass with a chosen mass, inertia,
 * centre of mass and pose.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dravik2d/src/dynamics/rigid_body.hpp"
#include "dravik2d/src/dynamics/rigid_body_builder.hpp"
#include "dynamics_test_support.hpp"

using namespace dravik2d;
using dravik2d::test::body_with_mass;
using dravik2d::test::QUARTER_TURN;

namespace {

// One sixtieth of a second, so 60 steps make one second.
constexpr Real DT = 1.0f / 60.0f;
// Passed as a maximum distance to show that a NaN limit falls back to the plain prediction.
const Real NaN = std::numeric_limits<Real>::quiet_NaN();

// One step as the pipeline takes it: effective forces from gravity, velocity, then pose.
void step(RigidBody& body, Vec2 gravity, Real dt) {
    // World mass properties come first, because the effective force needs the effective mass and
    // the pose update needs the centre of mass; updating velocity before pose makes the step
    // semi-implicit.
    body.update_world_mass_properties();
    body.forces.compute_effective_force_and_torque(gravity, body.mass_props.effective_mass());
    body.velocity = body.forces.integrate(dt, body.velocity, body.mass_props);
    body.pos.position =
        body.velocity.integrate(dt, body.pos.position, body.mass_props.local_mass_properties.local_center_of_mass);
}

}  // namespace

TEST(Integration, FreeFallFollowsTheSemiImplicitClosedForm) {
    const Vec2 g{0.0f, -9.81f};
    for (Real scale : {1.0f, 0.5f}) {
        SCOPED_TRACE(testing::Message() << "gravity scale " << scale);
        // The centre of mass sits 0.5 along x from an origin at (1, 10), so the test follows the
        // centre of mass, not the origin.
        RigidBody body = body_with_mass(2.0f, 0.25f, {0.5f, 0.0f}, Iso2::from_translation({1, 10}));
        body.forces.gravity_scale = scale;
        const Vec2 start = body.mass_props.world_center_of_mass;
        const int n = 60;
        for (int i = 0; i < n; ++i) step(body, g, DT);
        // v_n = n·g·dt; x_n = x_0 + g·dt²·n(n+1)/2.
        EXPECT_NEAR(body.velocity.linvel.y, n * g.y * scale * DT, 1e-5f);
        EXPECT_EQ(body.velocity.linvel.x, 0.0f);
        EXPECT_EQ(body.velocity.angvel, 0.0f);
        // step refreshed the world mass properties before its last pose update, so they are
        // refreshed again before the centre of mass is read.
        body.update_world_mass_properties();
        // The new velocity moves the pose in the same step, so step k drops k·g·dt² and the drops
        // sum to g·dt²·n(n+1)/2 rather than g·t²/2.
        const Real drop = g.y * scale * DT * DT * n * (n + 1) / 2;
        EXPECT_NEAR(body.mass_props.world_center_of_mass.y, start.y + drop, 1e-4f);
        EXPECT_NEAR(body.mass_props.world_center_of_mass.x, start.x, 1e-6f);
        EXPECT_EQ(body.pos.position.rotation, Rot2::identity());
    }
}

TEST(Integration, DampingDecaysGeometrically) {
    RigidBody body = body_with_mass(1.0f, 1.0f);
    body.velocity = {{3.0f, -4.0f}, 2.0f};
    const RigidBodyDamping damping{0.5f, 2.0f};
    const int n = 120;
    // Each call divides the linear velocity by 1 + dt·0.5 and the angular velocity by 1 + dt·2, so
    // n calls multiply them by the n-th powers computed below.
    for (int i = 0; i < n; ++i) body.velocity = body.velocity.apply_damping(DT, damping);
    const double lin = std::pow(1.0 / (1.0 + DT * 0.5), n);
    const double ang = std::pow(1.0 / (1.0 + DT * 2.0), n);
    EXPECT_NEAR(body.velocity.linvel.x, 3.0 * lin, 1e-5);
    EXPECT_NEAR(body.velocity.linvel.y, -4.0 * lin, 1e-5);
    EXPECT_NEAR(body.velocity.angvel, 2.0 * ang, 1e-5);

    // No damping leaves the velocity exactly as it was.
    const RigidBodyVelocity v{{1.5f, -2.5f}, 0.75f};
    // With zero damping the divisors are exactly 1, so equality holds bit for bit.
    EXPECT_EQ(v.apply_damping(DT, RigidBodyDamping{}), v);
}

TEST(Integration, LockedAxesStayStillUnderForces) {
    RigidBodyBuilder b;
    // Locks translation along x and all rotation, and leaves y free.
    b.locked_axes = LockedAxes::TRANSLATION_LOCKED_X | LockedAxes::ROTATION_LOCKED_Z;
    RigidBody body = body_with_mass(2.0f, 0.25f, {0.5f, 0}, Iso2::identity(), b);
    // Force (4, 0) at the point (0.5, 1), one unit above the centre of mass at (0.5, 0).
    body.add_force_at_point({4.0f, 0.0f}, {0.5f, 1.0f}, false);
    // Gravity (3, −10) also pushes along the locked x axis; only its y part may act.
    for (int i = 0; i < 30; ++i) step(body, {3.0f, -10.0f}, DT);
    EXPECT_EQ(body.velocity.linvel.x, 0.0f);
    EXPECT_EQ(body.velocity.angvel, 0.0f);
    EXPECT_EQ(body.pos.position.translation.x, 0.0f);
    EXPECT_EQ(body.pos.position.rotation, Rot2::identity());
    // y is free: 30 steps of −10·dt each, since the applied force has no y part.
    EXPECT_NEAR(body.velocity.linvel.y, 30 * -10.0f * DT, 1e-5f);

    // Unlocked, the same force turns the body: τ = r × F = (0, 1) × (4, 0) = −4, 1/I = 4.
    RigidBody free = body_with_mass(2.0f, 0.25f, {0.5f, 0});
    free.add_force_at_point({4.0f, 0.0f}, {0.5f, 1.0f}, false);
    step(free, {0, 0}, DT);
    // Angular acceleration −4·4 = −16 and linear acceleration 4/2 = 2 along x, each applied over
    // one step of dt.
    EXPECT_NEAR(free.velocity.angvel, -16.0f * DT, 1e-6f);
    EXPECT_NEAR(free.velocity.linvel.x, 2.0f * DT, 1e-6f);
}

TEST(Integration, TurningAboutAnOffsetCentreOfMass) {
    // ω = π/2 for one second in 60 steps: a quarter turn about the centre of mass at (1, 0),
    // which stays put while the body origin swings from (0, 0) to (1, −1).
    RigidBody body = body_with_mass(1.0f, 1.0f, {1.0f, 0.0f});
    // A quarter turn per second.
    body.velocity.angvel = vistel2d::FRAC_PI_2;
    // The origin turns about the centre of mass: the offset (−1, 0) turned a quarter gives (0,
    // −1), so the origin ends at (1, −1).
    for (int i = 0; i < 60; ++i) step(body, {0, 0}, DT);
    const Iso2 p = body.pos.position;
    EXPECT_NEAR(p.rotation.angle(), vistel2d::FRAC_PI_2, 1e-5f);
    EXPECT_NEAR(p.rotation.c * p.rotation.c + p.rotation.s * p.rotation.s, 1.0f, 1e-6f);
    EXPECT_NEAR(p.translation.x, 1.0f, 1e-5f);
    EXPECT_NEAR(p.translation.y, -1.0f, 1e-5f);
    const Vec2 com = p.transform_point({1.0f, 0.0f});
    EXPECT_NEAR(com.x, 1.0f, 1e-5f);
    EXPECT_NEAR(com.y, 0.0f, 1e-5f);

    // Without a turn the pose only translates and its rotation is renormalised.
    const RigidBodyVelocity v{{6.0f, -3.0f}, 0.0f};
    // Rotation (1.001, 0) is slightly off unit length.
    const Iso2 drifted{Rot2{1.001f, 0.0f}, {1, 1}};
    // Half a second at (6, −3) moves (1, 1) to (4, −0.5); with zero angular velocity the centre of
    // mass (2, 0) plays no part.
    const Iso2 next = v.integrate(0.5f, drifted, {2, 0});
    EXPECT_NEAR(next.translation.x, 4.0f, 1e-6f);
    EXPECT_NEAR(next.translation.y, -0.5f, 1e-6f);
    EXPECT_EQ(next.rotation.s, 0.0f);
    EXPECT_NEAR(next.rotation.c, 1.0f, 2e-6f);
}

TEST(Integration, InterpolatedVelocityCarriesThePoseToTheNextPose) {
    struct Case {
        const char* name;
        Iso2 from;
        Iso2 to;
        Real angvel;
    };
    const Case cases[] = {
        {"quarter turn", Iso2::identity(), Iso2{QUARTER_TURN, {0, 0}}, vistel2d::FRAC_PI_2 * 60.0f},
        {"three quarters turn the other way", Iso2::identity(), Iso2{Rot2{0, -1}, {0, 0}}, -vistel2d::FRAC_PI_2 * 60.0f},
        {"turn more than a half", Iso2{QUARTER_TURN, {1, 0}}, Iso2{Rot2{0.70710677f, -0.70710677f}, {2, 3}},
         -vistel2d::PI * 0.75f * 60.0f},
        {"translation", Iso2::from_translation({1, 2}), Iso2::from_translation({1.5f, 1}), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RigidBodyPosition pos{c.from, c.to};
        const Vec2 com{0.5f, -0.25f};
        // 60 is the inverse time step: the angle difference, wrapped to within a half turn either
        // way, times 60 gives the angular velocity; from a quarter turn to −π/4 is −3π/4, hence
        // −0.75π·60.
        const RigidBodyVelocity v = pos.interpolate_velocity(60.0f, com);
        EXPECT_NEAR(v.angvel, c.angvel, 1e-3f);
        // One step of 1/60 about the same centre of mass must land on the target pose, translation
        // included.
        const Iso2 reached = v.integrate(DT, c.from, com);
        EXPECT_NEAR(reached.translation.x, c.to.translation.x, 2e-5f);
        EXPECT_NEAR(reached.translation.y, c.to.translation.y, 2e-5f);
        EXPECT_NEAR(reached.rotation.c, c.to.rotation.c, 2e-6f);
        EXPECT_NEAR(reached.rotation.s, c.to.rotation.s, 2e-6f);
    }
}

TEST(Integration, PredictionWithAMaximumDistance) {
    RigidBody body = body_with_mass(1.0f, 1.0f);
    body.velocity = {{3.0f, 4.0f}, 1.0f};

    // Speed 5 over dt = 1 with at most 2 of travel: dt' = 0.4.
    Iso2 p = body.predict_position_using_velocity_and_forces_with_max_dist(1.0f, 2.0f);
    EXPECT_NEAR(p.translation.x, 1.2f, 1e-6f);
    EXPECT_NEAR(p.translation.y, 1.6f, 1e-6f);
    EXPECT_NEAR(p.rotation.angle(), 0.4f, 1e-6f);

    // Far enough: the plain prediction.
    EXPECT_EQ(body.predict_position_using_velocity_and_forces_with_max_dist(1.0f, 10.0f),
              body.predict_position_using_velocity_and_forces(1.0f));
    // NaN as the limit also leaves the prediction unscaled.
    EXPECT_EQ(body.predict_position_using_velocity_and_forces_with_max_dist(1.0f, NaN),
              body.predict_position_using_velocity_and_forces(1.0f));
    // This body has no forces, so the prediction with forces equals the one from velocity alone.
    EXPECT_EQ(body.predict_position_using_velocity(1.0f), body.predict_position_using_velocity_and_forces(1.0f));

    // A body that barely moves neither moves nor turns.
    body.velocity = {{1.0e-21f, 0.0f}, 5.0f};
    // Even the angular velocity of 5 is dropped here.
    EXPECT_EQ(body.predict_position_using_velocity_and_forces_with_max_dist(1.0f, 2.0f), Iso2::identity());
}

TEST(Integration, FastMotionTest) {
    RigidBodyCcd ccd;
    // No collider: the threshold is about 3.4e37 and nothing ordinary is fast.
    EXPECT_FALSE(ccd.is_moving_fast(1.0f, {{1e15f, 0}, 1e15f}, nullptr));

    // From here the thresholds follow from a thickness of 1 and a maximum distance of 0.5.
    ccd.ccd_thickness = 1.0f;
    ccd.ccd_max_distance = 0.5f;
    struct Case {
        const char* name;
        RigidBodyVelocity v;
        Real dt;
        bool with_forces;
        bool fast;
    };
    const Case cases[] = {
        {"just below a tenth of the thickness", {{0.09f, 0}, 0}, 1.0f, false, false},
        {"linear", {{3.0f, 4.0f}, 0}, 0.05f, false, true},
        {"angular reach", {{0, 0}, 1.0f}, 0.25f, false, true},
        // With forces the speeds after the force are compared with the threshold directly.
        {"forces, slow", {{0.02f, 0}, 0}, 0.01f, true, false},
        {"forces, turning", {{0.02f, 0}, 0.2f}, 0.01f, true, true},
        {"without forces, scaled by dt", {{0.2f, 0}, 0}, 0.01f, false, false},
        {"with forces, not scaled by dt", {{0.2f, 0}, 0}, 0.01f, true, true},
    };
    // A unit force along x, used only by the cases with forces.
    RigidBodyForces forces;
    forces.effective_force = {1.0f, 0.0f};
    forces.effective_torque = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Worked cases: 0.09·1 stays below 0.1; 5·0.05 = 0.25 and 1·0.5·0.25 = 0.125 reach it;
        // without forces 0.2·0.01 = 0.002 does not, while with forces 0.2 is compared unscaled.
        EXPECT_EQ(ccd.is_moving_fast(c.dt, c.v, c.with_forces ? &forces : nullptr), c.fast);
    }
    // Linear speed 5 plus |−2| times the maximum distance 0.5 gives 6.
    EXPECT_EQ(ccd.max_point_velocity({{3, 4}, -2}), 6.0f);
}

TEST(Integration, Energies) {
    // Mass 2, inertia 0.25.
    RigidBody body = body_with_mass(2.0f, 0.25f, {0, 0}, Iso2::from_translation({0, 10}));
    body.velocity = {{3.0f, 4.0f}, 2.0f};
    // ½·2·(3² + 4²) = 25, plus ½·0.25·2² = 0.5.
    EXPECT_EQ(body.kinetic_energy(), 25.0f + 0.5f);
    // The same squares summed and halved, but without mass or inertia.
    EXPECT_EQ(body.velocity.pseudo_kinetic_energy(), (4.0f + 25.0f) * 0.5f);
    // Half a step back along the velocity: height 10 − 4·0.5 = 8; −m·g·h.
    EXPECT_EQ(body.gravitational_potential_energy(1.0f, {0, -10}), 160.0f);
    body.forces.gravity_scale = 0.5f;
    // A gravity scale of 0.5 halves the potential energy.
    EXPECT_EQ(body.gravitational_potential_energy(1.0f, {0, -10}), 80.0f);

    // A body built with no mass properties gives zero for both energies.
    const RigidBody massless = RigidBodyBuilder{}.build();
    EXPECT_EQ(massless.kinetic_energy(), 0.0f);
    EXPECT_EQ(massless.gravitational_potential_energy(1.0f, {0, -10}), 0.0f);

    // A quarter turn maps (1, 0) to (0, 1) and leaves the angular velocity alone.
    EXPECT_EQ(RigidBodyVelocity({{1, 0}, 3}).transformed(QUARTER_TURN), (RigidBodyVelocity{{0, 1}, 3}));
    // Scaling and addition act on all three components: (2, 4, 6) + (1, 1, 1).
    EXPECT_EQ((RigidBodyVelocity{{1, 2}, 3} * 2.0f + RigidBodyVelocity{{1, 1}, 1}), (RigidBodyVelocity{{3, 5}, 7}));
}
