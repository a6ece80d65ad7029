// The engine seen through the twelve functions only.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "korvath2d/tests/kv_api.hpp"
#include "korvath2d/tests/mixed_scene.hpp"
#include "korvath2d/tests/test_world.hpp"

namespace korvath2d::host {
namespace {

TEST(CInterfaceDeterminism, TheSameSceneTwiceGivesTheSameBits) {
    const std::vector<double> first = run_mixed_scene(kv(), 600);
    const std::vector<double> second = run_mixed_scene(kv(), 600);
    ASSERT_EQ(first.size(), second.size());
    // Compared as bits: NaN matches NaN, -0 does not match +0.
    for (std::size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(first[i]), std::bit_cast<std::uint64_t>(second[i]));
    }
}

// The drop after `steps` steps of free fall from rest: the solver takes four substeps a step, each
// updating the velocity first, then the position, so n substeps of length h drop g h² n(n+1)/2.
double free_fall_drop(int steps) {
    const double h = DT / 4, n = 4.0 * steps;
    return 9.81 * h * h * n * (n + 1) / 2;
}

TEST(CInterfaceMotion, FreeFallFollowsTheStepsOfGravity) {
    TestWorld w;
    const std::int32_t disc = w.disc(1.0, 10.0, 0.5, 2.0);
    w.step(60);
    EXPECT_NEAR(w.pose(disc).y, 10.0 - free_fall_drop(60), 1e-4);
    EXPECT_EQ(w.pose(disc).x, 1.0);
    EXPECT_EQ(w.pose(disc).angle, 0.0);
}

TEST(CInterfaceMotion, AStackOfBoxesComesToRestInPlace) {
    TestWorld w;
    w.ground();
    std::vector<std::int32_t> boxes;
    for (int i = 0; i < 6; ++i) boxes.push_back(w.box(0.0, 0.5 + i, 0.5, 0.5, 1.0));
    w.step(300);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(w.pose(boxes[i]).x, 0.0, 1e-3);
        EXPECT_NEAR(w.pose(boxes[i]).y, 0.5 + i, 0.02);
        EXPECT_NEAR(w.pose(boxes[i]).angle, 0.0, 1e-3);
    }
}

// Bodies made one after another share a shape only when kind and size match: each comes to rest
// at its own half-height.
TEST(CInterfaceMotion, BodiesMadeInARowRestAtTheirOwnSizes) {
    struct Made {
        std::uint32_t kind;
        double a;
        double b;
        double rest_y;
    };
    const Made made[] = {
        {BOX, 0.5, 0.5, 0.5},   {BOX, 0.5, 1.0, 1.0},  {BOX, 1.0, 0.5, 0.5}, {DISC, 0.5, 0.5, 0.5},
        {DISC, 0.5, 2.0, 0.5},  {DISC, 0.25, 0.25, 0.25}, {BOX, 0.25, 0.25, 0.25}, {BOX, 0.5, 0.5, 0.5},
    };
    TestWorld w;
    w.ground();
    std::vector<std::int32_t> ids;
    for (std::size_t i = 0; i < std::size(made); ++i) {
        ids.push_back(kv().body(w, made[i].kind, -20.0 + 5.0 * i, made[i].rest_y + 0.5, made[i].a, made[i].b, 1.0,
                                0.5, 0.0));
    }
    w.step(120);
    for (std::size_t i = 0; i < std::size(made); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(w.pose(ids[i]).y, made[i].rest_y, 0.02);
    }
}

// A bar of length 1 pinned by one end to a fixed anchor at (0, 10), starting level.
struct Pendulum {
    TestWorld w;
    std::int32_t anchor = w.disc(0.0, 10.0, 0.1, 0.0);
    std::int32_t bar = w.box(0.5, 10.0, 0.5, 0.05, 1.0);
    std::int32_t joint = kv().pin(w, anchor, bar, 0.0, 0.0, -0.5, 0.0);

    // Where the pinned end of the bar is.
    Pose pinned_end() const {
        const Pose p = w.pose(bar);
        return {p.x - 0.5 * std::cos(p.angle), p.y - 0.5 * std::sin(p.angle), 0.0};
    }
};

TEST(CInterfaceJoints, APendulumSwingsAboutItsPinUntilDetached) {
    Pendulum p;
    ASSERT_EQ(p.joint, 0);
    double lowest = 10.0, leftmost = 1.0;
    for (int s = 0; s < 120; ++s) {
        p.w.step();
        SCOPED_TRACE(s);
        EXPECT_NEAR(p.pinned_end().x, 0.0, 0.01);
        EXPECT_NEAR(p.pinned_end().y, 10.0, 0.01);
        lowest = std::min(lowest, p.w.pose(p.bar).y);
        leftmost = std::min(leftmost, p.w.pose(p.bar).x);
    }
    EXPECT_LT(lowest, 9.55);    // it hangs down through the bottom...
    EXPECT_LT(leftmost, -0.3);  // ...and swings over to the other side

    ASSERT_TRUE(kv().detach(p.w, p.joint));
    p.w.step(60);
    EXPECT_LT(p.pinned_end().y, 5.0);
}

TEST(CInterfaceJoints, RemovingABodyDropsItsJointsAndKeepsItsLastPose) {
    Pendulum p;
    p.w.step(10);
    const Pose anchor = p.w.pose(p.anchor);
    ASSERT_TRUE(kv().remove(p.w, p.anchor));
    EXPECT_FALSE(kv().detach(p.w, p.joint));
    p.w.step(60);
    EXPECT_EQ(p.w.pose(p.anchor).x, anchor.x);
    EXPECT_EQ(p.w.pose(p.anchor).y, anchor.y);
    EXPECT_LT(p.w.pose(p.bar).y, 5.0);  // the bar falls freely
}

// Boxes pinned end to end to a fixed anchor and released level swing down, folding onto
// themselves: whatever the links run into, every pin holds.
TEST(CInterfaceJoints, AChainOfPinnedBoxesHoldsTogether) {
    struct Case {
        int links;
        double length;
        double thickness;
    };
    // The demo's chain is 16 links of 1 x 0.25.
    const Case cases[] = {{12, 0.6, 0.1}, {12, 1.4, 0.4}, {16, 1.0, 0.25}, {20, 1.0, 0.2}, {24, 0.6, 0.2},
                          {24, 1.4, 0.1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.links << " links of " << c.length << " x " << c.thickness);
        TestWorld w;
        const double hx = c.length / 2.0;
        const std::int32_t anchor = w.box(0.0, 30.0, 0.1, 0.1, 0.0);
        std::vector<std::int32_t> links;
        for (int i = 0; i < c.links; ++i) links.push_back(w.box(hx + c.length * i, 30.0, hx, c.thickness / 2.0, 1.0));
        ASSERT_GE(kv().pin(w, anchor, links[0], 0.0, 0.0, -hx, 0.0), 0);
        for (int i = 1; i < c.links; ++i) ASSERT_GE(kv().pin(w, links[i - 1], links[i], hx, 0.0, -hx, 0.0), 0);
        // A point of a link's centre line, in the world.
        const auto on_link = [&](std::int32_t link, double x) {
            const Pose p = w.pose(link);
            return Pose{p.x + x * std::cos(p.angle), p.y + x * std::sin(p.angle), 0.0};
        };
        double widest = 0.0;
        for (int s = 0; s < 480; ++s) {
            w.step();
            for (int i = 0; i < c.links; ++i) {
                const Pose a = i == 0 ? w.pose(anchor) : on_link(links[i - 1], hx);
                const Pose b = on_link(links[i], -hx);
                widest = std::max(widest, std::hypot(a.x - b.x, a.y - b.y));
            }
        }
        EXPECT_LT(widest, 0.1);
    }
}

TEST(CInterfaceContacts, RestitutionDecidesTheBounce) {
    struct Case {
        double restitution;
        double min_rebound;
        double max_rebound;
    };
    for (const Case c : {Case{0.0, -0.01, 0.05}, Case{1.0, 1.5, 2.1}}) {
        SCOPED_TRACE(c.restitution);
        TestWorld w;
        w.ground(0.5, c.restitution);
        const std::int32_t disc = w.disc(0.0, 2.5, 0.5, 1.0, 0.5, c.restitution);
        // Fall to the ground, then the highest point of what follows, above resting height.
        double previous = 2.5;
        int s = 0;
        for (; s < 200 && w.pose(disc).y <= previous; ++s) {
            previous = w.pose(disc).y;
            w.step();
        }
        double highest = w.pose(disc).y;
        for (; s < 200; ++s, w.step()) highest = std::max(highest, w.pose(disc).y);
        EXPECT_GE(highest - 0.5, c.min_rebound);
        EXPECT_LE(highest - 0.5, c.max_rebound);
    }
}

// The highest centre heights of a disc of radius 0.5 and restitution 1, dropped from `drop` on a
// ground of restitution 1, over `bounces` bounces.
std::vector<double> bounce_peaks(double dt, double drop, int bounces) {
    TestWorld w(0.0, -9.81, dt);
    w.ground(0.5, 1.0);
    const std::int32_t disc = w.disc(0.0, drop, 0.5, 1.0, 0.5, 1.0);
    std::vector<double> peaks;
    double before = drop, last = drop;
    // A bounce from 5 m lasts about 2 s.
    const int limit = static_cast<int>(4.0 / dt) * bounces;
    for (int s = 0; s < limit && static_cast<int>(peaks.size()) < bounces; ++s) {
        w.step();
        const double y = w.pose(disc).y;
        if (last > before && last >= y) peaks.push_back(last);
        before = last;
        last = y;
    }
    return peaks;
}

// The contact is found only once the disc has sunk in, by up to what it falls in one step, and it
// then holds the disc's speed until the disc is out: a bounce may gain that depth plus a substep's
// climb (four substeps a step), which shrinks with the step, and loses at most a substep's fall.
TEST(CInterfaceContacts, RestitutionOneKeepsTheBounceHeightWithinOneStepsFall) {
    const double drop = 5.0;
    for (const double dt : {1.0 / 60, 1.0 / 120, 1.0 / 480}) {
        SCOPED_TRACE(dt);
        const std::vector<double> peaks = bounce_peaks(dt, drop, 18);
        ASSERT_EQ(peaks.size(), 18u);
        double previous = drop;
        for (std::size_t i = 0; i < peaks.size(); ++i) {
            SCOPED_TRACE(i);
            const double step_fall = std::sqrt(2 * 9.81 * (previous - 0.5)) * dt;
            EXPECT_LE(peaks[i] - previous, step_fall * 1.25);
            EXPECT_GE(peaks[i] - previous, -step_fall / 4);
            previous = peaks[i];
        }
    }
}

TEST(CInterfaceContacts, FrictionStopsASlidingBoxWhereWorkEqualsItsEnergy) {
    for (const double friction : {0.0, 0.5}) {
        SCOPED_TRACE(friction);
        TestWorld w;
        w.ground(friction);
        const std::int32_t box = w.box(0.0, 0.5, 0.5, 0.5, 1.0, friction);
        w.step(10);  // settle
        ASSERT_TRUE(kv().velocity(w, box, 4.0, 0.0));
        w.step(120);
        if (friction == 0.0) {
            EXPECT_NEAR(w.pose(box).x, 8.0, 0.1);
        } else {
            EXPECT_NEAR(w.pose(box).x, 4.0 * 4.0 / (2 * friction * 9.81), 0.25);
        }
    }
}

TEST(CInterfaceMotion, DampingOfOnePerSecondSlowsABodyToAboutOneOverEInASecond) {
    TestWorld w(0.0, 0.0);
    const std::int32_t disc = w.disc(0.0, 0.0, 0.5, 1.0);
    ASSERT_TRUE(kv().damping(w, disc, 1.0));
    ASSERT_TRUE(kv().velocity(w, disc, 5.0, 0.0));
    w.step(59);
    const double before = w.pose(disc).x;
    w.step();
    EXPECT_NEAR((w.pose(disc).x - before) / DT, 5.0 * std::exp(-1.0), 0.06);
}

TEST(CInterfaceBodyTypes, AFixedBodyGivenAVelocityMovesAtItAndPushesOthers) {
    TestWorld w;
    w.ground();
    const std::int32_t pusher = w.box(0.0, 3.0, 0.5, 0.5, 0.0);
    const std::int32_t pushed = w.box(2.0, 0.5, 0.5, 0.5, 1.0);
    ASSERT_TRUE(kv().velocity(w, pusher, 1.0, 0.0));
    w.step(60);
    EXPECT_NEAR(w.pose(pusher).x, 1.0, 1e-4);
    EXPECT_EQ(w.pose(pusher).y, 3.0);  // no gravity
    ASSERT_TRUE(kv().velocity(w, pusher, 0.0, -3.0 / 0.5));
    w.step(30);
    ASSERT_TRUE(kv().velocity(w, pusher, 2.0, 0.0));
    w.step(60);
    EXPECT_GT(w.pose(pushed).x, 2.5);
}

TEST(CInterfaceBodyTypes, AReleasedBodyFallsFromWhereItWasHeld) {
    TestWorld w;
    const std::int32_t held = w.box(0.0, 5.0, 0.5, 0.5, 0.0);
    w.step(30);
    EXPECT_EQ(w.pose(held).y, 5.0);
    ASSERT_TRUE(kv().release(w, held, 2.0));
    w.step(30);
    EXPECT_NEAR(w.pose(held).y, 5.0 - free_fall_drop(30), 1e-4);
}

TEST(CInterfaceContacts, AFastDiscDoesNotPassThroughAThinWall) {
    TestWorld w(0.0, 0.0);
    w.box(5.0, 0.0, 0.05, 2.0, 0.0);
    const std::int32_t disc = w.disc(0.0, 0.0, 0.1, 0.2);
    ASSERT_TRUE(kv().velocity(w, disc, 300.0, 0.0));
    w.step(60);
    EXPECT_LT(w.pose(disc).x, 5.0);
}

// A step writes the poses of the bodies that moved and of those made since the last step: every
// pose must still be current after the world has slept, a body has been removed and its store
// slot reused, and a sleeper has been woken.
TEST(CInterfacePoses, EveryEntryStaysCurrentWhileOnlyWhatMovesIsWritten) {
    TestWorld w;
    w.ground();
    const std::int32_t box = w.box(0.0, 0.5, 0.5, 0.5, 1.0);
    const std::int32_t removed = w.disc(5.0, 0.5, 0.5, 1.0);
    w.step(300);  // long enough for both to fall asleep
    const Pose resting = w.pose(box);
    const Pose last = w.pose(removed);
    w.step(10);
    EXPECT_EQ(w.pose(box).y, resting.y);

    ASSERT_TRUE(kv().remove(w, removed));
    const std::int32_t added = w.disc(5.1, 3.0, 0.5, 1.0);  // may take the removed body's slot
    const std::int32_t fixed = w.box(-5.1, 3.0, 0.5, 0.5, 0.0);
    w.step();
    EXPECT_EQ(w.pose(added).x, static_cast<double>(5.1f));
    EXPECT_LT(w.pose(added).y, 3.0);
    EXPECT_EQ(w.pose(fixed).x, static_cast<double>(-5.1f));
    EXPECT_EQ(w.pose(fixed).y, 3.0);
    EXPECT_EQ(w.pose(removed).x, last.x);
    EXPECT_EQ(w.pose(removed).y, last.y);
    const double falling = w.pose(added).y;
    w.step();
    EXPECT_LT(w.pose(added).y, falling);

    ASSERT_TRUE(kv().impulse(w, box, 0.0, 5.0, 0.0, 0.5));
    w.step();
    EXPECT_GT(w.pose(box).y, resting.y);
}

}  // namespace
}  // namespace korvath2d::host
