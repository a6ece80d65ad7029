/*
 * Tests single multibodies: the degrees of freedom, default damping, pose and integration of a
 * joint, and building a link tree by appending and splitting it. It also checks forward kinematics
 * and link Jacobians against poses worked out by hand, and mass matrices and accelerations against
 * closed forms. Further tests cover singular, kinematic and held degrees of freedom, the LU
 * factorization and the inverse-kinematics step. Generalized vectors such as velocities and
 * damping list the root joint's entries when the root is dynamic, then each link's in link order,
 * and a link's assembly_id is where its entries start; several tests check this layout after
 * appends, splits and root type changes. The dynamics tests call forward_kinematics,
 * update_rigid_bodies, update_dynamics and update_acceleration in that order before reading
 * results.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dravik2d/src/dynamics/joint/multibody_joint/multibody.hpp"
#include "dravik2d/tests/dynamics_multibody_support.hpp"

using namespace dravik2d;
using namespace dravik2d::test;

namespace {

Vec2 rotated(Real angle, Vec2 v) { return Rot2::from_angle(angle) * v; }

std::vector<Real> entries(const VecN& v) { return entries_of(v); }

}  // namespace

TEST(MultibodyJoint, DegreesOfFreedomAndDefaultDampingPerLockedAxes) {
    struct Case {
        const char* name;
        JointAxesMask locked;
        std::size_t ndofs;
        std::vector<Real> damping;
    };
    // Free axes are taken in the order LinX, LinY, AngX; each free angular axis defaults to
    // damping 0.1 and each free linear one to 0, so locking LinY leaves {0, 0.1}.
    const Case cases[] = {
        {"free", JointAxesMask::empty(), 3, {0, 0, 0.1f}},
        {"revolute", JointAxesMask::LOCKED_REVOLUTE_AXES, 1, {0.1f}},
        {"prismatic", JointAxesMask::LOCKED_PRISMATIC_AXES, 1, {0}},
        {"fixed", JointAxesMask::LOCKED_FIXED_AXES, 0, {}},
        {"LinX and AngX locked", JointAxesMask::LIN_X | JointAxesMask::ANG_X, 1, {0}},
        {"LinY locked", JointAxesMask::LIN_Y, 2, {0, 0.1f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MultibodyJoint j = MultibodyJoint::new_(GenericJoint::new_(c.locked), false);
        EXPECT_EQ(j.ndofs(), c.ndofs);
        // The buffer is sized to the joint's degrees of freedom before default_damping writes into
        // it.
        std::vector<Real> damping(c.ndofs, 0.0f);
        j.default_damping(damping);
        EXPECT_EQ(damping, c.damping);
    }
}

TEST(MultibodyJoint, PoseVelocityAndIntegrationFollowTheFreeAxes) {
    MultibodyJoint j = MultibodyJoint::new_(GenericJoint::new_(JointAxesMask::LIN_Y), false);
    // Coordinates hold one value per axis, free or locked, while the rotation is kept apart.
    j.coordinates = {1, 2, 0.3f};
    j.rotation = Rot2::from_angle(0.3f);
    // LinY is locked: its coordinate does not move the body.
    expect_pose_near(j.body_to_parent(), 0.3f, {1, 0});
    // Rates are given for the free axes only, LinX then AngX: 4 along x and 5 about the axis.
    const RigidBodyVelocity v = j.jacobian_mul_coordinates(std::array<Real, 2>{4, 5});
    EXPECT_EQ(v, (RigidBodyVelocity{{4, 0}, 5}));
    // Only free axes move: x goes to 1 + 0.5·2 = 2, the angle to 0.3 + 0.5·1 = 0.8, and the locked
    // LinY coordinate stays 2.
    j.integrate(0.5f, std::array<Real, 2>{2, 1});
    EXPECT_EQ(j.coordinates, (std::array<Real, 3>{2, 2, 0.8f}));
    EXPECT_EQ(j.rotation, Rot2::from_angle(0.8f));

    MatN out = MatN::Zero(3, 2);
    // With the parent turned by π/2, the LinX column becomes (0, 1) in its linear rows, and only
    // the AngX column has the 1 in the angular row.
    j.jacobian(Rot2::from_angle(vistel2d::FRAC_PI_2), out);
    EXPECT_NEAR(out(0, 0), 0.0f, 1e-7f);
    EXPECT_NEAR(out(1, 0), 1.0f, 1e-7f);
    EXPECT_EQ(out(2, 1), 1.0f);
    EXPECT_EQ(out(2, 0), 0.0f);

    // Frames: first the inverse child frame, then the joint motion, then the parent frame.
    GenericJoint data = GenericJoint::new_(JointAxesMask::LOCKED_REVOLUTE_AXES);
    data.local_frame1 = {Rot2::from_angle(0.2f), {1, 0}};
    data.local_frame2 = Iso2::from_translation({0, -1});
    MultibodyJoint pin = MultibodyJoint::new_(data, false);
    pin.apply_displacement(std::array<Real, 1>{0.5f});
    // The angle is frame1's 0.2 plus the 0.5 displacement; frame2's (0, -1), inverted to (0, 1)
    // and turned by 0.7, is added to frame1's (1, 0).
    expect_pose_near(pin.body_to_parent(), 0.7f, Vec2{1, 0} + rotated(0.7f, {0, 1}));

    // A free joint built from a pose stores its translation in coordinates 0 and 1 and its angle
    // in coordinate 2.
    MultibodyJoint free = MultibodyJoint::free({Rot2::from_angle(0.5f), {3, 4}});
    EXPECT_EQ(free.coordinates[0], 3.0f);
    EXPECT_NEAR(free.coordinates[2], 0.5f, 1e-7f);
    // Zero rates leave the rotation as built.
    free.integrate(0.1f, std::array<Real, 3>{0, 0, 0});
    EXPECT_NEAR(free.rotation.angle(), 0.5f, 1e-7f);
    // A fixed joint keeps the given pose as its parent-side frame.
    EXPECT_EQ(MultibodyJoint::fixed(Iso2::from_translation({1, 1})).data.local_frame1, Iso2::from_translation({1, 1}));
}

TEST(Multibody, RootAppendAndSplitKeepEveryLinksEntries) {
    RigidBodySet bodies;
    std::vector<RigidBodyHandle> b;
    for (int i = 0; i < 6; ++i) b.push_back(add_body(bodies, RigidBodyType::Dynamic, 1, 1));

    // The second argument sets dynamic_root; a lone dynamic root has the three free entries, with
    // damping only on the angle.
    const Multibody one = Multibody::with_root(b[0], true);
    EXPECT_EQ(one.num_links(), 1u);
    EXPECT_EQ(one.ndofs(), 3u);
    EXPECT_EQ(entries(one.damping), (std::vector<Real>{0, 0, 0.1f}));
    EXPECT_TRUE(one.dynamic_root);

    // root(3) - a(revolute) - b(prismatic), then {x, y} under a.
    Multibody mb = Multibody::with_root(b[0], true);
    append_link(mb, 0, b[1], revolute({}, {}));
    append_link(mb, 1, b[2], GenericJoint::new_(JointAxesMask::LOCKED_PRISMATIC_AXES));
    Multibody xy = Multibody::with_root(b[3], true);
    append_link(xy, 0, b[4], revolute({}, {}));
    // xy has 7, 8 and 9 for its root and 10 for y's joint; mb has 1, 2 and 3 for its root, 4 for a
    // and 5 for b.
    xy.velocities << 7, 8, 9, 10;
    mb.velocities << 1, 2, 3, 4, 5;
    // xy's root x becomes link 3 under a (link 1), with a new revolute joint in place of its free
    // root; y follows as link 4.
    mb.append(std::move(xy), 1, MultibodyJoint::new_(revolute({}, {}), false));
    ASSERT_EQ(mb.num_links(), 5u);
    EXPECT_EQ(mb.link_jacobians.size(), 5u);
    EXPECT_EQ(mb.link(3).link_index, 3u);
    EXPECT_EQ(mb.link(3).parent_index, 1u);
    EXPECT_EQ(mb.link(4).link_index, 4u);
    EXPECT_EQ(mb.link(4).parent_index, 3u);
    // x's free root (7, 8, 9) is dropped; its revolute starts at 0; y keeps 10.
    EXPECT_EQ(entries(mb.velocities), (std::vector<Real>{1, 2, 3, 4, 5, 0, 10}));
    // Damping follows each entry: 0, 0 and 0.1 for the root, 0.1 for a, 0 for the prismatic b, and
    // 0.1 for x's new joint and for y.
    EXPECT_EQ(entries(mb.damping), (std::vector<Real>{0, 0, 0.1f, 0.1f, 0, 0.1f, 0.1f}));
    // x starts after 3 + 1 + 1 entries, and y one later.
    EXPECT_EQ(mb.link(3).assembly_id, 5u);
    EXPECT_EQ(mb.link(4).assembly_id, 6u);
    EXPECT_EQ(mb.ndofs(), 7u);

    // Split at x with joint_only: {root, a, b} keeps its root and velocities, {x, y} starts on a
    // fixed root at x's pose and y keeps its entries.
    mb.link_mut(3).world_pose = Iso2::from_translation({5, 6});
    // A copy is split, so mb stays whole for the second split below.
    std::vector<Multibody> pieces = Multibody(mb).remove_link(3, true);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(entries(pieces[0].velocities), (std::vector<Real>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(pieces[0].dynamic_root);
    EXPECT_EQ(pieces[0].root().joint.ndofs(), 3u);
    EXPECT_EQ(pieces[1].num_links(), 2u);
    EXPECT_EQ(pieces[1].root().body, b[3]);
    EXPECT_EQ(pieces[1].root().joint.data.locked_axes, JointAxesMask::LOCKED_FIXED_AXES);
    // The new piece's fixed root sits at x's world pose and keeps none of the entries.
    EXPECT_EQ(pieces[1].root().joint.data.local_frame1, Iso2::from_translation({5, 6}));
    EXPECT_FALSE(pieces[1].dynamic_root);
    EXPECT_EQ(entries(pieces[1].velocities), (std::vector<Real>{10}));
    // With no root entries, y's entry starts at 0, and its parent is the new root.
    EXPECT_EQ(pieces[1].link(1).assembly_id, 0u);
    EXPECT_EQ(pieces[1].link(1).parent_index, 0u);
    EXPECT_EQ(pieces[1].link_jacobians.size(), 2u);

    // Without joint_only, a is dropped and each of its children roots a piece.
    pieces = std::move(mb).remove_link(1, false);
    // The pieces are {root}, {b} and {x, y}; a itself is gone.
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].num_links(), 1u);
    EXPECT_EQ(pieces[1].root().body, b[2]);
    EXPECT_EQ(pieces[2].root().body, b[3]);
    EXPECT_EQ(pieces[2].link(1).body, b[4]);
}

// root (fixed) - revolute - prismatic - revolute, against poses worked out by hand.
struct ChainFixture : ::testing::Test {
    RigidBodySet bodies;
    std::vector<RigidBodyHandle> b;
    Multibody mb;
    const Iso2 root_pose{Rot2::from_angle(0.3f), {1, 2}};
    // The displacements of the three joints, in link order.
    const Real theta1 = 0.4f, d2 = 0.7f, theta3 = -0.6f;

    void SetUp() override {
        b.push_back(add_body(bodies, RigidBodyType::Fixed, 1, 1, {}, root_pose));
        b.push_back(add_body(bodies, RigidBodyType::Dynamic, 2, 0.5f, {0.25f, 0}));
        b.push_back(add_body(bodies, RigidBodyType::Dynamic, 1, 0.3f, {0, 0.5f}));
        b.push_back(add_body(bodies, RigidBodyType::Dynamic, 3, 0.2f, {0.5f, 0.1f}));
        mb = Multibody::with_root(b[0], true);
        // The pivot is (1, 0) on the root and (-0.5, 0) on b1, so b1's origin sits 0.5 along its
        // own x from the pivot.
        append_link(mb, 0, b[1], revolute({1, 0}, {-0.5f, 0}));
        GenericJoint slider = GenericJoint::new_(JointAxesMask::LOCKED_PRISMATIC_AXES);
        // Both slider frames carry the same rotation, so b2 keeps b1's orientation and d2 moves it
        // along b1's local y, as expected_poses assumes.
        slider.local_frame1 = {Rot2{0, 1}, {0.5f, 0}};
        slider.local_frame2 = {Rot2{0, 1}, {0, 0}};
        append_link(mb, 1, b[2], slider);
        append_link(mb, 2, b[3], revolute({0, 1}, {-1, 0}));
        mb.forward_kinematics(bodies, true);  // the fixed root drops its three entries
        // Applied once the root's entries are gone, so the three values map to the three joints.
        mb.apply_displacements(std::array<Real, 3>{theta1, d2, theta3});
        mb.forward_kinematics(bodies, true);
    }

    std::array<Iso2, 4> expected_poses() const {
        // b1 is the root translation, plus the pivot (1, 0) turned by 0.3, plus -(-0.5, 0) turned
        // by 0.3 + 0.4 = 0.7.
        const Vec2 t1 = root_pose.translation + rotated(0.3f, {1, 0}) + rotated(0.7f, {0.5f, 0});
        // b2 is the slider origin (0.5, 0) plus d2 along b1's y, both in b1's frame at 0.7.
        const Vec2 t2 = t1 + rotated(0.7f, {0.5f, d2});
        // b3 is the pivot (0, 1) on b2 at 0.7, plus -(-1, 0) turned by 0.7 - 0.6 = 0.1.
        const Vec2 t3 = t2 + rotated(0.7f, {0, 1}) + rotated(0.1f, {1, 0});
        return {root_pose, Iso2{Rot2::from_angle(0.7f), t1}, Iso2{Rot2::from_angle(0.7f), t2},
                Iso2{Rot2::from_angle(0.1f), t3}};
    }
};

TEST_F(ChainFixture, ForwardKinematicsPlacesEveryLink) {
    // A fixed root contributes no entries, leaving the three joint entries.
    EXPECT_FALSE(mb.dynamic_root);
    EXPECT_EQ(mb.ndofs(), 3u);
    const auto expected = expected_poses();
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        expect_pose_near(mb.link(i).world_pose, expected[i].rotation.angle(), expected[i].translation);
    }
    mb.update_rigid_bodies(bodies, true);
    // Write-back sets the body's position and next position to the link pose and moves its world
    // centre of mass to that pose applied to the local one, (0.5, 0.1).
    expect_pose_near(bodies.index(b[3]).pos.position, 0.1f, expected[3].translation);
    EXPECT_EQ(bodies.index(b[3]).pos.next_position, mb.link(3).world_pose);
    EXPECT_EQ(bodies.index(b[3]).mass_props.world_center_of_mass, mb.link(3).world_pose.transform_point({0.5f, 0.1f}));
    EXPECT_EQ(bodies.modified_bodies().size(), 4u);  // tracked write-back; each body queued once

    // The branch kinematics agree, and a displacement moves only the answer.
    EXPECT_EQ(mb.kinematic_branch(3), (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(mb.forward_kinematics_single_link(bodies, 3, std::nullopt, nullptr), mb.link(3).world_pose);
    // Adding 0.6 to theta3 turns b3 to 0.7, so its (1, 0) term is turned by 0.7; the stored world
    // pose stays at 0.1.
    const Iso2 moved = mb.forward_kinematics_single_link(bodies, 3, std::array<Real, 3>{0, 0, 0.6f}, nullptr);
    expect_pose_near(moved, 0.7f, expected[2].translation + rotated(0.7f, {0, 1}) + rotated(0.7f, {1, 0}));
    expect_pose_near(mb.link(3).world_pose, 0.1f, expected[3].translation);
    // An empty branch composes no joints and gives the identity.
    EXPECT_EQ(mb.forward_kinematics_single_branch(bodies, {}, std::nullopt, nullptr), Iso2::identity());
}

TEST_F(ChainFixture, LinkJacobiansAreTheDerivativesOfTheCentresOfMass) {
    const Vec2 local_com{0.5f, 0.1f};
    // Central differences with a step of 0.01 on each joint coordinate approximate link 3's
    // Jacobian columns: centre-of-mass rates in rows 0 and 1 and the angle rate in row 2.
    const Real eps = 1e-2f;
    MatN branch_jacobian;
    // Passing a matrix makes the single-link pass fill the branch Jacobian, which must match the
    // stored link Jacobian column for column.
    mb.forward_kinematics_single_link(bodies, 3, std::nullopt, &branch_jacobian);
    for (Eigen::Index k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        std::array<Real, 3> plus{}, minus{};
        plus[k] = eps;
        minus[k] = -eps;
        const Iso2 p = mb.forward_kinematics_single_link(bodies, 3, plus, nullptr);
        const Iso2 m = mb.forward_kinematics_single_link(bodies, 3, minus, nullptr);
        const Vec2 dcom = (p.transform_point(local_com) - m.transform_point(local_com)) / (2 * eps);
        const Real dangle = (p.rotation.angle() - m.rotation.angle()) / (2 * eps);
        EXPECT_NEAR(mb.link_jacobians[3](0, k), dcom.x, 1e-3f);
        EXPECT_NEAR(mb.link_jacobians[3](1, k), dcom.y, 1e-3f);
        EXPECT_NEAR(mb.link_jacobians[3](2, k), dangle, 1e-3f);
        for (Eigen::Index r = 0; r < 3; ++r) EXPECT_NEAR(branch_jacobian(r, k), mb.link_jacobians[3](r, k), 1e-6f);
    }
}

TEST_F(ChainFixture, ANonRootLinkMustBeDynamic) {
    bodies.index_mut_internal(b[2]).body_type = RigidBodyType::KinematicPositionBased;
    // b2 is a non-root link made kinematic, so forward kinematics aborts.
    EXPECT_DEATH(mb.forward_kinematics(bodies, true), "A rigid-body that is not at the root of a multibody must be dynamic.");
    // Link 3's entries now start before link 2's, breaking the ordering that update_dynamics
    // checks.
    mb.link_mut(2).assembly_id = 2;
    mb.link_mut(3).assembly_id = 1;
    EXPECT_DEATH(mb.update_dynamics(0.01f, bodies), "Internal error: contiguity assumption on assembly_id does not hold.");
}

TEST(Multibody, RootTypeChangesMoveTheGeneralizedEntries) {
    RigidBodySet bodies;
    const RigidBodyHandle root = add_body(bodies, RigidBodyType::Dynamic, 1, 1);
    const RigidBodyHandle link = add_body(bodies, RigidBodyType::Dynamic, 1, 1);
    Multibody mb = Multibody::with_root(root, true);
    append_link(mb, 0, link, revolute({1, 0}, {}));
    // Three free-root entries, then the revolute joint's 4.
    mb.velocities << 1, 2, 3, 4;
    mb.forward_kinematics(bodies, true);
    EXPECT_EQ(mb.ndofs(), 4u);

    // The type change takes effect at the next forward kinematics, which drops the root's three
    // entries: velocity 4 and damping 0.1 remain, the link's entries start at 0, and its Jacobian
    // has one column.
    bodies.index_mut(root).set_body_type(RigidBodyType::Fixed, false);
    mb.forward_kinematics(bodies, true);
    EXPECT_FALSE(mb.dynamic_root);
    EXPECT_EQ(entries(mb.velocities), std::vector<Real>{4});
    EXPECT_EQ(entries(mb.damping), std::vector<Real>{0.1f});
    EXPECT_EQ(mb.link(1).assembly_id, 0u);
    EXPECT_EQ(mb.link_jacobians[1].cols(), 1);

    // A fixed root moved by the user carries the links along.
    bodies.index_mut(root).set_position(Iso2::from_translation({0, 5}), false);
    mb.forward_kinematics(bodies, true);
    expect_pose_near(mb.link(1).world_pose, 0, {1, 5});

    // Becoming dynamic again puts back three root entries as zeros, ahead of the kept 4.
    bodies.index_mut(root).set_body_type(RigidBodyType::Dynamic, false);
    mb.forward_kinematics(bodies, true);
    EXPECT_TRUE(mb.dynamic_root);
    EXPECT_EQ(entries(mb.velocities), (std::vector<Real>{0, 0, 0, 4}));
    EXPECT_EQ(mb.link(1).assembly_id, 3u);
    mb.update_dynamics(0.01f, bodies);  // buffers rebuilt at the new size
    EXPECT_EQ(mb.coriolis_impulse.cols(), 4);
}

TEST(MultibodyDynamics, TwoLinkPendulumMassMatrixMatchesItsClosedForm) {
    const Real m1 = 2, m2 = 0.5f, i1 = 0.3f, i2 = 0.1f, l1 = 1.5f, l2 = 0.8f, dt = 0.01f;
    // Each link's centre of mass lies l from its pivot, since the child anchors are (-l, 0) and
    // the second pivot is at the first body's origin, as the closed form assumes.
    for (Real theta2 : {0.0f, 0.7f, 2.0f, -2.5f}) {
        SCOPED_TRACE(theta2);
        RigidBodySet bodies;
        // The massless fixed root contributes no entries, leaving a 2×2 matrix.
        const RigidBodyHandle root = add_body(bodies, RigidBodyType::Fixed, 0, 0);
        const RigidBodyHandle a = add_body(bodies, RigidBodyType::Dynamic, m1, i1);
        const RigidBodyHandle c = add_body(bodies, RigidBodyType::Dynamic, m2, i2);
        Multibody mb = Multibody::with_root(root, true);
        append_link(mb, 0, a, revolute({}, {-l1, 0}));
        append_link(mb, 1, c, revolute({}, {-l2, 0}));
        mb.forward_kinematics(bodies, true);
        mb.apply_displacements(std::array<Real, 2>{0.4f, theta2});
        mb.forward_kinematics(bodies, true);
        mb.update_rigid_bodies(bodies, true);
        mb.update_dynamics(dt, bodies);

        const Real cos2 = Rot2::from_angle(theta2).c;
        const Real m11 = i1 + i2 + m1 * l1 * l1 + m2 * (l1 * l1 + l2 * l2 + 2 * l1 * l2 * cos2);
        const Real m12 = i2 + m2 * (l2 * l2 + l1 * l2 * cos2);
        const Real m22 = i2 + m2 * l2 * l2;
        // Each revolute joint's default damping of 0.1, times dt, lands on the diagonal: 0.1 ·
        // 0.01 = 0.001.
        const Real damping = 0.1f * dt;
        ASSERT_EQ(mb.mass_matrix.rows(), 2);
        EXPECT_NEAR(mb.mass_matrix(0, 0), m11 + damping, 1e-5f);
        EXPECT_NEAR(mb.mass_matrix(0, 1), m12, 1e-5f);
        EXPECT_NEAR(mb.mass_matrix(1, 0), m12, 1e-5f);
        EXPECT_NEAR(mb.mass_matrix(1, 1), m22 + damping, 1e-5f);
        // At rest there is no velocity-product term.
        EXPECT_EQ(mb.accel_mass_matrix, mb.mass_matrix);
    }
}

TEST(MultibodyDynamics, PendulumAcceleratesAtGSinThetaOverL) {
    const Real g = 9.81f, length = 1.25f, mass = 2;
    // The angles include 0, with no acceleration, and π/2, where the expected value is -9.81 /
    // 1.25 = -7.848.
    for (Real theta : {0.0f, 0.3f, -1.0f, 1.5707964f, 2.5f}) {
        SCOPED_TRACE(theta);
        RigidBodySet bodies;
        const RigidBodyHandle root = add_body(bodies, RigidBodyType::Fixed, 0, 0);
        const RigidBodyHandle bob = add_body(bodies, RigidBodyType::Dynamic, mass, 0);
        Multibody mb = Multibody::with_root(root, true);
        // The bob's centre of mass lies `length` along the link from the pivot; angle θ from
        // hanging straight down.
        append_link(mb, 0, bob, revolute({}, {-length, 0}));
        mb.forward_kinematics(bodies, true);
        mb.apply_displacements(std::array<Real, 1>{theta - vistel2d::FRAC_PI_2});
        mb.forward_kinematics(bodies, true);
        mb.update_rigid_bodies(bodies, true);
        RigidBody& body = bodies.index_mut_internal(bob);
        // Gravity enters as the body's effective force; with zero inertia the mass matrix is mass
        // · length².
        body.forces.compute_effective_force_and_torque({0, -g}, body.mass_props.effective_mass());
        // A dt of 0 keeps the damping term out of the mass matrix.
        mb.update_dynamics(0.0f, bodies);
        mb.update_acceleration(bodies);
        EXPECT_NEAR(mb.accelerations[0], -g * Rot2::from_angle(theta).s / length, 1e-4f);
    }
}

TEST(MultibodyDynamics, ABodysLockedAxesLeaveItsLinkItsMass) {
    // A slider on an axis θ above the horizontal whose body locks its x translation (and gravity
    // along it): the joint moves it, so it keeps its mass along x and slides down at g·sin θ, not
    // at g / sin θ as a link massless along x would.
    const Real g = 9.81f;
    // At the smallest angle, g / sin θ would be about 1e5 while g·sin θ stays near 1e-3.
    for (Real theta : {1e-4f, 0.01f, 0.3f, 1.2f}) {
        SCOPED_TRACE(theta);
        RigidBodySet bodies;
        const RigidBodyHandle root = add_body(bodies, RigidBodyType::Fixed, 0, 0);
        const RigidBodyHandle slider = add_body(bodies, RigidBodyType::Dynamic, 3, 0.5f);
        RigidBody& body = bodies.index_mut_internal(slider);
        // Locks x translation and rotation on the body itself, while the joint still moves it
        // along x.
        body.mass_props.locked_axes = LockedAxes::TRANSLATION_LOCKED_X | LockedAxes::ROTATION_LOCKED;
        body.update_world_mass_properties();
        GenericJoint axis = GenericJoint::new_(JointAxesMask::LOCKED_PRISMATIC_AXES);
        axis.set_local_axis1(rotated(theta, {1, 0}));
        Multibody mb = Multibody::with_root(root, true);
        append_link(mb, 0, slider, axis);
        mb.forward_kinematics(bodies, true);
        mb.update_rigid_bodies(bodies, true);
        body.forces.compute_effective_force_and_torque({0, -g}, body.mass_props.effective_mass());
        mb.update_dynamics(1.0f / 60.0f, bodies);
        mb.update_acceleration(bodies);
        EXPECT_NEAR(mb.accelerations[0], -g * std::sin(theta), 1e-5f);
    }
}

TEST(MultibodyDynamics, SingularMassMatricesGiveNoAccelerationAndFiniteVelocities) {
    // A massless slider link under a fixed root: its 1×1 mass matrix is 0.
    {
        RigidBodySet bodies;
        const RigidBodyHandle root = add_body(bodies, RigidBodyType::Fixed, 0, 0);
        const RigidBodyHandle slider = add_body(bodies, RigidBodyType::Dynamic, 0, 0);
        Multibody mb = Multibody::with_root(root, true);
        append_link(mb, 0, slider, GenericJoint::new_(JointAxesMask::LOCKED_PRISMATIC_AXES));
        mb.forward_kinematics(bodies, true);
        // A force on a link with no mass gives a singular matrix, and the acceleration must still
        // come out 0.
        bodies.index_mut_internal(slider).forces.effective_force = {3, -2};
        mb.update_dynamics(0.01f, bodies);
        mb.update_acceleration(bodies);
        EXPECT_TRUE(mb.accel_mass_lu.is_singular());
        EXPECT_EQ(entries(mb.accelerations), std::vector<Real>{0});
        VecN jacobians = VecN::Zero(2);
        std::size_t j_id = 0;
        // The constraint terms on the singular link must stay finite as well.
        const auto [lhs, vel] = mb.fill_jacobians(1, {1, 0}, 0, j_id, jacobians);
        EXPECT_TRUE(std::isfinite(lhs) && std::isfinite(vel));
        EXPECT_TRUE(all_finite(jacobians));
    }
    // A massless free root carrying a heavy link, without damping: rank 3 of 4, the zero pivot
    // only rounding noise.
    {
        RigidBodySet bodies;
        const RigidBodyHandle root = add_body(bodies, RigidBodyType::Dynamic, 0, 0);
        const RigidBodyHandle arm = add_body(bodies, RigidBodyType::Dynamic, 2, 0.4f, {0.3f, 0.1f});
        Multibody mb = Multibody::with_root(root, true);
        append_link(mb, 0, arm, revolute({0.7f, 0.2f}, {-1, 0}));
        // Zeroing damping removes the diagonal term that would otherwise keep the matrix regular.
        mb.damping.setZero();
        mb.velocities << 0.5f, -1, 2, 1;
        mb.forward_kinematics(bodies, true);
        mb.apply_displacements(std::array<Real, 4>{0, 0, 0.3f, 0.9f});
        mb.forward_kinematics(bodies, true);
        mb.update_rigid_bodies(bodies, true);
        RigidBody& body = bodies.index_mut_internal(arm);
        body.forces.compute_effective_force_and_torque({0, -9.81f}, body.mass_props.effective_mass());
        // Five explicit Euler steps of 1/60 s, each acceleration checked finite before it is
        // added.
        for (int step = 0; step < 5; ++step) {
            mb.update_dynamics(1.0f / 60.0f, bodies);
            mb.update_acceleration(bodies);
            ASSERT_TRUE(all_finite(mb.accelerations));
            mb.velocities += mb.accelerations / 60.0f;
        }
        // A last update writes the body velocities, which must be finite for both bodies.
        mb.update_dynamics(1.0f / 60.0f, bodies);
        for (RigidBodyHandle h : {root, arm}) {
            const RigidBodyVelocity v = bodies.index(h).velocity;
            EXPECT_TRUE(std::isfinite(v.linvel.x) && std::isfinite(v.linvel.y) && std::isfinite(v.angvel));
        }
    }
}

TEST(MultibodyDynamics, KinematicDegreesOfFreedomAreLeftOut) {
    RigidBodySet bodies;
    const RigidBodyHandle root = add_body(bodies, RigidBodyType::Fixed, 0, 0);
    std::vector<RigidBodyHandle> links;
    for (int i = 0; i < 3; ++i) links.push_back(add_body(bodies, RigidBodyType::Dynamic, 1, 0.1f, {0.5f, 0}));
    Multibody mb = Multibody::with_root(root, true);
    append_link(mb, 0, links[0], revolute({}, {}));
    // The middle joint is kinematic, so its entry, index 1, is left out of the solved system.
    append_link(mb, 1, links[1], revolute({1, 0}, {}), true);
    append_link(mb, 2, links[2], revolute({1, 0}, {}));
    mb.forward_kinematics(bodies, true);
    mb.apply_displacements(std::array<Real, 3>{-1.0f, 0.5f, 0.2f});
    mb.forward_kinematics(bodies, true);
    mb.update_rigid_bodies(bodies, true);
    for (RigidBodyHandle h : links) {
        RigidBody& body = bodies.index_mut_internal(h);
        body.forces.compute_effective_force_and_torque({0, -9.81f}, body.mass_props.effective_mass());
    }
    mb.update_dynamics(0.01f, bodies);
    // first_removed is the kinematic entry's index, and kept_after lists the later entries that
    // are still solved.
    EXPECT_EQ(mb.kinematic_dofs.first_removed, 1u);
    EXPECT_EQ(mb.kinematic_dofs.kept_after, std::vector<std::size_t>{2});
    // The factorized system covers the two dynamic entries only.
    EXPECT_EQ(mb.mass_lu.dim(), 2u);
    EXPECT_EQ(mb.mass_matrix.row(2).norm(), 0.0f);
    mb.update_acceleration(bodies);
    // The kinematic entry gets no acceleration, while the dynamic ones respond to gravity.
    EXPECT_EQ(mb.accelerations[1], 0.0f);
    EXPECT_NE(mb.accelerations[0], 0.0f);
    EXPECT_NE(mb.accelerations[2], 0.0f);

    VecN jacobians = VecN::Zero(6);
    std::size_t j_id = 0;
    // Link 3 spans three entries, so the plain Jacobian and its solved copy take six slots and
    // j_id advances by 6.
    mb.fill_jacobians(3, {0, 1}, 0.5f, j_id, jacobians);
    EXPECT_EQ(j_id, 6u);
    EXPECT_EQ(jacobians[4], 0.0f);  // the solved copy's kinematic entry

    // With every joint kinematic nothing is solved.
    Multibody single = Multibody::with_root(root, true);
    append_link(single, 0, links[0], revolute({}, {}), true);
    single.forward_kinematics(bodies, true);
    single.update_dynamics(0.01f, bodies);
    single.update_acceleration(bodies);
    // With every entry kinematic, the factorization is empty, the acceleration is zero and so is
    // the constraint term.
    EXPECT_EQ(single.mass_lu.dim(), 0u);
    EXPECT_EQ(single.accelerations[0], 0.0f);
    j_id = 0;
    EXPECT_EQ(single.fill_jacobians(1, {1, 0}, 1, j_id, jacobians).first, 0.0f);
}

// A slider of 1 kg on a fixed root (along x, and turning) carrying a plank on a free joint 10 m
// off. Against a plank of 2.5e8 kg the slider's mass is lost in the rounding of the plank's
// entries on the slider's degrees of freedom: they are held, at rest, the plank keeping its world
// motion, and the next update leaves them out of the matrices. A light plank holds nothing.
TEST(MultibodyDynamics, HoldingLostDegreesOfFreedomKeepsTheFreeLinksMotion) {
    struct Case {
        Real plank_mass;
        bool held;
    };
    for (const Case c : {Case{2.5e8f, true}, Case{10.0f, false}}) {
        SCOPED_TRACE(c.plank_mass);
        RigidBodySet bodies;
        const RigidBodyHandle root = add_body(bodies, RigidBodyType::Fixed, 0, 0);
        const RigidBodyHandle slider = add_body(bodies, RigidBodyType::Dynamic, 1, 0.1f);
        const RigidBodyHandle plank = add_body(bodies, RigidBodyType::Dynamic, c.plank_mass, c.plank_mass);
        Multibody mb = Multibody::with_root(root, true);
        // Locking LinY leaves the slider LinX and its turn: two entries.
        append_link(mb, 0, slider, GenericJoint::new_(JointAxesMask::LIN_Y));
        GenericJoint free = GenericJoint::new_(JointAxesMask::empty());
        free.set_local_anchor2({-10, 0});
        // The free joint adds three more, for five in total.
        append_link(mb, 1, plank, free);
        mb.forward_kinematics(bodies, true);
        mb.update_rigid_bodies(bodies, true);
        ASSERT_EQ(mb.ndofs(), 5u);
        // The slider along x and its turn, then the plank's anchor and its turn.
        mb.velocities << -5, 0.05f, 0.3f, -5, 0.05f;
        const VecN given = mb.velocities;
        // The plank's world motion before holding, used as the reference below.
        const VecN plank_motion = mb.link_jacobians[2] * mb.velocities;

        // With the heavy plank, the slider's two entries are flagged held and zeroed, and the rest
        // are set so the plank's world motion is unchanged; with the light plank nothing changes.
        mb.hold_lost_dofs(bodies);
        const std::vector<std::uint8_t> held = c.held ? std::vector<std::uint8_t>{1, 1, 0, 0, 0}
                                                      : std::vector<std::uint8_t>(5, 0);
        EXPECT_EQ(mb.held_dofs, held);
        if (c.held) {
            EXPECT_EQ(mb.velocities[0], 0.0f);
            EXPECT_EQ(mb.velocities[1], 0.0f);
            const VecN now = mb.link_jacobians[2] * mb.velocities;
            for (Eigen::Index r = 0; r < 3; ++r) EXPECT_NEAR(now[r], plank_motion[r], 1e-4f) << r;
        } else {
            EXPECT_EQ(entries(mb.velocities), entries(given));
        }
        mb.update_dynamics(1.0f / 60.0f, bodies);
        // Held entries are left out of the next factorization: 5 − 2 = 3.
        EXPECT_EQ(mb.mass_lu.dim(), c.held ? 3u : 5u);
    }
}

TEST(MultibodyDynamics, FillJacobiansOfAFixedLink) {
    RigidBodySet bodies;
    const RigidBodyHandle root = add_body(bodies, RigidBodyType::Fixed, 0, 0);
    const RigidBodyHandle link = add_body(bodies, RigidBodyType::Dynamic, 2, 0.5f, {0.4f, 0.3f});
    Multibody mb = Multibody::with_root(root, true);
    append_link(mb, 0, link, revolute({}, {}));
    mb.forward_kinematics(bodies, true);
    mb.update_rigid_bodies(bodies, true);
    const Real dt = 0.02f;
    mb.update_dynamics(dt, bodies);
    const Vec2 s = mb.link(1).com_shift;
    // The revolute joint at the origin gives the centre-of-mass column (-s.y, s.x) and 1 for the
    // angle, s being the link's com_shift.
    EXPECT_NEAR(mb.link_jacobians[1](0, 0), -s.y, 1e-7f);
    EXPECT_NEAR(mb.link_jacobians[1](1, 0), s.x, 1e-7f);
    EXPECT_EQ(mb.link_jacobians[1](2, 0), 1.0f);
    // Mass 2 times |s|², plus inertia 0.5, plus damping 0.1 · 0.02 = 0.002.
    const Real m = 2 * s.y * s.y + 2 * s.x * s.x + 0.5f + 0.1f * dt;
    EXPECT_NEAR(mb.mass_matrix(0, 0), m, 1e-6f);

    mb.velocities << 3;
    VecN jacobians = VecN::Zero(4);
    std::size_t j_id = 1;
    // Writing starts at j_id 1: the Jacobian entry goes to 1 and its solved copy M⁻¹J to 2; lhs is
    // J·M⁻¹J = 1/m and vel is J·v = 3.
    const auto [lhs, vel] = mb.fill_jacobians(1, {0, 0}, 1, j_id, jacobians);
    EXPECT_EQ(j_id, 3u);
    EXPECT_EQ(jacobians[1], 1.0f);
    EXPECT_NEAR(jacobians[2], 1.0f / m, 1e-6f);
    EXPECT_NEAR(lhs, 1.0f / m, 1e-6f);
    EXPECT_EQ(vel, 3.0f);
    // From j_id 3 the solved copy would need index 4 of a four-entry vector, so this aborts.
    EXPECT_DEATH(mb.fill_jacobians(1, {0, 0}, 1, j_id, jacobians), "Matrix slicing out of bounds.");

    Multibody none = Multibody::with_root(root, true);
    none.forward_kinematics(bodies, true);
    j_id = 0;
    // A lone fixed root has no entries, so nothing is written and both results are 0.
    EXPECT_EQ(none.fill_jacobians(0, {1, 1}, 1, j_id, jacobians), (std::pair<Real, Real>{0, 0}));
    EXPECT_EQ(j_id, 0u);
}

TEST(MultibodyKinematics, InverseKinematicsStepIsFiniteAndAccumulates) {
    MatN j(3, 2);
    j << 1, 0, 0, 0, 0, 0;  // J·Jᵀ is singular
    VecN displacements = VecN::Constant(2, 0.5f);
    // A zero target leaves the accumulated displacements as they were.
    Multibody::inverse_kinematics_delta_with_jacobian(j, SpatialVector::Zero(), 0.0f, displacements);
    EXPECT_EQ(entries(displacements), (std::vector<Real>{0.5f, 0.5f}));
    // Only the first entry couples to the target's first row, gaining 2 to reach 2.5; the second
    // has no column and stays 0.5.
    Multibody::inverse_kinematics_delta_with_jacobian(j, SpatialVector(2, 3, 4), 0.0f, displacements);
    EXPECT_TRUE(all_finite(displacements));
    EXPECT_NEAR(displacements[0], 2.5f, 1e-5f);
    EXPECT_EQ(displacements[1], 0.5f);
    VecN wrong = VecN::Zero(3);
    // A displacement vector of the wrong size aborts.
    EXPECT_DEATH(Multibody::inverse_kinematics_delta_with_jacobian(j, SpatialVector::Zero(), 0.1f, wrong),
                 "Gemv: dimensions mismatch.");
}

TEST(LuFactorization, SolvesBadlyScaledSystemsAndZeroesOnlyDeadDirections) {
    MatN m(3, 3);
    // The entries span nine orders of magnitude, and the solution must still match to a relative
    // 1e-3.
    m << 1e6f, 2.0f, 0.0f, 2.0f, 1e-3f, 1e-4f, 0.0f, 1e-4f, 5e-3f;
    const VecN x = (VecN(3) << 1.0f, -2.0f, 3.0f).finished();
    VecN b = m * x;
    LuFactorization lu;
    lu.compute(m);
    EXPECT_FALSE(lu.is_singular());
    lu.solve_in_place(b);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(b[i], x[i], 1e-3f * std::fabs(x[i]));

    // A row and column of zeros: that unknown gets 0, the others their exact values.
    MatN dead = MatN::Zero(3, 3);
    dead(0, 0) = 2;
    dead(2, 2) = 4;
    // Rows 0 and 2 give 2/2 = 1 and 8/4 = 2; the 7 in the dead row is ignored.
    VecN rhs = (VecN(3) << 2.0f, 7.0f, 8.0f).finished();
    lu.compute(dead);
    EXPECT_TRUE(lu.is_singular());
    lu.solve_in_place(rhs);
    EXPECT_EQ(entries(rhs), (std::vector<Real>{1, 0, 2}));

    // An empty system factors to dimension 0, and solving an empty vector does nothing.
    lu.compute(MatN(0, 0));
    VecN empty(0);
    lu.solve_in_place(empty);
    EXPECT_EQ(lu.dim(), 0u);
}
