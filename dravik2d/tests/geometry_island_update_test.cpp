#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "dravik2d/src/dynamics/joint/revolute_joint.hpp"
#include "dravik2d/tests/geometry_scene_support.hpp"

using namespace dravik2d;
using dravik2d::test::Scene;

namespace {

using Island = std::set<RigidBodyHandle>;

// The islands of the last update, each as a set of bodies, in island order.
std::vector<Island> islands_of(const Scene& s) {
    std::vector<Island> out;
    for (std::size_t i = 0; i < s.islands.num_islands(); ++i) {
        const auto bodies = s.islands.active_island(i);
        out.emplace_back(bodies.begin(), bodies.end());
    }
    return out;
}

std::vector<std::size_t> island_sizes(const Scene& s) {
    std::vector<std::size_t> sizes;
    for (const Island& island : islands_of(s)) sizes.push_back(island.size());
    return sizes;
}

// Every active body records where it sits.
void expect_indices_consistent(const Scene& s) {
    const auto active = s.islands.active_dynamic_bodies();
    for (std::size_t i = 0; i < s.islands.num_islands(); ++i) {
        const auto island = s.islands.active_island(i);
        for (std::size_t k = 0; k < island.size(); ++k) {
            const RigidBodyIslandIndices& indices = s.bodies.index(island[k]).island;
            EXPECT_EQ(indices.island_id, i);
            EXPECT_EQ(indices.island_offset, k);
            EXPECT_EQ(active[indices.active_set_index], island[k]);
        }
    }
}

// A fixed body carrying the ground, whose top is at y = 0.
RigidBodyHandle fixed_ground(Scene& s) {
    ColliderBuilder ground = ColliderBuilder::cuboid(50, 1);
    ground.position = Iso2::from_translation({0, -1});
    return s.body_with(ground, {}, RigidBodyBuilder::fixed()).first;
}

RigidBodyHandle ball_at(Scene& s, Vec2 at) { return s.body_with(ColliderBuilder::ball(0.5f), at).first; }

}  // namespace

TEST(IslandUpdate, IslandsSplitAndMergeAsContactsAndJointsLinkBodies) {
    Scene s;
    const RigidBodyHandle ground = fixed_ground(s);
    const RigidBodyHandle a = ball_at(s, {0, 0.5f});
    const RigidBodyHandle b = ball_at(s, {0.9f, 0.5f});
    const RigidBodyHandle c = ball_at(s, {5, 0.5f});
    s.detect();
    // All three rest on the ground, which links nothing: a and b touch, c stands apart.
    s.update_islands(1);
    EXPECT_EQ(islands_of(s), (std::vector<Island>{{a, b}, {c}}));
    EXPECT_EQ(std::count(s.islands.active_dynamic_bodies().begin(), s.islands.active_dynamic_bodies().end(), ground),
              0);
    expect_indices_consistent(s);

    s.move_body(b, {10, 0.5f});
    s.detect();
    s.update_islands(1);
    EXPECT_EQ(islands_of(s), (std::vector<Island>{{a}, {b}, {c}}));

    const ImpulseJointHandle joint = *s.impulse_joints.insert(s.bodies, a, c, RevoluteJoint::new_(), false);
    s.update_islands(1);
    EXPECT_EQ(islands_of(s), (std::vector<Island>{{a, c}, {b}}));

    // A disabled joint links nothing; a multibody joint does.
    s.impulse_joints.get_mut(joint)->data.enabled = JointEnabledState::Disabled;
    ASSERT_TRUE(s.multibody_joints.insert(s.bodies, b, c, RevoluteJoint::new_(), false).has_value());
    s.update_islands(1);
    EXPECT_EQ(islands_of(s), (std::vector<Island>{{a}, {b, c}}));
    expect_indices_consistent(s);
    EXPECT_EQ(s.islands.active_dynamic_bodies().size(), 3u);
}

// The search lists each binding edge of its bodies once, in ascending order, whether the other
// side is a body it visited too, a fixed body or a collider without a parent.
TEST(IslandUpdate, SearchListsTheBindingEdgesOfTheBodiesItVisits) {
    Scene s;
    s.ground();
    const RigidBodyHandle a = ball_at(s, {0, 0.5f});
    ball_at(s, {0.9f, 0.5f});
    const RigidBodyHandle c = ball_at(s, {5, 0.5f});
    s.body_with(ColliderBuilder::ball(0.5f), {5.9f, 0.5f}, RigidBodyBuilder::fixed());
    const auto scanned = [&] {
        const auto awake = [&](bool has_body, RigidBodyHandle body) {
            return has_body && s.islands.visited_island(body) < IslandManager::not_visited;
        };
        std::vector<EdgeIndex> out;
        EdgeIndex e = 0;
        s.narrow_phase.contact_graph().graph.raw_edges().for_each_run([&](auto run) {
            for (const auto& edge : run) {
                const ContactPair& pair = edge.weight;
                if (pair.has_solver_contact && (awake(pair.has_body1, pair.body1) || awake(pair.has_body2, pair.body2))) {
                    out.push_back(e);
                }
                ++e;
            }
        });
        return out;
    };
    const auto listed = [&] { return std::vector(s.islands.contact_edges().begin(), s.islands.contact_edges().end()); };
    s.detect();
    s.update_islands(1);
    EXPECT_EQ(listed(), scanned());
    EXPECT_EQ(listed().size(), 5u);  // a-b, a, b and c on the ground, c on the fixed ball

    s.move_body(a, {-10, 0.5f});
    s.move_body(c, {20, 0.5f});
    s.detect();
    s.update_islands(1);
    EXPECT_EQ(listed(), scanned());
    EXPECT_EQ(listed().size(), 3u);
}

// A body links its island through each of its colliders: d through both, e through the one of
// its two that touches; the far collider touches nothing.
TEST(IslandUpdate, EachColliderOfABodyLinksItsIsland) {
    Scene s;
    const RigidBodyHandle d = s.body({0, 0});
    const RigidBodyHandle e = s.body({-3.8f, 0});
    const std::array<std::pair<RigidBodyHandle, Real>, 4> colliders{{{d, -2.0f}, {d, 2.0f}, {e, 0.0f}, {e, -10.0f}}};
    for (const auto& [body, offset] : colliders) {
        ColliderBuilder ball = ColliderBuilder::ball(0.5f);
        ball.position = Iso2::from_translation({offset, 0});
        s.attach(ball, body);
    }
    const RigidBodyHandle a = ball_at(s, {-2.9f, 0});
    const RigidBodyHandle b = ball_at(s, {2.9f, 0});
    const RigidBodyHandle c = ball_at(s, {20, 0});
    s.detect();
    s.update_islands(1);
    EXPECT_EQ(islands_of(s), (std::vector<Island>{{a, b, d, e}, {c}}));
    EXPECT_EQ(s.islands.contact_edges().size(), 3u);
    expect_indices_consistent(s);

    s.move_body(b, {10, 0});
    s.detect();
    s.update_islands(1);
    EXPECT_EQ(islands_of(s), (std::vector<Island>{{a, d, e}, {b}, {c}}));
    EXPECT_EQ(s.islands.contact_edges().size(), 2u);
}

TEST(IslandUpdate, ANewIslandStartsAtANewRootOnceTheMinimumIsReached) {
    Scene s;
    // Five pairs of jointed bodies, without colliders.
    std::vector<RigidBodyHandle> bodies;
    for (int i = 0; i < 10; ++i) bodies.push_back(s.body({static_cast<Real>(i), 0}));
    for (int i = 0; i < 10; i += 2)
        s.impulse_joints.insert(s.bodies, bodies[i], bodies[i + 1], RevoluteJoint::new_(), false);
    s.detect();
    s.update_islands(4);
    EXPECT_EQ(island_sizes(s), (std::vector<std::size_t>{4, 4, 2}));
    expect_indices_consistent(s);

    // One chain longer than the minimum stays one island.
    for (int i = 1; i < 9; i += 2)
        s.impulse_joints.insert(s.bodies, bodies[i], bodies[i + 1], RevoluteJoint::new_(), false);
    s.update_islands(4);
    EXPECT_EQ(island_sizes(s), (std::vector<std::size_t>{10}));
}

// A multibody is solved in one island: the search brings in every link of a multibody it
// reaches, also those joined only through a fixed root or a disabled joint, even once the island
// is full. A disabled body keeps its whole multibody out, asleep.
TEST(IslandUpdate, AMultibodyLandsInOneIslandOrNone) {
    Scene s;
    const RigidBodyHandle root = s.body({0, 0}, RigidBodyBuilder::fixed());
    const RigidBodyHandle a = s.body({1, 0});
    const RigidBodyHandle b = s.body({-1, 0});
    const RigidBodyHandle c = s.body({0, 1});
    const RigidBodyHandle d = s.body({0, 2});
    const RigidBodyHandle free = s.body({5, 0});
    for (const RigidBodyHandle link : {a, b, c}) {
        ASSERT_TRUE(s.multibody_joints.insert(s.bodies, root, link, RevoluteJoint::new_(), false).has_value());
    }
    ASSERT_TRUE(s.multibody_joints.insert(s.bodies, c, d, RevoluteJoint::new_(), false).has_value());
    s.multibody_joints.get_mut_internal(MultibodyJointHandle(d.index))
        ->first->links.back()
        .joint.data.enabled = JointEnabledState::Disabled;
    s.detect();
    s.update_islands(1);
    // In whichever order the search meets them.
    const auto island_set = [&] {
        const std::vector<Island> islands = islands_of(s);
        return std::set<Island>(islands.begin(), islands.end());
    };
    EXPECT_EQ(island_set(), (std::set<Island>{{a, b, c, d}, {free}}));
    expect_indices_consistent(s);

    s.bodies.index_mut_internal(d).enabled = false;
    s.islands.rigid_body_removed(d, s.bodies.index(d).island, s.bodies);
    s.update_islands(1);
    EXPECT_EQ(islands_of(s), (std::vector<Island>{{free}}));
    for (const RigidBodyHandle link : {a, b, c}) EXPECT_TRUE(s.bodies.index(link).sleep_state.sleeping);

    // Enabled again and woken, it brings its multibody back.
    s.bodies.index_mut_internal(d).enabled = true;
    s.islands.wake_up(s.bodies, d, true);
    s.update_islands(1);
    EXPECT_EQ(island_set(), (std::set<Island>{{a, b, c, d}, {free}}));
}

// An update that finds everything as the last one left it keeps the islands; an edit the step's
// own passes never report (a joint switched off in place, a body retyped without the user-change
// pass) still reaches the next update.
TEST(IslandUpdate, UnchangedIslandsAreKeptAndEditsStillReachTheSearch) {
    Scene s;
    const RigidBodyHandle a = s.body({0, 0});
    const RigidBodyHandle b = s.body({5, 0});
    const RigidBodyHandle c = s.body({10, 0});
    s.impulse_joints.insert(s.bodies, a, b, RevoluteJoint::new_(), false);
    const ImpulseJointHandle bc = *s.impulse_joints.insert(s.bodies, b, c, RevoluteJoint::new_(), false);
    s.detect();
    s.update_islands(1);
    EXPECT_FALSE(s.islands.islands_kept());
    s.update_islands(1);
    EXPECT_TRUE(s.islands.islands_kept());
    EXPECT_EQ(islands_of(s), (std::vector<Island>{{a, b, c}}));

    s.impulse_joints.get_mut(bc)->data.enabled = JointEnabledState::Disabled;
    s.update_islands(1);
    EXPECT_FALSE(s.islands.islands_kept());
    EXPECT_EQ(islands_of(s), (std::vector<Island>{{a, b}, {c}}));
    s.update_islands(1);
    EXPECT_TRUE(s.islands.islands_kept());
    EXPECT_EQ(islands_of(s), (std::vector<Island>{{a, b}, {c}}));

    s.bodies.index_mut(a).body_type = RigidBodyType::Fixed;
    s.update_islands(1);
    EXPECT_EQ(islands_of(s), (std::vector<Island>{{b}, {c}}));

    s.impulse_joints.get_mut(bc)->data.enabled = JointEnabledState::Enabled;
    s.update_islands(1);
    s.update_islands(2);
    EXPECT_FALSE(s.islands.islands_kept());  // another minimum island size
    EXPECT_EQ(islands_of(s), (std::vector<Island>{{b, c}}));
    expect_indices_consistent(s);
}

// The solve takes each island body's offset from its list position while the manager says they
// agree: from an update (searched or kept) until the active list changes. A removal moves the
// last body into the gap, out of order.
TEST(IslandUpdate, OffsetsFollowTheListFromAnUpdateUntilTheListChanges) {
    Scene s;
    const RigidBodyHandle a = s.body({0, 0});
    s.body({5, 0});
    const RigidBodyHandle c = s.body({10, 0});
    EXPECT_FALSE(s.islands.island_offsets_in_list_order());
    s.detect();
    s.update_islands(3);
    EXPECT_TRUE(s.islands.island_offsets_in_list_order());
    s.update_islands(3);
    EXPECT_TRUE(s.islands.islands_kept());
    EXPECT_TRUE(s.islands.island_offsets_in_list_order());
    expect_indices_consistent(s);

    s.islands.rigid_body_removed(a, s.bodies.index(a).island, s.bodies);
    ASSERT_EQ(s.islands.active_dynamic_bodies()[0], c);
    EXPECT_NE(s.bodies.index(c).island.island_offset, 0u);
    EXPECT_FALSE(s.islands.island_offsets_in_list_order());
    s.update_islands(3);
    EXPECT_TRUE(s.islands.island_offsets_in_list_order());
    expect_indices_consistent(s);
}

// Bodies that may fall asleep but are reached through a woken neighbour leave the islands as they
// were, unless the search started a tree at one of them: kept islands match, body for body and
// edge for edge, a twin world whose every update searches.
TEST(IslandUpdate, KeptIslandsMatchTheSearchWhileBodiesMayFallAsleep) {
    struct Twin {
        Scene s;
        std::vector<RigidBodyHandle> bodies;  // a, b, c chained by joints; d alone; e and f touching
    };
    const auto build = [](Twin& t) {
        t.s.dt = 0.5f;  // four slow updates make the 2 s
        fixed_ground(t.s);
        for (const Real x : {0.0f, 3.0f, 6.0f, 20.0f, 30.0f, 30.9f}) t.bodies.push_back(ball_at(t.s, {x, 0.5f}));
        for (std::size_t i = 0; i < 2; ++i) {
            t.s.impulse_joints.insert(t.s.bodies, t.bodies[i], t.bodies[i + 1], RevoluteJoint::new_(), false);
        }
        t.s.detect();
    };
    Twin kept;
    Twin searched;
    build(kept);
    build(searched);
    // Which bodies are slow from each phase on (a, b, c, d, e, f), and how many updates it lasts.
    struct Phase {
        const char* name;
        std::array<bool, 6> slow;
        int updates;
    };
    const Phase phases[] = {
        {"all moving", {}, 2},
        {"a slow: the root of its tree", {true}, 6},
        {"c slow too: reached from b", {true, false, true}, 6},
        {"the chain slow: asleep", {true, true, true}, 6},
        {"f slow: reached from e", {true, true, true, false, false, true}, 6},
        {"d slow: alone, asleep", {true, true, true, true, false, true}, 6},
    };
    int kept_updates = 0;
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.name);
        for (int u = 0; u < phase.updates; ++u) {
            for (Twin* t : {&kept, &searched}) {
                for (std::size_t i = 0; i < 6; ++i) {
                    RigidBody& body = t->s.bodies.index_mut_internal(t->bodies[i]);
                    if (!body.sleep_state.sleeping) body.velocity.linvel = {phase.slow[i] ? 0.0f : 1.0f, 0.0f};
                }
            }
            searched.s.islands.cleanup_removed_rigid_bodies(searched.s.bodies);  // every update searches
            kept.s.update_islands(1);
            searched.s.update_islands(1);
            ASSERT_FALSE(searched.s.islands.islands_kept());
            kept_updates += kept.s.islands.islands_kept();

            const IslandManager& k = kept.s.islands;
            const IslandManager& r = searched.s.islands;
            const auto list = [](auto span) { return std::vector(span.begin(), span.end()); };
            ASSERT_EQ(list(k.active_dynamic_bodies()), list(r.active_dynamic_bodies()));
            EXPECT_EQ(list(k.island_offsets()), list(r.island_offsets()));
            EXPECT_EQ(list(k.contact_edges()), list(r.contact_edges()));
            EXPECT_EQ(list(k.joint_edges()), list(r.joint_edges()));
            for (std::size_t i = 0; i < 6; ++i) {
                const RigidBody& a = kept.s.bodies.index(kept.bodies[i]);
                const RigidBody& b = searched.s.bodies.index(searched.bodies[i]);
                EXPECT_EQ(a.sleep_state.sleeping, b.sleep_state.sleeping);
                EXPECT_EQ(a.sleep_state.time_since_can_sleep, b.sleep_state.time_since_can_sleep);
                if (!a.sleep_state.sleeping) {
                    EXPECT_EQ(a.island.island_id, b.island.island_id);
                    EXPECT_EQ(a.island.active_set_index, b.island.active_set_index);
                }
            }
        }
    }
    const auto asleep = [&](std::size_t i) { return kept.s.bodies.index(kept.bodies[i]).sleep_state.sleeping; };
    EXPECT_TRUE(asleep(0) && asleep(1) && asleep(2) && asleep(3));
    EXPECT_FALSE(asleep(4) || asleep(5));
    // Searches: the first update, a's tree, the chain and d falling asleep and the update after each;
    // c and f joined the sleep candidates on kept islands.
    EXPECT_EQ(kept_updates, 32 - 6);
}

// A pair without solver contacts that comes and goes binds nothing: the islands stand, and the
// contact edges follow the binding pairs to the positions the removal gave them, as a search
// would list them. A pair that gains solver contacts sends the update back to the search.
TEST(IslandUpdate, PairsWithoutSolverContactsLeaveTheIslandsStanding) {
    Scene s;
    fixed_ground(s);
    const RigidBodyHandle a = ball_at(s, {0, 0.5f});
    // In the world, beside a: the boxes overlap, the shapes stay apart.
    ColliderBuilder probe_builder = ColliderBuilder::ball(0.5f);
    probe_builder.position = Iso2::from_translation({-0.9f, 1.4f});
    const ColliderHandle probe = s.colliders.insert(probe_builder);
    s.detect();
    const RigidBodyHandle b = ball_at(s, {0.9f, 0.5f});
    s.detect();
    const ColliderHandle a_collider = s.bodies.index(a).colliders.handles[0];
    ASSERT_NE(s.pair(a_collider, probe), nullptr);
    ASSERT_FALSE(s.pair(a_collider, probe)->has_solver_contact);
    s.update_islands(1);
    s.update_islands(1);
    ASSERT_TRUE(s.islands.islands_kept());

    const auto list = [](auto span) { return std::vector(span.begin(), span.end()); };
    const std::vector<EdgeIndex> edges_before = list(s.islands.contact_edges());
    s.colliders.index_mut(probe).set_shape(SharedShape::ball(0.1f));
    s.detect();
    ASSERT_EQ(s.pair(a_collider, probe), nullptr);
    s.update_islands(1);
    EXPECT_TRUE(s.islands.islands_kept());
    const std::vector<EdgeIndex> kept_edges = list(s.islands.contact_edges());
    EXPECT_NE(kept_edges, edges_before);  // the last pair took the removed one's place
    const std::vector<RigidBodyHandle> kept_bodies = list(s.islands.active_dynamic_bodies());
    s.islands.cleanup_removed_rigid_bodies(s.bodies);  // the next update searches
    s.update_islands(1);
    ASSERT_FALSE(s.islands.islands_kept());
    EXPECT_EQ(kept_edges, list(s.islands.contact_edges()));
    EXPECT_EQ(kept_bodies, list(s.islands.active_dynamic_bodies()));
    EXPECT_EQ(islands_of(s), (std::vector<Island>{{a, b}}));

    s.colliders.index_mut(probe).set_shape(SharedShape::ball(1.0f));
    s.detect();
    ASSERT_TRUE(s.pair(a_collider, probe)->has_solver_contact);
    s.update_islands(1);
    EXPECT_FALSE(s.islands.islands_kept());
    EXPECT_EQ(s.islands.contact_edges().size(), edges_before.size() + 1);
}

TEST(IslandUpdate, ExtraSolverIterationsSetIslandsApart) {
    Scene s;
    RigidBodyBuilder demanding = RigidBodyBuilder::dynamic();
    demanding.extra_solver_iterations = 3;
    const RigidBodyHandle a = s.body({0, 0});
    const RigidBodyHandle b = s.body({5, 0}, demanding);
    const RigidBodyHandle c = s.body({10, 0});
    const RigidBodyHandle d = s.body({15, 0}, demanding);
    // Joined bodies stay together whatever they ask; the island asks the most.
    s.impulse_joints.insert(s.bodies, c, d, RevoluteJoint::new_(), false);
    s.detect();
    s.update_islands(128);
    EXPECT_EQ(islands_of(s), (std::vector<Island>{{a}, {b}, {c, d}}));
    EXPECT_EQ(std::vector(s.islands.island_extra_iterations().begin(), s.islands.island_extra_iterations().end()),
              (std::vector<std::size_t>{0, 3, 3}));
}

TEST(IslandUpdate, AnIslandFallsAsleepTogetherAndAContactWakesItWhole) {
    Scene s;
    s.dt = 0.5f;  // four updates make the 2 s a body must stay slow
    fixed_ground(s);
    const RigidBodyHandle low = ball_at(s, {0, 0.5f});
    const RigidBodyHandle high = ball_at(s, {0, 1.5f});
    s.detect();
    s.bodies.index_mut_internal(low).velocity.linvel = {0.1f, 0};  // slow
    s.bodies.index_mut_internal(high).velocity.linvel = {1, 0};    // not slow: keeps its island awake

    for (int i = 0; i < 4; ++i) s.update_islands(1);
    EXPECT_EQ(islands_of(s), (std::vector<Island>{{low, high}}));
    EXPECT_FALSE(s.bodies.index(low).sleep_state.sleeping);
    EXPECT_EQ(s.bodies.index(low).sleep_state.time_since_can_sleep, 2.0f);  // reached, not reset
    EXPECT_EQ(s.bodies.index(high).sleep_state.time_since_can_sleep, 0.0f);

    s.bodies.index_mut_internal(high).velocity.linvel = {0.2f, 0};
    for (int i = 0; i < 3; ++i) s.update_islands(1);
    EXPECT_EQ(s.islands.active_dynamic_bodies().size(), 2u);
    s.update_islands(1);
    EXPECT_TRUE(s.islands.active_dynamic_bodies().empty());
    EXPECT_EQ(std::vector(s.islands.island_offsets().begin(), s.islands.island_offsets().end()),
              (std::vector<std::size_t>{0, 0}));
    EXPECT_EQ(s.islands.island_extra_iterations().size(), 1u);
    for (const RigidBodyHandle h : {low, high}) {
        const RigidBody& body = s.bodies.index(h);
        EXPECT_TRUE(body.sleep_state.sleeping);
        EXPECT_TRUE(body.velocity.is_zero());
        EXPECT_EQ(body.sleep_state.time_since_can_sleep, body.sleep_state.time_until_sleep);
    }

    // An awake body comes to touch the top one: the search wakes the whole pile, timers kept.
    const RigidBodyHandle visitor = ball_at(s, {0.9f, 1.5f});
    s.detect();
    s.bodies.index_mut_internal(visitor).velocity.linvel = {-1, 0};
    s.update_islands(1);
    EXPECT_EQ(islands_of(s), (std::vector<Island>{{low, high, visitor}}));
    for (const RigidBodyHandle h : {low, high}) {
        EXPECT_FALSE(s.bodies.index(h).sleep_state.sleeping);
        EXPECT_EQ(s.bodies.index(h).sleep_state.time_since_can_sleep, 2.0f);
    }
    expect_indices_consistent(s);
}

TEST(IslandUpdate, SleepThresholdsScaleWithTheLengthUnit) {
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    struct Case {
        const char* name;
        Vec2 linvel;
        Real angvel;
        Real length_unit;
        bool can_sleep;
        bool asleep;
    };
    const Case cases[] = {
        {"at rest", {}, 0, 1, true, true},
        {"above the linear threshold", {0.5f, 0}, 0, 1, true, false},
        {"below it in larger units", {0.5f, 0}, 0, 2, true, true},
        {"on the linear threshold", {0.4f, 0}, 0, 1, true, false},
        {"above the angular threshold", {}, 0.6f, 2, true, false},
        {"NaN speed", {nan, 0}, 0, 1, true, false},
        {"negative thresholds", {}, 0, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.dt = 2.0f;  // the whole time until sleep in one update
        RigidBodyBuilder builder = RigidBodyBuilder::dynamic();
        builder.can_sleep = c.can_sleep;
        const RigidBodyHandle body = s.body({}, builder);
        s.detect();
        s.bodies.index_mut_internal(body).velocity = {c.linvel, c.angvel};
        s.update_islands(128, c.length_unit);
        EXPECT_EQ(s.bodies.index(body).sleep_state.sleeping, c.asleep);
        EXPECT_EQ(s.islands.active_dynamic_bodies().size(), c.asleep ? 0u : 1u);
    }
}

TEST(IslandUpdate, ActiveContactsAreListedPerIsland) {
    Scene s;
    const RigidBodyHandle ground = fixed_ground(s);
    const RigidBodyHandle a = ball_at(s, {0, 0.5f});
    const RigidBodyHandle b = ball_at(s, {5, 0.5f});
    const RigidBodyHandle asleep = ball_at(s, {10, 0.5f});
    s.bodies.index_mut(asleep).sleep();
    s.detect();
    s.update_islands(1);
    ASSERT_EQ(islands_of(s), (std::vector<Island>{{a}, {b}}));

    // What an earlier selection left in the lists is replaced.
    std::vector<std::uint32_t> pairs{7, 7, 7};
    std::vector<ContactManifold*> manifolds(5, nullptr);
    std::vector<std::vector<std::size_t>> per_island(3, std::vector<std::size_t>{99});
    s.narrow_phase.select_active_contacts(s.islands, s.bodies, pairs, manifolds, per_island);
    ASSERT_EQ(manifolds.size(), 2u);
    EXPECT_EQ(pairs.size(), 2u);
    for (std::size_t island = 0; island < 2; ++island) {
        ASSERT_EQ(per_island[island].size(), 1u);
        const ContactManifold& m = *manifolds[per_island[island][0]];
        const RigidBodyHandle body = *m.data.rigid_body1 == ground ? *m.data.rigid_body2 : *m.data.rigid_body1;
        EXPECT_EQ(s.bodies.index(body).island.island_id, island);
    }
    EXPECT_EQ(per_island[2], std::vector<std::size_t>{99});  // beyond the islands: untouched

    std::vector<std::vector<std::size_t>> too_few(1);
    EXPECT_DEATH(s.narrow_phase.select_active_contacts(s.islands, s.bodies, pairs, manifolds, too_few),
                 "index out of bounds");

    // A binding list left from before pairs were removed names an edge past the last: fatal, not
    // read beyond the store.
    const ColliderHandle floor = s.bodies.index(ground).colliders.handles[0];
    for (const RigidBodyHandle body : {b, asleep}) {
        s.narrow_phase.remove_pair(&s.islands, s.colliders, s.bodies, {s.bodies.index(body).colliders.handles[0], floor},
                                   s.events, PairRemovalMode::ContactGraphOnly);
    }
    ASSERT_EQ(s.narrow_phase.contact_graph().graph.edge_count(), 1u);
    EXPECT_DEATH(s.narrow_phase.select_active_contacts(s.islands, s.bodies, pairs, manifolds, per_island),
                 "index out of bounds");
}

// Between two searches the pairs still change: a selection made then reads what they are, not
// what they were at the search.
TEST(IslandUpdate, TheSelectionFollowsPairsChangedAfterTheSearch) {
    const GroupMembership none{Group::NONE, Group::NONE};
    struct Case {
        const char* name;
        GroupMembership before;
        GroupMembership after;
    };
    const Case cases[] = {
        {"a pair stops computing impulses", GroupMembership{}, none},
        {"a pair starts computing impulses", none, GroupMembership{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        const RigidBodyHandle ground = fixed_ground(s);
        const auto [a, collider_a] = s.body_with(ColliderBuilder::ball(0.5f), {0, 0.5f});
        const RigidBodyHandle b = ball_at(s, {5, 0.5f});
        s.colliders.index_mut(collider_a).set_solver_groups(c.before);
        s.detect();
        s.update_islands(1);
        ASSERT_EQ(islands_of(s), (std::vector<Island>{{a}, {b}}));

        s.colliders.index_mut(collider_a).set_solver_groups(c.after);
        s.detect();
        std::vector<std::uint32_t> pairs;
        std::vector<ContactManifold*> manifolds;
        std::vector<std::vector<std::size_t>> per_island(2);
        s.narrow_phase.select_active_contacts(s.islands, s.bodies, pairs, manifolds, per_island);
        std::set<RigidBodyHandle> touching;
        for (const ContactManifold* m : manifolds) {
            touching.insert(*m->data.rigid_body1 == ground ? *m->data.rigid_body2 : *m->data.rigid_body1);
        }
        const bool a_pushed = c.after == GroupMembership{};
        EXPECT_EQ(touching, a_pushed ? (std::set<RigidBodyHandle>{a, b}) : (std::set<RigidBodyHandle>{b}));
        EXPECT_EQ(pairs.size(), manifolds.size());
    }
}

// A copy of the narrow phase hands out its own manifolds, not those of the one it was copied from.
TEST(IslandUpdate, ACopiedNarrowPhaseSelectsItsOwnManifolds) {
    Scene s;
    const ColliderHandle floor = s.bodies.index(fixed_ground(s)).colliders.handles[0];
    const ColliderHandle ball = s.body_with(ColliderBuilder::ball(0.5f), {0, 0.5f}).second;
    s.detect();
    s.update_islands(1);

    NarrowPhase copy = s.narrow_phase;
    std::vector<std::uint32_t> pairs;
    std::vector<ContactManifold*> manifolds;
    std::vector<std::vector<std::size_t>> per_island(1);
    copy.select_active_contacts(s.islands, s.bodies, pairs, manifolds, per_island);
    ASSERT_EQ(manifolds.size(), 1u);
    EXPECT_EQ(manifolds[0], copy.contact_pair(ball, floor)->manifolds.data());
}

// A multibody link the update put to sleep, for a disabled body of its multibody, touches an
// awake body: that contact is not selected, the awake body's contact with the ground is.
TEST(IslandUpdate, NoContactIsSelectedWithALinkLeftAsleep) {
    Scene s;
    const RigidBodyHandle ground = fixed_ground(s);
    const RigidBodyHandle free = ball_at(s, {0, 0.5f});
    const RigidBodyHandle link = ball_at(s, {0.9f, 0.5f});
    const RigidBodyHandle root = s.body({0.9f, 3}, RigidBodyBuilder::fixed());
    const RigidBodyHandle disabled = s.body({0.9f, 4});
    ASSERT_TRUE(s.multibody_joints.insert(s.bodies, root, link, RevoluteJoint::new_(), false).has_value());
    ASSERT_TRUE(s.multibody_joints.insert(s.bodies, link, disabled, RevoluteJoint::new_(), false).has_value());
    s.bodies.index_mut_internal(disabled).enabled = false;
    s.islands.rigid_body_removed(disabled, s.bodies.index(disabled).island, s.bodies);
    s.detect();
    s.update_islands(1);
    ASSERT_EQ(islands_of(s), (std::vector<Island>{{free}}));
    ASSERT_TRUE(s.bodies.index(link).sleep_state.sleeping);

    std::vector<std::uint32_t> pairs;
    std::vector<ContactManifold*> manifolds;
    std::vector<std::vector<std::size_t>> per_island(1);
    s.narrow_phase.select_active_contacts(s.islands, s.bodies, pairs, manifolds, per_island);
    ASSERT_EQ(manifolds.size(), 1u);
    EXPECT_EQ(per_island[0], std::vector<std::size_t>{0});
    const std::set<RigidBodyHandle> bodies{*manifolds[0]->data.rigid_body1, *manifolds[0]->data.rigid_body2};
    EXPECT_EQ(bodies, (std::set<RigidBodyHandle>{free, ground}));
}

// The selections look only at the edges the update lists: each contact pair with solver contacts
// and each enabled joint that touches an awake body, once, in edge order; nothing of the rest.
TEST(IslandUpdate, TheBindingEdgesOfTheAwakeBodiesAreListedInEdgeOrder) {
    Scene s;
    fixed_ground(s);
    const RigidBodyHandle a = ball_at(s, {0, 0.5f});
    const RigidBodyHandle b = ball_at(s, {0.9f, 0.5f});
    const RigidBodyHandle c = ball_at(s, {10, 0.5f});
    const RigidBodyHandle d = ball_at(s, {10.9f, 0.5f});
    const RigidBodyHandle e = ball_at(s, {20, 0.5f});
    s.impulse_joints.insert(s.bodies, c, d, RevoluteJoint::new_(), false);
    s.impulse_joints.insert(s.bodies, a, e, RevoluteJoint::new_(), false);
    const ImpulseJointHandle off = *s.impulse_joints.insert(s.bodies, b, e, RevoluteJoint::new_(), false);
    s.impulse_joints.get_mut(off)->data.enabled = JointEnabledState::Disabled;
    s.detect();
    s.bodies.index_mut(c).sleep();
    s.bodies.index_mut(d).sleep();
    s.detect();
    s.update_islands(1);
    const auto active = s.islands.active_dynamic_bodies();
    const auto awake = [&](RigidBodyHandle h) { return std::find(active.begin(), active.end(), h) != active.end(); };
    ASSERT_FALSE(awake(c) || awake(d));

    std::vector<EdgeIndex> contacts;
    const auto pairs = s.narrow_phase.contact_graph().graph.raw_edges();
    for (EdgeIndex i = 0; i < pairs.size(); ++i) {
        const ContactPair& pair = pairs[i].weight;
        const bool touches_awake = (pair.has_body1 && awake(pair.body1)) || (pair.has_body2 && awake(pair.body2));
        if (pair.has_solver_contact && touches_awake) contacts.push_back(i);
    }
    EXPECT_EQ(contacts.size(), 4u);  // a, b and e on the ground, a against b
    EXPECT_EQ(std::vector<EdgeIndex>(s.islands.contact_edges().begin(), s.islands.contact_edges().end()), contacts);
    EXPECT_EQ(std::vector<EdgeIndex>(s.islands.joint_edges().begin(), s.islands.joint_edges().end()),
              std::vector<EdgeIndex>{1});

    // Asleep, the world lists nothing.
    for (const RigidBodyHandle h : {a, b, e}) s.bodies.index_mut(h).sleep();
    s.detect();
    s.update_islands(1);
    EXPECT_TRUE(s.islands.active_dynamic_bodies().empty());
    EXPECT_TRUE(s.islands.contact_edges().empty());
    EXPECT_TRUE(s.islands.joint_edges().empty());
}

TEST(IslandUpdateDeathTest, AMinimumIslandSizeOfZeroIsFatal) {
    Scene s;
    EXPECT_DEATH(s.update_islands(0), "The minimum island size must be at least 1\\.");
}
