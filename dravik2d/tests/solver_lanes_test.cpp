#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "dravik2d/src/dynamics/joint/fixed_joint.hpp"
#include "dravik2d/src/dynamics/joint/prismatic_joint.hpp"
#include "dravik2d/src/dynamics/joint/revolute_joint.hpp"
#include "dravik2d/src/dynamics/joint/rope_joint.hpp"
#include "dravik2d/src/dynamics/joint/spring_joint.hpp"
#include "dravik2d/src/dynamics/solver/categorization.hpp"
#include "dravik2d/src/dynamics/solver/contact_constraint/contact_body.hpp"
#include "dravik2d/src/dynamics/solver/lane_schedule.hpp"
#include "dravik2d/src/geometry/physics_hooks_interface.hpp"
#include "dravik2d/tests/solver_test_support.hpp"

namespace dravik2d {
namespace {

using test::at;
using test::SolverScene;

struct Edge2 {
    std::uint32_t a;
    std::uint32_t b;
    std::uint32_t cls;
};

// Every constraint once; groups of one class, at most four, sharing no body; and every body's
// constraints in list order.
void expect_valid(const LaneSchedule& s, const std::vector<Edge2>& edges, std::size_t body_count) {
    const auto order = s.order();
    ASSERT_EQ(order.size(), edges.size());
    std::vector<int> seen(edges.size(), 0);
    std::size_t next = 0;
    for (const LaneSchedule::Group& g : s.groups()) {
        ASSERT_EQ(g.first, next);
        ASSERT_GE(g.count, 1u);
        ASSERT_LE(g.count, static_cast<std::uint32_t>(LANES));
        next += g.count;
        std::vector<int> used(body_count, 0);
        for (std::uint32_t i = g.first; i < g.first + g.count; ++i) {
            const Edge2& e = edges[order[i]];
            ++seen[order[i]];
            EXPECT_EQ(e.cls, edges[order[g.first]].cls);
            EXPECT_EQ(used[e.a]++, 0) << "body " << e.a << " twice in a group";
            if (e.b != e.a) {
                EXPECT_EQ(used[e.b]++, 0) << "body " << e.b << " twice in a group";
            }
        }
    }
    EXPECT_EQ(next, edges.size());
    for (const int n : seen) EXPECT_EQ(n, 1);
    std::vector<std::int64_t> last(body_count, -1);
    for (const std::uint32_t i : order) {
        for (const std::uint32_t body : {edges[i].a, edges[i].b}) {
            if (last[body] == static_cast<std::int64_t>(i)) continue;  // a one-body constraint
            EXPECT_LT(last[body], static_cast<std::int64_t>(i)) << "body " << body << " out of list order";
            last[body] = i;
        }
    }
}

TEST(LaneSchedule, RandomGraphsKeepEveryBodysOrderAndFillLanes) {
    std::mt19937 rng(7);
    LaneSchedule s;
    std::size_t grouped = 0;
    std::size_t total = 0;
    for (int round = 0; round < 300; ++round) {
        const std::size_t bodies = 1 + rng() % 60;
        const std::size_t n = rng() % 250;
        std::vector<Edge2> edges(n);
        for (Edge2& e : edges) {
            e.a = static_cast<std::uint32_t>(rng() % bodies);
            // A quarter on one body only.
            e.b = rng() % 4 == 0 ? e.a : static_cast<std::uint32_t>(rng() % bodies);
            e.cls = static_cast<std::uint32_t>(rng() % 2);
        }
        s.build(
            n, bodies, 2, [&](std::size_t i) { return std::pair{edges[i].a, edges[i].b}; },
            [&](std::size_t i) { return edges[i].cls; });
        SCOPED_TRACE(round);
        expect_valid(s, edges, bodies);
        total += n;
        grouped += s.groups().size();
    }
    // Sparse graphs leave room for lanes: far fewer groups than constraints.
    EXPECT_LT(grouped * 2, total);
}

// The solving order decides every result bit, so the schedule is pinned to one rule: the first
// class with four ready constraints, else the first with the most; each class's constraints in the
// order they became ready, the group's own before those it makes ready, each of those in group
// order, its first body's successor before its second's. Made plainly here.
std::vector<std::vector<std::uint32_t>> plain_schedule(const std::vector<Edge2>& edges, std::size_t body_count,
                                                       std::uint32_t classes) {
    const std::size_t n = edges.size();
    constexpr std::uint32_t NONE = UINT32_MAX;
    std::vector<std::array<std::uint32_t, 2>> after(n, {NONE, NONE});
    std::vector<int> waits(n, 0);
    std::vector<std::int64_t> last(body_count, -1);
    for (std::uint32_t i = 0; i < n; ++i) {
        for (const std::uint32_t body : {edges[i].a, edges[i].b}) {
            if (last[body] == i) continue;
            if (last[body] >= 0) {
                const auto before = static_cast<std::size_t>(last[body]);
                after[before][edges[before].a == body ? 0 : 1] = i;
                ++waits[i];
            }
            last[body] = i;
        }
    }
    std::vector<std::vector<std::uint32_t>> ready(classes);
    std::vector<std::size_t> taken(classes, 0);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (waits[i] == 0) ready[edges[i].cls].push_back(i);
    }
    std::vector<std::vector<std::uint32_t>> groups;
    for (std::size_t placed = 0; placed < n;) {
        std::uint32_t pick = 0;
        for (std::uint32_t k = 0; k < classes; ++k) {
            const std::size_t waiting = ready[k].size() - taken[k];
            if (waiting >= static_cast<std::size_t>(LANES)) {
                pick = k;
                break;
            }
            if (waiting > ready[pick].size() - taken[pick]) pick = k;
        }
        std::vector<std::uint32_t>& group = groups.emplace_back();
        while (group.size() < static_cast<std::size_t>(LANES) && taken[pick] < ready[pick].size()) {
            group.push_back(ready[pick][taken[pick]++]);
        }
        if (group.empty()) return {};
        for (const std::uint32_t c : group) {
            for (const std::uint32_t next : after[c]) {
                if (next != NONE && --waits[next] == 0) ready[edges[next].cls].push_back(next);
            }
        }
        placed += group.size();
    }
    return groups;
}

TEST(LaneSchedule, OrderFollowsThePlainRule) {
    std::mt19937 rng(11);
    LaneSchedule s;
    for (int round = 0; round < 400; ++round) {
        // Few bodies chain constraints, many leave most of them ready; up to 17 classes, as joints
        // have.
        const std::size_t bodies = 1 + rng() % (round % 2 == 0 ? 12 : 200);
        const std::size_t n = rng() % 300;
        const std::uint32_t classes = 1 + static_cast<std::uint32_t>(rng() % (round % 3 == 0 ? 17 : 2));
        std::vector<Edge2> edges(n);
        for (Edge2& e : edges) {
            e.a = static_cast<std::uint32_t>(rng() % bodies);
            e.b = rng() % 4 == 0 ? e.a : static_cast<std::uint32_t>(rng() % bodies);
            e.cls = static_cast<std::uint32_t>(rng() % classes);
        }
        s.build(
            n, bodies, classes, [&](std::size_t i) { return std::pair{edges[i].a, edges[i].b}; },
            [&](std::size_t i) { return edges[i].cls; });
        SCOPED_TRACE(round);
        std::vector<std::vector<std::uint32_t>> built;
        for (const LaneSchedule::Group& g : s.groups()) {
            const auto order = s.order().subspan(g.first, g.count);
            built.emplace_back(order.begin(), order.end());
        }
        ASSERT_EQ(built, plain_schedule(edges, bodies, classes));
    }
}

// Constraints become ready as soon as their bodies' earlier constraints are placed, not a whole
// level later: a group may mix depths, and lanes fill where levels would leave them half empty.
TEST(LaneSchedule, GroupsTakeWhateverIsReady) {
    struct Case {
        const char* name;
        std::vector<Edge2> edges;
        std::size_t groups;
    };
    const Case cases[] = {
        // Five free constraints and three that follow the first three: levels would give 4 + 1 + 3.
        {"behind the first group",
         {{0, 1, 0}, {2, 3, 0}, {4, 5, 0}, {6, 7, 0}, {8, 9, 0}, {0, 10, 0}, {2, 11, 0}, {4, 12, 0}},
         2},
        // One body throughout: one at a time.
        {"chain", {{0, 1, 0}, {1, 1, 0}, {1, 2, 0}, {2, 0, 0}}, 4},
        // Two classes never share a group.
        {"classes", {{0, 1, 0}, {2, 3, 1}, {4, 5, 0}, {6, 7, 1}}, 2},
        // Two constraints on the same two bodies (a manifold of three points and more).
        {"same pair", {{0, 1, 1}, {0, 1, 0}, {1, 0, 1}}, 3},
    };
    LaneSchedule s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Edge2>& edges = c.edges;
        s.build(
            edges.size(), 13, 2, [&](std::size_t i) { return std::pair{edges[i].a, edges[i].b}; },
            [&](std::size_t i) { return edges[i].cls; });
        expect_valid(s, edges, 13);
        EXPECT_EQ(s.groups().size(), c.groups);
    }
}

TEST(LaneScheduleDeathTest, BodyBeyondTheCountIsFatal) {
    LaneSchedule s;
    EXPECT_DEATH(s.build(
                     1, 3, 1, [](std::size_t) { return std::pair{std::uint32_t{1}, std::uint32_t{3}}; },
                     [](std::size_t) { return std::uint32_t{0}; }),
                 "index out of bounds: the len is 3 but the index is 3");
}

std::vector<std::uint32_t> state_bits(const SolverScene& scene) {
    std::vector<std::uint32_t> out;
    for (const auto& [handle, body] : scene.bodies) {
        const Iso2& p = body.pos.position;
        const RigidBodyVelocity& v = body.velocity;
        for (const Real x : {p.translation.x, p.translation.y, p.rotation.c, p.rotation.s, v.linvel.x, v.linvel.y,
                             v.angvel}) {
            out.push_back(std::bit_cast<std::uint32_t>(x));
        }
    }
    return out;
}

// Every tracked point's impulses, as the solve wrote them back, manifold by manifold.
std::vector<std::uint32_t> impulse_bits(const SolverScene& scene) {
    std::vector<std::uint32_t> out;
    for (const auto& manifold : scene.manifolds) {
        for (const auto& point : manifold->points) {
            const ContactData& d = point.data;
            for (const Real x : {d.impulse, d.tangent_impulse, d.warmstart_impulse, d.warmstart_tangent_impulse}) {
                out.push_back(std::bit_cast<std::uint32_t>(x));
            }
        }
    }
    return out;
}

// Surfaces that carry what lies on them: the contacts of hooked colliders move along the surface.
struct Belts : PhysicsHooks {
    std::optional<SolverFlags> filter_contact_pair(const PairFilterInfo&) override {
        return SolverFlags::COMPUTE_IMPULSES;
    }
    bool filter_intersection_pair(const PairFilterInfo&) override { return true; }
    void modify_solver_contacts(ContactModificationContext& context) override {
        for (SolverContact& contact : context.solver_contacts) contact.tangent_velocity = {0.4f, 0.0f};
    }
};

// A leaning pyramid of boxes with balls on the ground and on top: two-point and one-point
// contacts, between dynamic bodies and against the fixed ground. With `belts`, every third box
// of a row is hooked by `Belts`: groups mix lanes with and without tangent velocity. With
// `multibody`, a two-link multibody under two boxes besides. With `varied`, the boxes' densities
// differ and some move along one axis only: the lanes of a group carry different inverse masses,
// some different per axis.
void build_pile(SolverScene& scene, bool belts = false, bool multibody = true, bool varied = false) {
    scene.add(at(RigidBodyBuilder::fixed(), {0.0f, -0.5f}), ColliderBuilder::cuboid(30.0f, 0.5f));
    constexpr int BASE = 9;
    for (int row = 0; row < BASE; ++row) {
        for (int i = 0; i < BASE - row; ++i) {
            const Real x = Real(i) - 0.5f * Real(BASE - 1 - row) + 0.02f * Real(row);
            ColliderBuilder box = ColliderBuilder::cuboid(0.5f, 0.5f);
            if (belts && i % 3 == 0) box.active_hooks = ActiveHooks::MODIFY_SOLVER_CONTACTS;
            RigidBodyBuilder body = RigidBodyBuilder::dynamic();
            if (varied) {
                box = box.density(0.5f + 0.37f * Real((i * 5 + row * 3) % 7));
                if ((i + row) % 4 == 1) body = body.restrict_translations(false, true);
                if ((i + row) % 4 == 3) body = body.restrict_translations(true, false);
            }
            scene.add(at(body, {x, 0.5f + Real(row)}, 0.005f * Real(i - row)), box);
        }
    }
    for (int i = 0; i < 6; ++i) {
        scene.add(at(RigidBodyBuilder::dynamic(), {6.0f + 0.9f * Real(i), 0.4f + 0.3f * Real(i % 2)}),
                  ColliderBuilder::ball(0.4f));
    }
    scene.add(at(RigidBodyBuilder::dynamic(), {0.1f, Real(BASE) + 0.6f}), ColliderBuilder::ball(0.3f));
    // A slab without a body under the last balls: one-body contacts whose other side is absent.
    ColliderBuilder slab = ColliderBuilder::cuboid(1.5f, 0.5f);
    slab.position = Iso2::from_translation({10.0f, -0.45f});
    scene.colliders.insert(slab);
    if (!multibody) return;
    // A two-link multibody on the ground under a stack of two boxes: its contacts are solved
    // between the lanes' lists, on velocities the lanes also move.
    const RigidBodyHandle link1 =
        scene.add(at(RigidBodyBuilder::dynamic(), {-8.0f, 0.4f}), ColliderBuilder::cuboid(0.4f, 0.4f));
    const RigidBodyHandle link2 =
        scene.add(at(RigidBodyBuilder::dynamic(), {-7.0f, 0.4f}), ColliderBuilder::cuboid(0.4f, 0.4f));
    ASSERT_TRUE(scene.multibody_joints
                    .insert(scene.bodies, link1, link2,
                            RevoluteJointBuilder::new_().local_anchor1({0.5f, 0.0f}).local_anchor2({-0.5f, 0.0f}), true)
                    .has_value());
    scene.add(at(RigidBodyBuilder::dynamic(), {-7.6f, 1.25f}), ColliderBuilder::cuboid(0.4f, 0.4f));
    scene.add(at(RigidBodyBuilder::dynamic(), {-7.5f, 2.1f}), ColliderBuilder::cuboid(0.4f, 0.4f));
}

// The lookup at a known island offset takes the gathered solver body only where that slot holds
// the handle's own body; any other handle, a slot gathered for no body, or an offset beyond the
// island, reads the body's record. The velocity is the one the solver body holds.
TEST(ContactBodies, LookupAtAnOffsetChecksTheHandle) {
    RigidBodySet bodies;
    const RigidBodyHandle a = bodies.insert(at(RigidBodyBuilder::dynamic(), {1.0f, 0.0f}));
    const RigidBodyHandle b = bodies.insert(at(RigidBodyBuilder::dynamic(), {2.0f, 0.0f}));
    bodies.index_mut_internal(a).island.island_offset = 0;
    bodies.index_mut_internal(b).island.island_offset = 1;
    bodies.index_mut_internal(a).velocity.linvel = {3.0f, 0.0f};
    std::vector<SolverBody> solved(2);
    solved[0].copy_from(bodies.index(a));
    solved[1].copy_from(bodies.index(b));
    ContactBodies gathered;
    // A slot gathered for an earlier island is stale after the next start.
    const std::vector<RigidBodyHandle> earlier{ContactBodies::none, b};
    const std::vector<RigidBodyHandle> island{a, ContactBodies::none};
    gathered.start(solved, earlier);
    gathered.start(solved, island);
    // The records move after the gather: a gathered body keeps the pose it was taken at.
    bodies.index_mut_internal(a).pos.position = Iso2::from_translation({5.0f, 0.0f});
    bodies.index_mut_internal(b).pos.position = Iso2::from_translation({7.0f, 0.0f});
    bodies.index_mut_internal(a).velocity.linvel = {4.0f, 0.0f};
    ContactBody spare;
    const auto x = [&](std::uint32_t offset, RigidBodyHandle h) {
        return gathered.get_at(offset, h, bodies, spare).inputs.position.translation.x;
    };
    EXPECT_EQ(x(0, a), 1.0f);
    EXPECT_EQ(spare.inputs.linvel.x, 3.0f);
    EXPECT_EQ(x(0, b), 7.0f);
    EXPECT_EQ(x(1, b), 7.0f);
    EXPECT_EQ(x(9, a), 5.0f);
    EXPECT_EQ(spare.inputs.linvel.x, 4.0f);
    // The lookup by handle alone agrees.
    EXPECT_EQ(gathered.get(a, bodies).inputs.position.translation.x, 1.0f);
    EXPECT_EQ(gathered.get(b, bodies).inputs.position.translation.x, 7.0f);
    EXPECT_EQ(gathered.offset(b, bodies), 1u);
}

// Steps both scenes 90 times; they must agree to the bit after every step, impulses written back
// included, with the whole scene in one island. `in_lanes` adds up what `lanes_built` counts of
// the lanes' island at each step.
template <class LanesBuilt>
void step_in_turn(SolverScene& lanes, SolverScene& sequential, int& in_lanes, LanesBuilt lanes_built) {
    for (int step = 0; step < 90; ++step) {
        lanes.step();
        sequential.step();
        ASSERT_EQ(state_bits(lanes), state_bits(sequential)) << "step " << step;
        ASSERT_EQ(impulse_bits(lanes), impulse_bits(sequential)) << "step " << step;
        ASSERT_EQ(lanes.solvers.size(), 1u);
        in_lanes += lanes_built(lanes.solvers[0]);
    }
}

TEST(ContactLanes, WholeSolvesMatchOneAtATimeToTheBit) {
    struct Case {
        const char* name;
        std::size_t stabilization;
        std::size_t extra_friction;
        std::size_t inner;
        Real warmstart;
        bool belts;
        // Without multibody links the manifolds are sorted into kinds as they are listed.
        bool multibody = true;
        bool varied = false;
    };
    const Case cases[] = {{"defaults", 2, 0, 1, 1.0f, false},
                          {"extra friction, two inner passes", 0, 3, 2, 1.0f, false},
                          {"no stabilization", 0, 0, 2, 1.0f, false},
                          {"no warm start", 1, 1, 1, 0.0f, false},
                          {"moving surfaces", 2, 0, 1, 1.0f, true},
                          {"no multibody", 2, 0, 1, 1.0f, false, false},
                          {"no multibody, moving surfaces", 1, 1, 2, 1.0f, true, false},
                          {"varied masses, locked axes", 2, 1, 1, 1.0f, false, false, true}};
    Belts belts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SolverScene lanes;
        SolverScene sequential;
        sequential.min_contacts_in_lanes = std::numeric_limits<std::size_t>::max();
        for (SolverScene* scene : {&lanes, &sequential}) {
            scene->params.stabilization_iterations = c.stabilization;
            scene->params.extra_friction_iterations = c.extra_friction;
            scene->params.inner_pgs_iterations = c.inner;
            scene->params.warmstart_factor = c.warmstart;
            if (c.belts) scene->hooks = &belts;
            build_pile(*scene, c.belts, c.multibody, c.varied);
        }
        int in_lanes = 0;
        step_in_turn(lanes, sequential, in_lanes,
                     [](const IslandSolver& solver) { return solver.velocity_solver.plan().contacts.in_lanes(); });
        if (::testing::Test::HasFatalFailure()) return;
        // The pile met the ground, itself and the multibody; its contacts filled the lanes well
        // enough to be solved there in many steps (in the others they were solved one at a time).
        EXPECT_GT(lanes.manifolds.size(), 20u);
        const ContactConstraintsSet& set = lanes.solvers[0].contact_constraints;
        EXPECT_EQ(set.generic_two_body_constraints.empty(), !c.multibody);
        EXPECT_EQ(set.generic_one_body_constraints.empty(), !c.multibody);
        EXPECT_GT(in_lanes, 20);
        // The kinds the last build sorted the manifolds into, whichever way it went.
        std::vector<std::size_t> one, two, generic_one, generic_two;
        categorize_contacts(lanes.multibody_joints, lanes.manifolds, lanes.island_manifolds[0], one, two, generic_one,
                            generic_two);
        EXPECT_EQ(set.two_body_interactions, two);
        EXPECT_EQ(set.one_body_interactions, one);
    }
}

// A step without substeps solves nothing, yet writes back the impulses the constraints start
// from: the lanes' records are built for it all the same, not left as the last step built them.
TEST(ContactLanes, WithoutSubstepsTheWriteBackMatchesOneAtATime) {
    SolverScene lanes;
    SolverScene sequential;
    sequential.min_contacts_in_lanes = std::numeric_limits<std::size_t>::max();
    for (SolverScene* scene : {&lanes, &sequential}) {
        build_pile(*scene);
        // Settled impulses first, then a step without any.
        for (int step = 0; step < 20; ++step) scene->step();
        scene->params.solver_iterations = 0;
        scene->step();
    }
    ASSERT_TRUE(lanes.solvers[0].velocity_solver.plan().contacts.in_lanes());
    ASSERT_EQ(lanes.manifolds.size(), sequential.manifolds.size());
    int pushing = 0;
    for (std::size_t i = 0; i < lanes.manifolds.size(); ++i) {
        const auto& a = lanes.manifolds[i]->points;
        const auto& b = sequential.manifolds[i]->points;
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t k = 0; k < a.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "manifold " << i << ", point " << k);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(a[k].data.impulse), std::bit_cast<std::uint32_t>(b[k].data.impulse));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(a[k].data.tangent_impulse),
                      std::bit_cast<std::uint32_t>(b[k].data.tangent_impulse));
            pushing += a[k].data.impulse > 0.0f ? 1 : 0;
        }
    }
    EXPECT_GT(pushing, 20);
}

// Chains of three bodies hung from fixed bodies (one-body joints), joined by every joint kind,
// some with limits and motors: each kind on several chains, so that lanes fill.
std::vector<ImpulseJointHandle> build_chains(SolverScene& scene) {
    const auto joint = [](int k) -> GenericJoint {
        const Vec2 a1{0.0f, -0.5f};
        const Vec2 a2{0.0f, 0.5f};
        switch (k % 6) {
            case 0:
                return RevoluteJointBuilder::new_().local_anchor1(a1).local_anchor2(a2);
            case 1:
                return RevoluteJointBuilder::new_().local_anchor1(a1).local_anchor2(a2).limits({-0.3f, 0.2f})
                    .motor_velocity(1.0f, 5.0f);
            case 2:
                return PrismaticJointBuilder::new_({1.0f, 0.2f}).local_anchor1(a1).local_anchor2(a2)
                    .limits({-0.1f, 0.1f});
            case 3:
                return FixedJointBuilder::new_().local_anchor1(a1).local_anchor2(a2);
            case 4:
                return RopeJointBuilder::new_(1.1f).local_anchor1(a1).local_anchor2(a2);
            default:
                return SpringJointBuilder::new_(0.9f, 200.0f, 2.0f).local_anchor1(a1).local_anchor2(a2);
        }
    };
    std::vector<ImpulseJointHandle> joints;
    for (int c = 0; c < 30; ++c) {
        RigidBodyHandle above =
            scene.add(at(RigidBodyBuilder::fixed(), {2.0f * Real(c), 0.0f}), ColliderBuilder::ball(0.1f), false);
        for (int link = 0; link < 3; ++link) {
            RigidBodyBuilder b = RigidBodyBuilder::dynamic();
            b.linvel = {0.3f * Real(c % 3) - 0.3f, 0.1f * Real(link)};
            const RigidBodyHandle body = scene.add(at(b, {2.0f * Real(c), -Real(link + 1)}, 0.1f * Real(link - c % 4)),
                                                   ColliderBuilder::cuboid(0.3f, 0.2f), false);
            joints.push_back(scene.join(above, body, joint(c + link)));
            above = body;
        }
    }
    return joints;
}

TEST(JointLanes, WholeSolvesMatchOneAtATimeToTheBit) {
    // Without inner iterations the lanes' rows are rebuilt by the substep update, not by the
    // first solve.
    struct Case {
        std::size_t stabilization;
        std::size_t inner;
    };
    for (const Case c : {Case{2, 1}, Case{0, 1}, Case{2, 0}}) {
        SCOPED_TRACE(testing::Message() << "stabilization " << c.stabilization << ", inner " << c.inner);
        SolverScene lanes;
        SolverScene sequential;
        sequential.min_joints_in_lanes = std::numeric_limits<std::size_t>::max();
        std::vector<ImpulseJointHandle> joints;
        for (SolverScene* scene : {&lanes, &sequential}) {
            scene->params.stabilization_iterations = c.stabilization;
            scene->params.inner_pgs_iterations = c.inner;
            joints = build_chains(*scene);
        }
        int in_lanes = 0;
        step_in_turn(lanes, sequential, in_lanes,
                     [](const IslandSolver& solver) { return solver.velocity_solver.plan().joints.in_lanes(); });
        if (::testing::Test::HasFatalFailure()) return;
        // The write-back stored the same impulses.
        for (const ImpulseJointHandle h : joints) {
            const ImpulseJoint& a = *lanes.impulse_joints.get(h);
            const ImpulseJoint& b = *sequential.impulse_joints.get(h);
            for (std::size_t i = 0; i < a.impulses.size(); ++i) {
                EXPECT_EQ(std::bit_cast<std::uint32_t>(a.impulses[i]), std::bit_cast<std::uint32_t>(b.impulses[i]));
                EXPECT_EQ(std::bit_cast<std::uint32_t>(a.data.limits[i].impulse),
                          std::bit_cast<std::uint32_t>(b.data.limits[i].impulse));
                EXPECT_EQ(std::bit_cast<std::uint32_t>(a.data.motors[i].impulse),
                          std::bit_cast<std::uint32_t>(b.data.motors[i].impulse));
            }
        }
        EXPECT_EQ(in_lanes, 90);
    }
}

// Lanes kept from one step to the next must see every edit of what they were built from: the
// island's bodies in another order (the body the search started from becomes a sleep candidate,
// so the search starts elsewhere), a joint's frame through the store, a body's mass behind the
// store's back, a joint removed (the last edge moves into its place) and one inserted.
TEST(JointLanes, KeptLanesFollowEditsToTheBit) {
    SolverScene lanes;
    SolverScene sequential;
    sequential.min_joints_in_lanes = std::numeric_limits<std::size_t>::max();
    std::vector<ImpulseJointHandle> joints;
    for (SolverScene* scene : {&lanes, &sequential}) joints = build_chains(*scene);
    using Edit = void (*)(SolverScene&, const std::vector<ImpulseJointHandle>&);
    const std::pair<int, Edit> edits[] = {
        {5, [](SolverScene& s, const std::vector<ImpulseJointHandle>& j) {
             RigidBodySleepState& sleep =
                 s.bodies.index_mut_internal(s.impulse_joints.get(j[0])->body2).sleep_state;
             sleep.linear_threshold = 1.0e6f;
             sleep.angular_threshold = 1.0e6f;
             sleep.time_until_sleep = 0.0f;
         }},
        {10, [](SolverScene& s, const std::vector<ImpulseJointHandle>& j) {
             s.impulse_joints.get_mut(j[6])->data.local_frame2.translation.y += 0.1f;
         }},
        {20, [](SolverScene& s, const std::vector<ImpulseJointHandle>& j) {
             const RigidBodyHandle body = s.impulse_joints.get(j[9])->body2;
             s.bodies.index_mut_internal(body).mass_props.local_mass_properties.inverse_mass *= 0.5f;
         }},
        {30, [](SolverScene& s, const std::vector<ImpulseJointHandle>& j) {
             ASSERT_TRUE(s.impulse_joints.remove(j[12], true).has_value());
         }},
        {40, [](SolverScene& s, const std::vector<ImpulseJointHandle>& j) {
             const ImpulseJoint& a = *s.impulse_joints.get(j[18]);
             const ImpulseJoint& b = *s.impulse_joints.get(j[24]);
             s.join(a.body2, b.body2, RevoluteJointBuilder::new_().local_anchor1({1.0f, 0.0f}));
         }},
    };
    int in_lanes = 0;
    for (int step = 0; step < 50; ++step) {
        for (const auto& [at_step, edit] : edits) {
            if (step != at_step) continue;
            edit(lanes, joints);
            edit(sequential, joints);
        }
        lanes.step();
        sequential.step();
        ASSERT_EQ(state_bits(lanes), state_bits(sequential)) << "step " << step;
        in_lanes += lanes.solvers[0].velocity_solver.plan().joints.in_lanes();
    }
    EXPECT_EQ(in_lanes, 50);
}

}  // namespace
}  // namespace dravik2d
