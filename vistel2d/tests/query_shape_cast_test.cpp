#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "vistel2d/src/query/closest_points.hpp"
#include "vistel2d/src/query/contact.hpp"
#include "vistel2d/src/query/nonlinear_shape_cast.hpp"
#include "vistel2d/src/query/shape_cast.hpp"
#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/cuboid.hpp"
#include "vistel2d/src/shape/half_space.hpp"
#include "vistel2d/src/shape/heightfield.hpp"
#include "vistel2d/src/shape/segment.hpp"
#include "vistel2d/tests/vec_near.hpp"

using namespace vistel2d;

namespace {

void expect_iso_near(const Iso2& actual, const Iso2& expected, Real tol = 1.0e-5f) {
    EXPECT_NEAR(actual.rotation.c, expected.rotation.c, tol) << actual << " vs " << expected;
    EXPECT_NEAR(actual.rotation.s, expected.rotation.s, tol) << actual << " vs " << expected;
    expect_vec_near(actual.translation, expected.translation, tol);
}

// The pairwise queries the nonlinear cast asks of its dispatcher, for balls and cuboids.
struct PairQueries {
    mutable int closest_points_calls = 0;

    Result<ClosestPoints> closest_points(const Iso2& pos12, const Shape& g1, const Shape& g2, Real max_dist) const {
        ++closest_points_calls;
        const Ball* b1 = g1.as_ball();
        const Ball* b2 = g2.as_ball();
        if (b1 && b2) return closest_points_ball_ball(pos12, *b1, *b2, max_dist);
        if (b1) return closest_points_ball_convex_polyhedron(pos12, *b1, g2, max_dist);
        if (b2) return closest_points_convex_polyhedron_ball(pos12, g1, *b2, max_dist);
        if (!g1.as_support_map() || !g2.as_support_map()) return Unsupported{};
        return closest_points_support_map_support_map(pos12, *g1.as_support_map(), *g2.as_support_map(), max_dist);
    }

    Result<std::optional<Contact>> contact(const Iso2& pos12, const Shape& g1, const Shape& g2,
                                           Real prediction) const {
        const Ball* b1 = g1.as_ball();
        const Ball* b2 = g2.as_ball();
        if (b1 && b2) return contact_ball_ball(pos12, *b1, *b2, prediction);
        if (b1) return contact_ball_convex_polyhedron(pos12, *b1, g2, prediction);
        if (b2) return contact_convex_polyhedron_ball(pos12, g1, *b2, prediction);
        if (!g1.as_support_map() || !g2.as_support_map()) return Unsupported{};
        return contact_support_map_support_map(pos12, *g1.as_support_map(), *g2.as_support_map(), prediction);
    }
};

constexpr NonlinearShapeCastMode STOP = NonlinearShapeCastMode::stop_at_penetration();

template <class G1, class G2>
std::optional<ShapeCastHit> nonlinear_cast(const NonlinearRigidMotion& m1, const G1& g1, const NonlinearRigidMotion& m2,
                                           const G2& g2, Real start, Real end, NonlinearShapeCastMode mode = STOP) {
    return cast_shapes_nonlinear_support_map_support_map(PairQueries{}, m1, g1, g1, m2, g2, g2, start, end, mode);
}

// ---------------------------------------------------------------------------------------------
// An independent reference for moving boxes: poses in double precision and an exact
// separating-axis overlap depth.

struct Box {
    double hx, hy;
};

struct PoseD {
    double c, s, x, y;
};

PoseD pose_at(const NonlinearRigidMotion& m, double t) {
    const double a0 = std::atan2(double(m.start.rotation.s), double(m.start.rotation.c));
    const double c0 = std::cos(a0), s0 = std::sin(a0);
    // World centre of rotation.
    const double cx = c0 * m.local_center.x - s0 * m.local_center.y + m.start.translation.x;
    const double cy = s0 * m.local_center.x + c0 * m.local_center.y + m.start.translation.y;
    const double w = double(m.angvel) * t;
    const double cw = std::cos(w), sw = std::sin(w);
    const double dx = m.start.translation.x - cx, dy = m.start.translation.y - cy;
    return {std::cos(a0 + w), std::sin(a0 + w), cx + double(m.linvel.x) * t + cw * dx - sw * dy,
            cy + double(m.linvel.y) * t + sw * dx + cw * dy};
}

// How deep two placed boxes overlap (negative when apart): the smallest overlap over the four
// face axes.
double overlap_depth(const Box& b1, const PoseD& p1, const Box& b2, const PoseD& p2) {
    const std::array<std::array<double, 2>, 4> axes{{{p1.c, p1.s}, {-p1.s, p1.c}, {p2.c, p2.s}, {-p2.s, p2.c}}};
    double depth = 1e300;
    for (const auto& ax : axes) {
        auto radius = [&](const Box& b, const PoseD& p) {
            return b.hx * std::fabs(ax[0] * p.c + ax[1] * p.s) + b.hy * std::fabs(-ax[0] * p.s + ax[1] * p.c);
        };
        const double dist = std::fabs(ax[0] * (p2.x - p1.x) + ax[1] * (p2.y - p1.y));
        depth = std::min(depth, radius(b1, p1) + radius(b2, p2) - dist);
    }
    return depth;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Motions

TEST(NonlinearRigidMotion, TurnsAboutItsCentreWhileTranslating) {
    const NonlinearRigidMotion m{Iso2::new_({1.0f, 2.0f}, 0.3f), {0.5f, -0.25f}, {0.7f, -1.1f}, 2.0f};
    for (Real t : {0.0f, 0.25f, 1.0f, -0.6f, 3.0f}) {
        SCOPED_TRACE(t);
        const PoseD ref = pose_at(m, t);
        expect_iso_near(m.position_at_time(t), {{Real(ref.c), Real(ref.s)}, {Real(ref.x), Real(ref.y)}});
        // The centre of rotation only translates.
        expect_vec_near(m.position_at_time(t).transform_point(m.local_center),
                        m.start.transform_point(m.local_center) + m.linvel * t);
    }
    EXPECT_EQ(NonlinearRigidMotion::identity().position_at_time(5.0f), Iso2::identity());
    const Iso2 pose = Iso2::new_({3.0f, -1.0f}, 1.0f);
    EXPECT_EQ(NonlinearRigidMotion::constant_position(pose).position_at_time(7.0f), pose);
}

TEST(NonlinearRigidMotion, FreezeKeepsThePoseReachedThen) {
    NonlinearRigidMotion m{Iso2::new_({1.0f, 2.0f}, 0.3f), {0.5f, -0.25f}, {0.7f, -1.1f}, 2.0f};
    const Iso2 at = m.position_at_time(0.4f);
    m.freeze(0.4f);
    EXPECT_EQ(m.start, at);
    EXPECT_EQ(m.local_center, Vec2(0.5f, -0.25f));
    EXPECT_EQ(m.position_at_time(-3.0f), at);
    EXPECT_EQ(m.position_at_time(9.0f), at);
}

TEST(NonlinearRigidMotion, PrependMovesAFrameCarriedByTheMotion) {
    const NonlinearRigidMotion m{Iso2::new_({1.0f, 2.0f}, 0.3f), {0.5f, -0.25f}, {0.7f, -1.1f}, 2.0f};
    const Iso2 local = Iso2::new_({-0.4f, 1.5f}, -0.8f);
    const NonlinearRigidMotion carried = m.prepend(local);
    const NonlinearRigidMotion shifted = m.prepend_translation({-0.4f, 1.5f});
    for (Real t : {0.0f, 0.5f, 1.3f}) {
        SCOPED_TRACE(t);
        expect_iso_near(carried.position_at_time(t), m.position_at_time(t) * local);
        expect_iso_near(shifted.position_at_time(t), m.position_at_time(t) * Iso2::from_translation({-0.4f, 1.5f}));
    }
}

TEST(NonlinearRigidMotion, AppendMovesTheStartButNotTheCentreOfRotation) {
    const NonlinearRigidMotion m{Iso2::new_({1.0f, 2.0f}, 0.3f), {0.5f, -0.25f}, {0.7f, -1.1f}, 2.0f};
    const Vec2 centre = m.start.transform_point(m.local_center);
    const Iso2 iso = Iso2::new_({2.0f, -1.0f}, 0.6f);
    for (const NonlinearRigidMotion& a : {m.append(iso), m.append_translation({2.0f, -1.0f})}) {
        expect_vec_near(a.start.transform_point(a.local_center), centre);
        EXPECT_EQ(a.linvel, m.linvel);
        EXPECT_EQ(a.angvel, m.angvel);
    }
    expect_iso_near(m.append(iso).start, iso * m.start);
    expect_iso_near(m.append_translation({2.0f, -1.0f}).start, Iso2::from_translation({2.0f, -1.0f}) * m.start);
}

TEST(ShapeCastHit, SwapAndMoveSideOne) {
    const ShapeCastHit hit{1.5f, {1, 2}, {3, 4}, {1, 0}, {0, -1}, ShapeCastOutcome::Failed};
    EXPECT_EQ(hit.swapped(), (ShapeCastHit{1.5f, {3, 4}, {1, 2}, {0, -1}, {1, 0}, ShapeCastOutcome::Failed}));
    const ShapeCastHit moved = hit.transform1_by(Iso2::new_({10, 0}, FRAC_PI_2));
    expect_vec_near(moved.witness1, {8, 1});
    expect_vec_near(moved.normal1, {0, 1});
    EXPECT_EQ(moved.witness2, hit.witness2);
    EXPECT_EQ(moved.normal2, hit.normal2);
    EXPECT_EQ(moved.time_of_impact, 1.5f);
    EXPECT_EQ(moved.status, ShapeCastOutcome::Failed);
}

// ---------------------------------------------------------------------------------------------
// Linear casts of support maps against closed forms

namespace {

struct LinearCase {
    const char* name;
    const Shape* g1;
    const Shape* g2;
    Iso2 pos12;
    Vec2 vel12;
    Real target_distance;
    Real time;
    Vec2 witness1;  // frame 1
    Vec2 witness2;  // frame 2
    Vec2 normal1;
};

const Ball ball_1{1.0f};
const Ball ball_half{0.5f};
const Cuboid box_1_2{{1.0f, 2.0f}};
const Cuboid box_half{{0.5f, 0.25f}};

}  // namespace

TEST(LinearShapeCast, SupportMapsMeetWhereTheClosedFormSays) {
    const Iso2 turned = Iso2::new_({4.0f, 0.3f}, FRAC_PI_2);
    const Real off_axis = 5.0f - std::sqrt(1.25f);  // |(5 − t, 1)| = 1.5
    const LinearCase cases[] = {
        {"ball-ball head on", &ball_1, &ball_half, Iso2::from_translation({5, 0}), {-2, 0}, 0.0f, 1.75f, {1, 0},
         {-0.5f, 0}, {1, 0}},
        {"ball-ball off axis", &ball_1, &ball_half, Iso2::from_translation({5, 1}), {-1, 0}, 0.0f, off_axis,
         Vec2{5 - off_axis, 1} / 1.5f, Vec2{-(5 - off_axis), -1} / 3.0f, Vec2{5 - off_axis, 1} / 1.5f},
        {"ball-ball within 0.5", &ball_1, &ball_half, Iso2::from_translation({5, 0}), {-2, 0}, 0.5f, 1.5f, {1, 0},
         {-0.5f, 0}, {1, 0}},
        {"ball onto cuboid face", &box_1_2, &ball_half, Iso2::from_translation({4, 0.3f}), {-1, 0}, 0.0f, 2.5f,
         {1, 0.3f}, {-0.5f, 0}, {1, 0}},
        {"turned ball onto cuboid face", &box_1_2, &ball_half, turned, {-1, 0}, 0.0f, 2.5f, {1, 0.3f}, {0, 0.5f},
         {1, 0}},
        {"ball within 0.25 of cuboid face", &box_1_2, &ball_half, Iso2::from_translation({4, 0.3f}), {-1, 0}, 0.25f,
         2.25f, {1, 0.3f}, {-0.5f, 0}, {1, 0}},
        {"cuboid onto cuboid top", &box_1_2, &box_half, Iso2::from_translation({0.2f, 5}), {0, -0.5f}, 0.0f, 5.5f,
         {0.2f, 2}, {0.2f, -0.25f}, {0, 1}},
        {"cuboid within 0.1 of cuboid top", &box_1_2, &box_half, Iso2::from_translation({0.2f, 5}), {0, -0.5f},
         0.1f, 5.3f, {0.2f, 2}, {0.2f, -0.25f}, {0, 1}},
    };
    for (const LinearCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ShapeCastSettings settings{.target_distance = c.target_distance};
        const auto hit = cast_shapes_support_map_support_map(c.pos12, c.vel12, *c.g1->as_support_map(),
                                                             *c.g2->as_support_map(), settings);
        ASSERT_TRUE(hit);
        // The support-map cast stops within GJK's relative tolerance of curved surfaces.
        const Real tol = 2.0f * GJK_EPS_TOL_SQRT;
        EXPECT_NEAR(hit->time_of_impact, c.time, tol);
        EXPECT_EQ(hit->status, ShapeCastOutcome::Converged);
        expect_vec_near(hit->normal1, c.normal1, tol);
        expect_vec_near(hit->normal2, c.pos12.inverse_transform_vector(-c.normal1), tol);
        // Witnesses lie on the real surfaces (a face contact may pick any point of the face
        // overlap, so only its depth along the normal is fixed there).
        if (c.g1->as_ball() && c.g2->as_ball()) {
            expect_vec_near(hit->witness1, c.witness1, tol);
            expect_vec_near(hit->witness2, c.witness2, tol);
        } else {
            EXPECT_NEAR(hit->witness1.dot(c.normal1), c.witness1.dot(c.normal1), tol);
            const Vec2 n2 = c.pos12.inverse_transform_vector(-c.normal1);
            EXPECT_NEAR(hit->witness2.dot(n2), c.witness2.dot(n2), tol);
        }
        // At the time found, the shapes are the target distance apart.
        const Iso2 at{c.pos12.rotation, c.pos12.translation + c.vel12 * hit->time_of_impact};
        const auto gap = contact_support_map_support_map(at, *c.g1->as_support_map(), *c.g2->as_support_map(), 1.0f);
        ASSERT_TRUE(gap);
        EXPECT_NEAR(gap->dist, c.target_distance, tol);

        if (c.g1->as_ball() && c.g2->as_ball()) {
            const auto closed = cast_shapes_ball_ball(c.pos12, c.vel12, *c.g1->as_ball(), *c.g2->as_ball(), settings);
            ASSERT_TRUE(closed);
            EXPECT_NEAR(closed->time_of_impact, c.time, 1.0e-5f);
            expect_vec_near(closed->witness1, c.witness1);
            expect_vec_near(closed->witness2, c.witness2);
            expect_vec_near(closed->normal1, c.normal1);
            EXPECT_EQ(closed->status, ShapeCastOutcome::Converged);
        }
    }
}

TEST(LinearShapeCast, MissesAndTheMaximumTime) {
    const SupportMap& box = box_1_2;
    const SupportMap& ball = ball_half;
    const Iso2 pos12 = Iso2::from_translation({4, 0});
    // Moving away, moving past, not moving.
    for (Vec2 v : {Vec2{1, 0}, Vec2{0, 1}, Vec2{-1, 1}, Vec2{0, 0}})
        EXPECT_FALSE(cast_shapes_support_map_support_map(pos12, v, box, ball, {})) << v;
    // Contact at exactly time 2.5: a maximum of 2.5 keeps it, a smaller one drops it.
    const auto at = cast_shapes_support_map_support_map(pos12, {-1, 0}, box, ball, {});
    ASSERT_TRUE(at);
    EXPECT_TRUE(cast_shapes_support_map_support_map(pos12, {-1, 0}, box, ball,
                                                    {.max_time_of_impact = at->time_of_impact}));
    EXPECT_FALSE(cast_shapes_support_map_support_map(
        pos12, {-1, 0}, box, ball, {.max_time_of_impact = std::nextafter(at->time_of_impact, 0.0f)}));

    const Iso2 pos_balls = Iso2::from_translation({3, 0});
    EXPECT_FALSE(cast_shapes_ball_ball(pos_balls, {1, 0}, ball_1, ball_half, {}));
    EXPECT_FALSE(cast_shapes_ball_ball(pos_balls, {0, 0}, ball_1, ball_half, {}));
    EXPECT_FALSE(cast_shapes_ball_ball(pos_balls, {-1, 0}, ball_1, ball_half, {.max_time_of_impact = 1.49f}));
    EXPECT_TRUE(cast_shapes_ball_ball(pos_balls, {-1, 0}, ball_1, ball_half, {.max_time_of_impact = 1.5f}));
}

TEST(LinearShapeCast, PairsThatStartInContact) {
    // The ball overlaps the cuboid's +x face by 0.3.
    const Iso2 pos12 = Iso2::from_translation({1.2f, 0.5f});
    const SupportMap& box = box_1_2;
    const SupportMap& ball = ball_half;
    const ShapeCastSettings stop{.stop_at_penetration = true, .compute_impact_geometry_on_penetration = true};
    const ShapeCastSettings pass{.stop_at_penetration = false, .compute_impact_geometry_on_penetration = true};
    const ShapeCastSettings raw{.stop_at_penetration = true, .compute_impact_geometry_on_penetration = false};

    for (Vec2 v : {Vec2{1, 0}, Vec2{-1, 0}}) {
        SCOPED_TRACE(v);
        // Stopping at penetration: a hit at time 0 whichever way the ball moves, with the
        // contact's geometry.
        const auto hit = cast_shapes_support_map_support_map(pos12, v, box, ball, stop);
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->time_of_impact, 0.0f);
        EXPECT_EQ(hit->status, ShapeCastOutcome::PenetratingOrWithinTargetDistance);
        // The expanding polytope is as precise as its own tolerance.
        expect_vec_near(hit->normal1, {1, 0}, 2.0e-3f);
        expect_vec_near(hit->normal2, {-1, 0}, 2.0e-3f);
        expect_vec_near(hit->witness1, {1, 0.5f}, 2.0e-3f);
        expect_vec_near(hit->witness2, {-0.5f, 0}, 2.0e-3f);
        // Without it, only an approaching pair reports the contact.
        const auto through = cast_shapes_support_map_support_map(pos12, v, box, ball, pass);
        if (v.x > 0) {
            EXPECT_FALSE(through);
        } else {
            ASSERT_TRUE(through);
            EXPECT_EQ(*through, *hit);
        }
        // Without recomputed geometry, the cast's own witnesses.
        const auto bare = cast_shapes_support_map_support_map(pos12, v, box, ball, raw);
        ASSERT_TRUE(bare);
        EXPECT_EQ(bare->time_of_impact, 0.0f);
        EXPECT_EQ(bare->status, ShapeCastOutcome::PenetratingOrWithinTargetDistance);
        EXPECT_EQ(bare->witness1, Vec2::zeros());
    }

    // A contact a few microseconds ahead is an impact, not a penetration.
    const auto soon = cast_shapes_support_map_support_map(Iso2::from_translation({2.0f, 0}), {-1.0e5f, 0}, box,
                                                          ball, raw);
    ASSERT_TRUE(soon);
    EXPECT_NEAR(soon->time_of_impact, 5.0e-6f, 1.0e-7f);
    EXPECT_EQ(soon->status, ShapeCastOutcome::Converged);

    // The closed form for balls follows the same rules.
    const Iso2 overlap = Iso2::from_translation({1.2f, 0});
    const auto balls = cast_shapes_ball_ball(overlap, {1, 0}, ball_1, ball_half, stop);
    ASSERT_TRUE(balls);
    EXPECT_EQ(balls->time_of_impact, 0.0f);
    EXPECT_EQ(balls->status, ShapeCastOutcome::PenetratingOrWithinTargetDistance);
    EXPECT_FALSE(cast_shapes_ball_ball(overlap, {1, 0}, ball_1, ball_half, pass));
    const auto closing = cast_shapes_ball_ball(overlap, {-1, 0}, ball_1, ball_half, pass);
    ASSERT_TRUE(closing);
    EXPECT_EQ(closing->status, ShapeCastOutcome::PenetratingOrWithinTargetDistance);
    // Exactly touching is an impact at time 0, not a penetration.
    const auto touching = cast_shapes_ball_ball(Iso2::from_translation({1.5f, 0}), {-1, 0}, ball_1, ball_half, stop);
    ASSERT_TRUE(touching);
    EXPECT_EQ(touching->time_of_impact, 0.0f);
    EXPECT_EQ(touching->status, ShapeCastOutcome::Converged);
    // Concentric points: the normal falls back to +x.
    const auto points = cast_shapes_ball_ball(Iso2::from_translation({2, 0}), {-1, 0}, Ball(0), Ball(0), stop);
    ASSERT_TRUE(points);
    EXPECT_EQ(points->time_of_impact, 2.0f);
    EXPECT_EQ(points->normal1, Vec2::x_axis());
    EXPECT_EQ(points->witness1, Vec2::zeros());
}

// ---------------------------------------------------------------------------------------------
// Nonlinear casts

namespace {

struct SpinCase {
    const char* name;
    Vec2 he1;
    NonlinearRigidMotion m1;
    Vec2 he2;
    NonlinearRigidMotion m2;
    Real start, end;
    bool collides;
};

// Deeper than this, sampled boxes are in contact. The cast may stop a hair inside: when its
// bracket is narrower than its tolerance it reports the bracket's far end.
constexpr double SAMPLED_CONTACT_DEPTH = 1.0e-5;

// The first sampled time at which the boxes overlap, if any.
std::optional<double> first_sampled_overlap(const SpinCase& c, int samples) {
    const Box b1{c.he1.x, c.he1.y}, b2{c.he2.x, c.he2.y};
    for (int i = 0; i <= samples; ++i) {
        const double t = c.start + (double(c.end) - c.start) * i / samples;
        if (overlap_depth(b1, pose_at(c.m1, t), b2, pose_at(c.m2, t)) > SAMPLED_CONTACT_DEPTH) return t;
    }
    return std::nullopt;
}

}  // namespace

TEST(NonlinearShapeCast, SpinningCuboidsAgainstBruteForceSampling) {
    const SpinCase cases[] = {
        // A long bar turning in place sweeps its end into a box above it.
        {"bar spinning in place", {2.0f, 0.2f}, {Iso2::identity(), {}, {}, 2.0f}, {0.5f, 0.5f},
         NonlinearRigidMotion::constant_position(Iso2::from_translation({0.0f, 1.8f})), 0.0f, 1.0f, true},
        // The same bar turning about one of its ends.
        {"bar spinning about its end", {2.0f, 0.2f}, {Iso2::identity(), {-2.0f, 0.0f}, {}, 1.0f}, {0.5f, 0.5f},
         NonlinearRigidMotion::constant_position(Iso2::new_({-0.5f, 3.5f}, 0.4f)), 0.0f, 1.5f, true},
        // Spinning while it flies at a tilted box: a corner arrives first.
        {"spinning and translating", {1.0f, 0.5f}, {Iso2::new_({-4.0f, 0.3f}, 0.2f), {}, {5.0f, 0.0f}, 1.5f},
         {0.5f, 1.0f}, NonlinearRigidMotion::constant_position(Iso2::new_({1.0f, 0.0f}, -0.3f)), 0.0f, 1.0f,
         true},
        // Both move and turn; the interval does not start at 0.
        {"both moving", {0.8f, 0.3f}, {Iso2::new_({-3.0f, 0.0f}, 0.0f), {0.3f, 0.1f}, {1.0f, 0.2f}, 0.8f},
         {0.6f, 0.4f}, {Iso2::new_({3.0f, 0.5f}, 1.0f), {}, {-1.2f, 0.0f}, -0.6f}, 1.0f, 3.0f, true},
        // Grazing: the spinning corner comes close to the box's face.
        {"near miss", {1.0f, 0.2f}, {Iso2::identity(), {}, {}, 1.2f}, {0.5f, 0.5f},
         NonlinearRigidMotion::constant_position(Iso2::from_translation({0.0f, 1.52f})), 0.0f, 1.2f, false},
        // Passing by on a parallel course while turning.
        {"passing by", {1.0f, 0.3f}, {Iso2::new_({-5.0f, 2.5f}, 0.0f), {}, {4.0f, 0.0f}, 0.9f}, {1.0f, 1.0f},
         NonlinearRigidMotion::identity(), 0.0f, 2.5f, false},
    };
    for (const SpinCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Cuboid g1(c.he1), g2(c.he2);
        const std::optional<double> first = first_sampled_overlap(c, 40000);
        ASSERT_EQ(first.has_value(), c.collides) << "the case does not show what it means to";

        const auto hit = nonlinear_cast(c.m1, g1, c.m2, g2, c.start, c.end);
        if (!first) {
            EXPECT_FALSE(hit) << hit->time_of_impact;
            continue;
        }
        ASSERT_TRUE(hit);
        // Never after the first sampled contact: no sample before the time of impact overlaps.
        EXPECT_LE(hit->time_of_impact, *first);
        EXPECT_GE(hit->time_of_impact, c.start);
        // A last pass that finds the boxes a hair inside reports `Failed` with that time.
        EXPECT_NE(hit->status, ShapeCastOutcome::PenetratingOrWithinTargetDistance);
        // And not uselessly early: the boxes almost touch then.
        const double depth = overlap_depth({c.he1.x, c.he1.y}, pose_at(c.m1, hit->time_of_impact),
                                           {c.he2.x, c.he2.y}, pose_at(c.m2, hit->time_of_impact));
        EXPECT_LE(depth, SAMPLED_CONTACT_DEPTH);
        EXPECT_GT(depth, -1.0e-3);
        // Witnesses and normals come from the last closest-point pass, a moment before.
        const Iso2 p1 = c.m1.position_at_time(hit->time_of_impact);
        const Iso2 p2 = c.m2.position_at_time(hit->time_of_impact);
        EXPECT_LT((p2.transform_point(hit->witness2) - p1.transform_point(hit->witness1)).norm(), 1.0e-2f);
        expect_vec_near(p1.transform_vector(hit->normal1), -p2.transform_vector(hit->normal2), 1.0e-2f);
        EXPECT_NEAR(hit->normal1.norm(), 1.0f, 1.0e-5f);
    }
}

TEST(NonlinearShapeCast, MatchesTheLinearCastWithoutRotation) {
    const NonlinearRigidMotion still = NonlinearRigidMotion::identity();
    const NonlinearRigidMotion moving{Iso2::new_({6.0f, 0.5f}, 0.7f), {}, {-2.0f, 0.0f}, 0.0f};
    // Balls use their own support points; a ball against a cuboid goes through the interfaces.
    const auto balls = nonlinear_cast(still, ball_1, moving, ball_half, 0.0f, 10.0f);
    ASSERT_TRUE(balls);
    const Real expected = (6.0f - std::sqrt(1.5f * 1.5f - 0.25f)) / 2.0f;
    EXPECT_NEAR(balls->time_of_impact, expected, 1.0e-5f);
    EXPECT_EQ(balls->status, ShapeCastOutcome::Converged);

    const SupportMap& box = box_1_2;
    const Shape& box_shape = box_1_2;
    const SupportMap& ball = ball_half;
    const Shape& ball_shape = ball_half;
    const auto mixed = cast_shapes_nonlinear_support_map_support_map(
        PairQueries{}, still, box, box_shape, moving, ball, ball_shape, 0.0f, 10.0f, STOP);
    ASSERT_TRUE(mixed);
    EXPECT_NEAR(mixed->time_of_impact, (6.0f - 1.5f) / 2.0f, 1.0e-5f);
    expect_vec_near(mixed->normal1, {1, 0}, 1.0e-4f);
    EXPECT_NEAR(mixed->witness1.x, 1.0f, 1.0e-4f);
}

TEST(NonlinearShapeCast, TheSmallerShapeIsCastSecondAndTheHitGivenBack) {
    const Cuboid small({0.3f, 0.3f});
    const Cuboid large({1.0f, 2.0f});
    const NonlinearRigidMotion m_small{Iso2::from_translation({4.0f, 0.5f}), {}, {-3.0f, 0.0f}, 1.0f};
    const NonlinearRigidMotion m_large{Iso2::identity(), {}, {0.5f, 0.0f}, -0.2f};
    PairQueries queries;
    const auto forward = cast_shapes_nonlinear_support_map_support_map(
        queries, m_small, small, small, m_large, large, large, 0.0f, 2.0f, STOP);
    const auto reverse = cast_shapes_nonlinear_support_map_support_map(
        queries, m_large, large, large, m_small, small, small, 0.0f, 2.0f, STOP);
    ASSERT_TRUE(forward);
    ASSERT_TRUE(reverse);
    EXPECT_EQ(*forward, reverse->swapped());
    // Side 1 is the small box: its witness lies on it.
    EXPECT_LE(std::fabs(forward->witness1.x), 0.3f + 1.0e-4f);
    EXPECT_LE(std::fabs(forward->witness1.y), 0.3f + 1.0e-4f);
    EXPECT_NEAR(std::max(std::fabs(forward->witness2.x), std::fabs(forward->witness2.y) - 1.0f), 1.0f, 1.0e-3f);
}

TEST(NonlinearShapeCast, PairsThatTouchAtTheStart) {
    const NonlinearRigidMotion still = NonlinearRigidMotion::identity();
    const Cuboid a({1.0f, 1.0f});
    const Cuboid b({0.5f, 0.5f});
    const NonlinearShapeCastMode directional = NonlinearShapeCastMode::directional_toi(a, b);
    EXPECT_EQ(directional, NonlinearShapeCastMode::directional(1.5f, FRAC_PI_2));
    EXPECT_EQ(NonlinearShapeCastMode::directional_toi(ball_1, b).angular_amount, PI);

    // Overlapping by 0.1 at the start.
    const Iso2 overlap = Iso2::from_translation({1.4f, 0.0f});
    for (Vec2 v : {Vec2{1, 0}, Vec2{0, 0}, Vec2{-1, 0}}) {
        SCOPED_TRACE(v);
        const NonlinearRigidMotion m2{{overlap.rotation, overlap.translation - v * 0.5f}, {}, v, 0.0f};
        const auto stop = nonlinear_cast(still, a, m2, b, 0.5f, 1.5f);
        ASSERT_TRUE(stop);
        EXPECT_EQ(*stop, (ShapeCastHit{0.5f, {0, 0}, {0, 0}, {1, 0}, {1, 0},
                                       ShapeCastOutcome::PenetratingOrWithinTargetDistance}));
        // Resting or separating pairs are let go; one approaching too slowly to get through the
        // 1.5 of combined thickness before the end is let go too.
        EXPECT_FALSE(nonlinear_cast(still, a, m2, b, 0.5f, 1.5f, directional));
    }
    // Approaching fast enough: an impact at the start.
    const Vec2 v{-3, 0};
    const NonlinearRigidMotion closing{Iso2::from_translation(overlap.translation - v * 0.5f), {}, v, 0.0f};
    const auto fast = nonlinear_cast(still, a, closing, b, 0.5f, 1.5f, directional);
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast->time_of_impact, 0.5f);
    EXPECT_EQ(fast->status, ShapeCastOutcome::Converged);
    expect_vec_near(fast->normal1, {1, 0}, 1.0e-3f);
    // An empty interval has nothing to refine.
    EXPECT_FALSE(nonlinear_cast(still, a, closing, b, 0.5f, 0.5f, directional));
}

TEST(NonlinearShapeCast, ShapesApartUntilTheEndGiveNoHit) {
    const NonlinearRigidMotion still = NonlinearRigidMotion::identity();
    // Closing in but 0.5 apart at the end.
    const NonlinearRigidMotion m2{Iso2::from_translation({4.0f, 0.0f}), {}, {-1.0f, 0.0f}, 0.5f};
    EXPECT_FALSE(nonlinear_cast(still, box_1_2, m2, box_half, 0.0f, 2.0f));
    EXPECT_TRUE(nonlinear_cast(still, box_1_2, m2, box_half, 0.0f, 3.0f));
}

namespace {

// A pair whose contact keeps receding: each closest-point pass puts it 1e-4 beyond the time
// asked about, so every pass makes progress and none converges.
struct Receding {
    mutable Real wall = 0.0f;
};

struct RecedingQueries {
    const Receding* receding;
    mutable unsigned calls = 0;

    Result<ClosestPoints> closest_points(const Iso2& pos12, const Shape&, const Shape&, Real) const {
        ++calls;
        receding->wall = pos12.translation.x + 1.0e-4f;
        return ClosestPoints::nearby(Vec2::zeros(), Vec2::x_axis());
    }
    Result<std::optional<Contact>> contact(const Iso2&, const Shape&, const Shape&, Real) const {
        return Unsupported{};
    }
};

// Its separation along any direction is the distance left to the wall.
struct RecedingSupport final : SupportMap {
    const Receding* receding;
    explicit RecedingSupport(const Receding* r) : receding(r) {}
    Vec2 local_support_point(Vec2) const override { return Vec2::zeros(); }
    Vec2 support_point_toward(const Iso2& pose, Vec2 dir) const override {
        return dir * (pose.translation.x - receding->wall);
    }
};

}  // namespace

TEST(NonlinearShapeCast, APassThatNeverConvergesIsCapped) {
    Receding receding;
    const RecedingQueries queries{&receding};
    const RecedingSupport support(&receding);
    const NonlinearRigidMotion moving{Iso2::identity(), {}, {1.0f, 0.0f}, 0.0f};
    const auto hit = cast_shapes_nonlinear_support_map_support_map(
        queries, NonlinearRigidMotion::identity(), ConstantPoint(), ball_1, moving, support, ball_half, 0.0f, 1.0f,
        STOP);
    ASSERT_TRUE(hit);
    EXPECT_EQ(queries.calls, NONLINEAR_CAST_MAX_PASSES);
    EXPECT_EQ(hit->status, ShapeCastOutcome::Failed);
    // About 1e-4 per pass.
    EXPECT_GT(hit->time_of_impact, 0.05f);
    EXPECT_LT(hit->time_of_impact, 0.2f);
}

// Past about 16 the float grid is coarser than the bisection's tolerance, so the bracket cannot
// shrink below it: the bisection must stop once its ends are adjacent floats.
TEST(NonlinearShapeCast, LargeTimesTerminate) {
    const NonlinearRigidMotion still = NonlinearRigidMotion::identity();
    // The balls touch at time 1000.29997, between two floats: the separation never lands within
    // the tolerance of 0.
    const Ball off_grid(0.50003f);
    const NonlinearRigidMotion m2{Iso2::from_translation({1001.8f, 0.0f}), {}, {-1.0f, 0.0f}, 0.0f};
    for (const BisectionRange start : {BisectionRange{0, 0, 2000}, BisectionRange{1000, 1000, 1001}}) {
        BisectionRange range = start;
        const Real sigma = 1001.8f - start.t - 1.50003f;
        const unsigned count = bisect(sigma, still, ball_1, m2, off_grid, Vec2::x_axis(), range);
        EXPECT_LE(count, NONLINEAR_CAST_MAX_BISECTIONS);
        EXPECT_EQ(range.t, range.max_t);
        // Adjacent floats.
        EXPECT_EQ(std::nextafter(range.min_t, 2000.0f), range.max_t);
        EXPECT_NEAR(range.t, 1000.29997f, 1.0e-4f);
    }

    const Cuboid off_grid_box({0.50003f, 0.25f});
    for (Real start : {16.0f, 1000.0f, 1.0e5f}) {
        SCOPED_TRACE(start);
        const NonlinearRigidMotion m{Iso2::from_translation({start + 3.0f, 0.0f}), {}, {-1.0f, 0.0f}, 0.0f};
        const auto hit = nonlinear_cast(still, box_1_2, m, off_grid_box, start, start + 10.0f);
        ASSERT_TRUE(hit);
        EXPECT_NEAR(hit->time_of_impact, start + 1.5f, 1.0e-4f * start);
    }

    // The refinement of a touching pair steps through the interval; a step below the float
    // grid at the start time would never get anywhere.
    const NonlinearRigidMotion leaving{Iso2::from_translation({1.5f - 1.0e4f, 0.0f}), {}, {1.0f, 0.0f}, 1.0f};
    EXPECT_FALSE(nonlinear_cast(still, ball_1, leaving, ball_half, 1.0e4f, 1.0e4f + 1.0f,
                                NonlinearShapeCastMode::directional(1.0e-6f, 0.0f)));
}

// ---------------------------------------------------------------------------------------------
// Half-spaces

TEST(HalfSpaceShapeCast, TheDeepestPointMeetsTheBoundary) {
    const HalfSpace ground(Vec2{0.0f, 1.0f});
    const SupportMap& box = box_half;  // half extents (0.5, 0.25)
    const Iso2 above = Iso2::from_translation({1.0f, 2.25f});

    // Falling straight down: the bottom face lands after 2 units.
    const auto hit = cast_shapes_halfspace_support_map(above, {0.0f, -1.0f}, ground, box, {});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->time_of_impact, 2.0f);
    EXPECT_EQ(hit->status, ShapeCastOutcome::Converged);
    EXPECT_EQ(hit->normal1, Vec2(0, 1));
    EXPECT_EQ(hit->normal2, Vec2(0, -1));
    EXPECT_EQ(hit->witness1.y, 0.0f);
    EXPECT_EQ(hit->witness2.y, -0.25f);

    // A tilted box lands on a corner; with a target distance it stops that far above, and the
    // witness on the box stays on its surface.
    const Iso2 tilted = Iso2::new_({1.0f, 3.0f}, 0.5f);
    const Vec2 corner = tilted.transform_point(Vec2{-0.5f, -0.25f});  // the lowest corner
    for (Real target : {0.0f, 0.3f}) {
        SCOPED_TRACE(target);
        const auto landing =
            cast_shapes_halfspace_support_map(tilted, {1.0f, -2.0f}, ground, box, {.target_distance = target});
        ASSERT_TRUE(landing);
        EXPECT_NEAR(landing->time_of_impact, (corner.y - target) / 2.0f, 1.0e-6f);
        expect_vec_near(landing->witness2, {-0.5f, -0.25f}, 1.0e-6f);
        expect_vec_near(landing->witness1, {corner.x + landing->time_of_impact, 0.0f}, 1.0e-5f);
        expect_vec_near(landing->normal2, tilted.inverse_transform_vector({0, -1}), 1.0e-6f);
    }

    // Maximum time, moving away, moving along the boundary.
    EXPECT_TRUE(cast_shapes_halfspace_support_map(above, {0.0f, -1.0f}, ground, box, {.max_time_of_impact = 2.0f}));
    EXPECT_FALSE(cast_shapes_halfspace_support_map(above, {0.0f, -1.0f}, ground, box, {.max_time_of_impact = 1.9f}));
    EXPECT_FALSE(cast_shapes_halfspace_support_map(above, {0.0f, 1.0f}, ground, box, {}));
    EXPECT_FALSE(cast_shapes_halfspace_support_map(above, {1.0f, 0.0f}, ground, box, {}));
    // Resting exactly on the boundary and sliding along it.
    EXPECT_FALSE(cast_shapes_halfspace_support_map(Iso2::from_translation({0.0f, 0.25f}), {1.0f, 0.0f}, ground, box,
                                                   {}));
}

TEST(HalfSpaceShapeCast, ABoxPartlyInside) {
    const HalfSpace ground(Vec2{0.0f, 1.0f});
    const SupportMap& box = box_half;
    const Iso2 sunk = Iso2::from_translation({0.0f, 0.1f});
    for (Vec2 v : {Vec2{0, 1}, Vec2{0, -1}, Vec2{1, 0}}) {
        SCOPED_TRACE(v);
        const auto stop = cast_shapes_halfspace_support_map(sunk, v, ground, box, {.stop_at_penetration = true});
        ASSERT_TRUE(stop);
        EXPECT_EQ(stop->time_of_impact, 0.0f);
        EXPECT_EQ(stop->status, ShapeCastOutcome::PenetratingOrWithinTargetDistance);
        // Without stopping, only a box moving out is let go.
        EXPECT_EQ(cast_shapes_halfspace_support_map(sunk, v, ground, box, {.stop_at_penetration = false}).has_value(),
                  v.y <= 0.0f);
    }
}

TEST(HalfSpaceShapeCast, EitherOrder) {
    const HalfSpace wall(Vec2{-1.0f, 0.0f});  // everything right of x = 0
    const Iso2 pos12 = Iso2::new_({-3.0f, 1.0f}, 0.4f);
    const Vec2 vel12{2.0f, 0.5f};
    const auto forward = cast_shapes_halfspace_support_map(pos12, vel12, wall, box_half, {});
    // The same scene seen from the box.
    const auto mirrored = cast_shapes_support_map_halfspace(pos12.inverse(), pos12.inverse_transform_vector(-vel12),
                                                            box_half, wall, {});
    ASSERT_TRUE(forward);
    ASSERT_TRUE(mirrored);
    EXPECT_NEAR(mirrored->time_of_impact, forward->time_of_impact, 1.0e-6f);
    expect_vec_near(mirrored->witness1, forward->witness2);
    expect_vec_near(mirrored->witness2, forward->witness1);
    expect_vec_near(mirrored->normal1, forward->normal2);
    expect_vec_near(mirrored->normal2, forward->normal1);
}

// ---------------------------------------------------------------------------------------------
// Heightfields

namespace {

// 101 heights over x in [−50, 50], one unit per cell (cell i starts at x = i − 50), flat at 0
// but for two spikes of height 5: over [−12, −10] and over [10, 12].
HeightField spiked_floor(Real left_end = 0.0f) {
    std::vector<Real> heights(101, 0.0f);
    heights[0] = left_end;
    heights[39] = 5.0f;
    heights[61] = 5.0f;
    return HeightField(std::move(heights), {100.0f, 1.0f});
}

// Casts segments of `spiked_floor` against support maps and records the cells it was given; the
// cell `unsupported` has no algorithm. With `same_time`, every segment is hit at that time, at its
// start.
struct SegmentCasts {
    mutable std::vector<int> cast;
    int unsupported = -1;
    std::optional<Real> same_time;

    Result<std::optional<ShapeCastHit>> cast_shapes(const Iso2& pos12, Vec2 vel12, const Shape& g1, const Shape& g2,
                                                    ShapeCastSettings settings) const {
        const Segment* segment = g1.as_shape<Segment>();
        if (!segment) return Unsupported{};
        const int cell = static_cast<int>(std::lround(segment->a.x)) + 50;
        cast.push_back(cell);
        if (cell == unsupported) return Unsupported{};
        if (same_time) return std::optional(ShapeCastHit{*same_time, segment->a, {}, {0, 1}, {0, -1}});
        return cast_shapes_support_map_support_map(pos12, vel12, *segment, *g2.as_support_map(), settings);
    }
};

std::vector<int> cells(int first, int last) {
    std::vector<int> out;
    for (int i = first; i != last; i += first < last ? 1 : -1) out.push_back(i);
    return out;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// A wide box meets a segment as soon as its leading edge gets there, long before its centre.
TEST(HeightFieldShapeCast, TheWalkFollowsTheLeadingEdge) {
    const HeightField field = spiked_floor();
    const Cuboid wide({3.7f, 0.5f});
    for (Real dir : {1.0f, -1.0f}) {
        SCOPED_TRACE(dir);
        SegmentCasts casts;
        // Its bottom corner at height 1.5 meets a spike at x = ±10.3, 6.6 after setting off; its
        // centre would only reach the spike's cells at time 10.
        const auto hit = cast_shapes_heightfield_shape(casts, Iso2::from_translation({0.0f, 2.0f}), {dir, 0.0f},
                                                       field, wide, {.max_time_of_impact = 8.0f});
        ASSERT_TRUE(hit.is_ok());
        ASSERT_TRUE(*hit);
        EXPECT_NEAR((*hit)->time_of_impact, 6.6f, 1.0e-3f);
        expect_vec_near((*hit)->witness1, {dir * 10.3f, 1.5f}, 1.0e-3f);
        expect_vec_near((*hit)->witness2, {dir * 3.7f, -0.5f}, 1.0e-3f);
        // The cells under the box and one ahead, then those the leading edge reaches by time 8.
        if (dir > 0) {
            EXPECT_EQ(casts.cast, cells(46, 55) + cells(55, 62));
        } else {
            EXPECT_EQ(casts.cast, cells(45, 54) + cells(44, 37));
        }
    }
}

TEST(HeightFieldShapeCast, SegmentsCastAndSkipped) {
    HeightField field = spiked_floor();
    const Cuboid box({3.9f, 0.5f});
    const Iso2 pose = Iso2::from_translation({0.0f, 2.0f});

    // Straight down: only the cells under the box and the one to its left.
    SegmentCasts casts;
    const auto down = cast_shapes_heightfield_shape(casts, pose, {0.0f, -1.0f}, field, box, {});
    ASSERT_TRUE(down.is_ok() && *down);
    EXPECT_NEAR((*down)->time_of_impact, 1.5f, 1.0e-5f);
    EXPECT_EQ(casts.cast, cells(45, 54));
    // Of hits at the same time, the first cast wins.
    SegmentCasts tied;
    tied.same_time = 1.0f;
    const auto first = cast_shapes_heightfield_shape(tied, pose, {0.0f, -1.0f}, field, box, {});
    ASSERT_TRUE(first.is_ok() && *first);
    EXPECT_EQ((*first)->witness1, field.segment_at(45)->a);

    // A removed segment is passed over: the box goes through the gap and meets the back of the
    // spike's other side with its top corner.
    field.set_segment_removed(60, true);
    SegmentCasts skipping;
    const auto past = cast_shapes_heightfield_shape(skipping, pose, {1.0f, 0.0f}, field, box, {});
    ASSERT_TRUE(past.is_ok() && *past);
    EXPECT_NEAR((*past)->time_of_impact, 11.5f - 3.9f, 1.0e-3f);
    EXPECT_EQ(skipping.cast, cells(46, 60) + cells(61, 100));

    // One unsupported segment makes the whole cast unsupported, under the box or ahead of it.
    for (int cell : {46, 62}) {
        SegmentCasts refusing;
        refusing.unsupported = cell;
        EXPECT_TRUE(cast_shapes_heightfield_shape(refusing, pose, {1.0f, 0.0f}, field, box, {}).is_unsupported())
            << cell;
        EXPECT_EQ(refusing.cast.back(), cell);
    }
}

TEST(HeightFieldShapeCast, ABoxArrivingFromBeforeTheField) {
    const HeightField field = spiked_floor(10.0f);  // a wall at the left end: (−50, 10) to (−49, 0)
    const Cuboid box({0.5f, 0.5f});
    for (Real x : {-60.0f, -1.0e4f}) {
        SCOPED_TRACE(x);
        // Up to the wall, and a little more: the walk starts at cell 0 and stops after cell 1.
        const Real reach = -50.0f - (x + 0.5f);
        SegmentCasts casts;
        const auto hit = cast_shapes_heightfield_shape(casts, Iso2::from_translation({x, 2.0f}), {1.0f, 0.0f}, field,
                                                       box, {.max_time_of_impact = reach + 1.5f});
        ASSERT_TRUE(hit.is_ok() && *hit);
        EXPECT_EQ(casts.cast, cells(0, 2));
        // The box's top corner meets the wall at x = −49.25.
        EXPECT_NEAR((*hit)->time_of_impact, reach + 0.75f, 1.0e-3f);
    }
    // However far before the field, the walk begins at its first cell.
    SegmentCasts casts;
    const auto far = cast_shapes_heightfield_shape(casts, Iso2::from_translation({-1.0e15f, 2.0f}), {1.0f, 0.0f},
                                                   field, box, {});
    ASSERT_TRUE(far.is_ok());
    EXPECT_EQ(casts.cast, cells(0, 100));
}

TEST(HeightFieldShapeCast, EitherOrderAndNegativeTargets) {
    const HeightField field = spiked_floor();
    const Cuboid box({0.5f, 0.5f});
    const Iso2 pos12 = Iso2::new_({3.0f, 4.0f}, 0.3f);
    const Vec2 vel12{0.5f, -1.0f};
    SegmentCasts casts;
    const auto forward = cast_shapes_heightfield_shape(casts, pos12, vel12, field, box, {});
    const auto mirrored = cast_shapes_shape_heightfield(casts, pos12.inverse(), pos12.inverse_transform_vector(-vel12),
                                                        box, field, {});
    ASSERT_TRUE(forward.is_ok() && *forward);
    ASSERT_TRUE(mirrored.is_ok() && *mirrored);
    EXPECT_NEAR((*mirrored)->time_of_impact, (*forward)->time_of_impact, 1.0e-5f);
    expect_vec_near((*mirrored)->witness1, (*forward)->witness2, 1.0e-4f);
    expect_vec_near((*mirrored)->witness2, (*forward)->witness1, 1.0e-4f);
    expect_vec_near((*mirrored)->normal1, (*forward)->normal2, 1.0e-4f);
    expect_vec_near((*mirrored)->normal2, (*forward)->normal1, 1.0e-4f);

    SegmentCasts refusing;
    refusing.unsupported = 52;
    EXPECT_TRUE(cast_shapes_shape_heightfield(refusing, pos12.inverse(), pos12.inverse_transform_vector(-vel12), box,
                                              field, {})
                    .is_unsupported());
    EXPECT_DEATH(cast_shapes_heightfield_shape(casts, pos12, vel12, field, box, {.target_distance = -0.1f}),
                 "The loosening margin must be positive\\.");
}
