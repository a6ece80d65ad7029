/*
 * Exercises the narrow phase, which keeps colliders whose broad-phase boxes overlap as pairs in a
 * contact graph (solid shapes) or an intersection graph (sensors). The tests cover the manifolds,
 * solver contacts and collision events those pairs produce, and the ContactStoragePool that
 * recycles manifold storage. Each test builds a Scene from the test support header, places bodies
 * and colliders, then calls detect() and inspects pairs, manifolds and the events taken from
 * s.events. Moving a body or editing a collider only takes effect at the next detect(). Tests that
 * read the solver's selection call update_islands() after detect() and before select(), because
 * select sizes its per-island lists from s.islands.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "dravik2d/src/dynamics/joint/revolute_joint.hpp"
#include "dravik2d/src/geometry/contact_storage_pool.hpp"
#include "dravik2d/tests/geometry_scene_support.hpp"

using namespace dravik2d;
using dravik2d::test::Scene;

namespace {

// Short forms that keep the expected event vectors compact; with no flags given, the event is the
// plain solid-contact kind that a non-sensor pair emits.
CollisionEvent begin(ColliderHandle a, ColliderHandle b, CollisionEventFlags flags = {}) {
    return CollisionEvent::begin(a, b, flags);
}
// The End counterpart of begin, with the same default of no flags.
CollisionEvent end(ColliderHandle a, ColliderHandle b, CollisionEventFlags flags = {}) {
    return CollisionEvent::end(a, b, flags);
}

// Takes the builder by value, so the caller's builder is unchanged. Only colliders built through
// this report collision events, which several tests count.
ColliderBuilder with_events(ColliderBuilder builder) {
    builder.active_events = ActiveEvents::COLLISION_EVENTS;
    return builder;
}

// The solver's view of the last island update: the active manifolds, island by island.
struct ActiveContacts {
    // Filled by select_active_contacts alongside the manifolds; the tests here read only the
    // manifolds.
    std::vector<std::uint32_t> pairs;
    std::vector<ContactManifold*> manifolds;
    // Sized in select to the current island count before the call.
    std::vector<std::vector<std::size_t>> per_island;
};

// Reads the islands as they were last updated, so callers run s.update_islands() after detect()
// and before this.
ActiveContacts select(Scene& s) {
    ActiveContacts out;
    out.per_island.resize(s.islands.num_islands());
    s.narrow_phase.select_active_contacts(s.islands, s.bodies, out.pairs, out.manifolds, out.per_island);
    return out;
}

// Balls of radius 0.5 on dynamic bodies, 0.9 apart along x: each touches its neighbours. Detected.
std::vector<ColliderHandle> row_of_balls(Scene& s, int n) {
    std::vector<ColliderHandle> balls;
    for (int i = 0; i < n; ++i) {
        // With radius 0.5 and spacing 0.9, neighbours overlap by 0.1. Balls two apart sit 1.8
        // apart, so their boxes [-0.5, 0.5] and [1.3, 2.3] do not meet, and n balls give n - 1
        // pairs.
        balls.push_back(s.body_with(ColliderBuilder::ball(0.5f), {static_cast<Real>(i) * 0.9f, 0}).second);
    }
    s.detect();
    return balls;
}

// Hooks whose answers a test chooses.
struct ScriptedHooks : PhysicsHooks {
    // Defaults to COMPUTE_IMPULSES so a hooked pair behaves as if unfiltered. std::nullopt refuses
    // the pair, as the "hook refuses the pair" case shows.
    std::optional<SolverFlags> contact_answer = SolverFlags::COMPUTE_IMPULSES;
    bool intersection_answer = true;
    // Does nothing unless a test installs its own editor.
    std::function<void(ContactModificationContext&)> modify = [](ContactModificationContext&) {};

    // Consulted only for colliders whose active_hooks ask for filtering; the "hook not asked" case
    // returns nullopt here and still gets contacts.
    std::optional<SolverFlags> filter_contact_pair(const PairFilterInfo&) override { return contact_answer; }
    bool filter_intersection_pair(const PairFilterInfo&) override { return intersection_answer; }
    void modify_solver_contacts(ContactModificationContext& context) override { modify(context); }
};

}  // namespace

TEST(NarrowPhase, PairsAppearAndDisappearWithTheBroadPhase) {
    Scene s;
    const ColliderHandle ground = s.ground();
    // A ball of radius 0.5 centred at height 0.5 touches the ground at one point.
    const auto [ball_body, ball] = s.body_with(ColliderBuilder::ball(0.5f), {0, 0.5f});
    s.detect();
    const ContactPair* pair = s.pair(ground, ball);
    ASSERT_NE(pair, nullptr);
    // Lookup ignores argument order: both orders find the same stored pair.
    EXPECT_EQ(s.pair(ball, ground), pair);
    // This lookup uses bare slots without generations and still finds the pair.
    EXPECT_EQ(s.narrow_phase.contact_pair_unknown_gen(ball.index.slot, ground.index.slot), pair);
    EXPECT_EQ(s.solver_contact_count(ground, ball), 1u);
    EXPECT_TRUE(pair->has_any_active_contact);
    s.update_islands();
    ActiveContacts active = select(s);
    ASSERT_EQ(active.manifolds.size(), 1u);
    ContactManifold& manifold = *active.manifolds[0];
    // What the solver would write back.
    manifold.points[0].data = {1, 2, 3, 4};
    // These addresses are kept so the test can show that the recreated pair reuses this storage.
    const ContactManifold* manifolds_before = pair->manifolds.data();
    const SolverContact* contacts_before = manifold.data.solver_contacts.data();

    // At height 5 the broad-phase boxes no longer overlap, so the pair and its graph edge are
    // removed.
    s.move_body(ball_body, {0, 5});
    s.detect();
    EXPECT_EQ(s.pair(ground, ball), nullptr);
    EXPECT_EQ(s.narrow_phase.contact_graph().graph.edge_count(), 0u);

    s.move_body(ball_body, {0, 0.5f});
    s.detect();
    EXPECT_EQ(s.solver_contact_count(ground, ball), 1u);
    // The new pair gets the dropped pair's lists, refilled from scratch: none of its contacts.
    const ContactPair* again = s.pair(ground, ball);
    // Same buffers, new contents: the data is zeroed, the warmstart impulse is 0 and the contact
    // is flagged new.
    ASSERT_EQ(again->manifolds.size(), 1u);
    EXPECT_EQ(again->manifolds.data(), manifolds_before);
    const ContactManifold& after = again->manifolds[0];
    EXPECT_EQ(after.data.solver_contacts.data(), contacts_before);
    ASSERT_EQ(after.points.size(), 1u);
    EXPECT_EQ(after.points[0].data, ContactData{});
    EXPECT_EQ(after.data.solver_contacts[0].warmstart_impulse, 0.0f);
    EXPECT_EQ(after.data.solver_contacts[0].is_new, 1);
    // A removed collider's stale handle finds nothing, even in its old slot.
    EXPECT_EQ(s.narrow_phase.contact_pair(ColliderHandle::from_raw_parts(ball.index.slot, 99), ground), nullptr);
}

// A ball and a box of one body overlap completely, yet the test expects neither graph to get an
// edge.
TEST(NarrowPhase, TwoCollidersOfOneBodyNeverPair) {
    Scene s;
    const RigidBodyHandle body = s.body({0, 3});
    s.attach(ColliderBuilder::ball(1), body);
    s.attach(ColliderBuilder::cuboid(1, 1), body);
    s.detect();
    EXPECT_EQ(s.narrow_phase.contact_graph().graph.edge_count(), 0u);
    EXPECT_EQ(s.narrow_phase.intersection_graph().graph.edge_count(), 0u);
}

TEST(NarrowPhase, ManifoldsPersistWithTheirContactDataWhenAShapeSlides) {
    Scene s;
    const ColliderHandle ground = s.ground();
    // A unit box resting flat on the ground yields a two-point manifold, one point per bottom
    // corner.
    const auto [box_body, box] = s.body_with(ColliderBuilder::cuboid(0.5f, 0.5f), {0, 0.5f});
    s.detect();
    s.update_islands();
    ActiveContacts active = select(s);
    ASSERT_EQ(active.manifolds.size(), 1u);
    ContactManifold& manifold = *active.manifolds[0];
    ASSERT_EQ(manifold.points.size(), 2u);

    // What the solver writes back, per pair of features.
    std::map<std::pair<std::uint32_t, std::uint32_t>, ContactData> written;
    for (std::size_t k = 0; k < manifold.points.size(); ++k) {
        TrackedContact& point = manifold.points[k];
        // With n = 1 and 2, each point gets distinct values, so any swap between points would show
        // after the update.
        const auto n = static_cast<Real>(k + 1);
        point.data = {n, 2 * n, 3 * n, 4 * n};
        // Keyed by the feature ids, because the refilled points may come back in a different
        // order.
        written[{point.feature1.value, point.feature2.value}] = point.data;
    }
    const ContactPair* pair = s.pair(ground, box);
    const ContactManifold* manifolds_before = pair->manifolds.data();
    const SolverContact* contacts_before = manifold.data.solver_contacts.data();

    // A 0.01 slide keeps the same touching features, so each new point should match an old one and
    // inherit its data.
    s.move_body(box_body, {0.01f, 0.5f});
    s.detect();
    ASSERT_EQ(s.pair(ground, box), pair);
    // The same storage, refilled in place.
    EXPECT_EQ(pair->manifolds.data(), manifolds_before);
    const ContactManifold& after = pair->manifolds[0];
    EXPECT_EQ(after.data.solver_contacts.data(), contacts_before);
    ASSERT_EQ(after.points.size(), 2u);
    ASSERT_EQ(after.data.solver_contacts.size(), 2u);
    for (const SolverContact& contact : after.data.solver_contacts) {
        // contact_id indexes the manifold point that a solver contact came from.
        const TrackedContact& point = after.points[contact.contact_id];
        const auto found = written.find({point.feature1.value, point.feature2.value});
        ASSERT_NE(found, written.end());
        EXPECT_EQ(point.data, found->second);
        EXPECT_EQ(contact.warmstart_impulse, found->second.warmstart_impulse);
        EXPECT_EQ(contact.warmstart_tangent_impulse, found->second.warmstart_tangent_impulse);
        // A matched point counts as not new.
        EXPECT_EQ(contact.is_new, 0);
    }
}

TEST(NarrowPhase, SensorsGiveIntersectionEventsAndNoContacts) {
    Scene s;
    ColliderBuilder sensor_builder = with_events(ColliderBuilder::ball(1));
    sensor_builder.is_sensor = true;
    // Inserted without a parent, the sensor is fixed at the origin with radius 1; the ball's
    // centre at 0.5 lies inside it.
    const ColliderHandle sensor = s.colliders.insert(sensor_builder);
    const auto [body, ball] = s.body_with(ColliderBuilder::ball(0.5f), {0.5f, 0});
    s.detect();
    // The answer is three-valued: nullopt means no pair, false means a pair without overlap, true
    // means overlapping.
    EXPECT_EQ(s.narrow_phase.intersection_pair(sensor, ball), std::optional{true});
    EXPECT_EQ(s.narrow_phase.intersection_pair_unknown_gen(ball.index.slot, sensor.index.slot), std::optional{true});
    EXPECT_EQ(s.pair(sensor, ball), nullptr);
    std::vector<CollisionEvent> events = s.events.take();
    ASSERT_EQ(events.size(), 1u);
    // The order of colliders in the event is not fixed, so it is read from the event and reused
    // for the later expectations.
    const bool sensor_first = events[0].collider1 == sensor;
    const auto [c1, c2] = sensor_first ? std::pair{sensor, ball} : std::pair{ball, sensor};
    EXPECT_EQ(events[0], begin(c1, c2, CollisionEventFlags::SENSOR));

    // Still overlapping after the move, so no further event.
    s.move_body(body, {0.6f, 0});
    s.detect();
    EXPECT_TRUE(s.events.take().empty());

    // Boxes still overlapping, shapes apart: the pair stays and stops intersecting.
    s.move_body(body, {1.2f, 1.2f});
    s.detect();
    EXPECT_EQ(s.narrow_phase.intersection_pair(sensor, ball), std::optional{false});
    EXPECT_EQ(s.events.take(), std::vector{end(c1, c2, CollisionEventFlags::SENSOR)});

    s.move_body(body, {0.5f, 0});
    s.detect();
    EXPECT_EQ(s.events.take(), std::vector{begin(c1, c2, CollisionEventFlags::SENSOR)});
    // Leaving the broad phase ends an intersecting pair once.
    s.move_body(body, {10, 0});
    s.detect();
    EXPECT_EQ(s.narrow_phase.intersection_pair(sensor, ball), std::nullopt);
    EXPECT_EQ(s.events.take(), std::vector{end(c1, c2, CollisionEventFlags::SENSOR)});
}

TEST(NarrowPhase, GroupsTypesAndHooksFilterPairs) {
    struct Case {
        const char* name;
        std::function<void(ColliderBuilder&)> edit_ball;
        std::optional<SolverFlags> hook_answer;
        // The ball stands in the world instead of on a dynamic body.
        bool fixed_ball;
        // Expected state: any active contact, solver contacts and one Begin event.
        bool contacts;
        // Whether every manifold carries COMPUTE_IMPULSES.
        bool impulses;
        // Whether select hands the manifold to the solver, which here needs both contacts and
        // impulses.
        bool selected;
    };
    const auto no_edit = [](ColliderBuilder&) {};
    const auto filter_hook = [](ColliderBuilder& b) { b.active_hooks = ActiveHooks::FILTER_CONTACT_PAIRS; };
    const SolverFlags impulses = SolverFlags::COMPUTE_IMPULSES;
    const Case cases[] = {
        {"no filter", no_edit, impulses, false, true, true, true},
        {"collision groups do not match",
         [](ColliderBuilder& b) {
             // A NONE group on the ball means the ground's groups cannot match it, so no contacts
             // are computed.
             b.collision_groups = {Group::GROUP_1, Group::NONE};
         },
         impulses, false, false, false, false},
        // Contacts without forces: the solver skips the manifold.
        {"solver groups do not match",
         [](ColliderBuilder& b) {
             // Solver groups that do not match keep the contacts but clear COMPUTE_IMPULSES.
             b.solver_groups = {Group::GROUP_1, Group::NONE};
         },
         impulses, false, true, false, false},
        {"hook refuses the pair", filter_hook, std::nullopt, false, false, false, false},
        {"hook asks for no impulses", filter_hook, SolverFlags{}, false, true, false, false},
        {"hook not asked", no_edit, std::nullopt, false, true, true, true},
        {"two fixed colliders", no_edit, impulses, true, false, false, false},
        // Nothing to solve between two fixed colliders, but they touch.
        {"two fixed colliders that ask for it",
         [](ColliderBuilder& b) { b.active_collision_types = ActiveCollisionTypes::FIXED_FIXED; }, impulses, true, true,
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        ScriptedHooks hooks;
        // The answer matters only in cases whose ball sets FILTER_CONTACT_PAIRS through
        // filter_hook.
        hooks.contact_answer = c.hook_answer;
        s.hooks = &hooks;
        const ColliderHandle ground = s.ground();
        ColliderBuilder builder = with_events(ColliderBuilder::ball(0.5f));
        c.edit_ball(builder);
        builder.position = Iso2::from_translation({0, 0.5f});
        // Without a parent body the ball is fixed like the ground, so the pair is fixed-fixed.
        const ColliderHandle ball = c.fixed_ball ? s.colliders.insert(builder) : s.attach(builder, s.body({}));
        s.detect();
        s.update_islands();

        const ContactPair* pair = s.pair(ground, ball);
        ASSERT_NE(pair, nullptr);  // filtered pairs stay in the graph
        EXPECT_EQ(pair->has_any_active_contact, c.contacts);
        EXPECT_EQ(s.solver_contact_count(ground, ball) > 0, c.contacts);
        for (const ContactManifold& m : pair->manifolds) {
            EXPECT_EQ(m.data.solver_flags.contains(SolverFlags::COMPUTE_IMPULSES), c.impulses);
        }
        // Events follow the solver contacts, with impulses or not.
        EXPECT_EQ(s.events.take().size(), c.contacts ? 1u : 0u);
        // In the FIXED_FIXED case the pair has contacts and impulses, but select still leaves it
        // out.
        EXPECT_EQ(select(s).manifolds.size(), c.selected ? 1u : 0u);
    }
}

TEST(NarrowPhase, SensorHooksAndGroupsFilterIntersections) {
    struct Case {
        const char* name;
        bool hook_answer;
        Group sensor_groups;
        bool intersecting;
    };
    const Case cases[] = {
        {"hook accepts", true, Group::ALL, true},
        {"hook refuses", false, Group::ALL, false},
        {"groups do not match", true, Group::GROUP_1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        ScriptedHooks hooks;
        hooks.intersection_answer = c.hook_answer;
        s.hooks = &hooks;
        ColliderBuilder sensor = ColliderBuilder::ball(1);
        sensor.is_sensor = true;
        sensor.active_hooks = ActiveHooks::FILTER_INTERSECTION_PAIR;
        // With GROUP_1 on both sides of the sensor's groups, the other ball's {GROUP_2, ALL} does
        // not match, and the pair never intersects.
        sensor.collision_groups = {c.sensor_groups, c.sensor_groups};
        const ColliderHandle a = s.colliders.insert(sensor);
        ColliderBuilder other = ColliderBuilder::ball(1);
        other.collision_groups = {Group::GROUP_2, Group::ALL};
        const ColliderHandle b = s.attach(other, s.body({0.5f, 0}));
        s.detect();
        EXPECT_EQ(s.narrow_phase.intersection_pair(a, b), std::optional{c.intersecting});
        // Sensor pairs live only in the intersection graph.
        EXPECT_EQ(s.pair(a, b), nullptr);
    }
}

TEST(NarrowPhase, ModifySolverContactsHookEditsTheManifold) {
    Scene s;
    ScriptedHooks hooks;
    int calls = 0;
    // Runs once per detect() that recomputes the flagged pair.
    hooks.modify = [&](ContactModificationContext& context) {
        ++calls;
        EXPECT_EQ(context.solver_contacts.size(), context.manifold.points.size());
        // The word the hook left at the last update is handed back.
        EXPECT_EQ(context.user_data, static_cast<std::uint32_t>(calls - 1));
        context.user_data = static_cast<std::uint32_t>(calls);
        for (SolverContact& contact : context.solver_contacts) contact.tangent_velocity = {1, 0};
        // The hook may grow the contact list. With one point plus this copy, the manifold ends
        // with 2 solver contacts.
        context.solver_contacts.push_back(context.solver_contacts.front());
        context.normal = {0, -1};
    };
    s.hooks = &hooks;
    const ColliderHandle ground = s.ground();
    ColliderBuilder builder = ColliderBuilder::ball(0.5f);
    builder.active_hooks = ActiveHooks::MODIFY_SOLVER_CONTACTS;
    const auto [body, ball] = s.body_with(builder, {0, 0.5f});
    // A pair that does not ask is left alone.
    s.body_with(ColliderBuilder::ball(0.5f), {5, 0.5f});
    // Heights 0.5 then 0.499: a move each step makes detect() recompute the pair, so the hook runs
    // once per step.
    for (int step = 0; step < 2; ++step) {
        s.move_body(body, {0, 0.5f - 0.001f * static_cast<Real>(step)});
        s.detect();
    }
    EXPECT_EQ(calls, 2);
    const ContactManifold& m = s.pair(ground, ball)->manifolds[0];
    EXPECT_EQ(m.data.user_data, 2u);
    EXPECT_EQ(m.data.normal, (Vec2{0, -1}));
    ASSERT_EQ(m.data.solver_contacts.size(), 2u);
    EXPECT_EQ(m.data.solver_contacts[0].tangent_velocity, (Vec2{1, 0}));
}

TEST(NarrowPhase, EventsFireOncePerStartAndStop) {
    Scene s;
    const ColliderHandle ground = s.ground();
    const auto [body, ball] = s.body_with(with_events(ColliderBuilder::ball(0.5f)), {0, 0.6f});
    s.detect();  // 0.1 apart: no pair yet
    EXPECT_TRUE(s.events.take().empty());

    std::vector<CollisionEvent> all;
    // 0.5 starts contact and Begins. 0.499, 0.498 and 0.4985 keep touching and add nothing. 0.7
    // separates and Ends. 0.75 stays apart, and 0.5 Begins again.
    const Real heights[] = {0.5f, 0.499f, 0.498f, 0.4985f, 0.7f, 0.75f, 0.5f};
    for (const Real y : heights) {
        s.move_body(body, {0, y});
        s.detect();
        for (const CollisionEvent& e : s.events.take()) all.push_back(e);
    }
    const ContactPair* pair = s.pair(ground, ball);
    ASSERT_NE(pair, nullptr);
    const ColliderHandle c1 = pair->collider1;
    const ColliderHandle c2 = pair->collider2;
    EXPECT_EQ(all, (std::vector{begin(c1, c2), end(c1, c2), begin(c1, c2)}));
    EXPECT_TRUE(pair->start_event_emitted);

    // Only MODIFIED (a tracked access without a change) leaves the pair untouched: no update,
    // no event, no hook.
    const SolverContacts contacts = pair->manifolds[0].data.solver_contacts;
    ScriptedHooks counting;
    int modify_calls = 0;
    counting.modify = [&](ContactModificationContext&) { ++modify_calls; };
    s.hooks = &counting;
    // Writing through get_mut marks the collider modified without any other change to the pair.
    s.colliders.get_mut(ball)->active_hooks = ActiveHooks::MODIFY_SOLVER_CONTACTS;
    s.detect();
    EXPECT_EQ(modify_calls, 0);
    EXPECT_EQ(pair->manifolds[0].data.solver_contacts, contacts);
    EXPECT_TRUE(s.events.take().empty());
}

TEST(NarrowPhase, AJointWithContactsDisabledClearsThePair) {
    Scene s;
    const auto [b1, c1] = s.body_with(with_events(ColliderBuilder::ball(0.5f)), {0, 0});
    const auto [b2, c2] = s.body_with(ColliderBuilder::ball(0.5f), {1, 0});
    s.detect();
    // The balls sit 1 apart with a radius sum of 1, so they touch and the eventful one reports a
    // Begin.
    ASSERT_EQ(s.events.take().size(), 1u);

    GenericJoint joint = RevoluteJoint::new_();
    joint.contacts_enabled = false;
    // contacts_enabled = false tells the narrow phase not to compute contacts between the two
    // jointed bodies.
    ASSERT_TRUE(s.impulse_joints.insert(s.bodies, b1, b2, joint, false).has_value());
    // A tiny move makes detect() recompute the pair, now under the joint.
    s.move_body(b2, {0.999f, 0});
    s.detect();
    const ContactPair* pair = s.pair(c1, c2);
    ASSERT_NE(pair, nullptr);
    // The pair remains in the graph with its manifolds cleared, and its open contact gets an End.
    EXPECT_TRUE(pair->manifolds.empty());
    EXPECT_EQ(s.events.take(), std::vector{end(pair->collider1, pair->collider2)});
}

TEST(NarrowPhase, MaterialsAndDominanceOfTheSolverContacts) {
    Scene s;
    ColliderBuilder ground_builder = ColliderBuilder::cuboid(50, 1);
    ground_builder.position = Iso2::from_translation({0, -1});
    ground_builder.friction = 0.8f;
    ground_builder.restitution = 0.9f;
    const ColliderHandle ground = s.colliders.insert(ground_builder);
    ColliderBuilder ball = ColliderBuilder::ball(0.5f);
    ball.friction = 0.2f;
    // Min of the ball's 0.2 and the ground's 0.8 gives 0.2, where the mean would give 0.5.
    ball.friction_combine_rule = CombineRule::Min;
    ball.restitution = 0.3f;
    // Max of 0.3 and 0.9 gives 0.9, where the mean would give 0.6.
    ball.restitution_combine_rule = CombineRule::Max;
    RigidBodyBuilder dominant = RigidBodyBuilder::dynamic();
    dominant.dominance_group = 5;
    const ColliderHandle c = s.body_with(ball, {0, 0.5f}, dominant).second;
    s.detect();
    const ContactPair* pair = s.pair(ground, c);
    ASSERT_NE(pair, nullptr);
    const ContactManifoldData& data = pair->manifolds[0].data;
    ASSERT_EQ(data.solver_contacts.size(), 1u);
    EXPECT_EQ(data.solver_contacts[0].friction, 0.2f);     // Min beats Mean
    EXPECT_EQ(data.solver_contacts[0].restitution, 0.9f);  // Max beats Mean
    // The ground stands in the world: it outranks every group.
    EXPECT_EQ(data.relative_dominance, pair->collider1 == ground ? 128 - 5 : 5 - 128);
    // The ground has no body, so rigid_body1 is empty exactly when the ground is collider1.
    EXPECT_EQ(data.rigid_body1.has_value(), pair->collider1 != ground);
}

// A joint moves both bodies by their masses: contacts one-sided by dominance against it would
// feed the pair speed without bound, so a tied pair's contacts weigh both bodies.
TEST(NarrowPhase, DominanceHoldsOnlyBetweenBodiesNoJointTies) {
    enum class Tie { None, ImpulseJoint, Multibody, ImpulseJointToAFixedBody };
    struct Case {
        const char* name;
        Tie tie;
        // No joint gives 2 - 0. Joints between dynamic bodies give 0. A joint to a fixed body
        // keeps the fixed body's 128, giving 2 - 128.
        int expected;  // relative dominance of the group-2 body over the other
    };
    const Case cases[] = {
        {"no joint", Tie::None, 2},
        {"impulse joint", Tie::ImpulseJoint, 0},
        {"links of one multibody", Tie::Multibody, 0},
        {"jointed to a fixed body", Tie::ImpulseJointToAFixedBody, 2 - 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        RigidBodyBuilder dominant = RigidBodyBuilder::dynamic();
        dominant.dominance_group = 2;
        RigidBodyBuilder other =
            c.tie == Tie::ImpulseJointToAFixedBody ? RigidBodyBuilder::fixed() : RigidBodyBuilder::dynamic();
        const auto [b1, c1] = s.body_with(ColliderBuilder::ball(0.5f), {0, 0}, dominant);
        const auto [b2, c2] = s.body_with(ColliderBuilder::ball(0.5f), {0.9f, 0}, other);
        if (c.tie == Tie::Multibody) {
            // The multibody link is inserted from b2 to b1; the expected value of 0 does not
            // depend on that direction.
            ASSERT_TRUE(s.multibody_joints.insert(s.bodies, b2, b1, RevoluteJoint::new_(), false).has_value());
        } else if (c.tie != Tie::None) {
            ASSERT_TRUE(s.impulse_joints.insert(s.bodies, b1, b2, RevoluteJoint::new_(), false).has_value());
        }
        s.detect();
        const ContactPair* pair = s.pair(c1, c2);
        ASSERT_NE(pair, nullptr);
        ASSERT_FALSE(pair->manifolds.empty());
        // The pair may store c2 first, which flips the sign of the expected dominance.
        const int sign = pair->collider1 == c1 ? 1 : -1;
        EXPECT_EQ(pair->manifolds[0].data.relative_dominance, sign * c.expected);
    }
}

TEST(NarrowPhase, FastApproachKeepsAPointBeyondThePrediction) {
    struct Case {
        const char* name;
        // A prediction distance of 1 when soft CCD is on, 0 when off.
        Real soft_ccd;
        Vec2 linvel;
        bool contact;
    };
    const Case cases[] = {
        {"falling with soft CCD", 1, {0, -10}, true},
        {"resting with soft CCD", 1, {}, false},
        {"falling without soft CCD", 0, {0, -10}, false},
        {"rising with soft CCD", 1, {0, 10}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        const ColliderHandle ground = s.ground();
        RigidBodyBuilder builder = RigidBodyBuilder::dynamic();
        builder.soft_ccd_prediction = c.soft_ccd;
        builder.linvel = c.linvel;
        // 0.1 above the ground: beyond the prediction, within 10 m/s over 1/60 s.
        const ColliderHandle ball = s.body_with(ColliderBuilder::ball(0.5f), {0, 0.6f}, builder).second;
        s.detect();
        ASSERT_EQ(s.solver_contact_count(ground, ball) > 0, c.contact);
        if (c.contact) {
            const SolverContact& contact = s.pair(ground, ball)->manifolds[0].data.solver_contacts[0];
            // The kept point reports the true gap of 0.1, larger than the regular prediction
            // distance.
            EXPECT_NEAR(contact.dist, 0.1f, 1e-5f);
            EXPECT_GT(contact.dist, s.prediction);
        }
    }
}

TEST(NarrowPhase, ASensorSwitchMovesThePairBetweenGraphsWithinOneDetection) {
    Scene s;
    const ColliderHandle ground = s.ground();
    const ColliderHandle ball = s.body_with(with_events(ColliderBuilder::ball(0.5f)), {0, 0.5f}).second;
    s.detect();
    const ContactPair* pair = s.pair(ground, ball);
    ASSERT_NE(pair, nullptr);
    const ColliderHandle c1 = pair->collider1;
    const ColliderHandle c2 = pair->collider2;
    EXPECT_EQ(s.events.take(), std::vector{begin(c1, c2)});

    // Switching to sensor moves the pair from the contact graph to the intersection graph in one
    // detect(): the contact End comes first, then the sensor Begin.
    s.colliders.index_mut(ball).set_sensor(true);
    s.detect();
    EXPECT_EQ(s.pair(ground, ball), nullptr);
    EXPECT_EQ(s.narrow_phase.intersection_pair(ground, ball), std::optional{true});
    EXPECT_EQ(s.events.take(), (std::vector{end(c1, c2), begin(c1, c2, CollisionEventFlags::SENSOR)}));

    // Switching back reverses the move, with the events in the same End-then-Begin order.
    s.colliders.index_mut(ball).set_sensor(false);
    s.detect();
    EXPECT_EQ(s.narrow_phase.intersection_pair(ground, ball), std::nullopt);
    EXPECT_EQ(s.solver_contact_count(ground, ball), 1u);
    EXPECT_EQ(s.events.take(), (std::vector{end(c1, c2, CollisionEventFlags::SENSOR), begin(c1, c2)}));
}

TEST(NarrowPhase, RemovedCollidersEndTheirOpenPairs) {
    Scene s;
    const ColliderHandle ground = s.ground();
    const ColliderHandle ball = s.body_with(with_events(ColliderBuilder::ball(0.5f)), {0, 0.5f}).second;
    ColliderBuilder sensor = with_events(ColliderBuilder::ball(1));
    sensor.is_sensor = true;
    // Centred at 1.2 with radius 1, the sensor is 0.7 from the ball's centre, inside the radius
    // sum of 1.5.
    sensor.position = Iso2::from_translation({0, 1.2f});
    const ColliderHandle zone = s.colliders.insert(sensor);
    s.detect();
    const ContactPair* pair = s.pair(ground, ball);
    ASSERT_NE(pair, nullptr);
    const auto [g1, g2] = std::pair{pair->collider1, pair->collider2};
    // One Begin for the ground contact and one for the sensor overlap.
    ASSERT_EQ(s.events.take().size(), 2u);
    ASSERT_EQ(s.narrow_phase.intersection_pair(ball, zone), std::optional{true});

    // Events no longer asked for: an open Begin still gets its End.
    s.colliders.get_mut(ball)->active_events = {};
    s.colliders.get_mut(zone)->active_events = {};
    // This detect() applies the cleared event flags before the removal.
    s.detect();
    s.colliders.remove(ball, s.islands, s.bodies, false);
    // Removal is handled at the next detect(), which ends both open pairs with REMOVED.
    s.detect();
    const std::vector<CollisionEvent> events = s.events.take();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], end(g1, g2, CollisionEventFlags::REMOVED));
    // Only kind and flags are checked here, since the sensor event's collider order is not fixed.
    EXPECT_EQ(events[1].kind, CollisionEvent::Kind::End);
    EXPECT_EQ(events[1].flags, CollisionEventFlags::REMOVED | CollisionEventFlags::SENSOR);
    // The removed collider keeps no graph node.
    EXPECT_EQ(s.narrow_phase.graph_indices(ball), nullptr);
    EXPECT_EQ(s.narrow_phase.contact_graph().graph.edge_count(), 0u);
    EXPECT_EQ(s.narrow_phase.intersection_graph().graph.edge_count(), 0u);
    // The nodes left behind still answer for their colliders.
    EXPECT_EQ(
        *s.narrow_phase.contact_graph().graph.node_weight(s.narrow_phase.graph_indices(ground)->contact_graph_index),
        ground);
}

// Removing balls[0] drops its single edge and moves the last node into its index, so 3 edges
// become 2.
TEST(NarrowPhase, NodeRemovalRenumbersTheMovedCollider) {
    // Four balls in a row: a removed node takes the last one into its place.
    Scene s;
    const std::vector<ColliderHandle> balls = row_of_balls(s, 4);
    ASSERT_EQ(s.narrow_phase.contact_graph().graph.edge_count(), 3u);
    s.colliders.remove(balls[0], s.islands, s.bodies, false);
    s.detect();
    for (std::size_t i = 1; i < 4; ++i) {
        const ColliderGraphIndices* indices = s.narrow_phase.graph_indices(balls[i]);
        ASSERT_NE(indices, nullptr);
        // Each surviving collider's recorded index must still name its own node after the swap.
        EXPECT_EQ(*s.narrow_phase.contact_graph().graph.node_weight(indices->contact_graph_index), balls[i]);
    }
    EXPECT_NE(s.pair(balls[1], balls[2]), nullptr);
    EXPECT_NE(s.pair(balls[2], balls[3]), nullptr);
    EXPECT_EQ(s.narrow_phase.contact_graph().graph.edge_count(), 2u);
}

TEST(NarrowPhase, ContactPairsWithListsBothDirections) {
    Scene s;
    const std::vector<ColliderHandle> balls = row_of_balls(s, 3);
    std::vector<ColliderHandle> others;
    // The callback gets the pair's stored order, so balls[1] may arrive as either a or b.
    s.narrow_phase.contact_pairs_with(balls[1], [&](ColliderHandle a, ColliderHandle b, const ContactPair& pair) {
        EXPECT_EQ(pair.collider1, a);
        EXPECT_EQ(pair.collider2, b);
        others.push_back(a == balls[1] ? b : a);
    });
    std::sort(others.begin(), others.end());
    EXPECT_EQ(others, (std::vector{balls[0], balls[2]}));
    int none = 0;
    // Slot 40 holds no collider, so the callback must never run.
    s.narrow_phase.contact_pairs_with(ColliderHandle::from_raw_parts(40, 0),
                                      [&](ColliderHandle, ColliderHandle, const ContactPair&) { ++none; });
    EXPECT_EQ(none, 0);
}

TEST(NarrowPhaseDeathTest, APairNamingAVanishedColliderIsFatal) {
    Scene s;
    s.ground();
    const ColliderHandle ball = s.body_with(ColliderBuilder::ball(0.5f), {0, 0.5f}).second;
    s.detect();
    // Removed without the narrow phase being told.
    s.colliders.remove(ball, s.islands, s.bodies, false);
    const std::vector<ColliderHandle> modified{ball};
    // The modified list names a collider that is gone, and the collider set aborts with this
    // message.
    EXPECT_DEATH(s.narrow_phase.compute_contacts(s.prediction, s.dt, s.parts().view(), modified, *s.hooks, s.events),
                 "No element at index");
}

// Poses the queries cannot take: the shape of one collider placed in the other's frame (or back)
// overflows, or a body's pose is not a number. Each pair has no contact and no overlap; a point
// projected on the capsule of zero length would otherwise end the process.
TEST(NarrowPhase, APairWhoseRelativePoseIsNotFiniteHasNoContact) {
    Scene s;
    // 2.5e38 apart along both axes, the capsule turned by 45 degrees: the ball's pose in the
    // capsule's frame overflows, its inverse does not.
    const RigidBodyHandle far_body = s.body({1.5e38f, 1.5e38f});
    ColliderBuilder sensor = with_events(ColliderBuilder::ball(1e38f));
    sensor.is_sensor = true;
    const ColliderHandle far_sensor = s.attach(sensor, far_body);
    const ColliderHandle far_ball = s.attach(with_events(ColliderBuilder::ball(1e38f)), far_body);
    ColliderBuilder capsule = with_events(ColliderBuilder::capsule_y(0.0f, 2e38f));
    RigidBodyBuilder turned = RigidBodyBuilder::fixed();
    turned.position = Iso2{Rot2::from_angle(0.7853982f), {-1e38f, -1e38f}};
    // The capsule has length 0 and radius 2e38, on a fixed body turned by 45 degrees.
    const ColliderHandle far_capsule = s.colliders.insert_with_parent(capsule, s.bodies.insert(turned), s.bodies);

    // Touching at ordinary numbers until the ball's body reaches a pose that is not a number (the
    // broad phase keeps the pairs of a box that is not finite).
    const ColliderHandle capsule_near = s.body_with(with_events(ColliderBuilder::capsule_y(0.0f, 1.0f)), {20, 0},
                                                    RigidBodyBuilder::fixed())
                                            .second;
    const RigidBodyHandle near_body = s.body({20.5f, 0});
    ColliderBuilder near_sensor_builder = with_events(ColliderBuilder::ball(1));
    near_sensor_builder.is_sensor = true;
    const ColliderHandle near_sensor = s.attach(near_sensor_builder, near_body);
    const ColliderHandle near_ball = s.attach(with_events(ColliderBuilder::ball(1)), near_body);
    s.detect();
    // The broad phase pairs these colliders, but the overflowing pose yields no solver contact and
    // no overlap.
    ASSERT_NE(s.pair(far_capsule, far_ball), nullptr);
    EXPECT_EQ(s.solver_contact_count(far_capsule, far_ball), 0u);
    EXPECT_EQ(s.narrow_phase.intersection_pair(far_capsule, far_sensor), std::optional{false});
    // At ordinary coordinates the near capsule and ball touch, and the sensor overlaps the
    // capsule.
    EXPECT_EQ(s.solver_contact_count(capsule_near, near_ball), 1u);
    EXPECT_EQ(s.narrow_phase.intersection_pair(capsule_near, near_sensor), std::optional{true});
    s.events.take();

    // A NaN pose keeps both pairs in the graphs but empties their contacts and overlap.
    s.move_body(near_body, {NAN, NAN});
    s.detect();
    ASSERT_NE(s.pair(capsule_near, near_ball), nullptr);
    EXPECT_EQ(s.solver_contact_count(capsule_near, near_ball), 0u);
    EXPECT_TRUE(s.pair(capsule_near, near_ball)->manifolds.empty());
    EXPECT_EQ(s.narrow_phase.intersection_pair(capsule_near, near_sensor), std::optional{false});
    EXPECT_EQ(s.events.take().size(), 2u);  // both pairs end
}

// Dropped pairs hand their storage to new ones, but a world that lost most of its pairs (a block
// shattered and scattered) frees what it cannot need again instead of holding it.
TEST(ContactStoragePool, KeepsListsForNewPairsWithinABoundSetByThePairsLeft) {
    // With 0 pairs left the pool keeps 64 of 300 recycled lists. With 1000 pairs left it keeps all
    // 300.
    for (const auto& [live_pairs, kept] : {std::pair{std::size_t{0}, 64}, std::pair{std::size_t{1000}, 300}}) {
        ContactStoragePool pool;
        std::vector<const ContactManifold*> recycled;
        for (int k = 0; k < 300; ++k) {
            std::vector<ContactManifold> manifolds(1);
            manifolds[0].data.solver_contacts.resize(2);
            recycled.push_back(manifolds.data());
            // recycle takes the storage, leaving the caller's vector with no capacity.
            pool.recycle(manifolds, live_pairs);
            EXPECT_EQ(manifolds.capacity(), 0u);
        }
        int handed = 0;
        for (int k = 0; k < 300; ++k) {
            std::vector<ContactManifold> manifolds;
            pool.fill(manifolds);
            // A vector left without capacity means the pool had nothing to hand out.
            if (manifolds.capacity() == 0) continue;
            ++handed;
            EXPECT_TRUE(manifolds.empty());
            // Each handed-out buffer is one of the recycled ones, emptied of its elements.
            EXPECT_NE(std::find(recycled.begin(), recycled.end(), manifolds.data()), recycled.end());
        }
        EXPECT_EQ(handed, kept) << live_pairs << " pairs left";
    }
}

TEST(NarrowPhase, HoldsPairAnswersAsTheGraphsDoPastTheirNodeFilters) {
    // Over 32 nodes, so that the node filters let through pairs that are not joined; a sensor
    // over part of the row puts pairs in the other graph too.
    Scene s;
    // With 40 balls spaced 0.9 apart, the sensor of radius 3 at x = 30 covers the balls between
    // about 27 and 33.
    std::vector<ColliderHandle> colliders = row_of_balls(s, 40);
    ColliderBuilder sensor = ColliderBuilder::ball(3);
    sensor.is_sensor = true;
    sensor.position = Iso2::from_translation({30.0f, 0.0f});
    colliders.push_back(s.colliders.insert(sensor));
    s.detect();
    // Checks every ordered pair, including a collider with itself: holds_pair must agree with the
    // contact and intersection lookups.
    auto expect_agreement = [&](const char* when) {
        const auto& graph = s.narrow_phase.contact_graph().graph;
        std::size_t held = 0;
        std::size_t passed_filters_apart = 0;
        for (const ColliderHandle a : colliders) {
            for (const ColliderHandle b : colliders) {
                const bool in_graphs = s.pair(a, b) != nullptr || s.narrow_phase.intersection_pair(a, b).has_value();
                ASSERT_EQ(s.narrow_phase.holds_pair(a, b), in_graphs)
                    << when << " " << a.index.slot << "-" << b.index.slot;
                held += in_graphs;
                const ColliderGraphIndices* ia = s.narrow_phase.graph_indices(a);
                const ColliderGraphIndices* ib = s.narrow_phase.graph_indices(b);
                // These are pairs that may_be_joined lets through but that have no edge;
                // holds_pair must still answer false for them.
                passed_filters_apart += !in_graphs && ia != nullptr && ib != nullptr &&
                                        graph.may_be_joined(ia->contact_graph_index, ib->contact_graph_index);
            }
        }
        // There are more held pairs than colliders, counting both orders of each pair.
        EXPECT_GT(held, colliders.size()) << when;
        EXPECT_GT(passed_filters_apart, 0u) << when;
    };
    expect_agreement("built");
    // Removed nodes take the last ones into their places and clear filter bits.
    for (const std::size_t i : {0u, 17u, 33u}) s.colliders.remove(colliders[i], s.islands, s.bodies, false);
    s.detect();
    expect_agreement("after removals");
    EXPECT_FALSE(s.narrow_phase.holds_pair(colliders[0], colliders[1]));
    // A stale generation in colliders[2]'s slot holds nothing.
    EXPECT_FALSE(s.narrow_phase.holds_pair(ColliderHandle::from_raw_parts(colliders[2].index.slot, 99), colliders[3]));
}
