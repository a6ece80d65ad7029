#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "dravik2d/src/pipeline/ccd_substeps.hpp"
#include "dravik2d/tests/geometry_scene_support.hpp"
#include "dravik2d/tests/pipeline_world_support.hpp"

namespace dravik2d::test {
namespace {

// A ball of radius 0.1 fired at 200 m/s along x at a wall 0.1 thick whose near face is at x = 4.95.
struct Shot {
    World w;
    RigidBodyHandle ball;
    RigidBodyHandle wall;

    explicit Shot(RigidBodyBuilder ball_builder, ColliderBuilder wall_collider = ColliderBuilder::cuboid(0.05f, 5.0f)) {
        w.gravity = {0.0f, 0.0f};
        wall = w.add(RigidBodyBuilder::fixed(), std::move(wall_collider), {5.0f, 0.0f});
        ball = w.add(ball_builder, ColliderBuilder::ball(0.1f), {0.0f, 0.0f});
        w.bodies.index_mut(ball).set_linvel({200.0f, 0.0f}, true);
    }
};

TEST(ContinuousCollision, FastThinBallStopsAtTheWallOnlyWithContinuousCollision) {
    struct Case {
        const char* name;
        bool ccd_enabled;
        Real soft_ccd_prediction;
        std::size_t substep_limit;
        bool stopped;
    };
    const Case cases[] = {
        {"ccd on", true, 0.0f, 1, true},
        {"ccd on, four substeps", true, 0.0f, 4, true},
        {"ccd off", false, 0.0f, 1, false},
        {"ccd on but the step's limit is 0", true, 0.0f, 0, false},
        {"soft ccd: contacts predicted along the motion", false, 5.0f, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RigidBodyBuilder builder = RigidBodyBuilder::dynamic();
        builder.ccd_enabled = c.ccd_enabled;
        builder.soft_ccd_prediction = c.soft_ccd_prediction;
        Shot shot(builder);
        shot.w.params.ccd_substep_limit = c.substep_limit;
        std::size_t most_substeps = 0;
        for (int i = 0; i < 30; ++i) {
            shot.w.step();
            most_substeps = std::max(most_substeps, shot.w.pipeline.perf_counters.ccd.substep_count);
        }
        const Real x = shot.w.at(shot.ball).x;
        if (c.stopped) {
            EXPECT_LT(x, 4.95f);
            EXPECT_GT(x, 4.0f);  // it did reach the wall
        } else {
            EXPECT_GT(x, 5.05f);
        }
        // More than one substep only when allowed, and then cut at the impact.
        EXPECT_EQ(most_substeps > 1, c.substep_limit > 1);
    }
}

TEST(ContinuousCollision, AJointWithContactsOffKeepsTheWallFromStoppingTheBall) {
    for (const bool contacts : {true, false}) {
        SCOPED_TRACE(contacts);
        RigidBodyBuilder builder = RigidBodyBuilder::dynamic();
        builder.ccd_enabled = true;
        Shot shot(builder);
        // A joint that holds nothing and only says whether the two may collide.
        GenericJoint joint;
        joint.contacts_enabled = contacts;
        ASSERT_TRUE(shot.w.impulse_joints.insert(shot.w.bodies, shot.ball, shot.wall, joint, true));
        shot.w.step(3);  // the wall is met in the second step
        if (contacts) {
            EXPECT_LT(shot.w.at(shot.ball).x, 4.95f);
        } else {
            EXPECT_GT(shot.w.at(shot.ball).x, 5.05f);
        }
    }
}

// Two balls pinned side by side fly at a wall that only the lower one meets.
TEST(ContinuousCollision, AFastBodyPinnedToAStoppedOneStopsWithIt) {
    World w;
    w.gravity = {0.0f, 0.0f};
    w.add(RigidBodyBuilder::fixed(), ColliderBuilder::cuboid(0.05f, 0.12f), {5.0f, 0.0f});
    RigidBodyBuilder builder = RigidBodyBuilder::dynamic();
    builder.ccd_enabled = true;
    const RigidBodyHandle low = w.add(builder, ColliderBuilder::ball(0.1f), {0.0f, 0.0f});
    const RigidBodyHandle high = w.add(builder, ColliderBuilder::ball(0.1f), {0.0f, 0.3f});
    w.pin(low, high, {0.0f, 0.15f}, {0.0f, -0.15f});
    for (const RigidBodyHandle ball : {low, high}) w.bodies.index_mut(ball).set_linvel({200.0f, 0.0f}, true);
    for (int s = 0; s < 30; ++s) {
        w.step();
        SCOPED_TRACE(s);
        const Vec2 pin_on_low = w.body(low).pos.position.transform_point({0.0f, 0.15f});
        const Vec2 pin_on_high = w.body(high).pos.position.transform_point({0.0f, -0.15f});
        EXPECT_LT((pin_on_high - pin_on_low).norm(), 0.05f);
    }
    EXPECT_LT(w.at(low).x, 4.95f);
}

// Pairs that meet within a step only by what both sides or the turn of one bring: two plates 0.05
// thick closing at 2 m/s each (neither alone covers their thicknesses' bound, 0.05, together they
// meet 0.6 of the way through), and a bar 2 long turning at 30 rad/s, whose end would sweep
// through a fixed plate above it (at 0.2 rad) within the step (0.5 rad).
TEST(ContinuousCollision, PairsClosingByBothMotionsOrByTurningStopAtTheirImpact) {
    for (const bool ccd : {true, false}) {
        SCOPED_TRACE(ccd);
        RigidBodyBuilder builder = RigidBodyBuilder::dynamic();
        builder.ccd_enabled = ccd;
        {
            World w;
            w.gravity = {0.0f, 0.0f};
            const RigidBodyHandle left = w.add(builder, ColliderBuilder::cuboid(0.025f, 1.0f), {-0.045f, 0.0f});
            const RigidBodyHandle right = w.add(builder, ColliderBuilder::cuboid(0.025f, 1.0f), {0.045f, 0.0f});
            w.bodies.index_mut(left).set_linvel({2.0f, 0.0f}, true);
            w.bodies.index_mut(right).set_linvel({-2.0f, 0.0f}, true);
            w.step();
            const Real gap = (w.at(right).x - 0.025f) - (w.at(left).x + 0.025f);
            if (ccd) {
                EXPECT_NEAR(gap, 0.0f, 1e-3f);
            } else {
                EXPECT_LT(gap, -0.02f);
            }
        }
        {
            World w;
            w.gravity = {0.0f, 0.0f};
            w.add(RigidBodyBuilder::fixed(), ColliderBuilder::cuboid(0.3f, 0.025f), {0.8f, 0.2f});
            const RigidBodyHandle bar = w.add(builder, ColliderBuilder::cuboid(1.0f, 0.025f), {0.0f, 0.0f});
            w.bodies.index_mut(bar).velocity.angvel = 30.0f;
            w.step();
            const Real angle = w.body(bar).pos.position.rotation.angle();
            if (ccd) {
                EXPECT_LT(angle, 0.2f);
            } else {
                EXPECT_GT(angle, 0.45f);
            }
        }
    }
}

TEST(ContinuousCollision, SensorCrossedWithinOneStepReportsBeginAndEnd) {
    RecordingEvents recorder;
    ColliderBuilder sensor = ColliderBuilder::cuboid(0.05f, 5.0f);
    sensor.is_sensor = true;
    sensor.active_events = ActiveEvents::COLLISION_EVENTS;
    RigidBodyBuilder builder = RigidBodyBuilder::dynamic();
    builder.ccd_enabled = true;
    Shot shot(builder, sensor);
    shot.w.events = &recorder;
    shot.w.step(30);

    EXPECT_GT(shot.w.at(shot.ball).x, 5.05f);  // a sensor stops nothing
    ASSERT_EQ(recorder.collisions.size(), 2u);
    EXPECT_EQ(recorder.collisions[0].kind, CollisionEvent::Kind::Begin);
    EXPECT_EQ(recorder.collisions[1].kind, CollisionEvent::Kind::End);
    for (const CollisionEvent& e : recorder.collisions) EXPECT_EQ(e.flags, CollisionEventFlags::SENSOR);
}

// A body spun past the range of floats reaches a pose that is not a number within the step; a fast
// ball is then an impact candidate with its collider, which no query can place: the pair has no impact
// (a point projected on the capsule of zero length would otherwise end the process).
TEST(ContinuousCollision, APairWhosePoseIsNotFiniteHasNoImpact) {
    RigidBodyBuilder builder = RigidBodyBuilder::dynamic();
    builder.ccd_enabled = true;
    Shot shot(builder, ColliderBuilder::capsule_y(0.0f, 0.5f));
    shot.w.bodies.index_mut(shot.wall).set_body_type(RigidBodyType::Dynamic, true);
    shot.w.bodies.index_mut(shot.wall).velocity.angvel = INFINITY;
    shot.w.bodies.index_mut(shot.ball).set_position(Iso2::from_translation({3.0f, 0.0f}), true);  // the wall within reach
    shot.w.step(30);
    EXPECT_GT(shot.w.at(shot.ball).x, 5.05f);
    EXPECT_FALSE(is_finite(shot.w.body(shot.wall).pos.position));
    EXPECT_TRUE(is_finite(shot.w.body(shot.ball).pos.position));
}

// A link whose multibody went past the range of floats has a next pose that is not a number while
// the velocity its impacts are cast with is finite: the sensor it crosses cannot be placed at the
// step's end, which counts as no overlap there, as in the narrow phase (a point projected on the
// capsule of zero length would otherwise end the process). Solid or sensor, the fast side first or
// second.
TEST(ContinuousCollision, ASensorWhoseEndPoseIsNotFiniteCountsAsNoOverlapThere) {
    for (const bool ball_first : {true, false}) {
        SCOPED_TRACE(ball_first);
        World w;
        w.gravity = {0.0f, 0.0f};
        ColliderBuilder sensor = ColliderBuilder::capsule_y(0.0f, 0.5f);
        sensor.is_sensor = true;
        sensor.active_events = ActiveEvents::COLLISION_EVENTS;
        RigidBodyBuilder fast = RigidBodyBuilder::dynamic();
        fast.ccd_enabled = true;
        RigidBodyHandle ball{};
        if (ball_first) ball = w.add(fast, ColliderBuilder::ball(0.1f), {0.0f, 0.0f});
        w.add(RigidBodyBuilder::fixed(), sensor, {5.0f, 0.0f});
        if (!ball_first) ball = w.add(fast, ColliderBuilder::ball(0.1f), {0.0f, 0.0f});
        w.step();

        const Real dt = 1.0f / 60.0f;
        RigidBody& body = w.bodies.index_mut_internal(ball);
        body.integrated_velocity = {{600.0f, 0.0f}, 0.0f};
        body.pos.next_position = Iso2::from_translation({NAN, NAN});
        RecordingEvents recorder;
        ASSERT_TRUE(w.ccd_solver.update_ccd_active_flags(w.islands, w.bodies, dt, false));
        w.ccd_solver.predict_impacts_at_next_positions(dt, w.islands, w.bodies, w.colliders, w.impulse_joints,
                                                       w.multibody_joints, w.narrow_phase, recorder);
        // Crossed within the step and placed at neither end: told as crossed.
        ASSERT_EQ(recorder.collisions.size(), 2u);
        EXPECT_EQ(recorder.collisions[0].kind, CollisionEvent::Kind::Begin);
    }
}

TEST(ContinuousCollision, ClampedBodyStillAdvancesAFractionOfItsThickness) {
    World w;
    RigidBodyBuilder builder = RigidBodyBuilder::dynamic();
    builder.ccd_enabled = true;
    const RigidBodyHandle ball = w.add(builder, ColliderBuilder::ball(0.1f), {0.0f, 0.0f});
    const Real dt = 1.0f / 60.0f;
    struct Case {
        Real speed;
        Real stop_time;
        Real expected_x;
    };
    // The least time is 15% of the thickness (0.1) over the speed, or the whole step when shorter.
    const Case cases[] = {
        {10.0f, 0.0f, 0.015f},      // stopped at once: still 0.0015 s of motion
        {10.0f, 0.01f, 0.1f},       // stopped later than that least time
        {0.5f, 0.0f, 0.5f * dt},    // slow: the least time is beyond the step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        RigidBody& body = w.bodies.index_mut_internal(ball);
        body.pos.position = Iso2::identity();
        body.integrated_velocity = {{c.speed, 0.0f}, 0.0f};
        StopTimes stops;
        stops.insert_or_assign(ball, c.stop_time);
        w.ccd_solver.clamp_motions(dt, w.bodies, ImpactPrediction{&stops});
        EXPECT_NEAR(w.body(ball).pos.next_position.translation.x, c.expected_x, 1e-6f);
    }
}

TEST(CcdSubsteps, SubstepLengthsFollowTheFirstImpact) {
    const Real dt = 1.0f / 60.0f;
    struct Case {
        const char* name;
        std::size_t limit;
        std::optional<Real> impact;
        Real first;
        bool done_after_first;
    };
    const Case cases[] = {
        {"impact before an even share", 4, 0.001f, dt / 4.0f, false},
        {"impact after an even share", 4, 0.01f, 0.01f + (dt - 0.01f) / 4.0f, false},
        {"no impact: the whole step", 4, std::nullopt, dt, true},
        {"a leftover below the least step joins the substep", 2, dt - 0.0002f, dt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepParameters params;
        params.ccd_substep_limit = c.limit;
        CcdSubsteps clock(params);
        const StepContext first = clock.next([&](Real remaining) {
            EXPECT_EQ(remaining, dt);
            return c.impact;
        });
        EXPECT_FLOAT_EQ(first.dt, c.first);
        EXPECT_EQ(first.ccd_substep, 0u);
        EXPECT_EQ(clock.done(), c.done_after_first);
        EXPECT_EQ(first.last, c.done_after_first);
    }

    // One substep allowed, or none: the impact is never asked for.
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1}}) {
        StepParameters params;
        params.ccd_substep_limit = limit;
        CcdSubsteps clock(params);
        bool asked = false;
        EXPECT_EQ(clock.next([&](Real) {
            asked = true;
            return std::optional<Real>(0.001f);
        }).dt, dt);
        EXPECT_FALSE(asked);
        EXPECT_TRUE(clock.done());
    }

    // Each substep knows its place: an impact every time cuts the step into the four allowed,
    // the last taking what remains, with its inverse length for the kinematic bodies.
    StepParameters params;
    params.ccd_substep_limit = 4;
    CcdSubsteps clock(params);
    Real total = 0.0f;
    for (std::size_t k = 0; k < 4; ++k) {
        const StepContext step = clock.next([](Real) { return std::optional<Real>(0.0f); });
        EXPECT_EQ(step.ccd_substep, k);
        EXPECT_EQ(step.last, k == 3);
        EXPECT_EQ(step.inv_dt, 1.0f / step.dt);
        total += step.dt;
    }
    EXPECT_TRUE(clock.done());
    EXPECT_NEAR(total, dt, 1e-7f);
}

}  // namespace
}  // namespace dravik2d::test
