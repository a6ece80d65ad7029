#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dravik2d/src/dynamics/joint/prismatic_joint.hpp"
#include "dravik2d/tests/pipeline_world_support.hpp"

namespace dravik2d::test {
namespace {

// Edits between steps that leave a body in an unusual state: disabled, retyped, part of a
// multibody that the island search reaches in pieces. Each must leave the stores consistent
// and the world steppable.

bool contains(std::span<const RigidBodyHandle> list, RigidBodyHandle handle) {
    return std::find(list.begin(), list.end(), handle) != list.end();
}

bool active(const World& w, RigidBodyHandle handle) {
    return contains(w.islands.active_dynamic_bodies(), handle) || contains(w.islands.active_kinematic_bodies(), handle);
}

GenericJoint pin(Vec2 a1, Vec2 a2) {
    RevoluteJointBuilder builder = RevoluteJointBuilder::new_().local_anchor1(a1).local_anchor2(a2);
    builder.joint_data().contacts_enabled = false;
    return builder;
}

// A disabled body takes part in nothing, whatever is attached to it while it is disabled, and
// everything comes back once it is enabled again.
TEST(UserEdits, DisabledBodiesTakePartInNothingUntilEnabled) {
    struct Case {
        std::string name;
        // Builds the scene around `off`, a dynamic ball at (1, 0) disabled one step ago;
        // returns the bodies that must stay put with it.
        std::function<std::vector<RigidBodyHandle>(World&, RigidBodyHandle off)> attach;
    };
    const std::vector<Case> cases{
        {"a collider moved onto it, touching a fixed collider",
         [](World& w, RigidBodyHandle off) {
             w.add(RigidBodyBuilder::fixed(), ColliderBuilder::cuboid(2.0f, 2.0f), {0.0f, 0.0f});
             const RigidBodyHandle other =
                 w.add(RigidBodyBuilder::fixed(), ColliderBuilder::ball(0.5f), {1.0f, 0.0f});
             w.step();
             w.colliders.set_parent(w.body(other).colliders.handles[0], off, w.bodies);
             return std::vector<RigidBodyHandle>{};
         }},
        {"a collider inserted on it, touching a fixed collider",
         [](World& w, RigidBodyHandle off) {
             w.add(RigidBodyBuilder::fixed(), ColliderBuilder::cuboid(2.0f, 2.0f), {0.0f, 0.0f});
             w.colliders.insert_with_parent(ColliderBuilder::ball(0.5f), off, w.bodies);
             return std::vector<RigidBodyHandle>{};
         }},
        {"its collider switched off and on again, touching a fixed collider",
         [](World& w, RigidBodyHandle off) {
             w.add(RigidBodyBuilder::fixed(), ColliderBuilder::cuboid(2.0f, 2.0f), {0.0f, 0.0f});
             const ColliderHandle own = w.body(off).colliders.handles[0];
             w.colliders.index_mut(own).set_enabled(false);
             w.step();
             w.colliders.index_mut(own).set_enabled(true);
             return std::vector<RigidBodyHandle>{};
         }},
        {"an impulse joint to a fixed body",
         [](World& w, RigidBodyHandle off) {
             const RigidBodyHandle fixed = w.bodies.insert(RigidBodyBuilder::fixed());
             w.impulse_joints.insert(w.bodies, fixed, off, pin({0.0f, 0.0f}, {-1.0f, 0.0f}), true);
             return std::vector<RigidBodyHandle>{};
         }},
        {"an impulse joint to an awake dynamic body",
         [](World& w, RigidBodyHandle off) {
             const RigidBodyHandle ball =
                 w.add(RigidBodyBuilder::dynamic(), ColliderBuilder::ball(0.25f), {3.0f, 0.0f});
             w.impulse_joints.insert(w.bodies, off, ball, pin({1.0f, 0.0f}, {-1.0f, 0.0f}), true);
             return std::vector<RigidBodyHandle>{};
         }},
        {"a multibody link from it to a dynamic child",
         [](World& w, RigidBodyHandle off) {
             const RigidBodyHandle child =
                 w.add(RigidBodyBuilder::dynamic(), ColliderBuilder::ball(0.25f), {3.0f, 0.0f});
             EXPECT_TRUE(w.multibody_joints.insert(w.bodies, off, child, pin({1.0f, 0.0f}, {-1.0f, 0.0f}), true));
             return std::vector{child};
         }},
        {"a multibody link to it from a dynamic root",
         [](World& w, RigidBodyHandle off) {
             const RigidBodyHandle root =
                 w.add(RigidBodyBuilder::dynamic(), ColliderBuilder::ball(0.25f), {-1.0f, 0.0f});
             EXPECT_TRUE(w.multibody_joints.insert(w.bodies, root, off, pin({1.0f, 0.0f}, {-1.0f, 0.0f}), true));
             return std::vector{root};
         }},
        {"a multibody link to it from a fixed root with another branch",
         [](World& w, RigidBodyHandle off) {
             const RigidBodyHandle root = w.bodies.insert(RigidBodyBuilder::fixed());
             const RigidBodyHandle other =
                 w.add(RigidBodyBuilder::dynamic(), ColliderBuilder::ball(0.25f), {-1.0f, 0.0f});
             EXPECT_TRUE(w.multibody_joints.insert(w.bodies, root, other, pin({0.0f, 0.0f}, {1.0f, 0.0f}), true));
             EXPECT_TRUE(w.multibody_joints.insert(w.bodies, root, off, pin({0.0f, 0.0f}, {-1.0f, 0.0f}), true));
             return std::vector{other};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        const RigidBodyHandle off = w.add(RigidBodyBuilder::dynamic(), ColliderBuilder::ball(0.25f), {1.0f, 0.0f});
        w.step();
        w.bodies.index_mut(off).set_enabled(false);
        w.step();
        std::vector<RigidBodyHandle> frozen = c.attach(w, off);
        frozen.push_back(off);
        // The first step places the links of a new multibody by their joints.
        w.step();
        std::vector<Iso2> poses;
        for (const RigidBodyHandle h : frozen) poses.push_back(w.body(h).pos.position);

        w.step(30);
        for (std::size_t k = 0; k < frozen.size(); ++k) {
            EXPECT_EQ(w.body(frozen[k]).pos.position, poses[k]);
            EXPECT_FALSE(active(w, frozen[k]));
        }
        for (const ColliderHandle collider : w.body(off).colliders.handles) {
            EXPECT_EQ(w.colliders.index(collider).enabled, ColliderEnabledState::DisabledByParent);
            int pairs = 0;
            w.narrow_phase.contact_pairs_with(collider, [&](auto&&...) { ++pairs; });
            EXPECT_EQ(pairs, 0);
        }

        // Enabled again, it falls (or is pushed out of the fixed box) with what hangs on it.
        w.bodies.index_mut(off).set_enabled(true);
        w.step(10);
        for (std::size_t k = 0; k < frozen.size(); ++k) {
            EXPECT_NE(w.body(frozen[k]).pos.position, poses[k]);
            EXPECT_TRUE(active(w, frozen[k]));
        }
        for (const ColliderHandle collider : w.body(off).colliders.handles) {
            EXPECT_EQ(w.colliders.index(collider).enabled, ColliderEnabledState::Enabled);
        }
    }
}

// A moving kinematic body disabled stops; enabled again, it moves on at its velocity.
TEST(UserEdits, AKinematicBodyEnabledAgainMovesAgain) {
    World w;
    const RigidBodyHandle k =
        w.add(RigidBodyBuilder::kinematic_velocity_based(), ColliderBuilder::cuboid(0.5f, 0.5f), {0.0f, 0.0f});
    w.bodies.index_mut(k).set_linvel({1.0f, 0.0f}, true);
    w.step();
    w.bodies.index_mut(k).set_enabled(false);
    w.step();
    const Real stopped = w.at(k).x;
    w.step(5);
    EXPECT_EQ(w.at(k).x, stopped);
    w.bodies.index_mut(k).set_enabled(true);
    w.step(6);
    EXPECT_NEAR(w.at(k).x, stopped + 0.1f, 1e-5f);
    EXPECT_EQ(w.validate(), std::nullopt);
}

// A link of a running multibody disabled: the multibody stops, its enabled links asleep, and
// moves on from where it stood once the link is enabled again.
TEST(UserEdits, AMultibodyWaitsForItsDisabledLink) {
    World w;
    const RigidBodyHandle root = w.bodies.insert(RigidBodyBuilder::fixed());
    const RigidBodyHandle a = w.add(RigidBodyBuilder::dynamic(), ColliderBuilder::ball(0.25f), {1.0f, 0.0f});
    const RigidBodyHandle b = w.add(RigidBodyBuilder::dynamic(), ColliderBuilder::ball(0.25f), {2.0f, 0.0f});
    w.multibody_joints.insert(w.bodies, root, a, pin({0.0f, 0.0f}, {-1.0f, 0.0f}), true);
    w.multibody_joints.insert(w.bodies, a, b, pin({0.0f, 0.0f}, {-1.0f, 0.0f}), true);
    w.step(10);
    w.bodies.index_mut(b).set_enabled(false);
    w.step();
    const Iso2 a_pose = w.body(a).pos.position;
    const Iso2 b_pose = w.body(b).pos.position;
    w.step(30);
    EXPECT_EQ(w.body(a).pos.position, a_pose);
    EXPECT_EQ(w.body(b).pos.position, b_pose);
    EXPECT_TRUE(w.body(a).sleep_state.sleeping);
    EXPECT_TRUE(w.islands.active_dynamic_bodies().empty());

    w.bodies.index_mut(b).set_enabled(true);
    w.step(10);
    EXPECT_LT(w.at(a).y, a_pose.translation.y);
    EXPECT_LT(w.at(b).y, b_pose.translation.y);
    // Still one hinge of length 1 from the root, and one from a to b.
    EXPECT_NEAR(w.at(a).norm(), 1.0f, 1e-4f);
    EXPECT_NEAR((w.at(b) - w.at(a)).norm(), 1.0f, 1e-4f);
}

// A kinematic body made dynamic and woken through a joint before the step filed its new type,
// then removed: it is in neither active list afterwards.
TEST(UserEdits, ARetypedBodyLeavesEveryActiveListOnRemoval) {
    for (const RigidBodyType from : {RigidBodyType::KinematicVelocityBased, RigidBodyType::KinematicPositionBased}) {
        SCOPED_TRACE(static_cast<int>(from));
        World w;
        const RigidBodyHandle k0 = w.add(RigidBodyBuilder::new_(from), ColliderBuilder::cuboid(0.5f, 0.5f), {});
        const RigidBodyHandle k2 = w.bodies.insert(RigidBodyBuilder::new_(from));
        w.step();
        ASSERT_TRUE(contains(w.islands.active_kinematic_bodies(), k2));
        GenericJoint joint = PrismaticJointBuilder::new_({1.0f, 0.0f}).build().data;
        joint.contacts_enabled = false;
        w.impulse_joints.insert(w.bodies, k2, k0, joint, true);
        w.bodies.index_mut(k2).set_body_type(RigidBodyType::Dynamic, true);
        w.step();
        EXPECT_FALSE(contains(w.islands.active_kinematic_bodies(), k2));
        EXPECT_TRUE(contains(w.islands.active_dynamic_bodies(), k2));

        ASSERT_TRUE(w.bodies.remove(k2, w.islands, w.colliders, w.impulse_joints, w.multibody_joints, false));
        EXPECT_FALSE(active(w, k2));
        w.step();
        EXPECT_EQ(w.islands.active_kinematic_bodies().size(), 1u);
        EXPECT_TRUE(w.islands.active_dynamic_bodies().empty());
    }
}

// Two branches of one multibody on a fixed root, after enough free bodies to fill an island:
// the search reaches the second branch only through the multibody, and solves it with the first.
TEST(UserEdits, AMultibodyIsSolvedInOneIslandAfterAFullOne) {
    World w;
    const std::size_t others = w.params.min_island_bodies - 1;
    for (std::size_t i = 0; i < others; ++i) {
        w.add(RigidBodyBuilder::dynamic(), ColliderBuilder::ball(0.1f), {100.0f + 3.0f * Real(i), 50.0f});
    }
    const RigidBodyHandle root = w.add(RigidBodyBuilder::fixed(), ColliderBuilder::ball(0.1f), {0.0f, 0.0f});
    const RigidBodyHandle a = w.add(RigidBodyBuilder::dynamic(), ColliderBuilder::ball(0.1f), {1.5f, 0.0f});
    const RigidBodyHandle b = w.add(RigidBodyBuilder::dynamic(), ColliderBuilder::ball(0.1f), {-1.5f, 0.0f});
    w.multibody_joints.insert(w.bodies, root, a, pin({1.0f, 0.0f}, {-0.5f, 0.0f}), true);
    w.multibody_joints.insert(w.bodies, root, b, pin({-1.0f, 0.0f}, {0.5f, 0.0f}), true);
    for (int step = 0; step < 30; ++step) {
        w.step();
        SCOPED_TRACE(step);
        ASSERT_EQ(w.body(a).island.island_id, w.body(b).island.island_id);
        // The two branches mirror each other.
        ASSERT_EQ(w.at(a).x, -w.at(b).x);
        ASSERT_EQ(w.at(a).y, w.at(b).y);
    }
    EXPECT_LT(w.at(a).y, -0.1f);
}

// Two heavy bodies lie on a base that weighs nothing (or is fixed): the contacts hold them with
// impulses fit for their weight. Then the base gets its mass from a collider that touches nothing
// (a point mass, whose inertia is only rounding): the old impulses would throw it at thousands of
// m/s, and its rows, which answer mostly through its spin, cannot take that back. Edits that
// change the masses a contact sees start its points without warm start.
TEST(UserEdits, AContactStartsColdOnceItsBodiesMassesChange) {
    enum class Edit { Weigh, WeighAndRemoveTheBox, WeighAndMakeDynamic };
    const struct {
        const char* name;
        Edit edit;
    } cases[] = {
        {"a mass attached to the massless base", Edit::Weigh},
        {"... and a heavy body removed, its collider left", Edit::WeighAndRemoveTheBox},
        {"a mass attached to the fixed base, made dynamic", Edit::WeighAndMakeDynamic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.gravity = {0.0f, -100.0f};
        RigidBodyBuilder held =
            c.edit == Edit::WeighAndMakeDynamic ? RigidBodyBuilder::fixed() : RigidBodyBuilder::dynamic();
        held.gravity_scale = 0.0f;
        // Off the body's origin, so that the mass added later lands off the old centre.
        ColliderBuilder slab = ColliderBuilder::cuboid(20.0f, 0.5f).density(0.0f);
        slab.position = Iso2::from_translation({0.59f, 1.16f});
        const RigidBodyHandle base = w.add(held, slab, {0.0f, -1.16f});
        const RigidBodyHandle ball =
            w.add(RigidBodyBuilder::dynamic(), ColliderBuilder::ball(0.5f).mass(1.0e4f), {15.0f, 0.9f});
        w.add(RigidBodyBuilder::dynamic(), ColliderBuilder::cuboid(0.5f, 0.5f).mass(1.0e4f), {-6.0f, 0.9f});
        w.step(5);
        ASSERT_EQ(w.body(base).velocity.linvel, Vec2{});

        ColliderBuilder weight = ColliderBuilder::halfspace({0.0f, 1.0f}).mass(0.75f);
        weight.position = Iso2::new_({1.71261f, 0.873185f}, 1.31365f);
        weight.collision_groups = {Group::NONE, Group::NONE};
        w.colliders.insert_with_parent(weight, base, w.bodies);
        if (c.edit == Edit::WeighAndRemoveTheBox) {
            ASSERT_TRUE(w.bodies.remove(ball, w.islands, w.colliders, w.impulse_joints, w.multibody_joints, false));
        }
        if (c.edit == Edit::WeighAndMakeDynamic) w.bodies.index_mut(base).set_body_type(RigidBodyType::Dynamic, true);
        for (int i = 0; i < 10; ++i) {
            w.step();
            for (const RigidBodyHandle h : {base, ball}) {
                const RigidBody* b = w.bodies.get(h);
                if (b == nullptr) continue;
                // Pushed apart no faster than the depth correction and the fall give.
                ASSERT_LT(b->velocity.linvel.norm(), 50.0f) << "step " << i;
            }
        }
        EXPECT_EQ(w.validate(), std::nullopt);
    }
}

// A world at rest keeps its islands and the solver's manifolds from step to step; a collider edit
// that takes the impulses off its contacts (or puts them back) changes neither the islands nor
// which pairs bind bodies, and must still reach the solver.
TEST(UserEdits, ContactsOfAWorldAtRestFollowTheirSolverGroups) {
    World w;
    w.ground();
    const RigidBodyHandle box = w.box({0.0f, 0.5f});
    w.box({3.0f, 0.5f});
    w.step(20);
    ASSERT_TRUE(w.islands.islands_kept());
    const Real rest = w.at(box).y;
    const ColliderHandle collider = w.body(box).colliders.handles[0];
    w.colliders.index_mut(collider).set_solver_groups({Group::NONE, Group::NONE});
    w.step(10);
    EXPECT_LT(w.at(box).y, rest - 0.1f) << "still held by the ground";
    w.colliders.index_mut(collider).set_solver_groups({Group::ALL, Group::ALL});
    const Real sunk = w.at(box).y;
    w.step(10);
    EXPECT_GT(w.at(box).y, sunk) << "not pushed out again";
    EXPECT_EQ(w.validate(), std::nullopt);
}

// The kept contact selection stands while the narrow phase's two counters do: an edit to a pair
// that binds bodies must move the binding counter (solver contacts gained or lost, a parent
// changed on either side) or the selection counter (impulses switched off), and a world at rest
// whose pairs are updated without change moves neither.
TEST(UserEdits, EditsToRestingContactsMoveTheRightCounter) {
    struct Case {
        const char* name;
        std::function<void(World&, RigidBodyHandle ground, RigidBodyHandle box, RigidBodyHandle other)> edit;
        bool binding;
        bool selection;  // checked only where the binding stands
    };
    const auto collider_of = [](World& w, RigidBodyHandle body) { return w.body(body).colliders.handles[0]; };
    const Case cases[] = {
        {"nothing", [](World&, RigidBodyHandle, RigidBodyHandle, RigidBodyHandle) {}, false, false},
        {"solver groups off",
         [&](World& w, RigidBodyHandle, RigidBodyHandle box, RigidBodyHandle) {
             w.colliders.index_mut(collider_of(w, box)).set_solver_groups({Group::NONE, Group::NONE});
         },
         false, true},
        {"collision groups off",
         [&](World& w, RigidBodyHandle, RigidBodyHandle box, RigidBodyHandle) {
             w.colliders.index_mut(collider_of(w, box)).set_collision_groups({Group::NONE, Group::NONE});
         },
         true, false},
        {"box collider to the other box",
         [&](World& w, RigidBodyHandle, RigidBodyHandle box, RigidBodyHandle other) {
             w.colliders.set_parent(collider_of(w, box), other, w.bodies);
         },
         true, false},
        {"ground collider detached",
         [&](World& w, RigidBodyHandle ground, RigidBodyHandle, RigidBodyHandle) {
             w.colliders.set_parent(collider_of(w, ground), std::nullopt, w.bodies);
         },
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        const RigidBodyHandle ground = w.ground();
        const RigidBodyHandle box = w.box({0.0f, 0.5f});
        const RigidBodyHandle other = w.box({3.0f, 0.5f});
        w.step(20);
        ASSERT_TRUE(w.islands.islands_kept());
        const std::uint64_t binding = w.narrow_phase.binding_changes();
        const std::uint64_t selection = w.narrow_phase.selection_changes();
        c.edit(w, ground, box, other);
        w.step();
        EXPECT_EQ(w.narrow_phase.binding_changes() != binding, c.binding);
        if (!c.binding) {
            EXPECT_EQ(w.narrow_phase.selection_changes() != selection, c.selection);
        }
        w.step(5);
        EXPECT_EQ(w.validate(), std::nullopt);
    }
}

// A link on a prismatic joint presses a face into a fixed ball. The face turns with the link and
// the axis with the root, so the contact normal lies across the link's only motion but for a
// rounding: its row through the link kept of its mass only that rounding, and its inverse gave
// impulses of 1e17 that the link never felt. Once `remove_multibody_articulations` freed the body
// they were its warm start and threw it at 1e10 m/s, then to NaN. The face as recorded (a
// half-space) and as a box's top. Freed, the body is only pushed out of the ball.
TEST(UserEdits, ABodyFreedFromALinkAcrossItsContactsIsNotThrown) {
    const struct {
        const char* name;
        ColliderBuilder face;
        Vec2 at;
    } cases[] = {
        {"half-space", ColliderBuilder::halfspace({0.0f, 1.0f}), {-2.0f, -2.0f}},
        {"box", ColliderBuilder::cuboid(20.0f, 2.0f), {-2.0f, -4.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.gravity = {};
        const auto body = [&](RigidBodyBuilder b, Vec2 at, Real angle) {
            b.position = Iso2::new_(at, angle);
            return w.bodies.insert(b);
        };
        const auto attach = [&](ColliderBuilder collider, Vec2 at, RigidBodyHandle parent) {
            collider.position = Iso2::from_translation(at);
            w.colliders.insert_with_parent(std::move(collider), parent, w.bodies);
        };
        const RigidBodyHandle root = body(RigidBodyBuilder::fixed(), {}, -3.175f);
        const RigidBodyHandle holder = body(RigidBodyBuilder::fixed(), {0.0f, 0.25f}, -3.2f);
        attach(ColliderBuilder::ball(0.05f), {-2.0f, -2.0f}, holder);
        const RigidBodyHandle link = body(RigidBodyBuilder::dynamic(), {}, -3.2f);
        attach(c.face, c.at, link);
        attach(ColliderBuilder::ball(0.15f), {-2.0f, -2.0f}, link);
        const GenericJoint slider =
            PrismaticJointBuilder::new_({1.0f, 0.0f}).local_anchor1({-2.0f, -1.25f}).local_anchor2({-2.0f, -2.0f}).build();
        const MultibodyJointHandle joint = *w.multibody_joints.insert(w.bodies, root, link, slider, true);
        w.step(2);
        w.multibody_joints.remove_multibody_articulations(w.bodies, joint, true);
        for (int i = 0; i < 30; ++i) {
            w.step();
            ASSERT_LT(w.body(link).velocity.linvel.norm(), 10.0f) << "step " << i;
        }
        EXPECT_EQ(w.validate(), std::nullopt);
    }
}

// A collider moved with `set_parent` onto the body of a collider it overlaps: their pair stayed
// while their boxes overlapped, as a half-space's always does. Its contacts pushed the body against
// itself, which drove it on faster and faster (20 km/s within two seconds), and a sensor kept
// reporting an overlap with its own body.
TEST(UserEdits, CollidersThatComeToShareABodyNeitherPushItNorOverlap) {
    ColliderBuilder sensor = ColliderBuilder::ball(0.5f);
    sensor.is_sensor = true;
    const struct {
        const char* name;
        ColliderBuilder moved;
    } cases[] = {
        {"ball", ColliderBuilder::ball(0.5f)},
        {"half-space", ColliderBuilder::halfspace({0.0f, 1.0f})},
        {"sensor", sensor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.gravity = {};
        const RigidBodyHandle box = w.add(RigidBodyBuilder::dynamic(), ColliderBuilder::cuboid(1.0f, 1.0f), {});
        const RigidBodyHandle other = w.add(RigidBodyBuilder::fixed(), c.moved, {1.2f, 0.0f});
        const ColliderHandle own = w.body(box).colliders.handles[0];
        const ColliderHandle moved = w.body(other).colliders.handles[0];
        w.step();
        w.colliders.set_parent(moved, box, w.bodies);
        w.step();
        const Vec2 start = w.at(box);
        w.step(60);
        EXPECT_EQ(w.at(box), start);
        EXPECT_NE(w.narrow_phase.intersection_pair(own, moved), std::optional<bool>(true));
        EXPECT_EQ(w.validate(), std::nullopt);
    }
}


// A collider moved with `set_parent` off the body of a collider it overlaps: their boxes went on
// overlapping (a half-space's always do), so the pair refused while the two shared a body was
// never made, and they passed through each other for good.
TEST(UserEdits, AColliderMovedOffTheBodyOfOneItOverlapsCollidesWithIt) {
    // Each lies 0.1 deep in the slab's top while on the slab's body; a body carrying it rests on
    // the slab about 0.1 above the slab's body.
    ColliderBuilder cuboid = ColliderBuilder::cuboid(0.5f, 0.5f);
    cuboid.position = Iso2::from_translation({0.0f, 0.9f});
    ColliderBuilder halfspace = ColliderBuilder::halfspace({0.0f, -1.0f});
    halfspace.position = Iso2::from_translation({0.0f, 0.4f});
    const struct {
        const char* name;
        ColliderBuilder moved;
    } shapes[] = {{"cuboid", cuboid}, {"half-space", halfspace}};
    enum class Route { FromTheSlabsBody, OntoTheSlabsBodyAndBack, BuiltOnTheFallingBody };

    for (const auto& shape : shapes) {
        // The slab's body, fixed, and a falling body whose ball (inside the half-space, above the
        // cuboid) gives it a mass; the moved collider ends on the falling body.
        const auto run = [&](Route route) {
            World w;
            const RigidBodyHandle slab_body = w.add(RigidBodyBuilder::fixed(), ColliderBuilder::cuboid(3.0f, 0.5f), {});
            ColliderBuilder ball = ColliderBuilder::ball(0.25f);
            ball.position = Iso2::from_translation({0.0f, 3.0f});
            const RigidBodyHandle falling = w.add(RigidBodyBuilder::dynamic(), ball, {});
            const ColliderHandle slab = w.body(slab_body).colliders.handles[0];
            const ColliderHandle moved = w.colliders.insert_with_parent(
                shape.moved, route == Route::FromTheSlabsBody ? slab_body : falling, w.bodies);
            w.step();
            if (route == Route::OntoTheSlabsBodyAndBack) {
                w.colliders.set_parent(moved, slab_body, w.bodies);
                w.step();
            }
            if (route != Route::BuiltOnTheFallingBody) w.colliders.set_parent(moved, falling, w.bodies);
            w.step(120);
            const ContactPair* pair = w.narrow_phase.contact_pair(slab, moved);
            EXPECT_TRUE(pair != nullptr && pair->has_any_active_contact);
            EXPECT_EQ(w.validate(), std::nullopt);
            return w.at(falling).y;
        };
        SCOPED_TRACE(shape.name);
        const Real rest = run(Route::BuiltOnTheFallingBody);
        ASSERT_NEAR(rest, 0.1f, 0.02f);
        EXPECT_NEAR(run(Route::FromTheSlabsBody), rest, 0.01f) << "moved from the slab's body";
        EXPECT_NEAR(run(Route::OntoTheSlabsBodyAndBack), rest, 0.01f) << "moved onto the slab's body and back";
    }
}

// The same for a collider without a parent moved onto the body of a collider it overlaps and off
// again: the two push apart, or, with a sensor, overlap.
TEST(UserEdits, AColliderMovedOntoABodyAndOffAgainCollidesWithItsColliders) {
    ColliderBuilder sensor = ColliderBuilder::cuboid(0.5f, 0.5f);
    sensor.is_sensor = true;
    // At the slab's body's origin, each lies 0.1 deep in the slab's top.
    const struct {
        const char* name;
        ColliderBuilder moved;
        Real slab_centre;
    } cases[] = {
        {"cuboid", ColliderBuilder::cuboid(0.5f, 0.5f), -0.9f},
        {"half-space", ColliderBuilder::halfspace({0.0f, -1.0f}), -0.4f},
        {"sensor", sensor, -0.9f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.gravity = {};
        ColliderBuilder slab_collider = ColliderBuilder::cuboid(3.0f, 0.5f);
        slab_collider.position = Iso2::from_translation({0.0f, c.slab_centre});
        const RigidBodyHandle slab_body = w.add(RigidBodyBuilder::dynamic(), slab_collider, {});
        const ColliderHandle slab = w.body(slab_body).colliders.handles[0];
        // Far above at first: a collider moved onto a body from no parent goes to the body's origin.
        ColliderBuilder far = c.moved;
        far.position = Iso2::from_translation({0.0f, 10.0f});
        const ColliderHandle moved = w.colliders.insert(far);
        w.step();
        w.colliders.set_parent(moved, slab_body, w.bodies);
        w.step();
        // Without a parent it stays where the slab's body put it.
        w.colliders.set_parent(moved, std::nullopt, w.bodies);
        w.step(30);
        if (c.moved.is_sensor) {
            EXPECT_EQ(w.narrow_phase.intersection_pair(slab, moved), std::optional<bool>(true));
        } else {
            EXPECT_NE(w.narrow_phase.contact_pair(slab, moved), nullptr);
            EXPECT_LT(w.at(slab_body).y, -0.05f) << "the slab was not pushed away";
        }
        EXPECT_EQ(w.validate(), std::nullopt);
    }
}

}  // namespace
}  // namespace dravik2d::test
