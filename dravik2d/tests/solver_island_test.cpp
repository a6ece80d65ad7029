/*
 * Tests the per-island solver, the sorting of contact manifolds and joints into solver categories,
 * and buffer reuse. IslandFixture owns every set a world step touches plus one IslandSolver. Its
 * tests build bodies, use make_islands to put exactly the chosen handles into island 0, then call
 * init_and_solve on island 0 and read back next_position, velocity and integrated_velocity.
 * CategorizationFixture holds two plain dynamic bodies, a fixed one and a two-link multibody. Its
 * tests check which index list each manifold or joint lands in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dravik2d/src/dynamics/joint/impulse_joint_set.hpp"
#include "dravik2d/src/dynamics/solver/categorization.hpp"
#include "dravik2d/src/dynamics/solver/island_solver.hpp"
#include "dravik2d/src/dynamics/solver/reset_buffer.hpp"
#include "dravik2d/tests/dynamics_multibody_support.hpp"
#include "dravik2d/tests/dynamics_test_support.hpp"
#include "dravik2d/tests/solver_test_support.hpp"

namespace dravik2d {
namespace {

// One island of bodies, solved without contacts or joints.
struct IslandFixture : testing::Test {
    RigidBodySet bodies;
    IslandManager islands;
    ImpulseJointSet joints;
    MultibodyJointSet multibodies;
    ColliderSet colliders;
    NarrowPhase narrow_phase;
    IslandSolver solver;
    StepParameters params;

    // Bundles the fixture's sets into the WorldParts the solver reads bodies, joints and contacts
    // through; islands goes in by pointer and the rest by reference.
    WorldParts parts() { return {&islands, bodies, colliders, joints, multibodies, narrow_phase}; }

    // Inserting a default dynamic body only reserves a handle. The stored body is then overwritten
    // whole, so mass, velocity, forces, damping and extra iterations all come from the test's
    // value.
    RigidBodyHandle add(const RigidBody& body) {
        const RigidBodyHandle h = bodies.insert(RigidBodyBuilder::dynamic());
        bodies.index_mut_internal(h) = body;
        return h;
    }

    // Rebuilds the islands so island 0 holds exactly these handles, then solves it with no contact
    // manifolds and no joint edges.
    void solve(std::vector<RigidBodyHandle> island) {
        test::make_islands(islands, bodies, island, joints, multibodies);
        solver.init_and_solve(0, params, StepContext::of(params.timestep), parts(), {}, {}, {});
    }
};

TEST_F(IslandFixture, FreeBodyFollowsTheClosedFormOfItsSubstepsAndDamping) {
    struct Case {
        std::size_t iterations;
        std::uint64_t extra;
    };
    // The island's extra iterations add substeps: 4 + 2 gives six of dt/6.
    for (const Case c : {Case{1, 0}, Case{4, 0}, Case{4, 2}}) {
        SCOPED_TRACE(testing::Message() << c.iterations << " + " << c.extra);
        bodies = RigidBodySet();
        islands = IslandManager();
        RigidBody b = test::body_with_mass(2.0f, 0.5f, {0.1f, 0.0f}, Iso2::new_({1.0f, 2.0f}, 0.3f));
        b.velocity = {{1.0f, -2.0f}, 0.7f};
        b.forces.effective_force = {3.0f, -4.0f};
        b.forces.effective_torque = 0.6f;
        b.damping = {0.5f, 0.25f};
        b.extra_solver_iterations = c.extra;
        params.solver_iterations = c.iterations;
        const RigidBodyHandle h = add(b);
        solve({h});

        // The reference model: at substep k the velocity has gathered k substeps of force, then is
        // scaled by one substep's damping factor 1/(1 + c·sub). Each substep moves the pose by
        // that velocity.
        const std::size_t n = c.iterations + c.extra;
        const double dt = 1.0 / 60.0;
        const double sub = dt / n;
        const double w = 0.5;  // inverse mass
        const double inv_inertia = 1.0 / 0.5;
        Iso2 pose = b.pos.position;
        double sum_x = 0.0, sum_y = 0.0, sum_w = 0.0;
        for (std::size_t k = 1; k <= n; ++k) {
            const double f_lin = 1.0 / (0.5 * sub + 1.0);
            const double f_ang = 1.0 / (0.25 * sub + 1.0);
            const double vx = (1.0 + k * w * 3.0 * sub) * f_lin;
            const double vy = (-2.0 + k * w * -4.0 * sub) * f_lin;
            const double av = (0.7 + k * inv_inertia * 0.6 * sub) * f_ang;
            // Integration is about the local centre of mass {0.1, 0} the body was built with, so
            // the rotation also shifts the translation.
            pose = RigidBodyVelocity{{Real(vx), Real(vy)}, Real(av)}.integrate(Real(sub), pose, {0.1f, 0.0f});
            sum_x += vx;
            sum_y += vy;
            sum_w += av;
        }
        const RigidBody& out = bodies.index(h);
        test::expect_pose_near(out.pos.next_position, pose.rotation.angle(), pose.translation, 2e-6f);
        // Because n·sub = dt, the stored velocity does not depend on n. For x, (1 + 0.5·3/60)/(1 +
        // 0.5/60) = 1.025/1.00833 ≈ 1.0165 in all three cases. Only the pose and integrated
        // velocity differ between cases.
        EXPECT_NEAR(out.velocity.linvel.x, (1.0 + n * w * 3.0 * sub) / (0.5 * dt + 1.0), 2e-6);
        EXPECT_NEAR(out.velocity.linvel.y, (-2.0 + n * w * -4.0 * sub) / (0.5 * dt + 1.0), 2e-6);
        EXPECT_NEAR(out.velocity.angvel, (0.7 + n * inv_inertia * 0.6 * sub) / (0.25 * dt + 1.0), 2e-6);
        // The integrated velocity is the mean of the n substep velocities, the one that moved the
        // pose over dt.
        EXPECT_NEAR(out.integrated_velocity.linvel.x, sum_x / n, 2e-6);
        EXPECT_NEAR(out.integrated_velocity.linvel.y, sum_y / n, 2e-6);
        EXPECT_NEAR(out.integrated_velocity.angvel, sum_w / n, 2e-6);
        // The current pose is the step driver's to replace.
        EXPECT_EQ(out.pos.position, b.pos.position);
    }
}

TEST_F(IslandFixture, LockedRotationEndsWithoutAngularVelocity) {
    // A zero inverse inertia square root means torque cannot act and the solver cannot leave any
    // spin on the body. The initial angvel of 5 and the torque of 3 must both vanish, and the
    // orientation must stay at identity.
    RigidBody b = test::body_with_mass(1.0f, 1.0f);
    b.mass_props.effective_inverse_inertia_sqrt = 0.0f;
    b.velocity.angvel = 5.0f;
    b.forces.effective_torque = 3.0f;
    const RigidBodyHandle h = add(b);
    solve({h});
    EXPECT_EQ(bodies.index(h).velocity.angvel, 0.0f);
    EXPECT_EQ(bodies.index(h).pos.next_position.rotation, Rot2::identity());
    // The island has one body, so solver velocity slot 0 is this body's.
    EXPECT_EQ(solver.velocity_solver.solver_vels[0].angular, 0.0f);
}

TEST_F(IslandFixture, WithoutSubstepsNothingMovesAndNothingUndefinedIsWritten) {
    // Zero solver iterations means zero substeps: the solve has to leave every output at a defined
    // value rather than skip writing it.
    params.solver_iterations = 0;
    RigidBody b = test::body_with_mass(1.0f, 1.0f, {}, Iso2::from_translation({1.0f, 0.0f}));
    b.velocity = {{2.0f, 0.0f}, 1.0f};
    const RigidBodyHandle h1 = add(b);
    const RigidBodyHandle h2 = add(test::body_with_mass(1.0f, 1.0f));
    // A pin between the two bodies puts a joint in the island, so the test also checks that its
    // accumulated impulses stay at zero.
    const ImpulseJointHandle pin = *joints.insert(bodies, h1, h2, test::revolute({}, {1.0f, 0.0f}), false);
    test::make_islands(islands, bodies, std::vector<RigidBodyHandle>{h1, h2}, joints, multibodies);
    std::vector<std::vector<EdgeIndex>> island_joints(1);
    // Fills island_joints[0] with the joint edges active in island 0; that list is the last
    // argument to init_and_solve.
    joints.select_active_interactions(islands, bodies, island_joints);
    solver.init_and_solve(0, params, StepContext::of(params.timestep), parts(), {}, {}, island_joints[0]);
    const RigidBody& out = bodies.index(h1);
    EXPECT_EQ(out.integrated_velocity, RigidBodyVelocity::zero());
    EXPECT_EQ(out.pos.next_position, b.pos.position);
    EXPECT_EQ(out.velocity, b.velocity);
    EXPECT_EQ(joints.get(pin)->impulses, (std::array<Real, 3>{}));
}

TEST_F(IslandFixture, AnEmptyIslandSolvesNothing) {
    const RigidBodyHandle h = add(test::body_with_mass(1.0f, 1.0f, {}, Iso2::from_translation({1.0f, 0.0f})));
    // A marker next_position that only a solve touching this body could overwrite.
    bodies.index_mut_internal(h).pos.next_position = Iso2::from_translation({5.0f, 5.0f});
    solve({});
    EXPECT_TRUE(solver.velocity_solver.solver_bodies.empty());
    EXPECT_TRUE(solver.contact_constraints.two_body_constraints.empty());
    EXPECT_EQ(bodies.index(h).pos.next_position.translation, (Vec2{5.0f, 5.0f}));
}

TEST_F(IslandFixture, IslandIndexBeyondTheIslandsIsFatal) {
    // No make_islands call has run, so the manager has no islands and index 0 is out of range; the
    // bounds check aborts with the message below.
    EXPECT_DEATH(solver.init_and_solve(0, params, StepContext::of(params.timestep), parts(), {}, {}, {}),
                 "index out of bounds: the len is 0 but the index is 0");
}

TEST_F(IslandFixture, MultibodyPendulumSwingsLikeThePinnedOne) {
    // The same bar of length 1 held at one end, horizontal at the start: once as a multibody
    // link on a fixed root, once pinned by an impulse joint.
    const RigidBodyHandle root = test::add_body(bodies, RigidBodyType::Fixed, 0.0f, 0.0f);
    const RigidBodyHandle link =
        test::add_body(bodies, RigidBodyType::Dynamic, 1.0f, 1.0f / 12.0f, {}, Iso2::from_translation({0.5f, 0.0f}));
    ASSERT_TRUE(multibodies.insert(bodies, root, link, test::revolute({}, {-0.5f, 0.0f}), true));
    const RigidBodyHandle pinned =
        test::add_body(bodies, RigidBodyType::Dynamic, 1.0f, 1.0f / 12.0f, {}, Iso2::from_translation({0.5f, 0.0f}));
    // Its own ground: a joint to a multibody link is the generic kind's.
    const RigidBodyHandle ground = test::add_body(bodies, RigidBodyType::Fixed, 0.0f, 0.0f);
    joints.insert(bodies, ground, pinned, test::revolute({}, {-0.5f, 0.0f}), true);

    // Twenty steps of the default timestep cover the 1/3 s the expected angle is computed for.
    for (int step = 0; step < 20; ++step) {
        // What the step does before collision detection: link poses from the coordinates.
        for (auto [index, mb] : multibodies.multibodies_mut()) {
            mb.forward_kinematics(bodies, true);
            mb.update_rigid_bodies_internal(bodies, true, false, false);
        }
        // Poses change each step, so world mass properties and the gravity force the solver reads
        // must be recomputed before every solve.
        for (const RigidBodyHandle h : {link, pinned}) {
            RigidBody& b = bodies.index_mut_internal(h);
            b.update_world_mass_properties();
            b.forces.compute_effective_force_and_torque({0.0f, -9.81f}, b.mass_props.effective_mass());
        }
        // Islands are rebuilt each step so island 0 always holds both bars and the pin joint edge.
        test::make_islands(islands, bodies, std::vector<RigidBodyHandle>{link, pinned}, joints, multibodies);
        std::vector<std::vector<EdgeIndex>> island_joints(1);
        joints.select_active_interactions(islands, bodies, island_joints);
        solver.init_and_solve(0, params, StepContext::of(params.timestep), parts(), {}, {}, island_joints[0]);
        // The solver only writes next_position; committing it here is what advances the bars to
        // the next step.
        for (const RigidBodyHandle h : {link, pinned}) {
            RigidBody& b = bodies.index_mut_internal(h);
            b.pos.position = b.pos.next_position;
        }
    }
    // Only the link's multibody enters the velocity solver as a root; the pinned bar is solved as
    // an ordinary body.
    ASSERT_EQ(solver.velocity_solver.multibody_roots.size(), 1u);
    const Real link_angle = bodies.index(link).pos.position.rotation.angle();
    const Real pinned_angle = bodies.index(pinned).pos.position.rotation.angle();
    // θ'' = −(m g L/2 cos θ) / (m L²/3) from θ = 0 at rest, over 1/3 s: θ = −0.79993.
    EXPECT_NEAR(link_angle, -0.79993f, 0.03f * 0.79993f);
    EXPECT_NEAR(pinned_angle, -0.79993f, 0.03f * 0.79993f);
    // The link stays on its joint exactly.
    const Vec2 anchor = bodies.index(link).pos.position.transform_point({-0.5f, 0.0f});
    EXPECT_NEAR(anchor.norm(), 0.0f, 1e-5f);
    const Multibody& mb = *multibodies.get_multibody(multibodies.rigid_body_link(link)->multibody);
    // The bar is falling, so its joint rate has the same sign as its negative angle.
    EXPECT_LT(mb.velocities[0], 0.0f);
}

// Bodies and multibody links to sort manifolds and joints between.
struct CategorizationFixture : testing::Test {
    RigidBodySet bodies;
    MultibodyJointSet multibodies;
    RigidBodyHandle dynamic1 = test::add_body(bodies, RigidBodyType::Dynamic, 1.0f, 1.0f);
    RigidBodyHandle dynamic2 = test::add_body(bodies, RigidBodyType::Dynamic, 1.0f, 1.0f);
    RigidBodyHandle fixed = test::add_body(bodies, RigidBodyType::Fixed, 0.0f, 0.0f);
    RigidBodyHandle link_root = test::add_body(bodies, RigidBodyType::Dynamic, 1.0f, 1.0f);
    RigidBodyHandle link_child = test::add_body(bodies, RigidBodyType::Dynamic, 1.0f, 1.0f);

    void SetUp() override {
        ASSERT_TRUE(multibodies.insert(bodies, link_root, link_child, test::revolute({}, {}), true));
    }

    // One output list per category, in the same order categorize_contacts and categorize_joints
    // take them.
    struct Sorted {
        std::vector<std::size_t> one, two, generic_one, generic_two;
    };
};

TEST_F(CategorizationFixture, ContactsByDominanceAndLinks) {
    struct Case {
        std::optional<RigidBodyHandle> b1;
        std::optional<RigidBodyHandle> b2;
        std::int16_t dominance;
    };
    // Each case is the manifold at the same index. Every case sorted one-body carries a nonzero
    // relative dominance, while the link_root–fixed case with zero dominance is sorted generic
    // two-body.
    const std::vector<Case> cases = {
        {dynamic1, dynamic2, 0},        // two-body
        {dynamic1, fixed, -128},        // one-body: a fixed body's dominance
        {std::nullopt, dynamic2, 128},  // one-body: no parent
        {link_root, fixed, 0},          // generic two-body, whatever the other body
        {dynamic1, link_child, 3},      // generic one-body
        {dynamic1, dynamic2, 1},        // one-body: dominance groups
    };
    std::vector<ContactManifold> manifolds(cases.size());
    std::vector<ContactManifold*> refs;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        manifolds[i].data.rigid_body1 = cases[i].b1;
        manifolds[i].data.rigid_body2 = cases[i].b2;
        manifolds[i].data.relative_dominance = cases[i].dominance;
        refs.push_back(&manifolds[i]);
    }
    Sorted s;
    // Indices go in reversed, and each output list keeps the order it met them in, so one-body
    // reads {5, 2, 1}, not {1, 2, 5}.
    const std::vector<std::size_t> indices{5, 4, 3, 2, 1, 0};
    categorize_contacts(multibodies, refs, indices, s.one, s.two, s.generic_one, s.generic_two);
    EXPECT_EQ(s.one, (std::vector<std::size_t>{5, 2, 1}));
    EXPECT_EQ(s.two, (std::vector<std::size_t>{0}));
    EXPECT_EQ(s.generic_one, (std::vector<std::size_t>{4}));
    EXPECT_EQ(s.generic_two, (std::vector<std::size_t>{3}));
    // Six manifolds exist, so index 6 is out of range and aborts.
    const std::vector<std::size_t> beyond{6};
    EXPECT_DEATH(categorize_contacts(multibodies, refs, beyond, s.one, s.two, s.generic_one, s.generic_two),
                 "index out of bounds: the len is 6 but the index is 6");

    // Once the multibody is gone its bodies are plain ones again.
    multibodies.remove_multibody_articulations(bodies, MultibodyJointHandle(link_child.index), false);
    Sorted plain;
    categorize_contacts(multibodies, refs, indices, plain.one, plain.two, plain.generic_one, plain.generic_two);
    EXPECT_EQ(plain.one, (std::vector<std::size_t>{5, 4, 2, 1}));
    EXPECT_EQ(plain.two, (std::vector<std::size_t>{3, 0}));
    EXPECT_TRUE(plain.generic_one.empty());
    EXPECT_TRUE(plain.generic_two.empty());
}

TEST_F(CategorizationFixture, JointsByBodyTypesAndLinks) {
    ImpulseJointSet joints;
    const GenericJoint pin = test::revolute({}, {});
    // With no dominance on joints, the sorting follows the body types and whether either body is a
    // multibody link.
    joints.insert(bodies, dynamic1, dynamic2, pin, false);    // two-body
    joints.insert(bodies, fixed, dynamic2, pin, false);       // one-body
    joints.insert(bodies, link_child, dynamic1, pin, false);  // generic two-body
    joints.insert(bodies, fixed, link_root, pin, false);      // generic one-body
    Sorted s;
    const std::vector<EdgeIndex> indices{0, 1, 2, 3};
    // The graph's raw edge list holds the four joints at edges 0 to 3, in insertion order.
    const auto edges = joints.joint_graph().graph.raw_edges();
    categorize_joints(bodies, multibodies, edges, indices, s.one, s.two, s.generic_one, s.generic_two);
    EXPECT_EQ(s.two, (std::vector<std::size_t>{0}));
    EXPECT_EQ(s.one, (std::vector<std::size_t>{1}));
    EXPECT_EQ(s.generic_two, (std::vector<std::size_t>{2}));
    EXPECT_EQ(s.generic_one, (std::vector<std::size_t>{3}));

    // A stale edge whose second handle, index 99, names no body in the set; looking it up is
    // fatal.
    std::vector<Edge<ImpulseJoint>> stale(1);
    stale[0].weight.body1 = dynamic1;
    stale[0].weight.body2 = RigidBodyHandle::from_raw_parts(99, 0);
    const std::vector<EdgeIndex> first{0};
    EXPECT_DEATH(categorize_joints(bodies, multibodies, stale, first, s.one, s.two, s.generic_one, s.generic_two),
                 "No element at index");
}

TEST(ResetBuffer, FillsEveryByteAndKeepsTheStorage) {
    // Eight invalid constraints give reset_buffer a capacity of at least 8 to shrink within.
    std::vector<TwoBodyConstraint> list(8, TwoBodyConstraint::invalid());
    const TwoBodyConstraint* storage = list.data();
    // Shrinking to 3 must not reallocate, and the kept elements are overwritten, so a float field
    // reads NaN and an index field reads all ones.
    reset_buffer(list, 3);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.data(), storage);
    EXPECT_TRUE(std::isnan(list[2].friction));
    EXPECT_EQ(list[2].body_index2, 0xFFFFFFFFu);
    // Resizing to zero empties the list but keeps its capacity, so later refills reuse the same
    // storage.
    reset_buffer(list, 0);
    EXPECT_TRUE(list.empty());
    EXPECT_GE(list.capacity(), 8u);
}

}  // namespace
}  // namespace dravik2d
