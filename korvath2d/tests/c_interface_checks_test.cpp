// Argument checks, sentinels, ids and the pose buffer of the C interface, through its functions only.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "korvath2d/tests/kv_api.hpp"
#include "korvath2d/tests/test_world.hpp"

namespace korvath2d::host {
namespace {

// Every check here runs `finite` first, so a NaN in any argument is refused before a range test is
// reached.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
// Finite in 64 bits, infinite once narrowed.
constexpr double BEYOND_REAL = 1e39;
// Narrows to 0, and the next double above it to the smallest positive Real.
constexpr double HALF_SMALLEST = 0x1p-150;
// The smallest double that `positive_after_narrowing` accepts: the test compares in 64 bits, so
// this passes while `HALF_SMALLEST` itself fails.
const double JUST_ABOVE_HALF_SMALLEST = std::nextafter(HALF_SMALLEST, 1.0);

// The cases follow `world_arguments_accepted`. -0.0 is finite but not above 2⁻¹⁵⁰. 1e-50 is finite
// but below 2⁻¹⁵⁰ (about 7e-46), so it would narrow to 0. 3.4028234e38 rounds to the largest
// `Real` and stays finite, while 1e39 narrows to infinity.
TEST(CInterfaceCreate, RefusesNumbersThatAreNotFiniteOrATimeStepThatIsNotPositiveOnceNarrowed) {
    struct Case {
        const char* name;
        double gx, gy, dt;
        bool accepted;
    };
    const Case cases[] = {
        {"usual", 0.0, -9.81, DT, true},
        {"dt 0", 0.0, -9.81, 0.0, false},
        {"dt -0", 0.0, -9.81, -0.0, false},
        {"dt negative", 0.0, -9.81, -DT, false},
        {"dt 1e-50 narrows to 0", 0.0, -9.81, 1e-50, false},
        {"dt 2^-150 narrows to 0", 0.0, -9.81, HALF_SMALLEST, false},
        {"dt just above 2^-150", 0.0, -9.81, JUST_ABOVE_HALF_SMALLEST, true},
        {"dt NaN", 0.0, -9.81, NaN, false},
        {"dt infinite", 0.0, -9.81, INF, false},
        {"dt beyond Real", 0.0, -9.81, BEYOND_REAL, false},
        {"gx 1e39 narrows to infinity", BEYOND_REAL, -9.81, DT, false},
        {"gx NaN", NaN, -9.81, DT, false},
        {"gy -infinity", 0.0, -INF, DT, false},
        {"gy NaN", 0.0, NaN, DT, false},
        {"largest Real gravity", 3.4028234e38, -3.4028234e38, DT, true},
        {"no gravity", 0.0, 0.0, DT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Refused cases free a null world too; the null-world test below expects that to do
        // nothing.
        KvWorld* world = kv().create(c.gx, c.gy, c.dt);
        EXPECT_EQ(world != nullptr, c.accepted);
        kv().free(world);
    }
}

// Apart from the null world, the arguments are ones a live world would accept, so each sentinel
// comes from the null check alone. Step has no result, so it is only run.
TEST(CInterfaceNullWorld, EveryFunctionAnswersItsSentinelAndFreeIsANoOp) {
    KvWorld* null = nullptr;
    kv().free(null);
    EXPECT_EQ(kv().body(null, BOX, 0, 0, 1, 1, 1, 0.5, 0), -1);
    EXPECT_EQ(kv().pin(null, 0, 1, 0, 0, 0, 0), -1);
    EXPECT_FALSE(kv().detach(null, 0));
    EXPECT_FALSE(kv().impulse(null, 0, 1, 1, 0, 0));
    EXPECT_FALSE(kv().velocity(null, 0, 1, 1));
    EXPECT_FALSE(kv().remove(null, 0));
    EXPECT_FALSE(kv().damping(null, 0, 1));
    EXPECT_FALSE(kv().release(null, 0, 1));
    kv().step(null);
    EXPECT_EQ(kv().poses(null), nullptr);
}

// The defaults make a dynamic box that `body_arguments_accepted` passes, so each case decides on
// the one field it changes.
struct BodyArgs {
    std::uint32_t kind = BOX;
    double x = 1.0, y = 2.0, a = 0.5, b = 0.25, mass = 1.0, friction = 0.5, restitution = 0.0;
};

// The usual arguments with one change.
template <class Change>
BodyArgs with(Change change) {
    // A fresh copy of the defaults for each case, changed by the given function.
    BodyArgs args;
    change(args);
    return args;
}

struct BodyCase {
    const char* name;
    BodyArgs args;
};

// Unpacks the fields in the order of kv_body's parameters.
std::int32_t add(KvWorld* world, const BodyArgs& b) {
    return kv().body(world, b.kind, b.x, b.y, b.a, b.b, b.mass, b.friction, b.restitution);
}

// Some cases rest on the order of checks. "b 0 for a disc" is refused even though a disc ignores
// b, because both sizes are tested before the kind. "restitution just above 1" is 1 + 2⁻⁵² and
// narrows to 1.0f, yet it is refused because the range is compared in 64 bits.
TEST(CInterfaceBody, RefusedArgumentsTakeNoIdAndLeaveThePosesAlone) {
    const BodyCase refused[] = {
        {"kind 2", with([](BodyArgs& b) { b.kind = 2; })},
        {"kind 2^32 - 1", with([](BodyArgs& b) { b.kind = 0xFFFFFFFFu; })},
        {"x NaN", with([](BodyArgs& b) { b.x = NaN; })},
        {"x beyond Real", with([](BodyArgs& b) { b.x = BEYOND_REAL; })},
        {"y infinite", with([](BodyArgs& b) { b.y = -INF; })},
        {"a 0", with([](BodyArgs& b) { b.a = 0.0; })},
        {"a negative", with([](BodyArgs& b) { b.a = -0.5; })},
        {"a narrows to 0", with([](BodyArgs& b) { b.a = HALF_SMALLEST; })},
        {"a NaN", with([](BodyArgs& b) { b.a = NaN; })},
        {"b 0 for a box", with([](BodyArgs& b) { b.b = 0.0; })},
        {"b 0 for a disc", with([](BodyArgs& b) { b.kind = DISC, b.b = 0.0; })},
        {"b beyond Real", with([](BodyArgs& b) { b.b = BEYOND_REAL; })},
        {"mass negative", with([](BodyArgs& b) { b.mass = -1.0; })},
        {"mass NaN", with([](BodyArgs& b) { b.mass = NaN; })},
        {"mass infinite", with([](BodyArgs& b) { b.mass = INF; })},
        {"friction negative", with([](BodyArgs& b) { b.friction = -0.1; })},
        {"friction NaN", with([](BodyArgs& b) { b.friction = NaN; })},
        {"restitution 1.5", with([](BodyArgs& b) { b.restitution = 1.5; })},
        {"restitution just above 1", with([](BodyArgs& b) { b.restitution = std::nextafter(1.0, 2.0); })},
        {"restitution negative", with([](BodyArgs& b) { b.restitution = -0.01; })},
        {"restitution NaN", with([](BodyArgs& b) { b.restitution = NaN; })},
    };
    TestWorld world;
    // No step runs, so pose 0 must keep the host's -3 and 4 through every refusal. `add_body`
    // extends `poses` only after all checks pass, so a refusal cannot shift or overwrite it.
    ASSERT_EQ(world.box(-3.0, 4.0, 1.0, 1.0, 0.0), 0);
    for (const BodyCase& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(add(world, c.args), -1);
        const Pose first = world.pose(0);
        EXPECT_EQ(first.x, -3.0);
        EXPECT_EQ(first.y, 4.0);
    }
    // No refused call took an id.
    EXPECT_EQ(add(world, BodyArgs{}), 1);
}

// `add_body` maps these values as follows. -0.0 == 0.0, so mass -0.0 makes a fixed body. 1e-50 >
// 0.0, so that body is dynamic, though `narrow_mass` gives it mass 0. A disc's b of 1e30 is finite
// and positive, and `shape_of` then replaces it with a. 1e30 is finite as a `Real`.
TEST(CInterfaceBody, AcceptsTheEdgesOfEachRange) {
    const BodyCase accepted[] = {
        {"restitution 0", with([](BodyArgs& b) { b.restitution = 0.0; })},
        {"restitution 1", with([](BodyArgs& b) { b.restitution = 1.0; })},
        {"restitution -0", with([](BodyArgs& b) { b.restitution = -0.0; })},
        {"friction 0", with([](BodyArgs& b) { b.friction = 0.0; })},
        {"mass 0: fixed", with([](BodyArgs& b) { b.mass = 0.0; })},
        {"mass -0: fixed", with([](BodyArgs& b) { b.mass = -0.0; })},
        {"mass too small for Real: dynamic", with([](BodyArgs& b) { b.mass = 1e-50; })},
        {"a just above 2^-150", with([](BodyArgs& b) { b.a = JUST_ABOVE_HALF_SMALLEST; })},
        {"disc ignores b's size", with([](BodyArgs& b) { b.kind = DISC, b.b = 1e30; })},
        {"far away", with([](BodyArgs& b) { b.x = -1e30, b.y = 1e30; })},
    };
    TestWorld world;
    // Ids come in order, so a refusal here would shift every later expected id.
    std::int32_t expected_id = 0;
    for (const BodyCase& c : accepted) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(add(world, c.args), expected_id++);
    }
}

// Before a step, `add_body` stores the doubles exactly as passed, so the test compares their bits.
// After the step, `write_poses` writes every id from `posed_` onward with the engine's `Real`
// position widened back.
TEST(CInterfaceBody, PosesHoldTheHostsNumbersUntilTheFirstStepThenTheEnginesWidened) {
    TestWorld world(0.0, 0.0);
    ASSERT_EQ(world.box(0.1, 0.2, 1.0, 1.0, 0.0), 0);
    ASSERT_EQ(world.disc(-7.3, 1e-3, 0.5, 0.0), 1);
    // Exactly the 64-bit values passed in, and angle 0.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(world.pose(0).x), std::bit_cast<std::uint64_t>(0.1));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(world.pose(0).y), std::bit_cast<std::uint64_t>(0.2));
    EXPECT_EQ(world.pose(0).angle, 0.0);
    world.step();
    // 0.1 narrows to 0.1f, which widens to 0.10000000149011612, not 0.1.
    EXPECT_EQ(world.pose(0).x, 0.10000000149011612);
    EXPECT_EQ(world.pose(0).x, static_cast<double>(0.1f));
    EXPECT_EQ(world.pose(0).y, static_cast<double>(0.2f));
    EXPECT_EQ(world.pose(1).x, static_cast<double>(-7.3f));
    EXPECT_EQ(world.pose(1).y, static_cast<double>(1e-3f));
    EXPECT_EQ(world.pose(1).angle, 0.0);
}

// Body and joint ids come from separate lists, each starting at 0.
TEST(CInterfaceIds, BodiesAndJointsCountFromZeroApartAndARemovedIdStaysDead) {
    TestWorld world;
    ASSERT_EQ(world.box(0.0, 0.0, 1.0, 1.0, 0.0), 0);
    ASSERT_EQ(world.disc(3.0, 0.0, 0.5, 1.0), 1);
    ASSERT_EQ(world.disc(6.0, 0.0, 0.5, 1.0), 2);
    ASSERT_EQ(kv().pin(world, 0, 1, 1.0, 0.0, -1.0, 0.0), 0);
    ASSERT_EQ(kv().pin(world, 1, 2, 1.0, 0.0, -1.0, 0.0), 1);
    world.step();
    const Pose last = world.pose(1);

    // `bodies.remove` takes the body's joints with it, so both detaches below fail. The lists only
    // grow, so the new disc gets id 3 and the next pin id 2.
    EXPECT_TRUE(kv().remove(world, 1));
    EXPECT_EQ(world.disc(9.0, 0.0, 0.5, 1.0), 3);
    // Its joints went with it; the other joint ids count on.
    EXPECT_FALSE(kv().detach(world, 0));
    EXPECT_FALSE(kv().detach(world, 1));
    EXPECT_EQ(kv().pin(world, 0, 2, 0.0, 0.0, 0.0, 0.0), 2);

    EXPECT_FALSE(kv().remove(world, 1));
    EXPECT_FALSE(kv().impulse(world, 1, 1.0, 0.0, 0.0, 0.0));
    EXPECT_FALSE(kv().velocity(world, 1, 1.0, 0.0));
    EXPECT_FALSE(kv().damping(world, 1, 1.0));
    EXPECT_FALSE(kv().release(world, 1, 1.0));
    // `live_body` finds body 1's stale handle no longer in the store, on either side of the pin.
    EXPECT_EQ(kv().pin(world, 1, 2, 0.0, 0.0, 0.0, 0.0), -1);
    EXPECT_EQ(kv().pin(world, 2, 1, 0.0, 0.0, 0.0, 0.0), -1);

    // The removed body's entry keeps its last pose while the others move on.
    world.step(10);
    // Id 1 is below `posed_` and the removed body is no longer visited by the step, so nothing
    // rewrites its entry.
    EXPECT_EQ(world.pose(1).x, last.x);
    EXPECT_EQ(world.pose(1).y, last.y);
    EXPECT_EQ(world.pose(1).angle, last.angle);
}

// `live_body` and `detach` compare the unsigned id with the list length, so 0xFFFFFFFF is refused
// as out of range. No joint exists here, so every joint id is out of range.
TEST(CInterfaceIds, IdsNeverHandedOutAreRefused) {
    TestWorld world;
    ASSERT_EQ(world.disc(0.0, 0.0, 0.5, 0.0), 0);
    for (std::uint32_t id : {1u, 2u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(kv().remove(world, id));
        EXPECT_FALSE(kv().impulse(world, id, 1.0, 0.0, 0.0, 0.0));
        EXPECT_FALSE(kv().velocity(world, id, 1.0, 0.0));
        EXPECT_FALSE(kv().damping(world, id, 1.0));
        EXPECT_FALSE(kv().release(world, id, 1.0));
        EXPECT_FALSE(kv().detach(world, id));
        EXPECT_EQ(kv().pin(world, 0, id, 0.0, 0.0, 0.0, 0.0), -1);
        EXPECT_EQ(kv().pin(world, id, 0, 0.0, 0.0, 0.0, 0.0), -1);
    }
}

// The same body twice fails `*a == *b`, and each bad anchor fails `all_finite`. None of these
// pushes a handle, so the valid pin still gets id 0.
TEST(CInterfacePin, RefusesOneBodyTwiceDeadBodiesAndNonFiniteAnchorsWithoutTakingAnId) {
    TestWorld world;
    ASSERT_EQ(world.disc(0.0, 0.0, 0.5, 0.0), 0);
    ASSERT_EQ(world.disc(2.0, 0.0, 0.5, 1.0), 1);
    EXPECT_EQ(kv().pin(world, 1, 1, 0.0, 0.0, 0.0, 0.0), -1);
    const double anchors[][4] = {{NaN, 0, 0, 0}, {0, INF, 0, 0}, {0, 0, BEYOND_REAL, 0}, {0, 0, 0, -INF}};
    for (const auto& a : anchors) EXPECT_EQ(kv().pin(world, 0, 1, a[0], a[1], a[2], a[3]), -1);
    EXPECT_EQ(kv().pin(world, 0, 1, 1.0, 0.0, -1.0, 0.0), 0);
    // Two pins between the same bodies are two joints.
    EXPECT_EQ(kv().pin(world, 1, 0, 0.0, 0.0, 0.0, 0.0), 1);
}

// Id 1 was never handed out. The second detach of 0 finds its handle already gone from
// `impulse_joints`, and a step changes nothing about that.
TEST(CInterfaceDetach, RemovesAJointOnceThenRefuses) {
    TestWorld world;
    ASSERT_EQ(world.disc(0.0, 0.0, 0.5, 0.0), 0);
    ASSERT_EQ(world.disc(2.0, 0.0, 0.5, 1.0), 1);
    ASSERT_EQ(kv().pin(world, 0, 1, 1.0, 0.0, -1.0, 0.0), 0);
    EXPECT_FALSE(kv().detach(world, 1));
    EXPECT_TRUE(kv().detach(world, 0));
    EXPECT_FALSE(kv().detach(world, 0));
    world.step();
    EXPECT_FALSE(kv().detach(world, 0));
    // Ids are not reused.
    EXPECT_EQ(kv().pin(world, 0, 1, 1.0, 0.0, -1.0, 0.0), 1);
}

// `release` accepts only a Fixed body. `velocity` turned the third box into a velocity-based
// kinematic one, so it is refused. HALF_SMALLEST and 1e-50 are not above 2⁻¹⁵⁰, and BEYOND_REAL
// narrows to infinity.
TEST(CInterfaceRelease, OnlyAFixedBodyWithAPositiveMassIsReleasedAndOnlyOnce) {
    TestWorld world;
    const std::int32_t fixed = world.box(0.0, 5.0, 0.5, 0.5, 0.0);
    const std::int32_t dynamic = world.box(3.0, 5.0, 0.5, 0.5, 1.0);
    const std::int32_t kinematic = world.box(6.0, 5.0, 0.5, 0.5, 0.0);
    ASSERT_TRUE(kv().velocity(world, kinematic, 1.0, 0.0));
    EXPECT_FALSE(kv().release(world, dynamic, 1.0));
    EXPECT_FALSE(kv().release(world, kinematic, 1.0));
    for (double mass : {0.0, -0.0, -1.0, HALF_SMALLEST, 1e-50, NaN, INF, BEYOND_REAL}) {
        SCOPED_TRACE(mass);
        EXPECT_FALSE(kv().release(world, fixed, mass));
    }
    // Accepted, though `narrow_mass` then counts the subnormal mass as 0. The body is now Dynamic,
    // so the next release fails.
    EXPECT_TRUE(kv().release(world, fixed, JUST_ABOVE_HALF_SMALLEST));
    EXPECT_FALSE(kv().release(world, fixed, 1.0));
}

// Each bad value fails `all_finite` wherever it appears. Damping then needs `>= 0.0` in 64 bits:
// -1e-9 fails, while -0.0 passes, and so does 1e30, which stays finite as a `Real`.
TEST(CInterfaceBodyEdits, RefuseNonFiniteNumbersAndNegativeDamping) {
    TestWorld world;
    const std::int32_t body = world.disc(0.0, 0.0, 0.5, 1.0);
    const double bad[] = {NaN, INF, -INF, BEYOND_REAL};
    for (double v : bad) {
        SCOPED_TRACE(v);
        EXPECT_FALSE(kv().impulse(world, body, v, 0.0, 0.0, 0.0));
        EXPECT_FALSE(kv().impulse(world, body, 0.0, v, 0.0, 0.0));
        EXPECT_FALSE(kv().impulse(world, body, 0.0, 0.0, v, 0.0));
        EXPECT_FALSE(kv().impulse(world, body, 0.0, 0.0, 0.0, v));
        EXPECT_FALSE(kv().velocity(world, body, v, 0.0));
        EXPECT_FALSE(kv().velocity(world, body, 0.0, v));
        EXPECT_FALSE(kv().damping(world, body, v));
    }
    EXPECT_FALSE(kv().damping(world, body, -1e-9));
    EXPECT_TRUE(kv().damping(world, body, 0.0));
    EXPECT_TRUE(kv().damping(world, body, -0.0));
    EXPECT_TRUE(kv().damping(world, body, 1e30));
    EXPECT_TRUE(kv().impulse(world, body, 1.0, 0.0, 0.0, 0.0));
    EXPECT_TRUE(kv().velocity(world, body, 1.0, 0.0));
}

// Steps, impulses and removals write into `poses` in place, so its data pointer stays put. Only
// `add_body` grows the vector.
TEST(CInterfacePoses, TheBufferMayMoveOnlyWhenABodyIsAdded) {
    TestWorld world;
    ASSERT_EQ(world.disc(0.0, 3.0, 0.5, 1.0), 0);
    const double* poses = kv().poses(world);
    world.step(3);
    EXPECT_TRUE(kv().impulse(world, 0, 1.0, 0.0, 0.0, 3.0));
    EXPECT_TRUE(kv().remove(world, 0));
    world.step();
    EXPECT_EQ(kv().poses(world), poses);
    // Each disc is placed at x = i and no step follows, so entry 3 × 99 still holds the host's
    // 99.0.
    for (int i = 1; i < 100; ++i) ASSERT_EQ(world.disc(i, 0.0, 0.5, 1.0), i);
    // Each body's entry follows the one before, three doubles apart, in the current buffer.
    EXPECT_EQ(kv().poses(world)[3 * 99], 99.0);
}

}  // namespace
}  // namespace korvath2d::host
