#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dravik2d/src/dynamics/joint/revolute_joint.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/contact_coefficients.hpp"
#include "dravik2d/tests/solver_test_support.hpp"

namespace dravik2d {
namespace {

using test::at;
using test::SolverScene;

constexpr Real G = 9.81f;

// A fixed floor whose top is at y = 0, with the given material.
void add_floor(SolverScene& scene, Real friction = 0.5f, Real restitution = 0.0f) {
    ColliderBuilder floor = ColliderBuilder::cuboid(20.0f, 0.5f);
    floor.friction = friction;
    floor.restitution = restitution;
    scene.add(at(RigidBodyBuilder::fixed(), {0.0f, -0.5f}), floor);
}

TEST(SolverContactScene, BoxRestingOnFixedBoxSettlesAtTheAllowedErrorPlusTheSpringSag) {
    SolverScene scene;
    add_floor(scene);
    const RigidBodyHandle box =
        scene.add(at(RigidBodyBuilder::dynamic(), {0.0f, 0.5f}), ColliderBuilder::cuboid(0.5f, 0.5f));

    Real deepest = 0.0f;
    for (int i = 0; i < 300; ++i) {
        scene.step();
        deepest = std::fmax(deepest, 0.5f - scene.body(box).pos.position.translation.y);
    }
    // The contact is a spring: under the weight it holds where its bias, (depth − allowed) ×
    // erp_inv_dt, balances what the softness lets through of each substep's gravity impulse:
    // g h (1 − c) / c with c the cfm factor.
    const SubstepContext substep =
        SubstepContext::of(scene.params, scene.params.timestep, scene.params.solver_iterations);
    const ContactCoefficients& coefs = substep.contacts;
    const double sag = G * substep.h * (1.0 - coefs.cfm_factor) / coefs.cfm_factor / coefs.erp_inv_dt;
    const double expected = coefs.allowed + sag;

    const RigidBody& b = scene.body(box);
    const Real depth = 0.5f - b.pos.position.translation.y;
    EXPECT_NEAR(depth, expected, 0.01 * expected);
    EXPECT_LE(deepest, 1.05 * expected);
    EXPECT_LT(sag, 0.5 * coefs.allowed);
    EXPECT_NEAR(b.pos.position.translation.x, 0.0f, 1e-5f);
    EXPECT_NEAR(b.pos.position.rotation.s, 0.0f, 1e-5f);
    EXPECT_NEAR(b.velocity.linvel.y, 0.0f, 1e-4f);
}

TEST(SolverContactScene, SlidingBoxStopsAtTheCoulombDistance) {
    for (const Real mu : {0.2f, 0.5f, 1.0f}) {
        SCOPED_TRACE(mu);
        SolverScene scene;
        add_floor(scene, mu);
        ColliderBuilder box_collider = ColliderBuilder::cuboid(0.5f, 0.5f);
        box_collider.friction = mu;
        RigidBodyBuilder builder = at(RigidBodyBuilder::dynamic(), {0.0f, 0.5f});
        const Real v0 = 3.0f;
        builder.linvel = {v0, 0.0f};
        const RigidBodyHandle box = scene.add(builder, box_collider);

        int steps = 0;
        while (scene.body(box).velocity.linvel.x > 1e-4f && steps < 1000) {
            scene.step();
            ++steps;
        }
        scene.run(30);
        const Real expected = v0 * v0 / (2.0f * mu * G);
        EXPECT_NEAR(scene.body(box).pos.position.translation.x, expected, 0.03f * expected);
        EXPECT_NEAR(scene.body(box).velocity.linvel.x, 0.0f, 1e-4f);
        EXPECT_NEAR(scene.body(box).pos.position.rotation.s, 0.0f, 1e-3f);
    }
}

// The highest point the ball's centre reaches after its first bounce.
Real rebound_height(Real restitution) {
    SolverScene scene;
    add_floor(scene, 0.5f, restitution);
    ColliderBuilder ball = ColliderBuilder::ball(0.25f);
    ball.restitution = restitution;
    const RigidBodyHandle h = scene.add(at(RigidBodyBuilder::dynamic(), {0.0f, 1.25f}), ball);
    // Down to the floor and up again.
    int steps = 0;
    while (!(scene.body(h).velocity.linvel.y > 0.0f) && steps < 200) {
        scene.step();
        ++steps;
    }
    Real top = scene.body(h).pos.position.translation.y;
    for (int i = 0; i < 120; ++i) {
        scene.step();
        top = std::fmax(top, scene.body(h).pos.position.translation.y);
    }
    return top - 0.25f;
}

TEST(SolverContactScene, RestitutionOneBouncesBackAndZeroDoesNot) {
    // Dropped from 1 above the floor. The step's explicit integration overshoots each flight by
    // about v·dt/2, a few percent at this speed.
    EXPECT_NEAR(rebound_height(1.0f), 1.0f, 0.08f);
    EXPECT_LT(rebound_height(0.0f), 0.002f);
    // A half restitution bounces to about a quarter of the height.
    EXPECT_NEAR(rebound_height(0.5f), 0.25f, 0.04f);
}

}  // namespace
}  // namespace dravik2d

namespace dravik2d {
namespace {

// A body that may only slide along x, whose half-space reaches 100 m deep over a dominant body
// spinning at 1e5 rad/s: the contact points lie halfway down the penetration, far beyond the
// spinner. Friction may fling the slider, but no faster than the spinner's own colliders move.
TEST(SolverContactScene, ASpinnerDeepInARailBodysHalfSpaceFlingsItNoFasterThanItsSurface) {
    SolverScene scene;
    scene.gravity = {0.0f, 0.0f};
    const Real spin = 1.0e5f;
    RigidBodyBuilder spinner = at(RigidBodyBuilder::dynamic(), {0.0f, 0.0f});
    spinner.dominance_group = 1;
    spinner.angvel = spin;
    ColliderBuilder capsule = ColliderBuilder::capsule_x(0.35f, 0.33f);
    capsule.friction = 0.32f;
    const RigidBodyHandle s = scene.add(spinner, capsule);
    scene.attach(ColliderBuilder::ball(0.3f), s);
    const Real reach = 0.35f + 0.33f;

    RigidBodyBuilder rail = at(RigidBodyBuilder::dynamic(), {0.0f, 5.0f});
    rail.locked_axes = LockedAxes::from_bits_retain(0xfe);
    const Real tilt = 0.084f;
    ColliderBuilder halfspace = ColliderBuilder::halfspace({std::sin(tilt), std::cos(tilt)});
    halfspace.friction = 0.32f;
    halfspace.position = Iso2::from_translation({0.0f, 95.0f});
    const RigidBodyHandle b = scene.add(rail, halfspace);
    // Its mass, out of reach of the spinner.
    ColliderBuilder ball = ColliderBuilder::ball(0.5f);
    ball.position = Iso2::from_translation({0.0f, 3.0f});
    scene.attach(ball, b);

    Real x = scene.body(b).pos.position.translation.x;
    Real fastest = 0.0f;
    for (int i = 0; i < 20; ++i) {
        scene.step();
        const Real next = scene.body(b).pos.position.translation.x;
        ASSERT_TRUE(std::isfinite(next)) << "step " << i;
        fastest = std::fmax(fastest, std::fabs(next - x) / scene.params.timestep);
        x = next;
    }
    EXPECT_GT(fastest, 0.0f);
    EXPECT_LE(fastest, 2.0f * spin * reach);
    EXPECT_EQ(scene.body(b).pos.position.translation.y, 5.0f);
}

// A body whose translations are locked ploughs on at its own speed; the contacts of what it
// ploughs through can only turn it, so the two points of each manifold are rows through its
// rotation alone, whose block is singular. Locked from the start, no edit before the contacts
// come. A body jointed to it stays within reach.
TEST(SolverContactScene, ABodyPloughingOnLockedTranslationsThrowsNothing) {
    enum class Ground { Fixed, Dominant, Locked };
    struct Case {
        const char* name;
        Vec2 linvel;
        Real angle;
        Ground ground;
        // Contacts solved four at a time in lanes, or one at a time.
        bool lanes;
    };
    const Case cases[] = {
        {"fast and tilted", {1610.0f, -31.0f}, 0.41f, Ground::Fixed, true},
        {"fast and tilted, one at a time", {1610.0f, -31.0f}, 0.41f, Ground::Fixed, false},
        {"sliding flat", {200.0f, -1.0f}, 0.02f, Ground::Fixed, true},
        {"through a dominant body", {1610.0f, -31.0f}, 0.41f, Ground::Dominant, true},
        {"through a dynamic body locked whole", {1610.0f, -31.0f}, 0.41f, Ground::Locked, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SolverScene scene;
        if (!c.lanes) scene.min_contacts_in_lanes = std::numeric_limits<std::size_t>::max();
        ColliderBuilder halfspace = ColliderBuilder::halfspace({0.0f, 1.0f});
        halfspace.restitution = 0.89f;
        halfspace.friction = 0.86f;
        RigidBodyBuilder ground = RigidBodyBuilder::fixed();
        if (c.ground != Ground::Fixed) {
            ground = RigidBodyBuilder::dynamic();
            ground.gravity_scale = 0.0f;
            if (c.ground == Ground::Dominant) ground.dominance_group = 1;
            if (c.ground == Ground::Locked) ground.locked_axes = LockedAxes::TRANSLATION_LOCKED | LockedAxes::ROTATION_LOCKED;
        }
        const RigidBodyHandle g = scene.add(ground, halfspace);

        RigidBodyBuilder plough = RigidBodyBuilder::dynamic();
        plough.position = Iso2::new_({0.0f, 2.0f}, c.angle);
        plough.linvel = c.linvel;
        plough.locked_axes = LockedAxes::TRANSLATION_LOCKED;
        ColliderBuilder box = ColliderBuilder::cuboid(6.5f, 3.5f);
        box.friction = 0.47f;
        box.restitution = 0.43f;
        const RigidBodyHandle p = scene.add(plough, box);
        const RigidBodyHandle free = scene.add(at(RigidBodyBuilder::dynamic(), {0.0f, 9.0f}),
                                               ColliderBuilder::cuboid(4.2f, 0.43f), false);
        GenericJoint pin = RevoluteJoint::new_().data;
        pin.set_local_anchor1({0.5f, -0.4f});
        pin.set_local_anchor2({-1.8f, -1.6f});
        scene.join(p, free, pin);

        const Real speed = c.linvel.norm();
        for (int i = 0; i < 40; ++i) {
            scene.step();
            for (const RigidBodyHandle h : {g, p, free}) {
                const RigidBody& b = scene.body(h);
                ASSERT_TRUE(std::isfinite(b.pos.position.translation.x) && std::isfinite(b.pos.position.translation.y) &&
                            std::isfinite(b.pos.position.rotation.angle()))
                    << "step " << i;
            }
            // The pin drags the free body along at the plough's speed plus its swing.
            ASSERT_LT(scene.body(free).velocity.linvel.norm(), 2.0f * speed + 100.0f) << "step " << i;
            ASSERT_LT(std::fabs(scene.body(p).velocity.angvel), 100.0f) << "step " << i;
        }
        EXPECT_EQ(scene.body(p).velocity.linvel, c.linvel);
        if (c.ground == Ground::Locked) {
            EXPECT_EQ(scene.body(g).velocity.angvel, 0.0f);
        }
    }
}

// A light free body whose half-space reaches thousands of metres into a box: the contact points
// lie so far out that the body's mass is lost in the rounding of its turn at both, and the two
// rows of a manifold are, in floats, rows through its rotation alone. The body falls on, turned
// a little; it was thrown at 1e9 m/s. The box is fixed, or a dynamic body that cannot turn.
TEST(SolverContactScene, ALightBodyReachingFarIntoABoxByItsHalfSpaceIsNotThrown) {
    struct Case {
        const char* name;
        Real tilt;
        Vec2 box_at;
        Real box_half;
        bool box_fixed;
    };
    const Case cases[] = {
        {"level", 0.0f, {300.0f, -4000.0f}, 3000.0f, true},
        {"tilted", 0.13f, {-700.0f, -5000.0f}, 3500.0f, true},
        {"steep", -0.85f, {2000.0f, -3000.0f}, 2500.0f, true},
        {"level, box not turning", 0.0f, {300.0f, -4000.0f}, 3000.0f, false},
        {"tilted, box not turning", 0.13f, {-700.0f, -5000.0f}, 3500.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SolverScene scene;
        RigidBodyBuilder box = at(c.box_fixed ? RigidBodyBuilder::fixed() : RigidBodyBuilder::dynamic(), c.box_at);
        box.gravity_scale = 0.0f;
        box.locked_axes = LockedAxes::ROTATION_LOCKED;
        scene.add(box, ColliderBuilder::cuboid(c.box_half, c.box_half));
        ColliderBuilder halfspace = ColliderBuilder::halfspace({std::sin(c.tilt), std::cos(c.tilt)});
        halfspace.restitution = 0.88f;
        const RigidBodyHandle b = scene.add(at(RigidBodyBuilder::dynamic(), {0.0f, 0.0f}), halfspace);
        scene.attach(ColliderBuilder::ball(0.5f), b);
        for (int i = 0; i < 60; ++i) {
            scene.step();
            const RigidBody& body = scene.body(b);
            ASSERT_TRUE(std::isfinite(body.pos.position.translation.x) && std::isfinite(body.pos.position.translation.y) &&
                        std::isfinite(body.pos.position.rotation.angle()))
                << "step " << i;
            // A second of free fall, give or take the contacts' nudges.
            ASSERT_LT(body.velocity.linvel.norm(), 20.0f) << "step " << i;
            ASSERT_LT(std::fabs(body.velocity.angvel), 1.0f) << "step " << i;
        }
    }
}

}  // namespace
}  // namespace dravik2d
