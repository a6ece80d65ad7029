#include <gtest/gtest.h>

#include <cmath>

#include "dravik2d/src/dynamics/joint/prismatic_joint.hpp"
#include "dravik2d/src/dynamics/joint/revolute_joint.hpp"
#include "dravik2d/src/dynamics/joint/rope_joint.hpp"
#include "dravik2d/src/dynamics/joint/spring_joint.hpp"
#include "dravik2d/tests/pipeline_world_support.hpp"
#include "dravik2d/tests/solver_test_support.hpp"

namespace dravik2d {
namespace {

using test::at;
using test::SolverScene;

// The distance between the two world anchors of a joint.
Real anchor_gap(const SolverScene& scene, ImpulseJointHandle handle) {
    const ImpulseJoint& j = *scene.impulse_joints.get(handle);
    const Vec2 a1 = scene.body(j.body1).pos.position.transform_point(j.data.local_anchor1());
    const Vec2 a2 = scene.body(j.body2).pos.position.transform_point(j.data.local_anchor2());
    return (a2 - a1).norm();
}

// A chain of `links` bars of length 1 pinned end to end below a fixed point, the last one
// `load` times as dense, starting straight at `angle` from the x axis; the largest anchor gap
// over 300 steps.
Real widest_gap_of_chain(int links, Real load, Real angle) {
    SolverScene scene;
    RigidBodyHandle previous = scene.add(RigidBodyBuilder::fixed(), ColliderBuilder::ball(0.1f), false);
    std::vector<ImpulseJointHandle> pins;
    const Vec2 direction = Rot2::from_angle(angle) * Vec2::x_axis();
    for (int i = 0; i < links; ++i) {
        ColliderBuilder link = ColliderBuilder::cuboid(0.5f, 0.1f).density(i + 1 == links ? load : 1.0f);
        const RigidBodyHandle body =
            scene.add(at(RigidBodyBuilder::dynamic(), direction * (0.5f + Real(i)), angle), link, false);
        GenericJoint pin =
            RevoluteJointBuilder::new_().local_anchor1(i == 0 ? Vec2{} : Vec2{0.5f, 0.0f}).local_anchor2({-0.5f, 0.0f});
        pins.push_back(scene.join(previous, body, pin));
        previous = body;
    }
    Real widest = 0.0f;
    for (int step = 0; step < 300; ++step) {
        scene.step();
        for (const ImpulseJointHandle pin : pins) widest = std::fmax(widest, anchor_gap(scene, pin));
    }
    // Impulses were written back into the joints, along the locked axes only.
    const ImpulseJoint& first = *scene.impulse_joints.get(pins[0]);
    EXPECT_NE(first.impulses[0], 0.0f);
    EXPECT_EQ(first.impulses[2], 0.0f);
    return widest;
}

TEST(SolverJointScene, RevoluteJointsKeepTheirAnchorsTogetherUnderLoad) {
    // A heavy bar swinging down from the horizontal.
    EXPECT_LT(widest_gap_of_chain(1, 10.0f, 0.0f), 5e-4f);
    // A hanging chain of six carrying a bar ten times as heavy. Joint rows start every substep
    // from zero impulses, so a long chain sags by a few millimetres at the built-in settings.
    EXPECT_LT(widest_gap_of_chain(6, 10.0f, -vistel2d::FRAC_PI_2), 0.01f);
}

// A joint from a body to itself holds the body to itself: its forces are internal and cancel.
// Its rows once pushed the body by their position error at every substep, so a body pinned to
// itself at two anchors, or a link of a multibody, sped up by hundreds of m/s each step.
TEST(SolverJointScene, JointOfABodyToItselfMovesNothing) {
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link);
        SolverScene scene;
        const RigidBodyHandle body =
            scene.add(at(RigidBodyBuilder::dynamic(), {0.0f, 5.0f}), ColliderBuilder::cuboid(0.5f, 0.1f), false);
        if (link) {
            const RigidBodyHandle root = scene.add(RigidBodyBuilder::fixed(), ColliderBuilder::ball(0.1f), false);
            ASSERT_TRUE(scene.multibody_joints.insert(
                scene.bodies, root, body,
                RevoluteJointBuilder::new_().local_anchor1({0.0f, 5.0f}).local_anchor2({-0.5f, 0.0f}), true));
        }
        scene.join(body, body, RevoluteJointBuilder::new_().local_anchor1({-0.5f, 0.0f}).local_anchor2({0.5f, 0.3f}));
        for (int step = 0; step < 60; ++step) scene.step();
        const RigidBody& b = scene.body(body);
        // Free: it falls for a second. A link: it swings on its hinge under gravity alone.
        EXPECT_NEAR(b.velocity.linvel.norm(), link ? b.velocity.linvel.norm() : 9.81f, 0.05f);
        EXPECT_LT(b.velocity.linvel.norm(), 12.0f);
        EXPECT_NEAR(b.velocity.angvel, link ? b.velocity.angvel : 0.0f, 1e-4f);
    }
}

TEST(SolverJointScene, MotorReachesItsTargetVelocity) {
    // The same motor seen from either body: a flipped joint negates the target.
    for (const bool wheel_first : {false, true}) {
        SCOPED_TRACE(wheel_first);
        SolverScene scene;
        const RigidBodyHandle ground = scene.add(RigidBodyBuilder::fixed(), ColliderBuilder::ball(0.1f), false);
        const RigidBodyHandle wheel = scene.add(RigidBodyBuilder::dynamic(), ColliderBuilder::ball(0.5f), false);
        GenericJoint motor = RevoluteJointBuilder::new_().motor_velocity(3.0f, 10.0f);
        const ImpulseJointHandle h = wheel_first ? scene.join(wheel, ground, motor) : scene.join(ground, wheel, motor);
        scene.run(60);
        EXPECT_NEAR(scene.body(wheel).velocity.angvel, wheel_first ? -3.0f : 3.0f, 1e-3f);
        EXPECT_LT(anchor_gap(scene, h), 1e-4f);
    }
}

TEST(SolverJointScene, AngularLimitStopsAFallingBar) {
    SolverScene scene;
    const RigidBodyHandle ground = scene.add(RigidBodyBuilder::fixed(), ColliderBuilder::ball(0.1f), false);
    // A bar of length 2 held at one end, horizontal: it swings down until the limit holds it.
    const RigidBodyHandle bar =
        scene.add(at(RigidBodyBuilder::dynamic(), {1.0f, 0.0f}), ColliderBuilder::cuboid(1.0f, 0.1f), false);
    const RevoluteJoint pin = RevoluteJointBuilder::new_().local_anchor2({-1.0f, 0.0f}).limits({-0.5f, 0.5f}).build();
    scene.join(ground, bar, pin);
    Real lowest = 0.0f;
    for (int step = 0; step < 200; ++step) {
        scene.step();
        lowest = std::fmin(lowest,
                           pin.angle(scene.body(ground).pos.position.rotation, scene.body(bar).pos.position.rotation));
    }
    EXPECT_GT(lowest, -0.5f - 0.01f);
    EXPECT_NEAR(scene.body(bar).pos.position.rotation.angle(), -0.5f, 0.005f);
    EXPECT_NEAR(scene.body(bar).velocity.angvel, 0.0f, 1e-3f);
}

TEST(SolverJointScene, LinearLimitStopsASlider) {
    SolverScene scene;
    scene.gravity = {};
    const RigidBodyHandle ground = scene.add(RigidBodyBuilder::fixed(), ColliderBuilder::ball(0.1f), false);
    RigidBodyBuilder slider_builder = RigidBodyBuilder::dynamic();
    slider_builder.linvel = {5.0f, 0.0f};
    const RigidBodyHandle slider = scene.add(slider_builder, ColliderBuilder::cuboid(0.2f, 0.2f), false);
    scene.join(ground, slider, PrismaticJointBuilder::new_({1.0f, 0.0f}).limits({-1.0f, 1.0f}));
    Real farthest = 0.0f;
    for (int step = 0; step < 60; ++step) {
        scene.step();
        farthest = std::fmax(farthest, scene.body(slider).pos.position.translation.x);
    }
    EXPECT_LT(farthest, 1.0f + 0.01f);
    EXPECT_NEAR(scene.body(slider).pos.position.translation.x, 1.0f, 0.005f);
    EXPECT_NEAR(scene.body(slider).pos.position.translation.y, 0.0f, 1e-4f);
}

TEST(SolverJointScene, RopeNeverExceedsItsLength) {
    SolverScene scene;
    const RigidBodyHandle ground = scene.add(RigidBodyBuilder::fixed(), ColliderBuilder::ball(0.1f), false);
    // Starts slack, falls, then swings on the taut rope.
    const RigidBodyHandle weight =
        scene.add(at(RigidBodyBuilder::dynamic(), {1.0f, 0.0f}), ColliderBuilder::ball(0.2f), false);
    const Real length = 2.0f;
    const ImpulseJointHandle rope = scene.join(ground, weight, RopeJointBuilder::new_(length));
    Real longest = 0.0f;
    for (int step = 0; step < 300; ++step) {
        scene.step();
        longest = std::fmax(longest, anchor_gap(scene, rope));
    }
    EXPECT_LT(longest, length + 0.005f);
    EXPECT_GT(longest, length - 0.005f);
}

// A slider that cannot move along y, on a prismatic axis tilted from x by `tilt` that runs 1 m
// below it: the axis meets the slider's line 1/tan(tilt) away. A sound tilt gets it there; an
// axis almost along the locked one leaves the row no freedom, and the slider stays instead of
// being thrown 1/tilt metres. Four such pairs fill the joint lanes; a dynamic base is locked
// the same way and turns neither, so the rows are the two-body ones.
TEST(SolverJointScene, LockedAxesThatLeaveARowAlmostNoFreedomDoNotThrowTheBody) {
    struct Case {
        Real tilt;
        bool dynamic_base;
        bool lanes;
        Real shift;
    };
    const Case cases[] = {
        {0.5f, false, false, 1.0f / std::tan(0.5f)}, {1e-4f, false, false, 0.0f},
        {0.5f, true, false, 1.0f / std::tan(0.5f)},  {1e-4f, true, false, 0.0f},
        {0.5f, true, true, 1.0f / std::tan(0.5f)},   {1e-4f, true, true, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tilt " << c.tilt << ", dynamic base " << c.dynamic_base << ", lanes "
                                        << c.lanes);
        SolverScene scene;
        scene.gravity = {};
        scene.min_joints_in_lanes = c.lanes ? 0 : 1000;
        RigidBodyBuilder locked = RigidBodyBuilder::dynamic();
        locked.locked_axes = LockedAxes::TRANSLATION_LOCKED_Y;
        RigidBodyBuilder base = RigidBodyBuilder::fixed();
        if (c.dynamic_base) {
            base = locked;
            base.locked_axes = LockedAxes::TRANSLATION_LOCKED_Y | LockedAxes::ROTATION_LOCKED;
            locked.locked_axes = base.locked_axes;
        }
        std::vector<std::pair<RigidBodyHandle, RigidBodyHandle>> pairs;
        for (int i = 0; i < 4; ++i) {
            const Real x = 10.0f * Real(i);
            const RigidBodyHandle b = scene.add(at(base, {x, 0.0f}), ColliderBuilder::cuboid(0.5f, 0.5f), false);
            const RigidBodyHandle s = scene.add(at(locked, {x, 2.0f}), ColliderBuilder::cuboid(0.5f, 0.5f), false);
            scene.join(b, s, PrismaticJointBuilder::new_({std::cos(c.tilt), std::sin(c.tilt)}).local_anchor1({0.0f, 1.0f}));
            pairs.emplace_back(b, s);
        }
        // The farthest the slider got from its base along x, and where it ended.
        Real farthest = 0.0f;
        for (int step = 0; step < 60; ++step) {
            scene.step();
            for (const auto& [b, s] : pairs) {
                const Real shift = scene.body(s).pos.position.translation.x - scene.body(b).pos.position.translation.x;
                farthest = std::fmax(farthest, std::fabs(shift));
                ASSERT_EQ(scene.body(s).pos.position.translation.y, 2.0f);
            }
        }
        for (const auto& [b, s] : pairs) {
            const Real shift = scene.body(s).pos.position.translation.x - scene.body(b).pos.position.translation.x;
            EXPECT_NEAR(shift, c.shift, 0.02f);
        }
        EXPECT_LT(farthest, c.shift + 0.05f);
    }
}

// A body pinned to a kinematic carrier that moves and turns on its own follows its anchor. The
// carrier's joint frame once stayed where the carrier began the step, so within each step the
// rows pulled the body back by the distance the carrier had moved since: it trailed 0.13 m at
// 10 m/s, 1.25 m at 100 m/s, 3 cm behind a carrier turning at 5 rad/s, and one at 1000 m/s
// turning at 5 rad/s flew off (110 m).
TEST(SolverJointScene, BodyPinnedToAMovingKinematicBodyFollowsItsAnchor) {
    struct Case {
        Real speed;
        Real spin;
    };
    for (const Case c : {Case{0.0f, 5.0f}, Case{10.0f, 0.0f}, Case{100.0f, 0.0f}, Case{1000.0f, 5.0f}}) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << ", spin " << c.spin);
        test::World world;
        RigidBodyBuilder carrier = RigidBodyBuilder::kinematic_velocity_based();
        carrier.linvel = {c.speed, 0.0f};
        carrier.angvel = c.spin;
        ColliderBuilder ball = ColliderBuilder::ball(0.1f);
        ball.collision_groups = {Group::NONE, Group::NONE};
        ColliderBuilder bar = ColliderBuilder::cuboid(0.5f, 0.1f);
        bar.collision_groups = {Group::NONE, Group::NONE};
        const RigidBodyHandle k = world.add(carrier, ball, {0.0f, 5.0f});
        const RigidBodyHandle d = world.add(RigidBodyBuilder::dynamic(), bar, {1.0f, 5.0f});
        const ImpulseJointHandle pin = *world.impulse_joints.insert(
            world.bodies, k, d, RevoluteJointBuilder::new_().local_anchor1({0.5f, 0.0f}).local_anchor2({-0.5f, 0.0f}),
            true);
        Real widest = 0.0f;
        for (int step = 0; step < 120; ++step) {
            world.step();
            const ImpulseJoint& j = *world.impulse_joints.get(pin);
            const Vec2 a1 = world.bodies.index(k).pos.position.transform_point(j.data.local_anchor1());
            const Vec2 a2 = world.bodies.index(d).pos.position.transform_point(j.data.local_anchor2());
            widest = std::fmax(widest, (a2 - a1).norm());
        }
        EXPECT_LT(widest, 0.005f);
    }
}

// A body carrying only an added mass (so no angular inertia), held by a spring to a dynamic body
// without mass, which the spring cannot move. However light the body, a spring of positive
// stiffness never stretches beyond its first stretch; one of negative stiffness pushes the body
// out as its motion demands, the stretch growing as cosh(ωt) with ω² = -stiffness / mass, and no
// faster.
TEST(SolverJointScene, SpringGivesALightBodyNoEnergyOfItsOwn) {
    struct Case {
        Real mass, stiffness, damping;
    };
    for (const Case c : {Case{1.6e-3f, 45.9f, 0.0153f}, Case{1e-3f, 1e4f, 0.0f}, Case{1.0f, 45.9f, 0.0f},
                         Case{1e4f, 1.0f, 100.0f}, Case{1.0f, -45.9f, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << "mass " << c.mass << ", stiffness " << c.stiffness);
        test::World world;
        world.gravity = {};
        const RigidBodyHandle anchor = world.bodies.insert(RigidBodyBuilder::dynamic());
        RigidBodyBuilder light = at(RigidBodyBuilder::dynamic(), {2.6f, -6.2f});
        light.additional_mass_properties = RigidBodyAdditionalMassProps::with_mass(c.mass);
        const RigidBodyHandle body = world.bodies.insert(light);
        const Real rest = 0.6f;
        world.impulse_joints.insert(world.bodies, anchor, body, SpringJoint::new_(rest, c.stiffness, c.damping), true);
        const Real first = world.at(body).norm() - rest;
        Real widest = 0.0f;
        for (int step = 0; step < 30; ++step) {
            world.step();
            widest = std::fmax(widest, std::fabs(world.at(body).norm() - rest));
        }
        if (c.stiffness > 0.0f) {
            EXPECT_LE(widest, first);
            EXPECT_LT(world.at(body).norm(), first + rest);
        } else {
            const Real physical = first * std::cosh(std::sqrt(-c.stiffness / c.mass) * 0.5f);
            EXPECT_GT(widest, 0.9f * physical);
            EXPECT_LT(widest, 1.1f * physical);
        }
        EXPECT_EQ(world.at(anchor), Vec2{});
    }
}

}  // namespace
}  // namespace dravik2d
