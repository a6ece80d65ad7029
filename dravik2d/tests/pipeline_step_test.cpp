#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "dravik2d/src/dynamics/joint/fixed_joint.hpp"
#include "dravik2d/src/utils/flush_to_zero.hpp"
#include "dravik2d/tests/pipeline_world_support.hpp"

namespace dravik2d::test {
namespace {

bool all_asleep(const World& w) {
    for (const auto& [handle, body] : w.bodies.iter()) {
        if (body.body_type == RigidBodyType::Dynamic && !body.sleep_state.sleeping) return false;
    }
    return true;
}

TEST(PhysicsPipelineStep, FreeFallFollowsTheSubstepsClosedForm) {
    World w;
    const RigidBodyHandle ball = w.add(RigidBodyBuilder::dynamic(), ColliderBuilder::ball(0.5f), {0.0f, 100.0f});
    constexpr int STEPS = 60;
    w.step(STEPS);
    // Each of the n solver substeps of length h adds g·h to the velocity, then moves by it.
    const double h = double(w.params.timestep) / double(w.params.solver_iterations);
    const double m = double(STEPS) * double(w.params.solver_iterations);
    const double g = -9.81;
    EXPECT_NEAR(w.at(ball).y, 100.0 + g * h * h * m * (m + 1.0) / 2.0, 1e-3);
    EXPECT_NEAR(w.body(ball).velocity.linvel.y, g * h * m, 1e-4);
    EXPECT_EQ(w.at(ball).x, 0.0f);
    // The built-in limit of one substep: exactly one per step.
    EXPECT_EQ(w.pipeline.perf_counters.ccd.substep_count, 1u);
}

TEST(PhysicsPipelineStep, BoxFallsAndRestsOnTheGround) {
    World w;
    w.ground();
    const RigidBodyHandle box = w.box({0.0f, 3.0f});
    w.step(180);
    EXPECT_NEAR(w.at(box).y, 0.5f, 0.01f);
    EXPECT_NEAR(w.at(box).x, 0.0f, 1e-4f);
    EXPECT_LT(w.body(box).velocity.linvel.norm(), 0.01f);
}

TEST(PhysicsPipelineStep, StackStandsAndPyramidSettlesThenSleeps) {
    World w;
    w.ground();
    std::vector<RigidBodyHandle> stack;
    for (int i = 0; i < 10; ++i) stack.push_back(w.box({-30.0f, 0.5f + Real(i)}));
    const RigidBodyHandle top = w.pyramid(20);
    const Vec2 top_start = w.at(top);
    w.step(600);
    for (std::size_t i = 0; i < stack.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(w.at(stack[i]).x, -30.0f, 0.05f);
        EXPECT_NEAR(w.at(stack[i]).y, 0.5f + Real(i), 0.05f);
    }
    EXPECT_NEAR(w.at(top).x, top_start.x, 0.05f);
    EXPECT_NEAR(w.at(top).y, top_start.y, 0.1f);
    EXPECT_TRUE(all_asleep(w));
    EXPECT_TRUE(w.islands.active_dynamic_bodies().empty());
}

TEST(PhysicsPipelineStep, MovingKinematicBodyWakesAndPushesWhatItTouches) {
    World w;
    w.ground();
    const RigidBodyHandle box = w.box({0.0f, 0.5f});
    const RigidBodyHandle pusher =
        w.add(RigidBodyBuilder::kinematic_velocity_based(), ColliderBuilder::cuboid(0.5f, 0.5f), {-1.5f, 0.5f});
    w.step(300);
    ASSERT_TRUE(w.body(box).sleep_state.sleeping);
    // Standing still, the kinematic body wakes nothing.
    w.step(10);
    EXPECT_TRUE(w.body(box).sleep_state.sleeping);

    w.bodies.index_mut(pusher).set_linvel({1.0f, 0.0f}, true);
    w.step(60);
    EXPECT_FALSE(w.body(box).sleep_state.sleeping);
    EXPECT_NEAR(w.at(pusher).x, -0.5f, 1e-3f);
    EXPECT_GT(w.at(box).x, 0.4f);
}

// Dynamic bodies carrying half-spaces, as a recorded call sequence left them: their planes sweep
// through the box put on the ground far away and shove it about a metre aside before it falls
// asleep (the recording then dropped a ball where the box had been put, beside it, and took the
// box for a sleeper not woken). A ball dropped on the box where it lies wakes it on touching it.
TEST(PhysicsPipelineStep, ASleeperShovedByHalfSpacesOnMovingBodiesWakesWhenTouched) {
    World w;
    w.gravity = {0.0f, -2.0f};
    const auto body = [&](RigidBodyType type, Vec2 at, Real angle) {
        RigidBodyBuilder b = RigidBodyBuilder::new_(type);
        b.position = Iso2::new_(at, angle);
        b.can_sleep = false;
        return w.bodies.insert(b);
    };
    const auto attach = [&](ColliderBuilder collider, Vec2 at, RigidBodyHandle parent) {
        collider.position = Iso2::from_translation(at);
        w.colliders.insert_with_parent(std::move(collider), parent, w.bodies);
    };
    const RigidBodyHandle pebbles = body(RigidBodyType::Fixed, {-32.0f, -32.0f}, -3.2f);
    attach(ColliderBuilder::ball(0.05f), {-2.0f, -2.0f}, pebbles);
    attach(ColliderBuilder::ball(0.05f), {-2.0f, -2.0f}, pebbles);
    const RigidBodyHandle a = body(RigidBodyType::Dynamic, {-15.0f, -16.75f}, -1.275f);
    attach(ColliderBuilder::halfspace({0.0f, 1.0f}), {-2.0f, -2.0f}, a);
    attach(ColliderBuilder::round_cuboid(0.15f, 0.05f, 0.1f), {-0.5f, -2.0f}, a);
    const RigidBodyHandle b = body(RigidBodyType::Dynamic, {-31.0f, -32.0f}, -3.2f);
    attach(ColliderBuilder::round_cuboid(0.2f, 0.5f, 0.1f), {0.75f, -2.0f}, b);
    FixedJointBuilder weld = FixedJointBuilder::new_().local_anchor1({-2.0f, -2.0f}).local_anchor2({-2.0f, -2.0f});
    weld.joint_data().contacts_enabled = false;
    w.impulse_joints.insert(w.bodies, a, b, weld, true);
    const RigidBodyHandle c = body(RigidBodyType::Dynamic, {-10.0f, -6.0f}, -0.075f);
    attach(ColliderBuilder::halfspace({0.0f, 1.0f}), {-2.0f, -2.0f}, c);
    attach(ColliderBuilder::ball(1.65f), {-2.0f, -2.0f}, c);
    attach(ColliderBuilder::ball(0.05f), {-2.0f, -2.0f}, body(RigidBodyType::Dynamic, {2.25f, -32.0f}, -3.2f));
    w.add(RigidBodyBuilder::fixed(), ColliderBuilder::cuboid(5.0f, 0.5f), {200.0f, -0.5f});
    const RigidBodyHandle box = w.box({200.0f, 0.5f});
    const auto poses_finite = [&] {
        for (const auto& [handle, moved] : w.bodies.iter()) {
            if (!is_finite(moved.pos.position)) return false;
        }
        return true;
    };
    for (int i = 0; i < 300; ++i) {
        w.step();
        ASSERT_TRUE(poses_finite()) << "step " << i;
    }
    // Asleep wherever it ended up (it is, as recorded; otherwise put to sleep there).
    w.bodies.index_mut(box).sleep();
    w.step();
    ASSERT_TRUE(w.body(box).sleep_state.sleeping);

    const Vec2 lies = w.at(box);
    const RigidBodyHandle ball = w.add(RigidBodyBuilder::dynamic(), ColliderBuilder::ball(0.5f), lies + Vec2{0.0f, 2.0f});
    int touching = -1;
    for (int i = 0; i < 120 && w.body(box).sleep_state.sleeping; ++i) {
        w.step();
        ASSERT_TRUE(poses_finite()) << "step " << i;
        if (touching < 0 && w.at(ball).y < lies.y + 1.05f) touching = i;
        ASSERT_TRUE(touching < 0 || i - touching < 10) << "the box sleeps on under the ball";
    }
    EXPECT_FALSE(w.body(box).sleep_state.sleeping);
    EXPECT_GE(touching, 0);
    EXPECT_EQ(w.validate(), std::nullopt);
}

TEST(PhysicsPipelineStep, PendulumKeepsItsLength) {
    World w;
    const RigidBodyHandle anchor =
        w.add(RigidBodyBuilder::fixed(), ColliderBuilder::ball(0.1f), {0.0f, 10.0f});
    const RigidBodyHandle bob = w.add(RigidBodyBuilder::dynamic(), ColliderBuilder::ball(0.25f), {2.0f, 10.0f});
    w.pin(anchor, bob, {0.0f, 0.0f}, {-2.0f, 0.0f});
    Real lowest = 10.0f;
    for (int i = 0; i < 300; ++i) {
        w.step();
        EXPECT_NEAR((w.at(bob) - w.at(anchor)).norm(), 2.0f, 0.01f);
        lowest = std::fmin(lowest, w.at(bob).y);
    }
    EXPECT_LT(lowest, 8.1f);  // it did swing through the bottom
}

TEST(PhysicsPipelineStep, BodiesAndCollidersRemovedBetweenSteps) {
    World w;
    w.ground();
    const RigidBodyHandle a = w.box({-2.0f, 0.5f});
    const RigidBodyHandle b = w.box({2.0f, 0.5f});
    const RigidBodyHandle c = w.box({2.0f, 1.5f});
    w.step(5);
    const ColliderHandle a_collider = w.body(a).colliders.handles[0];
    const ColliderHandle b_collider = w.body(b).colliders.handles[0];
    ASSERT_EQ(w.narrow_phase.contact_graph().graph.raw_edges().size(), 3u);

    ASSERT_TRUE(w.bodies.remove(a, w.islands, w.colliders, w.impulse_joints, w.multibody_joints, true));
    ASSERT_TRUE(w.colliders.remove(b_collider, w.islands, w.bodies, true));
    w.step(60);
    EXPECT_FALSE(w.colliders.contains(a_collider));
    // b lost its collider, and its mass with it; c, which stood on it, lands on the ground.
    EXPECT_EQ(w.body(b).mass_props.effective_inverse_mass.x, 0.0f);
    EXPECT_NEAR(w.at(c).y, 0.5f, 0.02f);
    EXPECT_EQ(w.narrow_phase.contact_graph().graph.raw_edges().size(), 1u);
    for (const RigidBodyHandle h : w.islands.active_dynamic_bodies()) EXPECT_TRUE(w.bodies.contains(h));
}

TEST(PhysicsPipelineStep, UserChangesAreConsumedOnce) {
    World w;
    w.ground();
    const RigidBodyHandle box = w.box({0.0f, 0.5f});
    w.step();
    RigidBody& body = w.bodies.index_mut(box);
    body.set_linvel({1.0f, 0.0f}, true);
    body.damping.linear_damping = 0.5f;
    w.bodies.index_mut(box).damping.angular_damping = 0.5f;
    EXPECT_EQ(w.bodies.modified_bodies().size(), 1u);  // queued once however many edits
    w.step();
    EXPECT_TRUE(w.body(box).changes.is_empty());
    EXPECT_TRUE(w.bodies.modified_bodies().empty());

    // A collider disabled with its body leaves the broad phase in the same step: no pair remains.
    w.bodies.index_mut(box).set_enabled(false);
    w.step();
    const ColliderHandle collider = w.body(box).colliders.handles[0];
    EXPECT_TRUE(w.colliders.index(collider).changes.is_empty());
    EXPECT_EQ(w.colliders.index(collider).enabled, ColliderEnabledState::DisabledByParent);
    EXPECT_TRUE(w.narrow_phase.contact_graph().graph.raw_edges().empty());
    EXPECT_TRUE(w.islands.active_dynamic_bodies().empty());
}

TEST(PhysicsPipelineStep, SameSceneTwiceGivesTheSamePoseBits) {
    const auto run = [] {
        World w;
        w.ground();
        w.pyramid(10);
        const RigidBodyHandle ram = w.box({-12.0f, 2.0f}, 1.0f);
        w.bodies.index_mut(ram).set_linvel({20.0f, 0.0f}, true);
        w.step(200);
        return w.pose_hash();
    };
    const std::uint32_t mode = floating_point_mode();
    const std::uint64_t first = run();
    EXPECT_EQ(first, run());
    // The host's floating-point mode is as it was.
    EXPECT_EQ(floating_point_mode(), mode);
}

// Without multibodies the island solves compute the bodies' forces and CCD flags as they read the
// bodies; with a multibody anywhere in the world, passes of their own do. Either way every island
// of plain bodies steps to the same bits: a pushed box at half gravity, a resting stack, a fast and
// a slow body under CCD.
TEST(PhysicsPipelineStep, ForcesAndCcdFlagsAreTheSameWithOrWithoutAMultibodyElsewhere) {
    struct State {
        Iso2 pose;
        RigidBodyVelocity velocity;
        Vec2 effective_force;
        bool ccd_active;
    };
    const auto run = [](bool multibody) {
        World w;
        w.params.min_island_bodies = 1;  // each group its own island
        w.ground(60.0f);
        std::vector<RigidBodyHandle> handles{w.box({-20.0f, 0.5f}), w.box({-20.0f, 1.5f})};
        RigidBodyBuilder pushed = RigidBodyBuilder::dynamic();
        pushed.gravity_scale = 0.5f;
        handles.push_back(w.add(pushed, ColliderBuilder::cuboid(0.5f, 0.5f), {-10.0f, 0.5f}));
        w.bodies.index_mut(handles.back()).add_force({3.0f, 1.0f}, true);
        for (const Real speed : {200.0f, 0.1f}) {
            RigidBodyBuilder ccd = RigidBodyBuilder::dynamic();
            ccd.ccd_enabled = true;
            ccd.linvel = {speed, 0.0f};
            handles.push_back(w.add(ccd, ColliderBuilder::ball(0.1f), {0.0f, speed > 1.0f ? 20.0f : 10.0f}));
        }
        if (multibody) {
            const RigidBodyHandle root = w.add(RigidBodyBuilder::dynamic(), ColliderBuilder::ball(0.25f), {40.0f, 10.0f});
            const RigidBodyHandle link = w.add(RigidBodyBuilder::dynamic(), ColliderBuilder::ball(0.25f), {41.0f, 10.0f});
            GenericJoint joint = RevoluteJointBuilder::new_().local_anchor1({0.5f, 0.0f}).local_anchor2({-0.5f, 0.0f});
            EXPECT_TRUE(w.multibody_joints.insert(w.bodies, root, link, joint, true));
        }
        w.step(3);
        std::vector<State> states;
        for (const RigidBodyHandle h : handles) {
            const RigidBody& b = w.body(h);
            states.push_back({b.pos.position, b.velocity, b.forces.effective_force, b.ccd.ccd_active});
        }
        return states;
    };
    const std::vector<State> plain = run(false);
    const std::vector<State> with_multibody = run(true);
    ASSERT_EQ(plain.size(), with_multibody.size());
    const auto bits = [](const State& s) {
        return std::vector<std::uint32_t>{
            std::bit_cast<std::uint32_t>(s.pose.rotation.c),       std::bit_cast<std::uint32_t>(s.pose.rotation.s),
            std::bit_cast<std::uint32_t>(s.pose.translation.x),    std::bit_cast<std::uint32_t>(s.pose.translation.y),
            std::bit_cast<std::uint32_t>(s.velocity.linvel.x),     std::bit_cast<std::uint32_t>(s.velocity.linvel.y),
            std::bit_cast<std::uint32_t>(s.velocity.angvel),       std::bit_cast<std::uint32_t>(s.effective_force.x),
            std::bit_cast<std::uint32_t>(s.effective_force.y),     static_cast<std::uint32_t>(s.ccd_active)};
    };
    for (std::size_t i = 0; i < plain.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bits(plain[i]), bits(with_multibody[i]));
    }
    // Half gravity on a unit box plus the user's push.
    EXPECT_EQ(plain[2].effective_force.x, 3.0f);
    EXPECT_EQ(plain[2].effective_force.y, -9.81f * 0.5f + 1.0f);
    EXPECT_TRUE(plain[3].ccd_active);
    EXPECT_FALSE(plain[4].ccd_active);
}

// Islands solved one after another share the solver's lists: a pyramid, whose island has contacts
// alone, solved among islands of joints (a chain of two boxes on a fixed pin, before and after it)
// steps to the same bits as without them, and they as without it.
TEST(PhysicsPipelineStep, IslandsWithAndWithoutJointsStepAsIfAlone) {
    struct Poses {
        std::vector<std::uint32_t> pyramid;
        std::vector<std::uint32_t> chains;
    };
    const auto run = [](bool pyramid, bool chains) {
        World w;
        w.params.min_island_bodies = 1;  // each pyramid or chain its own island
        w.ground(60.0f);
        std::vector<RigidBodyHandle> boxes;
        std::vector<RigidBodyHandle> links;
        const auto chain = [&](Real x) {
            const RigidBodyHandle pin = w.add(RigidBodyBuilder::fixed(), ColliderBuilder::ball(0.1f), {x, 30.0f});
            const RigidBodyHandle a = w.box({x + 1.0f, 30.0f});
            const RigidBodyHandle b = w.box({x + 2.0f, 30.0f});
            w.pin(pin, a, {0.0f, 0.0f}, {-1.0f, 0.0f});
            w.pin(a, b, {0.5f, 0.0f}, {-0.5f, 0.0f});
            links.push_back(a);
            links.push_back(b);
        };
        if (chains) chain(-40.0f);
        if (pyramid) {
            for (int row = 0; row < 6; ++row) {
                for (int i = 0; i < 6 - row; ++i) boxes.push_back(w.box({Real(i) - 0.5f * Real(5 - row), 0.5f + Real(row)}));
            }
        }
        if (chains) chain(40.0f);
        w.step(30);
        const auto bits = [&](const std::vector<RigidBodyHandle>& handles) {
            std::vector<std::uint32_t> out;
            for (const RigidBodyHandle h : handles) {
                const Iso2& p = w.body(h).pos.position;
                for (const Real v : {p.rotation.c, p.rotation.s, p.translation.x, p.translation.y}) {
                    out.push_back(std::bit_cast<std::uint32_t>(v));
                }
            }
            return out;
        };
        // The chains swing: a joint left unsolved or solved twice would show.
        if (chains) {
            EXPECT_GT(w.at(links[1]).y, 26.0f);
        }
        return Poses{bits(boxes), bits(links)};
    };
    const Poses both = run(true, true);
    EXPECT_EQ(both.pyramid, run(true, false).pyramid);
    EXPECT_EQ(both.chains, run(false, true).chains);
}

// Piles of several sizes share the solver's kept lists while their island numbers shift (the
// small ones fall asleep first, a ram runs through them, one loses a box): they step exactly as
// with a new pipeline every step, which keeps no schedule.
TEST(PhysicsPipelineStep, KeptSchedulesFollowShiftingIslandsToTheBit) {
    const auto build = [](World& w) {
        w.params.min_island_bodies = 1;  // each pile its own island
        w.ground(80.0f);
        std::vector<RigidBodyHandle> tops;
        for (int p = 0; p < 5; ++p) {
            const Real x = -30.0f + 12.0f * Real(p);
            for (int row = 0; row < 3 + p; ++row) {
                const int count = 3 + p - row;
                for (int i = 0; i < count; ++i) {
                    tops.push_back(w.box({x + Real(i) - 0.5f * Real(count - 1), 0.5f + Real(row)}));
                }
            }
        }
        const RigidBodyHandle ram = w.box({-40.0f, 1.0f}, 1.0f);
        w.bodies.index_mut(ram).set_linvel({25.0f, 0.0f}, true);
        return tops;
    };
    World kept;
    World fresh;
    const std::vector<RigidBodyHandle> boxes = build(kept);
    build(fresh);
    for (int step = 0; step < 240; ++step) {
        if (step == 60) {
            for (World* w : {&kept, &fresh}) {
                ASSERT_TRUE(w->bodies.remove(boxes[30], w->islands, w->colliders, w->impulse_joints,
                                             w->multibody_joints, true));
            }
        }
        kept.step();
        fresh.pipeline = PhysicsPipeline();
        fresh.step();
        ASSERT_EQ(kept.pose_hash(), fresh.pose_hash()) << "step " << step;
    }
    EXPECT_GT(kept.islands.num_islands(), 0u);
}

// Keeps every event it is told, with the contact-force magnitudes.
struct AllEvents final : EventHandler {
    std::vector<CollisionEvent> collisions;
    std::vector<Real> force_magnitudes;

    void handle_collision_event(const RigidBodySet&, const ColliderSet&, const CollisionEvent& event,
                                const ContactPair*) override {
        collisions.push_back(event);
    }
    void handle_contact_force_event(Real, const RigidBodySet&, const ColliderSet&, const ContactPair&,
                                    Real magnitude) override {
        force_magnitudes.push_back(magnitude);
    }
};

// Drops contact pairs while `reject` is set, and counts the contacts it is asked to modify.
struct RejectingHooks final : PhysicsHooks {
    bool reject = false;
    int modified = 0;

    std::optional<SolverFlags> filter_contact_pair(const PairFilterInfo&) override {
        if (reject) return std::nullopt;
        return SolverFlags::COMPUTE_IMPULSES;
    }
    bool filter_intersection_pair(const PairFilterInfo&) override { return true; }
    void modify_solver_contacts(ContactModificationContext&) override { ++modified; }
};

TEST(PhysicsPipelineStep, EventsReachTheHandler) {
    World w;
    AllEvents events;
    w.events = &events;
    const RigidBodyHandle ground = w.ground();
    ColliderBuilder sensor = ColliderBuilder::cuboid(2.0f, 0.25f);
    sensor.is_sensor = true;
    sensor.active_events = ActiveEvents::COLLISION_EVENTS;
    const RigidBodyHandle gate = w.add(RigidBodyBuilder::fixed(), sensor, {0.0f, 2.0f});
    ColliderBuilder box = ColliderBuilder::cuboid(0.5f, 0.5f);
    box.active_events = ActiveEvents::COLLISION_EVENTS | ActiveEvents::CONTACT_FORCE_EVENTS;
    box.contact_force_event_threshold = 1.0f;
    const RigidBodyHandle falling = w.add(RigidBodyBuilder::dynamic(), box, {0.0f, 4.0f});
    w.step(120);

    const ColliderHandle b = w.body(falling).colliders.handles[0];
    const ColliderHandle s = w.body(gate).colliders.handles[0];
    const ColliderHandle g = w.body(ground).colliders.handles[0];
    const auto same_pair = [](const CollisionEvent& e, ColliderHandle x, ColliderHandle y) {
        return (e.collider1 == x && e.collider2 == y) || (e.collider1 == y && e.collider2 == x);
    };
    ASSERT_EQ(events.collisions.size(), 3u);
    EXPECT_EQ(events.collisions[0].kind, CollisionEvent::Kind::Begin);
    EXPECT_EQ(events.collisions[1].kind, CollisionEvent::Kind::End);
    for (int i : {0, 1}) {
        EXPECT_TRUE(same_pair(events.collisions[i], b, s));
        EXPECT_EQ(events.collisions[i].flags, CollisionEventFlags::SENSOR);
    }
    EXPECT_EQ(events.collisions[2].kind, CollisionEvent::Kind::Begin);
    EXPECT_TRUE(same_pair(events.collisions[2], b, g));
    EXPECT_TRUE(events.collisions[2].flags.is_empty());
    // Resting, the box presses on the ground with its weight (mass 1); the reported impulse holds
    // the n substep impulses plus the one it was warm-started with.
    ASSERT_FALSE(events.force_magnitudes.empty());
    const Real n = Real(w.params.solver_iterations);
    EXPECT_NEAR(events.force_magnitudes.back(), 9.81f * (n + 1.0f) / n, 0.05f);
}

TEST(PhysicsPipelineStep, HooksDecideTheContacts) {
    World w;
    RejectingHooks hooks;
    w.hooks = &hooks;
    ColliderBuilder floor = ColliderBuilder::cuboid(10.0f, 0.5f);
    floor.active_hooks = ActiveHooks::FILTER_CONTACT_PAIRS | ActiveHooks::MODIFY_SOLVER_CONTACTS;
    w.add(RigidBodyBuilder::fixed(), floor, {0.0f, -0.5f});
    const RigidBodyHandle box = w.box({0.0f, 0.5f});
    w.step(30);
    EXPECT_NEAR(w.at(box).y, 0.5f, 0.01f);
    EXPECT_GT(hooks.modified, 0);

    const RigidBodyHandle dropped = w.box({3.0f, 0.5f});
    hooks.reject = true;
    w.step(30);
    EXPECT_LT(w.at(dropped).y, -0.5f);  // through the floor
}

// Each body it is shown, and whether every one had its world centre of mass at its pose.
struct SeenBodies final : SteppedBodyVisitor {
    std::vector<RigidBodyHandle> handles;
    bool com_at_pose = true;

    void visit(RigidBodyHandle handle, const RigidBody& body) override {
        handles.push_back(handle);
        const Vec2 com = body.mass_props.local_mass_properties.world_com(body.pos.position);
        com_at_pose = com_at_pose && com == body.mass_props.world_center_of_mass;
    }
};

TEST(PhysicsPipelineStep, SteppedBodyVisitorSeesEachActiveDynamicBodyAtTheEndOfTheStep) {
    World w;
    w.ground();
    const RigidBodyHandle resting = w.box({-5.0f, 0.5f});
    w.step(300);
    ASSERT_TRUE(w.body(resting).sleep_state.sleeping);
    const RigidBodyHandle falling = w.box({0.0f, 5.0f});
    const RigidBodyHandle tumbling = w.box({3.0f, 5.0f});
    w.bodies.index_mut(tumbling).set_linvel({1.0f, 0.0f}, true);
    w.add(RigidBodyBuilder::kinematic_velocity_based(), ColliderBuilder::cuboid(0.5f, 0.5f), {8.0f, 0.5f});
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        SeenBodies seen;
        w.pipeline.step(w.gravity, w.params, w.islands, w.broad_phase, w.narrow_phase, w.bodies, w.colliders,
                        w.impulse_joints, w.multibody_joints, w.ccd_solver, nullptr, *w.hooks, *w.events, &seen);
        // The moving bodies, once each: not the sleeping, fixed or kinematic ones.
        const std::span<const RigidBodyHandle> active = w.islands.active_dynamic_bodies();
        EXPECT_EQ(seen.handles, std::vector<RigidBodyHandle>(active.begin(), active.end()));
        EXPECT_EQ(seen.handles.size(), 2u);
        EXPECT_NE(std::find(seen.handles.begin(), seen.handles.end(), falling), seen.handles.end());
        EXPECT_NE(std::find(seen.handles.begin(), seen.handles.end(), tumbling), seen.handles.end());
        // Shown after the step's last pose and mass update: the falling boxes moved in this step.
        EXPECT_TRUE(seen.com_at_pose);
    }
}

TEST(PhysicsPipelineStep, EmptyWorldSteps) {
    World w;
    w.step(3);
    EXPECT_EQ(w.islands.num_islands(), 1u);
    EXPECT_TRUE(w.islands.active_island(0).empty());
}

}  // namespace
}  // namespace dravik2d::test
