/*
 * Tests the kinematic character controller, part by part and in whole scenes. A small World holds
 * fixed and dynamic colliders, bodies and a query pipeline. A Walker passes each desired motion to
 * move_shape, adds the returned translation to its pose and keeps the hits reported through the
 * callback. Unit tests call the controller's steps directly: dimensions, hit classification,
 * subtract_hit, handle_slopes and handle_stairs. Scene tests drive the walker frame by frame over
 * floors, ramps, stairs, ledges, walls and moving platforms. Every scene calls World::update after
 * adding colliders and before the first move, and push tests feed
 * solve_character_collision_impulses the hits of the move just made.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "dravik2d/src/control/kinematic_character_controller.hpp"
#include "vistel2d/src/math/trig.hpp"
#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/cuboid.hpp"
#include "vistel2d/src/utils/constants.hpp"

using namespace dravik2d;
using vistel2d::Ball;
using vistel2d::Cuboid;

namespace {

// One frame at 60 Hz; the default step for moves and pushes unless a test passes its own.
constexpr Real DT = 1.0f / 60.0f;

// Fixed ground and walls; dynamic and kinematic bodies where a test adds them.
struct World {
    RigidBodySet bodies;
    ColliderSet colliders;
    // Moves query this pipeline, so each test calls update() once its colliders are in place.
    QueryPipeline queries;

    // Fixed colliders have no parent body; the builder's own position places them in the world.
    ColliderHandle fixed(ColliderBuilder builder, Vec2 at) {
        builder.position = Iso2::from_translation(at);
        return colliders.insert(builder);
    }
    // A box whose top face lies at `top`, spanning [x0, x1].
    ColliderHandle block(Real x0, Real x1, Real top, Real depth = 1.0f) {
        // Half extents are half the span and half the depth, centred so the top lands on `top`:
        // block(-5, 10, 0) is a box 7.5 by 0.5 half-wide, centred at (2.5, -0.5), top face at y =
        // 0.
        return fixed(ColliderBuilder::cuboid(0.5f * (x1 - x0), 0.5f * depth), {0.5f * (x0 + x1), top - 0.5f * depth});
    }
    // A ramp rising at `angle` from (x0, 0).
    ColliderHandle ramp(Real x0, Real length, Real angle) {
        // The third vertex rises length·tan(angle) above the base end: ramp(2, 6, 20°) ends at (8,
        // about 2.18).
        const vistel2d::SinCos sc = vistel2d::real_sin_cos(angle);
        return colliders.insert(ColliderBuilder::triangle({x0, 0}, {x0 + length, 0},
                                                          {x0 + length, length * sc.sin / sc.cos}));
    }
    // The body is inserted first so the collider can be attached to its handle; both handles come
    // back, callers keep the one they need.
    std::pair<RigidBodyHandle, ColliderHandle> body(RigidBodyBuilder body, ColliderBuilder collider, Vec2 at) {
        body.position = Iso2::from_translation(at);
        const RigidBodyHandle h = bodies.insert(body);
        return {h, colliders.insert_with_parent(collider, h, bodies)};
    }
    void update() { queries.update(colliders); }
};

// A character driven frame by frame, remembering what it met in the last move.
struct Walker {
    KinematicCharacterController controller;
    // Held by reference, so the shape must outlive the walker; the tests use a global box or a
    // ball declared before the walker.
    const vistel2d::Shape& shape;
    Iso2 pose;
    std::vector<CharacterHit> hits;

    Walker(const vistel2d::Shape& s, Iso2 p) : shape(s), pose(p) {}

    // Hits are cleared first so they hold only this move's contacts; only the translation is
    // applied, so the pose never turns.
    CharacterMovement move(const World& world, Vec2 desired, Real dt = DT) {
        hits.clear();
        const CharacterMovement movement =
            controller.move_shape(dt, world.bodies, world.colliders, world.queries, shape, pose, desired, QueryFilter{},
                                  [&](const CharacterHit& hit) { hits.push_back(hit); });
        pose.translation += movement.translation;
        return movement;
    }
    Vec2 at() const { return pose.translation; }
};

// A box character 0.5 wide and 1 high: its gap is 0.01, so it rests with its centre at 0.51
// above the ground.
const Cuboid BOX_CHARACTER({0.25f, 0.5f});
// Half the height, 0.5, plus the gap: relative 0.01 of the height 1, that is 0.01.
constexpr Real REST = 0.51f;

}  // namespace

// The two default angles are 45 degrees (π/4); step-up is off and ground snap on by default.
TEST(CharacterController, DefaultsAndDimensions) {
    const KinematicCharacterController c = KinematicCharacterController::default_();
    EXPECT_EQ(c.gap, CharacterDistance::relative(0.01f));
    EXPECT_EQ(c.up_axis, Vec2(0, 1));
    EXPECT_EQ(c.max_climb_angle, 0.7853982f);
    EXPECT_EQ(c.min_slide_angle, 0.7853982f);
    EXPECT_FALSE(c.step_up.has_value());
    EXPECT_EQ(c.ground_snap, CharacterDistance::relative(0.2f));
    EXPECT_EQ(c.surface_nudge, 0.0001f);
    EXPECT_TRUE(c.slides);

    // Height 2: the gap is 0.02, the snap 0.4 and the ground prediction 0.022.
    const Cuboid tall({0.3f, 1.0f});
    // Dims are full width and height along the up axis: half extents (0.3, 1) give 0.6 by 2, and
    // relative distances scale with the height: gap 0.01·2, snap 0.2·2.
    const Vec2 dims = c.compute_dims(tall);
    EXPECT_FLOAT_EQ(dims.x, 0.6f);
    EXPECT_FLOAT_EQ(dims.y, 2.0f);
    EXPECT_FLOAT_EQ(c.gap.eval(dims.y), 0.02f);
    EXPECT_FLOAT_EQ(c.ground_snap->eval(dims.y), 0.4f);
    EXPECT_FLOAT_EQ(c.gap.eval(dims.y) * 1.1f, 0.022f);
    // An absolute distance ignores the height it is evaluated with.
    EXPECT_EQ(CharacterDistance::absolute(0.3f).eval(dims.y), 0.3f);

    // Width and height follow the up axis, whichever way it points.
    for (const Vec2 up : {Vec2(1, 0), Vec2(-1, 0), Vec2(0, -1)}) {
        SCOPED_TRACE(::testing::Message() << up);
        KinematicCharacterController turned = c;
        turned.up_axis = up;
        const Vec2 d = turned.compute_dims(tall);
        // With a horizontal up axis width and height swap: the height becomes 0.6, the width 2.
        EXPECT_FLOAT_EQ(d.x, up.x != 0.0f ? 2.0f : 0.6f);
        EXPECT_FLOAT_EQ(d.y, up.x != 0.0f ? 0.6f : 2.0f);
    }
}

TEST(CharacterController, ObstaclesAreClassifiedByTheirAngleWithUp) {
    KinematicCharacterController c;
    // compute_hit_info is fed a cast carrying only a normal, so the classification depends on the
    // normal alone.
    auto classify = [&](Vec2 normal) {
        ShapeCastHit cast;
        cast.normal1 = normal;
        return c.compute_hit_info(cast);
    };
    // The limits themselves count: a wall at exactly the climb limit is too steep, at exactly the
    // slide limit too flat.
    c.max_climb_angle = vistel2d::FRAC_PI_2;
    // With both limits at 90°, a wall's normal (1, 0) sits exactly at each limit and so counts as
    // both too steep and too flat.
    c.min_slide_angle = vistel2d::FRAC_PI_2;
    EXPECT_TRUE(classify({1, 0}).too_steep_to_climb);
    EXPECT_TRUE(classify({1, 0}).too_flat_to_slide);
    c = KinematicCharacterController{};
    // A floor's normal is 0° from up: under the default 45° limits it is climbable and too flat to
    // slide.
    const ObstacleHit floor = classify({0, 1});
    EXPECT_FALSE(floor.too_steep_to_climb);
    EXPECT_TRUE(floor.too_flat_to_slide);
    const ObstacleHit wall = classify({-1, 0});
    EXPECT_TRUE(wall.too_steep_to_climb);
    EXPECT_FALSE(wall.too_flat_to_slide);
    // A ceiling is never a slope to climb.
    EXPECT_FALSE(classify({0, -1}).too_steep_to_climb);
    // A normal holding NaN is expected not to be reported as too flat to slide.
    EXPECT_FALSE(classify({NAN, 1}).too_flat_to_slide);
}

TEST(CharacterController, SubtractHitRemovesOnlyWhatGoesIntoTheSurface) {
    ShapeCastHit hit;
    hit.normal1 = {0, 1};
    // Motion leaving the surface (y = 3 against normal (0, 1)) passes unchanged.
    EXPECT_EQ(KinematicCharacterController::subtract_hit({2, 3}, hit), Vec2(2, 3));
    const Vec2 slid = KinematicCharacterController::subtract_hit({2, -3}, hit);
    EXPECT_EQ(slid.x, 2.0f);
    // Only the into-surface part is removed, and a tiny outward part, 3 × 1e-5, is left behind
    // instead of exactly zero.
    EXPECT_NEAR(slid.y, 3.0f * 0.00001f, 1e-6f);
}

TEST(CharacterController, SlopesDecideBetweenSlidingAndHolding) {
    const KinematicCharacterController c;
    auto obstacle = [&](Real angle) {
        ShapeCastHit cast;
        const vistel2d::SinCos sc = vistel2d::real_sin_cos(angle);
        // A slope at angle a has normal (-sin a, cos a): it rises towards +x.
        cast.normal1 = {-sc.sin, sc.cos};
        return c.compute_hit_info(cast);
    };
    // Angles in radians, one on each side of the default 45° limits.
    const Real steep = 1.0471976f;   // 60°
    const Real gentle = 0.3490659f;  // 20°
    struct Case {
        const char* name;
        Real angle;
        Vec2 input, remaining;
        bool slides;
    };
    const Case cases[] = {
        {"walking along the floor", 0.0f, {1, -1}, {1, -1}, true},
        {"pushed up a steep slope without meaning to", steep, {1, -1}, {1, 0}, false},
        {"standing on a gentle slope", gentle, {0, -1}, {0, -1}, false},
        {"standing on a steep slope", steep, {0, -1}, {0, -1}, true},
        {"walking up a gentle slope", gentle, {1, -0.1f}, {1, -0.1f}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const ObstacleHit hit = obstacle(k.angle);
        CharacterMovement result;
        // The 0.5 passed here is the nudge length along the normal that the expectation below
        // adds.
        const Vec2 allowed = c.handle_slopes(hit, k.input, k.remaining, 0.5f, result);
        const Vec2 n = hit.cast.normal1;
        // The remaining motion's part along the surface: what a slide keeps.
        const Vec2 tangent = k.remaining - n * k.remaining.dot(n);
        EXPECT_EQ(result.sliding_down_slope, k.slides);
        // The nudge pushes off the surface; the slide keeps the tangent part.
        const Vec2 expected = (k.slides ? tangent : Vec2::zeros()) + n * 0.5f;
        EXPECT_NEAR(allowed.x, expected.x, 1e-6f);
        EXPECT_NEAR(allowed.y, expected.y, 1e-6f);
    }
}

TEST(CharacterController, WalksOnFlatGround) {
    World world;
    // 20 frames of 0.05 along x make 1.0; the downward part of each move keeps the box pressed to
    // the ground, so it stays at REST and grounded.
    const ColliderHandle ground = world.block(-5, 10, 0);
    world.update();
    Walker walker{BOX_CHARACTER, Iso2::from_translation({0, REST})};
    for (int frame = 0; frame < 20; ++frame) {
        const CharacterMovement m = walker.move(world, {0.05f, -0.05f});
        EXPECT_TRUE(m.grounded) << frame;
        ASSERT_FALSE(walker.hits.empty());
        EXPECT_EQ(walker.hits.front().handle, ground);
    }
    EXPECT_NEAR(walker.at().x, 1.0f, 1e-3f);
    EXPECT_NEAR(walker.at().y, REST, 1e-3f);
}

TEST(CharacterController, ClimbsAGentleSlopeAndIsStoppedByASteepOne) {
    const Ball ball(0.5f);
    for (const bool steep : {false, true}) {
        SCOPED_TRACE(steep ? "steep (60 degrees)" : "gentle (20 degrees)");
        World world;
        world.block(-5, 10, 0);
        // The ramp begins at x = 2; 80 frames of 0.05 would carry the ball up to 4 along x.
        world.ramp(2, 6, steep ? 1.0471976f : 0.3490659f);
        world.update();
        Walker walker{ball, Iso2::from_translation({0, REST})};
        for (int frame = 0; frame < 80; ++frame) walker.move(world, {0.05f, -0.05f});
        if (steep) {
            // Blocked at the foot of the 60° ramp: neither past its start nor lifted.
            EXPECT_LT(walker.at().x, 2.0f);
            EXPECT_LT(walker.at().y, REST + 0.05f);
        } else {
            EXPECT_GT(walker.at().x, 3.0f);
            // Up the ramp: the ball's lowest point is above the ramp's surface at its x.
            EXPECT_GT(walker.at().y, REST + 0.3f);
        }
    }
}

TEST(CharacterController, StepsUpAStairWithinItsHeightOnly) {
    struct Case {
        const char* name;
        Real stair;
        bool with_step_up;
        bool climbs;
    };
    const Case cases[] = {
        {"lower than the step height", 0.2f, true, true},
        {"higher than the step height", 0.45f, true, false},
        {"without step settings", 0.2f, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        World world;
        world.block(-5, 10, 0);
        world.block(1, 5, k.stair);
        world.update();
        Walker walker{BOX_CHARACTER, Iso2::from_translation({0, REST})};
        if (k.with_step_up) {
            // The first distance, 0.3, lies between the two stair heights tested, 0.2 and 0.45.
            walker.controller.step_up = StepUpSettings{CharacterDistance::absolute(0.3f), CharacterDistance::absolute(0.1f), true};
        }
        for (int frame = 0; frame < 40; ++frame) walker.move(world, {0.05f, -0.05f});
        if (k.climbs) {
            EXPECT_GT(walker.at().x, 1.5f);
            // Standing on the stair top: its height plus the resting height.
            EXPECT_NEAR(walker.at().y, k.stair + REST, 2e-3f);
        } else {
            // Held at the stair's face: the centre stays short of x = 1 minus the half width.
            EXPECT_LT(walker.at().x, 1.0f - 0.25f);
            EXPECT_NEAR(walker.at().y, REST, 1e-3f);
        }
    }
}

TEST(CharacterController, NoStepForAMoveStraightUp) {
    World world;
    world.block(-5, 10, 0);
    world.block(1, 5, 0.2f);
    world.update();
    KinematicCharacterController c;
    c.step_up = StepUpSettings{CharacterDistance::absolute(0.3f), CharacterDistance::absolute(0.1f), true};
    ShapeCastHit wall;
    wall.normal1 = {-1, 0};
    Vec2 remaining{0, 0.3f};
    CharacterMovement result;
    // At x = 0.74 the box's right face is 0.99, one gap short of the stair face at x = 1. A motion
    // straight up is refused as a step and leaves both the remaining motion and the result as they
    // were.
    EXPECT_FALSE(c.handle_stairs(world.bodies, world.colliders, world.queries, BOX_CHARACTER,
                                 Iso2::from_translation({0.74f, REST}), c.compute_dims(BOX_CHARACTER), QueryFilter{},
                                 ColliderHandle{}, c.compute_hit_info(wall), remaining, result));
    EXPECT_EQ(remaining, Vec2(0, 0.3f));
    EXPECT_EQ(result, CharacterMovement{});
}

TEST(CharacterController, SnapsToTheGroundGoingDownAStep) {
    // The upper floor ends at x = 1, 0.15 above the lower one; the snap reaches 0.2.
    for (const bool snap : {true, false}) {
        SCOPED_TRACE(snap ? "with ground snap" : "without");
        World world;
        world.block(-5, 10, 0);
        world.block(-5, 1, 0.15f);
        world.update();
        // It leaves the ledge half a stride past its edge, clear of the ledge's corner.
        Walker walker{BOX_CHARACTER, Iso2::from_translation({0.025f, 0.15f + REST})};
        if (!snap) walker.controller.ground_snap.reset();
        std::optional<Real> height_past_the_edge;
        for (int frame = 0; frame < 40 && !height_past_the_edge; ++frame) {
            walker.move(world, {0.05f, -0.01f});
            // The height is taken in the first frame whose left edge, x - 0.25, is past the ledge
            // end, that is once the box is wholly over the lower floor.
            if (walker.at().x - 0.25f > 1.0f) height_past_the_edge = walker.at().y;
        }
        ASSERT_TRUE(height_past_the_edge);
        if (snap) {
            EXPECT_NEAR(*height_past_the_edge, REST, 1e-3f);
        } else {
            // Unsnapped, it sinks only 0.01 a frame, so a few frames past the edge it is still
            // well above the lower floor.
            EXPECT_GT(*height_past_the_edge, REST + 0.1f);
        }
    }
}

TEST(CharacterController, SlidesAlongAWall) {
    World world;
    // A box from x = 1.5 to 2.5 reaching from y = -50 to 50: a wall with no top or bottom in
    // reach.
    const ColliderHandle wall = world.block(1.5f, 2.5f, 50, 100);
    world.update();
    Walker walker{BOX_CHARACTER, Iso2::from_translation({0.74f, 0})};
    for (int frame = 0; frame < 10; ++frame) walker.move(world, {0.1f, 0.1f});
    // Stopped at the wall face, less half its width and the 0.01 gap: 1.24; the upward part keeps
    // going.
    EXPECT_NEAR(walker.at().x, 1.5f - 0.25f - 0.01f, 1e-3f);
    EXPECT_GT(walker.at().y, 0.95f);
    ASSERT_FALSE(walker.hits.empty());
    EXPECT_EQ(walker.hits.back().handle, wall);
    EXPECT_NEAR(walker.hits.back().cast.normal1.x, -1.0f, 1e-5f);

    const Real y = walker.at().y;
    for (int frame = 0; frame < 5; ++frame) walker.move(world, {0.1f, -0.1f});
    // Five frames of -0.1 slide it 0.5 down the wall while x holds.
    EXPECT_NEAR(walker.at().y, y - 0.5f, 1e-3f);
    EXPECT_NEAR(walker.at().x, 1.5f - 0.25f - 0.01f, 1e-3f);
}

TEST(CharacterController, RidesKinematicPlatforms) {
    struct Case {
        const char* name;
        Vec2 platform_velocity;
    };
    for (const Case& k : {Case{"sideways", {2, 0}}, Case{"upward", {0, 1}}}) {
        SCOPED_TRACE(k.name);
        World world;
        RigidBodyBuilder platform = RigidBodyBuilder::kinematic_velocity_based();
        platform.linvel = k.platform_velocity;
        // Platform 4 wide, top face at y = 0, so the walker starts resting on it.
        world.body(platform, ColliderBuilder::cuboid(2, 0.5f), {0, -0.5f});
        world.update();
        Walker walker{BOX_CHARACTER, Iso2::from_translation({0, REST})};
        // A step of 0.1 s: the platform moves 0.2 sideways, or 0.1 up, during the move.
        const CharacterMovement m = walker.move(world, {0, -0.01f}, 0.1f);
        // Along the platform's surface and away from it, the character goes where the platform
        // takes it over the step.
        EXPECT_NEAR(m.translation.x, k.platform_velocity.x * 0.1f, 1e-3f);
        if (k.platform_velocity.y == 0.0f) {
            EXPECT_TRUE(m.grounded);
            EXPECT_NEAR(m.translation.y, 0.0f, 1e-3f);
        } else {
            EXPECT_NEAR(m.translation.y, k.platform_velocity.y * 0.1f, 1e-3f);
        }
    }
}

namespace {

// A character next to two boxes stacked on its right, both 0.3 away.
struct PushScene {
    World world;
    RigidBodyHandle upper, lower;
    Walker walker{BOX_CHARACTER, Iso2::identity()};

    // Density 0 gives massless boxes for the no-impulse cases.
    explicit PushScene(Real density = 1.0f) {
        upper = world.body(RigidBodyBuilder::dynamic(), ColliderBuilder::cuboid(0.2f, 0.2f).density(density), {0.75f, 0.25f}).first;
        lower = world.body(RigidBodyBuilder::dynamic(), ColliderBuilder::cuboid(0.2f, 0.2f).density(density), {0.75f, -0.25f}).first;
        world.update();
    }
    // Moves first so the impulse solver receives the hits of this move.
    void push(Real character_mass, Real dt = DT) {
        walker.move(world, {0.5f, 0});
        walker.controller.solve_character_collision_impulses(dt, world.bodies, world.colliders, world.queries,
                                                             walker.shape, character_mass, walker.hits, QueryFilter{});
    }
};

}  // namespace

TEST(CharacterController, PushesEveryDynamicBodyItTouches) {
    PushScene scene;
    scene.push(1.0f);
    // It stopped at the boxes, which it met at once.
    EXPECT_NEAR(scene.walker.at().x, 0.55f - 0.25f - 0.01f, 1e-3f);
    // Only one hit is reported, yet the impulses reach both boxes.
    ASSERT_EQ(scene.walker.hits.size(), 1u);
    const RigidBody& upper = scene.world.bodies.index(scene.upper);
    const RigidBody& lower = scene.world.bodies.index(scene.lower);
    // Both are pushed, not only the last one visited, and alike.
    EXPECT_GT(upper.velocity.linvel.x, 1.0f);
    EXPECT_GT(lower.velocity.linvel.x, 1.0f);
    EXPECT_NEAR(upper.velocity.linvel.x, lower.velocity.linvel.x, 1e-3f * upper.velocity.linvel.x);
    // Pushed bodies must also be listed as modified.
    const auto modified = scene.world.bodies.modified_bodies();
    EXPECT_NE(std::find(modified.begin(), modified.end(), scene.upper), modified.end());
    EXPECT_NE(std::find(modified.begin(), modified.end(), scene.lower), modified.end());
}

TEST(CharacterController, PushingWithoutMassOnEitherSideGivesNoImpulse) {
    struct Case {
        const char* name;
        Real box_density, character_mass;
    };
    // Any zero mass, box or character, must leave both boxes at rest.
    const Case cases[] = {{"both massless", 0.0f, 0.0f}, {"massless box", 0.0f, 1.0f}, {"massless character", 1.0f, 0.0f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PushScene scene(k.box_density);
        scene.push(k.character_mass);
        for (RigidBodyHandle h : {scene.upper, scene.lower}) {
            const RigidBody& body = scene.world.bodies.index(h);
            EXPECT_EQ(body.velocity.linvel, Vec2::zeros());
            EXPECT_EQ(body.velocity.angvel, 0.0f);
        }
    }
}

TEST(CharacterController, WithoutTimeOnlyABodyComingAtTheCharacterIsPushed) {
    // No time: nothing to transfer; a body moving into the character is pushed back.
    PushScene scene;
    // Only the upper box moves, towards the character at 1 m/s.
    scene.world.bodies.get_mut_internal(scene.upper)->velocity.linvel = {-1, 0};
    scene.push(1.0f, 0.0f);
    // With dt = 0 the oncoming box is pushed back, so its speed towards the character drops below
    // 0.5; the box at rest gets nothing.
    EXPECT_GT(scene.world.bodies.index(scene.upper).velocity.linvel.x, -0.5f);
    EXPECT_EQ(scene.world.bodies.index(scene.lower).velocity.linvel, Vec2::zeros());
}

TEST(CharacterController, PushesAtTheContactOnTheColliderNotOnTheBodyOrigin) {
    // The ball hangs 3 above its body's origin; pushed straight at its centre it must not spin.
    World world;
    ColliderBuilder ball = ColliderBuilder::ball(0.3f);
    // The collider sits 3 above its body's origin, at the walker's height, so the push meets the
    // ball at its centre's height.
    ball.position = Iso2::from_translation({0, 3});
    const RigidBodyHandle body = world.body(RigidBodyBuilder::dynamic(), ball, {0.75f, 0}).first;
    world.update();
    Walker walker{BOX_CHARACTER, Iso2::from_translation({0, 3})};
    walker.move(world, {0.5f, 0});
    ASSERT_EQ(walker.hits.size(), 1u);
    walker.controller.solve_character_collision_impulses(DT, world.bodies, world.colliders, world.queries, walker.shape,
                                                         1.0f, walker.hits, QueryFilter{});
    const RigidBody& pushed = world.bodies.index(body);
    EXPECT_GT(pushed.velocity.linvel.x, 1.0f);
    // The impulse is applied where the walker touches the ball, with no upward part and no spin.
    EXPECT_NEAR(pushed.velocity.linvel.y, 0.0f, 1e-4f);
    EXPECT_NEAR(pushed.velocity.angvel, 0.0f, 1e-4f);
}

TEST(CharacterControllerDeathTest, NegativeGapIsFatalWhereContactsAreComputed) {
    PushScene scene;
    // An absolute gap of -1 is negative whatever the character's size.
    scene.walker.controller.gap = CharacterDistance::absolute(-1.0f);
    const KinematicCharacterController& c = scene.walker.controller;
    // Both contact routines must abort with this message; the last two arguments are passed as
    // null.
    EXPECT_DEATH(c.detect_grounded_status_and_apply_friction(DT, scene.world.bodies, scene.world.colliders,
                                                             scene.world.queries, BOX_CHARACTER, Iso2::identity(),
                                                             c.compute_dims(BOX_CHARACTER), QueryFilter{}, nullptr,
                                                             nullptr),
                 "The loosening margin must be positive.");
    EXPECT_DEATH(c.solve_single_character_collision_impulse(DT, scene.world.bodies, scene.world.colliders,
                                                            scene.world.queries, BOX_CHARACTER, 1.0f, CharacterHit{},
                                                            QueryFilter{}),
                 "The loosening margin must be positive.");
}
