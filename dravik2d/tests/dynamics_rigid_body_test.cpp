/*
 * Tests RigidBody and RigidBodyBuilder. They check the builder's defaults and how its settings map
 * onto the body's parts: pose, velocity, sleep state, mass properties and locks. Impulses, forces
 * and point velocities are checked against hand-worked numbers, together with the rules for waking
 * and sleeping and which setters add which change flags. Mass properties are exercised through
 * additions, axis locks and the thresholds used when inverting tiny values. Bodies come from
 * body_with_mass in the support header, and sleeping_body gives a sleeping body with no pending
 * flags, so that each step's flags show alone.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dravik2d/src/dynamics/rigid_body.hpp"
#include "dravik2d/src/dynamics/rigid_body_builder.hpp"
#include "dynamics_test_support.hpp"

using namespace dravik2d;
using dravik2d::test::body_with_mass;
using dravik2d::test::QUARTER_TURN;

namespace {

// Used to check that comparisons treat NaN as a change or as a non-zero value.
const Real NaN = std::numeric_limits<Real>::quiet_NaN();

RigidBody sleeping_body() {
    RigidBody body = body_with_mass(2.0f, 0.25f);
    body.sleep();
    // Clears the flags left by construction, so each test sees only the flags its own calls add.
    body.changes = RigidBodyChanges::empty();
    return body;
}

}  // namespace

TEST(RigidBodyBuilder, DefaultsBuildAnAwakeDynamicBodyWithoutMass) {
    const RigidBody body = RigidBodyBuilder{}.build();
    EXPECT_EQ(body.body_type, RigidBodyType::Dynamic);
    EXPECT_EQ(body.pos.position, Iso2::identity());
    EXPECT_EQ(body.pos.next_position, Iso2::identity());
    // Compared by bit pattern, so no float tolerance applies to this default.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(body.sleep_state.linear_threshold), 0x3ECCCCCDu);
    EXPECT_EQ(body.sleep_state.angular_threshold, 0.5f);
    EXPECT_EQ(body.sleep_state.time_until_sleep, 2.0f);
    EXPECT_FALSE(body.sleep_state.sleeping);
    // CCD thickness defaults to the largest Real.
    EXPECT_EQ(body.ccd.ccd_thickness, vistel2d::REAL_MAX);
    EXPECT_EQ(body.mass_props.local_mass_properties, MassProperties::zero());
    EXPECT_FALSE(body.mass_props.additional_mass_properties);
    EXPECT_EQ(body.forces.gravity_scale, 1.0f);
    // Freshly built bodies carry every change flag.
    EXPECT_EQ(body.changes, RigidBodyChanges::all());
    EXPECT_TRUE(body.enabled);

    EXPECT_EQ(RigidBodyBuilder::fixed().body_type, RigidBodyType::Fixed);
    // new_static builds the same body type as fixed.
    EXPECT_EQ(RigidBodyBuilder::new_static().body_type, RigidBodyType::Fixed);
    EXPECT_EQ(RigidBodyBuilder::new_kinematic_position_based().body_type, RigidBodyType::KinematicPositionBased);
    EXPECT_EQ(RigidBodyBuilder::kinematic_velocity_based().body_type, RigidBodyType::KinematicVelocityBased);

    RigidBodyBuilder b = RigidBodyBuilder::kinematic_velocity_based();
    b.position = Iso2{QUARTER_TURN, {1, 2}};
    b.linvel = {3, 4};
    b.angvel = 5;
    b.linear_damping = 0.5f;
    b.gravity_scale = 2;
    b.dominance_group = -3;
    b.ccd_enabled = true;
    b.user_data = 42;
    const RigidBody k = b.build();
    // The builder's position ends up as the body's next position.
    EXPECT_EQ(k.pos.next_position, b.position);
    EXPECT_EQ(k.velocity, (RigidBodyVelocity{{3, 4}, 5}));
    EXPECT_EQ(k.damping.linear_damping, 0.5f);
    EXPECT_EQ(k.forces.gravity_scale, 2.0f);
    EXPECT_EQ(k.dominance_group, -3);
    EXPECT_TRUE(k.ccd.ccd_enabled);
    EXPECT_TRUE(k.user_data == 42);
}

TEST(RigidBodyBuilder, SleepAndLockSettings) {
    RigidBodyBuilder asleep;
    asleep.sleeping = true;
    asleep.linvel = {1, 1};
    const RigidBody a = asleep.build();
    EXPECT_TRUE(a.sleep_state.sleeping);
    // Building a body asleep discards the requested velocity.
    EXPECT_TRUE(a.velocity.is_zero());
    // The sleep timer starts at the default time_until_sleep, 2.
    EXPECT_EQ(a.sleep_state.time_since_can_sleep, 2.0f);

    // A body that cannot sleep is built awake, whatever `sleeping` says.
    RigidBodyBuilder insomniac = asleep;
    insomniac.can_sleep = false;
    const RigidBody i = insomniac.build();
    EXPECT_FALSE(i.sleep_state.sleeping);
    // When a body cannot sleep, both sleep thresholds become -1.
    EXPECT_EQ(i.sleep_state.linear_threshold, -1.0f);
    EXPECT_EQ(i.sleep_state.angular_threshold, -1.0f);

    RigidBodyBuilder locked;
    locked.locked_axes = LockedAxes::ROTATION_LOCKED_Z | LockedAxes::TRANSLATION_LOCKED_Y;
    // The two arguments allow translation along X and Y: false locks X and true frees Y, while the
    // rotation lock is kept.
    EXPECT_EQ(locked.restrict_translations(false, true).locked_axes,
              LockedAxes::ROTATION_LOCKED_Z | LockedAxes::TRANSLATION_LOCKED_X);
    EXPECT_EQ(locked.restrict_translations(true, true).locked_axes, LockedAxes::ROTATION_LOCKED_Z);
    EXPECT_EQ(locked.build().mass_props.locked_axes, locked.locked_axes);
}

// The body keeps the count in 32 bits: a larger request saturates instead of wrapping to a
// small count.
TEST(RigidBodyBuilder, ExtraSolverIterationsSaturate) {
    const std::uint64_t max32 = std::numeric_limits<std::uint32_t>::max();
    // Each row is (requested, stored). Wrapping would turn max32 + 1 into 0 and the last request,
    // 2^33 + 3, into 3; both store max32 instead.
    const std::uint64_t cases[][2] = {{0, 0}, {7, 7}, {max32, max32}, {max32 + 1, max32}, {(max32 + 1) * 2 + 3, max32}};
    for (const auto& c : cases) {
        RigidBodyBuilder b;
        b.extra_solver_iterations = c[0];
        EXPECT_EQ(b.build().extra_solver_iterations, c[1]) << c[0];
    }
}

TEST(RigidBodyBuilder, ZeroAdditionalMassIsNotStored) {
    struct Case {
        const char* name;
        RigidBodyAdditionalMassProps add;
        bool stored;
    };
    // Zero, negative zero and an explicit zero are dropped. A NaN mass is kept because it does not
    // count as zero.
    const Case cases[] = {
        {"Mass(0)", RigidBodyAdditionalMassProps::with_mass(0.0f), false},
        {"Mass(-0)", RigidBodyAdditionalMassProps::with_mass(-0.0f), false},
        {"Explicit(zero)", RigidBodyAdditionalMassProps::explicit_props(MassProperties::zero()), false},
        {"Mass(2)", RigidBodyAdditionalMassProps::with_mass(2.0f), true},
        {"Mass(NaN)", RigidBodyAdditionalMassProps::with_mass(NaN), true},
        {"Explicit(mass 1)", RigidBodyAdditionalMassProps::explicit_props(MassProperties::new_({}, 1, 1)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RigidBodyBuilder b;
        b.additional_mass_properties = c.add;
        const RigidBody body = b.build();
        EXPECT_EQ(body.mass_props.additional_mass_properties.has_value(), c.stored);
    }
}

// The pose turns a quarter and sits at (1, 2); the centre of mass, at (0.5, 0) in the body
// frame, is at (1, 2.5) in the world. Mass 2, inertia 0.25: s = 2, so 1/I = s·s = 4 exactly.
TEST(RigidBody, ImpulsesAtPointsMatchHandComputedVelocityChanges) {
    struct Case {
        const char* name;
        Vec2 impulse;
        Vec2 point;
        RigidBodyVelocity expected;
    };
    // r is the point minus the world centre (1, 2.5), τ = r.x·J.y − r.y·J.x, and Δω = 4τ. Every
    // value is a power-of-two multiple, so exact equality holds.
    const Case cases[] = {
        // r = (0, 1): τ = 0·0 − 1·2 = −2, Δω = −8; Δv = J/m.
        {"above the centre", {2, 0}, {1, 3.5f}, {{1, 0}, -8}},
        // r = (1, 0): τ = 1·3 = 3, Δω = 12.
        {"beside the centre", {0, 3}, {2, 2.5f}, {{0, 1.5f}, 12}},
        // At the centre of mass only the linear velocity changes.
        {"at the centre", {4, -2}, {1, 2.5f}, {{2, -1}, 0}},
        // r = (−1, −1), J = (1, 1): parallel, no torque.
        {"along the lever", {1, 1}, {0, 1.5f}, {{0.5f, 0.5f}, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RigidBody body = body_with_mass(2.0f, 0.25f, {0.5f, 0}, {QUARTER_TURN, {1, 2}});
        ASSERT_EQ(body.mass_props.world_center_of_mass, (Vec2{1, 2.5f}));
        body.velocity = {{1, 1}, 1};
        body.apply_impulse_at_point(c.impulse, c.point, false);
        EXPECT_EQ(body.velocity, (RigidBodyVelocity{{1, 1}, 1} + c.expected));

        // The component form gives the same change.
        RigidBodyVelocity v{{1, 1}, 1};
        // The component form takes the mass properties directly and needs no body type or wake
        // flag.
        v.apply_impulse_at_point(body.mass_props, c.impulse, c.point);
        EXPECT_EQ(v, body.velocity);
    }

    // The point velocity follows: ω × r added to the linear velocity.
    RigidBody body = body_with_mass(2.0f, 0.25f, {0.5f, 0}, {QUARTER_TURN, {1, 2}});
    body.velocity = {{1, 0}, 2};
    // In 2D, ω × r = ω·(−r.y, r.x). At (1, 3.5), r = (0, 1) gives (−2, 0) + (1, 0) = (−1, 0); at
    // (3, 2.5), r = (2, 0) gives (0, 4) + (1, 0) = (1, 4).
    EXPECT_EQ(body.velocity_at_point({1, 3.5f}), (Vec2{-1, 0}));
    EXPECT_EQ(body.velocity_at_point({3, 2.5f}), (Vec2{1, 4}));
}

TEST(RigidBody, ImpulsesAndForcesActOnlyOnDynamicBodiesAndRespectLocks) {
    for (RigidBodyType type : {RigidBodyType::Fixed, RigidBodyType::KinematicPositionBased,
                               RigidBodyType::KinematicVelocityBased}) {
        SCOPED_TRACE(testing::Message() << type);
        RigidBody body = body_with_mass(1, 1, {}, Iso2::identity(), RigidBodyBuilder::new_(type));
        // Non-dynamic bodies ignore impulses and forces even when a wake-up is requested.
        body.apply_impulse_at_point({1, 2}, {3, 4}, true);
        body.add_force_at_point({1, 2}, {3, 4}, true);
        body.add_force({1, 2}, true);
        EXPECT_TRUE(body.velocity.is_zero());
        EXPECT_EQ(body.forces.user_force, Vec2::zeros());
        EXPECT_EQ(body.forces.user_torque, 0.0f);
    }

    RigidBodyBuilder locked;
    locked.locked_axes = LockedAxes::TRANSLATION_LOCKED_X | LockedAxes::ROTATION_LOCKED_Z;
    RigidBody body = body_with_mass(2, 0.25f, {}, Iso2::identity(), locked);
    // Impulse (2, 2) on mass 2 gives (1, 1). The X lock zeroes the x part and the rotation lock
    // zeroes Δω, leaving (0, 1).
    body.apply_impulse_at_point({2, 2}, {0, 1}, false);
    EXPECT_EQ(body.velocity, (RigidBodyVelocity{{0, 1}, 0}));

    // Forces accumulate with their torque about the world centre of mass.
    RigidBody free = body_with_mass(2, 0.25f, {}, Iso2::from_translation({1, 1}));
    // The centre is at (1, 1) and the point at (2, 1), so r = (1, 0) and τ = 1·3 = 3.
    free.add_force_at_point({0, 3}, {2, 1}, false);
    free.add_force({1, 0}, false);
    EXPECT_EQ(free.forces.user_force, (Vec2{1, 3}));
    EXPECT_EQ(free.forces.user_torque, 3.0f);
    EXPECT_EQ(free.user_force(), (Vec2{1, 3}));
    free.reset_forces(false);
    EXPECT_EQ(free.forces.user_force, Vec2::zeros());
    EXPECT_EQ(free.forces.user_torque, 3.0f);  // the torque stays

    // NaN counts as non-zero: it is applied.
    free.apply_impulse({NaN, 0}, false);
    EXPECT_TRUE(std::isnan(free.velocity.linvel.x));
}

TEST(RigidBody, WakeUpAndSleepTransitions) {
    // A zero impulse neither acts nor wakes.
    RigidBody body = sleeping_body();
    // A zero impulse or force, negative zero included, neither changes the body nor wakes it.
    body.apply_impulse({0, 0}, true);
    body.apply_impulse_at_point({0, 0}, {1, 0}, true);
    body.add_force({0, -0.0f}, true);
    body.reset_forces(true);
    EXPECT_TRUE(body.sleep_state.sleeping);
    EXPECT_EQ(body.changes, RigidBodyChanges::empty());

    // An impulse with wake-up wakes strongly and flags the wake-up.
    body.apply_impulse({1, 0}, true);
    EXPECT_FALSE(body.sleep_state.sleeping);
    EXPECT_EQ(body.sleep_state.time_since_can_sleep, 0.0f);
    EXPECT_EQ(body.changes, RigidBodyChanges::SLEEP);

    // Without wake-up the body keeps sleeping with its new velocity.
    body = sleeping_body();
    body.apply_impulse({1, 0}, false);
    EXPECT_TRUE(body.sleep_state.sleeping);
    // Impulse (1, 0) on mass 2 adds 0.5 to x even though the body stays asleep.
    EXPECT_EQ(body.velocity.linvel, (Vec2{0.5f, 0}));

    // A weak wake-up keeps the timer; waking an awake body flags nothing.
    body = sleeping_body();
    // A weak wake-up clears sleeping but keeps time_since_can_sleep at 2.
    body.wake_up(false);
    EXPECT_FALSE(body.sleep_state.sleeping);
    EXPECT_EQ(body.sleep_state.time_since_can_sleep, 2.0f);
    EXPECT_EQ(body.changes, RigidBodyChanges::SLEEP);
    body.changes = RigidBodyChanges::empty();
    body.sleep_state.time_since_can_sleep = 1.0f;
    // On an awake body a strong wake-up still resets the timer, yet adds no flag.
    body.wake_up(true);
    EXPECT_EQ(body.sleep_state.time_since_can_sleep, 0.0f);
    EXPECT_EQ(body.changes, RigidBodyChanges::empty());

    body.velocity = {{1, 2}, 3};
    // sleep zeroes the velocity, sets the timer to time_until_sleep and adds no flag.
    body.sleep();
    EXPECT_TRUE(body.sleep_state.sleeping);
    EXPECT_TRUE(body.velocity.is_zero());
    EXPECT_EQ(body.sleep_state.time_since_can_sleep, body.sleep_state.time_until_sleep);
    EXPECT_EQ(body.changes, RigidBodyChanges::empty());
    EXPECT_FALSE(body.is_moving());
}

TEST(RigidBody, SetLinvelDependsOnTheBodyType) {
    struct Case {
        RigidBodyType type;
        bool stored;
        bool woken;
    };
    // Dynamic bodies store the velocity and wake. Kinematic velocity-based bodies store it without
    // waking. Position-based and fixed bodies drop it.
    const Case cases[] = {
        {RigidBodyType::Dynamic, true, true},
        {RigidBodyType::KinematicVelocityBased, true, false},
        {RigidBodyType::KinematicPositionBased, false, false},
        {RigidBodyType::Fixed, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type);
        RigidBody body = sleeping_body();
        body.body_type = c.type;
        body.set_linvel({3, 4}, true);
        EXPECT_EQ(body.velocity.linvel, (c.stored ? Vec2{3, 4} : Vec2{0, 0}));
        EXPECT_EQ(body.sleep_state.sleeping, !c.woken);
        EXPECT_EQ(body.changes.contains(RigidBodyChanges::SLEEP), c.woken);
        EXPECT_EQ(body.sleep_state.time_since_can_sleep, c.woken ? 0.0f : 2.0f);
    }

    // The same velocity changes nothing, not even the sleep state.
    RigidBody body = sleeping_body();
    // A sleeping body's velocity is already zero, so this counts as no change.
    body.set_linvel({0, 0}, true);
    EXPECT_TRUE(body.sleep_state.sleeping);
    // NaN never compares equal: it is stored.
    body.set_linvel({NaN, 0}, false);
    EXPECT_TRUE(std::isnan(body.velocity.linvel.x));
}

TEST(RigidBody, SettersAddTheirFlags) {
    RigidBody body = body_with_mass(2, 0.25f, {1, 0});
    body.changes = RigidBodyChanges::empty();
    const Iso2 pose{QUARTER_TURN, {3, 4}};
    body.set_position(pose, false);
    EXPECT_EQ(body.changes, RigidBodyChanges::POSITION);
    EXPECT_EQ(body.pos.next_position, pose);
    // The local centre (1, 0) turned a quarter becomes (0, 1), which plus (3, 4) gives (3, 5).
    EXPECT_EQ(body.mass_props.world_center_of_mass, (Vec2{3, 5}));

    // An unchanged pose sets nothing; a pose that differs from the next pose alone does.
    body.changes = RigidBodyChanges::empty();
    body.set_position(pose, true);
    EXPECT_EQ(body.changes, RigidBodyChanges::empty());
    body.pos.next_position = Iso2::identity();
    body.set_position(pose, false);
    EXPECT_EQ(body.changes, RigidBodyChanges::POSITION);

    body.changes = RigidBodyChanges::empty();
    body.velocity = {{1, 1}, 1};
    // Switching to Fixed zeroes the velocity and adds only TYPE.
    body.set_body_type(RigidBodyType::Fixed, true);
    EXPECT_EQ(body.changes, RigidBodyChanges::TYPE);
    EXPECT_TRUE(body.velocity.is_zero());
    body.sleep();
    body.changes = RigidBodyChanges::empty();
    // Setting the current type adds no flag.
    body.set_body_type(RigidBodyType::Fixed, true);
    EXPECT_EQ(body.changes, RigidBodyChanges::empty());
    // Going from Fixed to Dynamic with a wake-up wakes the sleeping body, adding SLEEP.
    body.set_body_type(RigidBodyType::Dynamic, true);
    EXPECT_EQ(body.changes, RigidBodyChanges::TYPE | RigidBodyChanges::SLEEP);
    EXPECT_FALSE(body.sleep_state.sleeping);

    body.changes = RigidBodyChanges::empty();
    const auto add = RigidBodyAdditionalMassProps::with_mass(3);
    body.do_set_additional_mass_properties(add, false);
    EXPECT_EQ(body.changes, RigidBodyChanges::LOCAL_MASS_PROPERTIES);
    EXPECT_EQ(body.mass_props.additional_mass_properties, add);
    body.changes = RigidBodyChanges::empty();
    // Identical additional properties add no flag. The explicit zero below differs from Mass(3),
    // so it is flagged.
    body.do_set_additional_mass_properties(add, false);
    EXPECT_EQ(body.changes, RigidBodyChanges::empty());
    body.do_set_additional_mass_properties(RigidBodyAdditionalMassProps::explicit_props(MassProperties::zero()), false);
    EXPECT_EQ(body.changes, RigidBodyChanges::LOCAL_MASS_PROPERTIES);

    // Rotation locks set no flag but take effect at once.
    body.changes = RigidBodyChanges::empty();
    EXPECT_NE(body.mass_props.effective_inverse_inertia_sqrt, 0.0f);
    // A false in any of the first three arguments locks rotation about X, Y or Z respectively.
    body.restrict_rotations(true, true, false, false);
    EXPECT_EQ(body.mass_props.locked_axes, LockedAxes::ROTATION_LOCKED_Z);
    EXPECT_EQ(body.mass_props.effective_inverse_inertia_sqrt, 0.0f);
    body.restrict_rotations(false, true, true, false);
    EXPECT_EQ(body.mass_props.locked_axes, LockedAxes::ROTATION_LOCKED_X);
    // Only the Z lock affects planar rotation. With it released, inertia 0.25 gives an inverse
    // square root of 2.
    EXPECT_EQ(body.mass_props.effective_inverse_inertia_sqrt, 2.0f);
    EXPECT_EQ(body.changes, RigidBodyChanges::empty());
}

TEST(RigidBodyMassProps, AdditionsAndLocks) {
    // A ball's mass 2 plus Mass(3): mass 5 about the same centre, the inertia scaled by 5/2.
    const MassProperties ball = MassProperties::new_({0.5f, -1}, 2.0f, 0.4f);
    RigidBodyMassProps mp = RigidBodyMassProps::from_mass_properties(ball);
    mp.additional_mass_properties = RigidBodyAdditionalMassProps::with_mass(3.0f);
    mp.apply_additional_mass_properties();
    EXPECT_FLOAT_EQ(mp.local_mass_properties.mass(), 5.0f);
    EXPECT_EQ(mp.local_mass_properties.local_center_of_mass, ball.local_center_of_mass);
    // 0.4 · 5 / 2 = 1.
    EXPECT_FLOAT_EQ(mp.local_mass_properties.principal_inertia(), 0.4f * 5.0f / 2.0f);

    // On a body without mass, Mass(m) gives the mass but no inertia.
    RigidBodyMassProps bare;
    bare.additional_mass_properties = RigidBodyAdditionalMassProps::with_mass(4.0f);
    bare.apply_additional_mass_properties();
    // 1 / 4 = 0.25; the inertia stays zero because there is none to scale.
    EXPECT_EQ(bare.local_mass_properties.inverse_mass, 0.25f);
    EXPECT_EQ(bare.local_mass_properties.inverse_angular_inertia_sqrt, 0.0f);

    // Explicit additions combine as rigid parts.
    RigidBodyMassProps two = RigidBodyMassProps::from_mass_properties(MassProperties::new_({-1, 0}, 1, 1));
    two.additional_mass_properties = RigidBodyAdditionalMassProps::explicit_props(MassProperties::new_({1, 0}, 1, 1));
    two.apply_additional_mass_properties();
    EXPECT_FLOAT_EQ(two.local_mass_properties.mass(), 2.0f);
    // Two unit masses at (−1, 0) and (1, 0) average to the origin.
    EXPECT_EQ(two.local_mass_properties.local_center_of_mass, (Vec2{0, 0}));

    // The locks zero the effective inverses on every update; the mass per axis follows.
    RigidBodyMassProps locked =
        RigidBodyMassProps::from_locked_axes(LockedAxes::TRANSLATION_LOCKED_X | LockedAxes::ROTATION_LOCKED_Z);
    locked.local_mass_properties = MassProperties::new_({1, 0}, 2, 0.25f);
    for (const Iso2& pose : {Iso2::identity(), Iso2{QUARTER_TURN, {5, 5}}}) {
        locked.update_world_mass_properties(pose);
        // The inverse of mass 2 is 0.5 on y; the locked x axis gets 0.
        EXPECT_EQ(locked.effective_inverse_mass, (Vec2{0, 0.5f}));
        EXPECT_EQ(locked.effective_inverse_inertia_sqrt, 0.0f);
        EXPECT_EQ(locked.effective_mass(), (Vec2{0, 2}));
        EXPECT_EQ(locked.effective_angular_inertia(), 0.0f);
        // The world centre still follows the pose whatever the locks.
        EXPECT_EQ(locked.world_center_of_mass, pose.transform_point({1, 0}));
    }
    EXPECT_EQ(locked.mass(), 2.0f);

    // `mass` zeroes an inverse of at most 1e-20; the angular inertia, only one strictly below.
    RigidBodyMassProps tiny;
    tiny.local_mass_properties.inverse_mass = 1.0e-20f;
    tiny.effective_inverse_inertia_sqrt = 1.0e-20f;
    // mass() treats an inverse of at most 1e-20 as zero mass. The angular form uses a strict
    // bound, so 1e-20 inverts to 1e20.
    EXPECT_EQ(tiny.mass(), 0.0f);
    EXPECT_EQ(tiny.effective_angular_inertia_sqrt(), 1.0e20f);
}

TEST(RigidBody, CopyFromKeepsOwnCollidersAndIsland) {
    RigidBody source = body_with_mass(2, 0.25f, {1, 0}, Iso2::from_translation({4, 4}));
    source.velocity = {{1, 2}, 3};
    source.mass_props.additional_mass_properties = RigidBodyAdditionalMassProps::with_mass(1);
    source.colliders.handles = {ColliderHandle::from_raw_parts(9, 9)};
    source.island.active_set_index = 9;
    source.changes = RigidBodyChanges::empty();

    RigidBody target;
    target.colliders.handles = {ColliderHandle::from_raw_parts(1, 0)};
    target.island.active_set_index = 1;
    // copy_from copies the body's state but keeps the target's colliders and island index, and
    // sets every flag.
    target.copy_from(source);
    EXPECT_EQ(target.velocity, source.velocity);
    EXPECT_EQ(target.pos.position, source.pos.position);
    EXPECT_EQ(target.mass_props.additional_mass_properties, source.mass_props.additional_mass_properties);
    EXPECT_EQ(target.colliders.handles, ColliderList{ColliderHandle::from_raw_parts(1, 0)});
    EXPECT_EQ(target.island.active_set_index, 1u);
    EXPECT_EQ(target.changes, RigidBodyChanges::all());

    // Clears the collider list and sets the island index back to 0.
    target.reset_internal_references();
    EXPECT_TRUE(target.colliders.handles.empty());
    EXPECT_EQ(target.island.active_set_index, 0u);
}

TEST(RigidBodyColliders, DetachSwapsTheLastHandleIn) {
    RigidBodyColliders list{{ColliderHandle::from_raw_parts(0, 0), ColliderHandle::from_raw_parts(1, 0),
                             ColliderHandle::from_raw_parts(2, 0)}};
    RigidBodyChanges changes = RigidBodyChanges::empty();
    // Detaching a handle that is not in the list changes nothing.
    list.detach_collider(changes, ColliderHandle::from_raw_parts(7, 0));
    EXPECT_EQ(changes, RigidBodyChanges::empty());
    EXPECT_EQ(list.handles.size(), 3u);
    // Removing the first handle moves the last one, slot 2, into its place, giving [2, 1] and
    // adding MODIFIED | COLLIDERS.
    list.detach_collider(changes, ColliderHandle::from_raw_parts(0, 0));
    EXPECT_EQ(changes, RigidBodyChanges::MODIFIED | RigidBodyChanges::COLLIDERS);
    EXPECT_EQ(list.handles, (ColliderList{ColliderHandle::from_raw_parts(2, 0), ColliderHandle::from_raw_parts(1, 0)}));
}
