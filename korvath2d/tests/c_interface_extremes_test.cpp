// Accepted numbers at the ends of their ranges: far places, huge speeds, masses too small for a
// float. Every step returns, and every pose that can stay finite does.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "korvath2d/tests/kv_api.hpp"
#include "korvath2d/tests/test_world.hpp"

namespace korvath2d::host {
namespace {

constexpr double SMALLEST_NORMAL_REAL = std::numeric_limits<float>::min();

void expect_finite(const TestWorld& w, std::int32_t bodies) {
    for (std::int32_t i = 0; i < bodies; ++i) {
        const Pose p = w.pose(i);
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.angle)) << "body " << i;
    }
}

// A mass that narrows to 0 or to a subnormal float makes a dynamic body of mass 0: gravity and
// impulses leave it where it is, a box dropped on it rests on it, and it keeps a velocity it is
// given. From the smallest normal float up, a mass is a mass: the body falls.
TEST(CInterfaceTinyMass, MassesBelowTheSmallestNormalFloatMakeABodyOfMassZero) {
    const double largest_subnormal = std::nextafter(std::numeric_limits<float>::min(), 0.0f);
    const double masses[] = {1e-50, 0x1p-149, 1e-44, 1e-40, 1e-38, largest_subnormal};
    for (const double mass : masses) {
        SCOPED_TRACE(mass);
        for (const bool released : {false, true}) {
            // kv_release refuses a mass that narrows to 0.
            if (released && mass < 0x1p-149) continue;
            SCOPED_TRACE(released ? "kv_release" : "kv_body");
            TestWorld w;
            const std::int32_t box = w.box(0.0, 0.5, 0.5, 0.5, released ? 0.0 : mass);
            const std::int32_t dropped = w.box(0.0, 2.0, 0.5, 0.5, 1.0);
            const std::int32_t drifting = w.disc(5.0, 0.0, 0.5, released ? 0.0 : mass);
            if (released) {
                ASSERT_TRUE(kv().release(w, box, mass));
                ASSERT_TRUE(kv().release(w, drifting, mass));
            }
            ASSERT_TRUE(kv().impulse(w, box, 5.0, 5.0, 0.0, 0.5));
            ASSERT_TRUE(kv().velocity(w, drifting, 1.0, 0.0));
            w.step(120);
            expect_finite(w, 3);
            EXPECT_EQ(w.pose(box).x, 0.0);
            EXPECT_EQ(w.pose(box).y, 0.5);
            EXPECT_NEAR(w.pose(dropped).y, 1.5, 0.01);
            EXPECT_NEAR(w.pose(drifting).x, 7.0, 1e-3);
            EXPECT_EQ(w.pose(drifting).y, 0.0);
        }
    }
    TestWorld w;
    const std::int32_t light = w.box(0.0, 0.5, 0.5, 0.5, SMALLEST_NORMAL_REAL);
    w.step(3);
    EXPECT_LT(w.pose(light).y, 0.49);
}

// A fixed box at y = 1e38 beside an ordinary disc: the box stays where it was put and the disc's
// fall goes on.
TEST(CInterfaceFarBodies, ABodyFarFromTheOriginTakesPartLikeAnyOther) {
    TestWorld w;
    const std::int32_t far = w.box(-10.0, 1e38, 1.4, 0.05, 0.0);
    const std::int32_t near = w.disc(-10.0, -10.0, 64.0, 1.0);
    w.step(2);
    expect_finite(w, 2);
    EXPECT_EQ(w.pose(far).y, static_cast<double>(1e38f));
    EXPECT_LT(w.pose(near).y, -10.0);
}

// Far from the origin, two boxes one above the other (fixed or falling), each world in turn.
TEST(CInterfaceFarBodies, BoxesAtAnyDistanceStepToFinitePoses) {
    for (const double x : {1e6, 1e8, 1.742839e9, 1e10, 1e12, 1e15, 1e20, 1e30, 1e38}) {
        for (const double mass : {0.0, 1.0}) {
            SCOPED_TRACE(testing::Message() << "x " << x << " mass " << mass);
            TestWorld w;
            w.box(0.0, 0.0, 0.5, 0.5, 0.0);
            w.box(x, 0.5, 0.5, 0.5, mass);
            w.box(x, -0.5, 0.5, 0.5, 0.0);
            w.step(3);
            expect_finite(w, 3);
        }
    }
}

// A body sent at up to 1e30 m/s: every step returns, and it moves by its velocity each step.
TEST(CInterfaceFarBodies, HugeVelocitiesMoveABodyByVelocityTimesStep) {
    // The sequence that once made one step last for minutes: a body leaves fast along y, a second
    // body comes, then the first turns along x at 1.3e30 m/s.
    TestWorld w;
    const std::int32_t fast = w.box(-10.0, -10.0, 0.05, 0.05, 0.0);
    ASSERT_TRUE(kv().velocity(w, fast, 0.0, 1e10));
    w.step();
    w.box(-10.0, -10.0, 0.05, 0.05, 0.0);
    w.step();
    const double vx = 0x1.93e5939a08ceap+99;
    ASSERT_TRUE(kv().velocity(w, fast, vx, 0.0));
    w.step();
    expect_finite(w, 2);
    EXPECT_NEAR(w.pose(fast).x, vx * DT, vx * DT * 1e-6);

    for (const double v : {1e6, 1e10, 1e20, 1e30}) {
        SCOPED_TRACE(v);
        TestWorld u;
        const std::int32_t mover = u.box(0.0, 0.0, 1.0, 1.0, 0.0);
        u.box(5.0, 0.0, 1.0, 1.0, 0.0);
        ASSERT_TRUE(kv().velocity(u, mover, 0.0, v));
        u.step(3);
        expect_finite(u, 2);
        EXPECT_NEAR(u.pose(mover).y, 3.0 * v * DT, 3.0 * v * DT * 1e-6);
    }
}

// Two boxes half as tall as the largest float, one of them sent up at 1e20 m/s: their points
// leave the range of floats in the contact queries. The step returns; the poses may not stay finite.
TEST(CInterfaceFarBodies, BoxesAsTallAsTheLargestFloatStep) {
    TestWorld w(0x1.6ed6a35606bf4p-1, -9.81, 1.0 / 60.0);
    ASSERT_EQ(kv().body(w, BOX, 0x1.43467c0b2b628p+4, 0x1.6d9f2445f8e05p+127, 0x1.55a5e6ed3670bp+4,
                        0x1.b832fec20f95p+126, 0x1.c687885b291ffp+3, 0x1.3806c3f583f8ap+2, 0x1.2384f6a923289p-1),
              0);
    ASSERT_TRUE(kv().velocity(w, 0, -0x1.55bd74b561748p-70, 0x1.a093ff82cf0b8p+66));
    ASSERT_EQ(kv().body(w, BOX, 0, 0, 0x1.40241bda986d8p-1, 0x1.9239708eae0c4p+126, 0, 0x1.51cd5b970d42ap+21,
                        0x1.22b20af117693p-1),
              1);
    w.step();
}

}  // namespace
}  // namespace korvath2d::host
