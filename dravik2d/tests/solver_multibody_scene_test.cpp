#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "dravik2d/src/dynamics/joint/fixed_joint.hpp"
#include "dravik2d/src/dynamics/joint/generic_joint_builder.hpp"
#include "dravik2d/src/dynamics/joint/prismatic_joint.hpp"
#include "dravik2d/src/dynamics/joint/revolute_joint.hpp"
#include "dravik2d/src/dynamics/joint/rope_joint.hpp"
#include "dravik2d/src/dynamics/joint/spring_joint.hpp"
#include "dravik2d/tests/solver_test_support.hpp"

namespace dravik2d {
namespace {

using test::at;
using test::SolverScene;

constexpr std::size_t ANG = 2;

// Scenes with multibodies: links are joined by multibody joints, which keep their bodies
// together by construction, while contacts and impulse joints of links go through the solver.
struct MultibodyScene : SolverScene {
    MultibodyJointHandle link(RigidBodyHandle parent, RigidBodyHandle child, GenericJoint data) {
        return *multibody_joints.insert(bodies, parent, child, data, true);
    }
    const MultibodyJoint& joint_of(MultibodyJointHandle h) const {
        const auto found = *multibody_joints.get(h);
        return found.first->links[found.second].joint;
    }
    const Multibody& multibody_of(RigidBodyHandle body) const {
        return multibody_joints[multibody_joints.rigid_body_link(body)->multibody];
    }
    // Runs `steps` steps: the fastest generalized speed of `link`'s multibody after any of them,
    // infinity and a failure once one is not finite.
    Real fastest_over(RigidBodyHandle link, int steps) {
        Real fastest = 0.0f;
        for (int k = 0; k < steps; ++k) {
            step();
            const VecN& v = multibody_of(link).velocities;
            for (Eigen::Index i = 0; i < v.size(); ++i) {
                if (!std::isfinite(v[i])) {
                    ADD_FAILURE() << "generalized velocity " << i << " is " << v[i] << " after step " << k;
                    return std::numeric_limits<Real>::infinity();
                }
                fastest = std::fmax(fastest, std::fabs(v[i]));
            }
        }
        return fastest;
    }
    const SolverConstraintsSet<ContactConstraintTypes>& contacts() const { return solvers.at(0).contact_constraints; }
    const SolverConstraintsSet<JointConstraintTypes>& joints() const { return solvers.at(0).joint_constraints; }
};

// A revolute joint with anchors a1 on the parent and a2 on the child.
GenericJoint pin(Vec2 a1, Vec2 a2) { return RevoluteJointBuilder::new_().local_anchor1(a1).local_anchor2(a2); }

struct Chain {
    std::vector<RigidBodyHandle> bars;
    std::vector<MultibodyJointHandle> joints;
};

// A fixed point and `n` bars of length 1 hanging from it end to end, straight along +x: a
// chain of links on a fixed root, the first joined by `first_joint`.
Chain horizontal_chain(MultibodyScene& scene, int n, GenericJoint first_joint) {
    const RigidBodyHandle root = scene.add(RigidBodyBuilder::fixed(), ColliderBuilder::ball(0.1f), false);
    Chain chain;
    RigidBodyHandle parent = root;
    for (int i = 0; i < n; ++i) {
        const RigidBodyHandle bar =
            scene.add(at(RigidBodyBuilder::dynamic(), {0.5f + Real(i), 0.0f}), ColliderBuilder::cuboid(0.5f, 0.1f),
                      false);
        GenericJoint data = i == 0 ? first_joint : pin({0.5f, 0.0f}, {-0.5f, 0.0f});
        chain.joints.push_back(scene.link(parent, bar, data));
        chain.bars.push_back(bar);
        parent = bar;
    }
    return chain;
}

// Kinetic plus potential energy of a multibody's links, from its generalized velocities.
Real energy(const MultibodyScene& scene, const Multibody& mb) {
    Real e = 0.0f;
    for (std::size_t k = 0; k < mb.links.size(); ++k) {
        const RigidBody& b = scene.body(mb.links[k].body);
        if (b.body_type != RigidBodyType::Dynamic) continue;
        const VecN v = mb.link_jacobians[k] * mb.velocities;
        const Real m = b.mass_props.local_mass_properties.mass();
        const Real inertia = b.mass_props.local_mass_properties.principal_inertia();
        e += 0.5f * m * (v[0] * v[0] + v[1] * v[1]) + 0.5f * inertia * v[2] * v[2] -
             m * scene.gravity.y * b.mass_props.world_center_of_mass.y;
    }
    return e;
}

// Two boxes joined by a free hinge lie on the ground as one multibody with a free root, and a
// free box rests on the second: link-ground contacts move only the links (generic one-body),
// the box-link contact moves both (generic two-body). The poses of the two links and the box
// after `steps` steps.
std::vector<Iso2> resting_scene(int steps) {
    MultibodyScene scene;
    scene.add(at(RigidBodyBuilder::fixed(), {0.0f, -0.5f}), ColliderBuilder::cuboid(10.0f, 0.5f));
    const std::vector<RigidBodyHandle> all{
        scene.add(at(RigidBodyBuilder::dynamic(), {-0.5f, 0.25f}), ColliderBuilder::cuboid(0.45f, 0.25f)),
        scene.add(at(RigidBodyBuilder::dynamic(), {0.5f, 0.25f}), ColliderBuilder::cuboid(0.45f, 0.25f)),
        scene.add(at(RigidBodyBuilder::dynamic(), {0.5f, 0.75f}), ColliderBuilder::cuboid(0.25f, 0.25f))};
    scene.link(all[0], all[1], pin({0.5f, 0.0f}, {-0.5f, 0.0f}));
    for (int step = 0; step < steps; ++step) {
        scene.step();
        if (step == 0) {
            EXPECT_EQ(scene.contacts().generic_one_body_constraints.size(), 2u);
            EXPECT_EQ(scene.contacts().generic_two_body_constraints.size(), 1u);
            EXPECT_TRUE(scene.contacts().one_body_constraints.empty());
            EXPECT_TRUE(scene.contacts().two_body_constraints.empty());
        }
    }
    std::vector<Iso2> poses;
    for (const RigidBodyHandle h : all) poses.push_back(scene.body(h).pos.position);
    return poses;
}

TEST(SolverMultibodyScene, LinksRestOnTheGroundAndCarryAFreeBox) {
    const std::vector<Iso2> settled = resting_scene(240);
    const std::vector<Iso2> later = resting_scene(300);
    // Each contact holds at the allowed error plus its spring sag. Links' contacts restart from
    // zero impulses every step and solve their points one by one, so they give a little more
    // than plain ones, and the hinged pair tilts a hair; none of it creeps.
    const Real allowed = StepParameters{}.allowed_error;
    const Real depths[] = {0.25f - settled[0].translation.y, 0.25f - settled[1].translation.y,
                           settled[1].translation.y + 0.5f - settled[2].translation.y};
    const Vec2 start[] = {{-0.5f, 0.25f}, {0.5f, 0.25f}, {0.5f, 0.75f}};
    for (std::size_t i = 0; i < settled.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(depths[i], allowed);
        EXPECT_LT(depths[i], 2.5f * allowed);
        EXPECT_NEAR(settled[i].translation.x, start[i].x, 2e-3f);
        EXPECT_NEAR(settled[i].rotation.angle(), 0.0f, 2e-3f);
        EXPECT_NEAR(later[i].translation.x, settled[i].translation.x, 1e-4f);
        EXPECT_NEAR(later[i].translation.y, settled[i].translation.y, 1e-5f);
    }
}

TEST(SolverMultibodyScene, ResultsAreDeterministic) {
    const std::vector<Iso2> first = resting_scene(60);
    const std::vector<Iso2> second = resting_scene(60);
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(Iso2)), 0);
}

TEST(SolverMultibodyScene, HangingChainSwingsWithoutGainingEnergy) {
    // Undamped, one link keeps its energy up to the integration's wobble; a longer chain only
    // loses some, to the implicit treatment of its velocity-product terms.
    struct Case {
        int links;
        Real max_loss;
    };
    for (const Case c : {Case{1, 0.01f}, Case{3, 0.2f}}) {
        SCOPED_TRACE(c.links);
        MultibodyScene scene;
        const Chain chain = horizontal_chain(scene, c.links, pin({}, {-0.5f, 0.0f}));
        const MultibodyLinkId& id = *scene.multibody_joints.rigid_body_link(chain.bars[0]);
        scene.multibody_joints.index_mut(id.multibody).damping.setZero();
        scene.step();
        const Multibody& mb = scene.multibody_of(chain.bars[0]);
        // The potential energy the fall from the horizontal to hanging straight frees.
        const Real range = 0.2f * 9.81f * Real(c.links * c.links) / 2.0f;
        const Real start = energy(scene, mb);
        Real highest = start;
        Real lowest = start;
        Real lowest_angle = 0.0f;
        Real widest_gap = 0.0f;
        for (int step = 0; step < 240; ++step) {
            scene.step();
            highest = std::fmax(highest, energy(scene, mb));
            lowest = std::fmin(lowest, energy(scene, mb));
            lowest_angle = std::fmin(lowest_angle, scene.joint_of(chain.joints[0]).coordinates[ANG]);
            for (std::size_t k = 1; k < chain.bars.size(); ++k) {
                const Vec2 end = scene.body(chain.bars[k - 1]).pos.position.transform_point({0.5f, 0.0f});
                const Vec2 begin = scene.body(chain.bars[k]).pos.position.transform_point({-0.5f, 0.0f});
                widest_gap = std::fmax(widest_gap, (end - begin).norm());
            }
        }
        EXPECT_LT(lowest_angle, -2.0f);
        EXPECT_LT(highest - start, 0.01f * range);
        EXPECT_LT(start - lowest, c.max_loss * range);
        EXPECT_LT(widest_gap, 1e-5f);
    }
}

TEST(SolverMultibodyScene, AngularLimitHoldsAFallingLink) {
    MultibodyScene scene;
    const Chain chain =
        horizontal_chain(scene, 2, RevoluteJointBuilder::new_().local_anchor2({-0.5f, 0.0f}).limits({-0.5f, 0.5f}));
    Real lowest = 0.0f;
    for (int step = 0; step < 240; ++step) {
        scene.step();
        lowest = std::fmin(lowest, scene.joint_of(chain.joints[0]).coordinates[ANG]);
    }
    // The limit's rows belong to no impulse joint: they live in the generic one-body list.
    EXPECT_EQ(scene.joints().generic_one_body_constraints.size(), 1u);
    EXPECT_GT(lowest, -0.5f - 0.01f);
    EXPECT_NEAR(scene.joint_of(chain.joints[0]).coordinates[ANG], -0.5f, 0.005f);
}

// An acceleration-based velocity motor of damping c pulls the hinge's speed towards its target
// at c (target - v) per second while the joint's damping d slows it by d v / I, I the bar's
// inertia about the hinge: it settles where the two meet, as the motor of an impulse joint does.
TEST(SolverMultibodyScene, LinkMotorReachesItsTargetVelocity) {
    MultibodyScene scene;
    scene.gravity = {};
    const Real target = 3.0f;
    const Real c = 10.0f;
    const Chain chain = horizontal_chain(
        scene, 1, RevoluteJointBuilder::new_().local_anchor2({-0.5f, 0.0f}).motor_velocity(target, c));
    scene.run(120);
    const Multibody& mb = scene.multibody_of(chain.bars[0]);
    const MassProperties& bar = scene.body(chain.bars[0]).mass_props.local_mass_properties;
    const Real inertia = bar.principal_inertia() + bar.mass() * 0.25f;
    const Real d = mb.damping[static_cast<Eigen::Index>(mb.links[1].assembly_id)];
    EXPECT_NEAR(mb.velocities[mb.links[1].assembly_id], c * target / (c + d / inertia), 5e-3f);
}

// Force-based motors of a link's own joint: a spring joint (its distance spring drives the
// linear coordinate along the parent's x axis) and a revolute joint held by a stiff force-based
// position motor. Undamped, each swings about its target and never further out than it started;
// the motor's softness must also soften the row's effective mass, or every pass after the first
// overshoots and the motor pumps energy in.
TEST(SolverMultibodyScene, ForceBasedMotorsSwingWithoutGainingEnergy) {
    struct Case {
        const char* name;
        GenericJoint joint;
        std::size_t coordinate;
        Real target;
    };
    RevoluteJointBuilder hinge = RevoluteJointBuilder::new_().local_anchor2({-0.5f, 0.0f}).motor_position(1.0f, 50.0f, 0.0f);
    hinge.joint_data().motors[ANG].model = MotorModel::Force;
    const Case cases[] = {
        {"spring joint", SpringJointBuilder::new_(1.0f, 10.0f, 0.0f).build(), 0, 1.0f},
        {"revolute joint with a position motor", hinge, ANG, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MultibodyScene scene;
        scene.gravity = {};
        const Chain chain = horizontal_chain(scene, 1, c.joint);
        Real lowest = 0.0f;
        Real highest = 0.0f;
        for (int step = 0; step < 300; ++step) {
            scene.step();
            const Real x = scene.joint_of(chain.joints[0]).coordinates[c.coordinate];
            ASSERT_TRUE(std::isfinite(x)) << step;
            lowest = std::min(lowest, x);
            highest = std::max(highest, x);
        }
        // From 0 to the target and about as far beyond it.
        EXPECT_GT(lowest, -0.01f);
        EXPECT_LT(highest, 2.0f * c.target + 0.01f);
        EXPECT_GT(highest, 1.5f * c.target);
    }
}

// A light bar hanging off a free joint 1.6 m from its centre of mass, under a root fifteen times
// heavier, driven by a stiff acceleration-based position motor along x towards a target 2.76 m
// away. The motor is a spring: it swings the bar about its target, at speeds its stiffness
// gives, and no further out than the bar started. Without its softness it was a rigid lock on
// the target: the bar was snapped there within one substep at hundreds of m/s, spun by the
// off-centre push, and the velocity-product terms of that spin threw the pair to 1e12 m/s.
TEST(SolverMultibodyScene, StiffPositionMotorSwingsALightLinkFinitely) {
    struct Case {
        Real stiffness;
        Real damping;
    };
    const Real target = 2.76f;
    for (const Case c : {Case{100.0f, 0.0f}, Case{1000.0f, 1.0f}}) {
        SCOPED_TRACE(c.stiffness);
        MultibodyScene scene;
        scene.gravity = {};
        const RigidBodyHandle root = scene.add(at(RigidBodyBuilder::dynamic(), {0.0f, 0.0f}),
                                               ColliderBuilder::cuboid(0.7f, 1.9f).mass(5.1f), false);
        const RigidBodyHandle bar = scene.add(at(RigidBodyBuilder::dynamic(), {0.0f, 0.0f}),
                                              ColliderBuilder::cuboid(0.4f, 0.55f).mass(0.33f), false);
        const MultibodyJointHandle joint =
            scene.link(root, bar,
                       GenericJointBuilder::new_(JointAxesMask{})
                           .local_anchor1({1.0f, 0.7f})
                           .local_anchor2({1.6f, 0.17f})
                           .motor_position(JointAxis::LinX, target, c.stiffness, c.damping));
        // The spring's own speed, sqrt(stiffness) x 2.76 m, is at most 87 m/s.
        EXPECT_LT(scene.fastest_over(bar, 240), 200.0f);
        EXPECT_NEAR(scene.joint_of(joint).coordinates[0], target, target + 0.01f);
    }
}

// A root with mass but no angular inertia carries a massless bar on a hinge; a force pushes the
// root off its centre, or pushes the bar. A free body of such mass takes the force's push and
// none of its turn (nor any push on the massless bar), and so do links: the turn acted on
// coordinates only the joints' damping resists, which spun them up to torque / damping within
// a step (5 and 19 rad/s here; hundreds of thousands of rad/s from the world driver's forces).
TEST(SolverMultibodyScene, ForcesALinksMassCannotBearMoveNothing) {
    struct Case {
        const char* name;
        bool on_bar;
    };
    for (const Case c : {Case{"off the root's centre", false}, Case{"on the massless bar", true}}) {
        SCOPED_TRACE(c.name);
        MultibodyScene scene;
        scene.gravity = {};
        const RigidBodyHandle root = scene.add(
            at(RigidBodyBuilder::dynamic(), {0.0f, 0.0f}),
            ColliderBuilder::cuboid(0.5f, 0.5f).mass_properties(MassProperties::new_({}, 1.0f, 0.0f)), false);
        const RigidBodyHandle bar = scene.add(at(RigidBodyBuilder::dynamic(), {1.5f, 0.0f}),
                                              ColliderBuilder::cuboid(0.5f, 0.1f).density(0.0f), false);
        scene.link(root, bar, pin({1.0f, 0.0f}, {-0.5f, 0.0f}));
        const RigidBodyHandle pushed = c.on_bar ? bar : root;
        const Vec2 point{scene.body(pushed).pos.position.translation.x + 0.5f, 0.0f};
        scene.bodies.get_mut(pushed)->add_force_at_point({0.0f, 1.0f}, point, true);
        // One second of a unit force on a unit mass: 1 m/s, or nothing on the bar.
        EXPECT_LT(scene.fastest_over(bar, 60), 1.01f);
    }
}

// The distance between the two world anchors of an impulse joint.
Real anchor_gap(const MultibodyScene& scene, ImpulseJointHandle handle) {
    const ImpulseJoint& j = *scene.impulse_joints.get(handle);
    const Vec2 a1 = scene.body(j.body1).pos.position.transform_point(j.data.local_anchor1());
    const Vec2 a2 = scene.body(j.body2).pos.position.transform_point(j.data.local_anchor2());
    return (a2 - a1).norm();
}

TEST(SolverMultibodyScene, ImpulseJointsOfLinksHold) {
    enum class Kind { LinkToFreeBody, FixedBodyToLink, FixedRootLinkToFreeBody };
    for (const Kind kind : {Kind::LinkToFreeBody, Kind::FixedBodyToLink, Kind::FixedRootLinkToFreeBody}) {
        SCOPED_TRACE(static_cast<int>(kind));
        MultibodyScene scene;
        ImpulseJointHandle pin_handle;
        if (kind == Kind::FixedBodyToLink) {
            // A free-root pair of hinged bars hanging from a fixed point by an impulse joint.
            const RigidBodyHandle fixed = scene.add(RigidBodyBuilder::fixed(), ColliderBuilder::ball(0.1f), false);
            const RigidBodyHandle a =
                scene.add(at(RigidBodyBuilder::dynamic(), {0.5f, 0.0f}), ColliderBuilder::cuboid(0.5f, 0.1f), false);
            const RigidBodyHandle b =
                scene.add(at(RigidBodyBuilder::dynamic(), {1.5f, 0.0f}), ColliderBuilder::cuboid(0.5f, 0.1f), false);
            scene.link(a, b, pin({0.5f, 0.0f}, {-0.5f, 0.0f}));
            pin_handle = scene.join(fixed, a, pin({}, {-0.5f, 0.0f}));
        } else {
            // A ball hanging by an impulse joint from the end of a bar on a fixed root, or from
            // the fixed root itself.
            const Chain chain = horizontal_chain(scene, 1, pin({}, {-0.5f, 0.0f}));
            const bool on_root = kind == Kind::FixedRootLinkToFreeBody;
            const RigidBodyHandle holder = on_root ? scene.multibody_of(chain.bars[0]).links[0].body : chain.bars[0];
            const RigidBodyHandle ball = scene.add(at(RigidBodyBuilder::dynamic(), {on_root ? 0.0f : 1.0f, -0.5f}),
                                                   ColliderBuilder::ball(0.2f).density(5.0f), false);
            pin_handle = scene.join(holder, ball, pin(on_root ? Vec2{} : Vec2{0.5f, 0.0f}, {0.0f, 0.5f}));
        }
        Real widest = 0.0f;
        for (int step = 0; step < 240; ++step) {
            scene.step();
            widest = std::fmax(widest, anchor_gap(scene, pin_handle));
        }
        switch (kind) {
            case Kind::LinkToFreeBody:
                EXPECT_EQ(scene.joints().generic_two_body_constraints.size(), 2u);
                break;
            case Kind::FixedBodyToLink:
                EXPECT_EQ(scene.joints().generic_one_body_constraints.size(), 2u);
                break;
            case Kind::FixedRootLinkToFreeBody:
                // A fixed link stands as the fixed body of a plain one-body joint.
                EXPECT_EQ(scene.joints().one_body_constraints.size(), 2u);
                break;
        }
        // A heavy ball swinging on a light link opens the pin by a millimetre or so at the
        // bottom of the swing (an impulse-joint chain opens several times as far); it closes
        // again as the swing dies down.
        EXPECT_LT(widest, 2e-3f);
        EXPECT_LT(anchor_gap(scene, pin_handle), 5e-4f);
        EXPECT_NE(scene.impulse_joints.get(pin_handle)->impulses[1], 0.0f);
    }
}

// A free-root pair of hinged bars pinned by an impulse joint to a body 12 m from the pin's anchor
// on the bars: an unbounded bias would ask the bars to close the gap within one substep, which
// they do by spinning at thousands of rad/s. That lent velocity must go again: the bars' locks are met in
// one pass, so the bias-free passes take it all back, and the multibody's velocity-product terms
// come from what those passes leave, not from the spin. The pin draws the bars in, at finite
// speeds, whether the hinge is simulated or kinematic and whatever holds the other end.
TEST(SolverMultibodyScene, LinksPinnedFarFromTheirAnchorsAreDrawnInFinitely) {
    struct Case {
        bool kinematic_hinge;
        RigidBodyType other;
    };
    for (const Case c : {Case{true, RigidBodyType::KinematicVelocityBased}, Case{false, RigidBodyType::Fixed},
                         Case{false, RigidBodyType::Dynamic}}) {
        SCOPED_TRACE(testing::Message() << c.kinematic_hinge << " " << static_cast<int>(c.other));
        MultibodyScene scene;
        scene.gravity = {};
        const RigidBodyHandle root =
            scene.add(at(RigidBodyBuilder::dynamic(), {0.0f, 0.0f}), ColliderBuilder::cuboid(0.5f, 0.1f), false);
        const RigidBodyHandle bar =
            scene.add(at(RigidBodyBuilder::dynamic(), {1.0f, 0.0f}), ColliderBuilder::cuboid(0.5f, 0.1f), false);
        const GenericJoint hinge = pin({0.5f, 0.0f}, {-0.5f, 0.0f});
        ASSERT_TRUE(c.kinematic_hinge ? scene.multibody_joints.insert_kinematic(scene.bodies, root, bar, hinge, true)
                                      : scene.multibody_joints.insert(scene.bodies, root, bar, hinge, true));
        const RigidBodyHandle other = scene.add(at(RigidBodyBuilder::new_(c.other), {3.0f, 12.0f}),
                                                ColliderBuilder::ball(0.5f), false);
        const ImpulseJointHandle far_pin = scene.join(other, bar, pin({}, {0.5f, 0.0f}));
        Real fastest = 0.0f;
        for (int step = 0; step < 120; ++step) {
            scene.step();
            for (const RigidBodyHandle h : {root, bar}) {
                const RigidBody& b = scene.body(h);
                ASSERT_TRUE(std::isfinite(b.pos.position.translation.x) && std::isfinite(b.pos.position.rotation.c));
                fastest = std::fmax(fastest, std::fmax(b.velocity.linvel.norm(), std::fabs(b.velocity.angvel)));
            }
        }
        // Unhindered, the pin draws them in: the bars end within a few centimetres of it, having
        // moved at about the bound on correction speeds, not at the lent thousands.
        EXPECT_LT(anchor_gap(scene, far_pin), 0.05f);
        EXPECT_LT(fastest, 1000.0f);
    }
}

// Multibodies pinned by impulse joints to a free body hundreds of metres away: a massless root
// whose two bars hang on free joints, one bar welded to the far body; and a light root with a
// bar on a slider, root and bar both pinned to it. Closing such a gap within one substep swings
// the multibody round by tens of radians, which the substep's integration follows only along a
// tangent, and what the bias-free passes leave of the lent speed grew to NaN within a few steps.
// The pins' bias is bounded as contacts' is (max_correction_speed): the links are drawn in at
// about that speed and never fly.
TEST(SolverMultibodyScene, LinksPinnedHundredsOfMetresAwayAreDrawnInAtBoundedSpeed) {
    for (const bool massless_root : {true, false}) {
        SCOPED_TRACE(massless_root);
        MultibodyScene scene;
        scene.gravity = {};
        const RigidBodyHandle root = scene.add(at(RigidBodyBuilder::dynamic(), {0.0f, 0.0f}, 0.4f),
                                               ColliderBuilder::cuboid(0.5f, 0.2f).density(massless_root ? 0.0f : 0.02f),
                                               false);
        std::vector<RigidBodyHandle> bars;
        for (const Real y : {1.0f, -1.0f}) {
            bars.push_back(scene.add(at(RigidBodyBuilder::dynamic(), {1.5f, y}, -1.0f),
                                     ColliderBuilder::cuboid(0.5f, 0.1f), false));
        }
        const RigidBodyHandle far = scene.add(at(RigidBodyBuilder::dynamic(), {-600.0f, 250.0f}),
                                              ColliderBuilder::cuboid(1.0f, 1.0f), false);
        std::vector<ImpulseJointHandle> pins;
        if (massless_root) {
            for (const RigidBodyHandle bar : bars) scene.link(root, bar, GenericJoint{});
            pins.push_back(scene.join(far, bars[0], FixedJointBuilder::new_().local_anchor2({0.5f, 0.0f})));
        } else {
            scene.link(root, bars[0], PrismaticJointBuilder::new_({1.0f, 0.0f}).local_anchor1({0.5f, 0.0f}));
            pins.push_back(scene.join(far, root, pin({}, {-0.5f, 0.0f})));
            pins.push_back(scene.join(far, bars[0], pin({0.5f, 0.0f}, {0.5f, 0.0f})));
        }
        const Real start_gap = anchor_gap(scene, pins[0]);
        Real fastest = 0.0f;
        for (int step = 0; step < 120; ++step) {
            scene.step();
            for (const RigidBodyHandle h : {root, bars[0], bars[1], far}) {
                const RigidBody& b = scene.body(h);
                ASSERT_TRUE(std::isfinite(b.pos.position.translation.x) && std::isfinite(b.pos.position.rotation.c))
                    << "step " << step;
                fastest = std::fmax(fastest, b.velocity.linvel.norm());
            }
        }
        EXPECT_LT(fastest, 100.0f);
        EXPECT_LT(anchor_gap(scene, pins[0]), start_gap - 5.0f);
    }
}

// A light bar on a free joint 1.9 m from its centre of mass, its anchor's coordinates limited to
// a box 0.09 x 0.61 m (both linear axes coupled, which a multibody joint limits axis by axis),
// under a broad root spinning at 75 rad/s, alone or also moving at 3.6 km/s. Nothing acts on the
// pair from outside, so its kinetic energy stays what it starts with. The limits hold the bar
// against the root's turn, which spins the bar about its centre of mass at thousands of rad/s;
// the velocity-product terms of that spin, taken in one push per substep, gained energy with
// the square of the radians the bar turned, substep after substep, to 1e25 J or NaN.
TEST(SolverMultibodyScene, LimitedLinkOnASpinningRootGainsNoEnergy) {
    for (const Vec2 linvel : {Vec2{0.0f, 0.0f}, Vec2{3000.0f, 2000.0f}}) {
        SCOPED_TRACE(linvel.x);
        MultibodyScene scene;
        scene.gravity = {};
        const RigidBodyHandle root = scene.add(at(RigidBodyBuilder::dynamic(), {0.0f, 0.0f}),
                                               ColliderBuilder::cuboid(63.0f, 38.0f).mass(1.78f), false);
        const RigidBodyHandle bar = scene.add(at(RigidBodyBuilder::dynamic(), {0.0f, 0.0f}),
                                              ColliderBuilder::cuboid(0.6f, 0.05f).mass(0.02f), false);
        GenericJoint joint = GenericJointBuilder::new_(JointAxesMask{})
                                 .local_anchor1({1.61f, 1.24f})
                                 .local_anchor2({-0.72f, -1.72f})
                                 .limits(JointAxis::LinX, {0.0f, 0.085f})
                                 .limits(JointAxis::LinY, {1.08f, 1.69f});
        joint.coupled_axes = JointAxesMask::LIN_AXES;
        scene.link(root, bar, joint);
        VecN& v = scene.multibody_joints.index_mut(scene.multibody_joints.rigid_body_link(root)->multibody).velocities;
        v[0] = linvel.x;
        v[1] = linvel.y;
        v[2] = 75.0f;
        scene.step();
        const Real start = energy(scene, scene.multibody_of(bar));
        for (int k = 0; k < 120; ++k) {
            scene.step();
            const Real e = energy(scene, scene.multibody_of(bar));
            ASSERT_LT(e, 1.1f * start) << "step " << k;
        }
    }
}

// A 1 kg slider on a fixed root, sliding along x at 5 m/s and turning, carrying on a free joint a
// plank 8 km long of 2.5e8 kg thrown turning onto the ground. The slider's mass is lost in the
// rounding of the plank's entries of the mass matrix on the slider's degrees of freedom, so the
// motion moving the slider alone, which the plank's free joint allows, weighs only rounding there:
// the plank's contact rows threw the slider from 5 to hundreds of m/s within two seconds.
// Held at rest on its parent, it stays there.
TEST(SolverMultibodyScene, LightLinkCarryingAHeavyFreeLinkIsNotThrownByItsContacts) {
    MultibodyScene scene;
    const RigidBodyHandle root = scene.add(RigidBodyBuilder::fixed(), ColliderBuilder::ball(0.1f), false);
    const RigidBodyHandle slider = scene.add(at(RigidBodyBuilder::dynamic(), {0.0f, 3.0f}),
                                             ColliderBuilder::ball(0.5f).mass(1.07f), false);
    scene.link(root, slider, GenericJointBuilder::new_(JointAxesMask::LIN_Y).local_anchor1({0.0f, 3.0f}));
    const RigidBodyHandle plank = scene.add(at(RigidBodyBuilder::dynamic(), {1000.0f, 1.0f}),
                                            ColliderBuilder::cuboid(4000.0f, 1.0f).mass(2.5e8f));
    scene.link(slider, plank,
               GenericJointBuilder::new_(JointAxesMask{})
                   .local_anchor2({-1000.0f, 2.0f})
                   .limits(JointAxis::LinX, {-1.0f, 1.0f}));
    scene.add(at(RigidBodyBuilder::fixed(), {0.0f, -1.0f}), ColliderBuilder::cuboid(20000.0f, 1.0f));
    scene.step();
    // Slider along x and its turn, then the plank's anchor and its turn.
    VecN& v = scene.multibody_joints.index_mut(scene.multibody_joints.rigid_body_link(slider)->multibody).velocities;
    ASSERT_EQ(v.size(), 5);
    v << -5.0f, 0.05f, 0.0f, -5.0f, 0.05f;
    Real fastest = 0.0f;
    for (int step = 0; step < 120; ++step) {
        scene.step();
        ASSERT_TRUE(scene.multibody_of(slider).velocities.allFinite()) << "step " << step;
        fastest = std::fmax(fastest, scene.body(slider).velocity.linvel.norm());
    }
    EXPECT_LT(fastest, 5.0f);
    const RigidBody& p = scene.body(plank);
    EXPECT_TRUE(std::isfinite(p.pos.position.translation.x) && std::isfinite(p.pos.position.rotation.c));
}

// Two hinged bars on a fixed root, welded where they meet by an impulse joint: the pair swings as
// one. The weld's rows act on one velocity slice through both links, so their effective masses
// hold the cross terms of the two; without them a row overshoots up to twice, and the bars bend
// at the weld by about 1e-4 rad as they fall.
TEST(SolverMultibodyScene, WeldBetweenLinksOfOneMultibodyHolds) {
    MultibodyScene scene;
    const Chain chain = horizontal_chain(scene, 2, pin({}, {-0.5f, 0.0f}));
    scene.join(chain.bars[0], chain.bars[1],
               FixedJointBuilder::new_().local_anchor1({0.5f, 0.0f}).local_anchor2({-0.5f, 0.0f}));
    Real widest = 0.0f;
    for (int step = 0; step < 120; ++step) {
        scene.step();
        const Rot2 bend = scene.body(chain.bars[0]).pos.position.rotation.inverse() *
                          scene.body(chain.bars[1]).pos.position.rotation;
        widest = std::fmax(widest, std::fabs(bend.angle()));
    }
    EXPECT_EQ(scene.joints().generic_two_body_constraints.size(), 3u);
    EXPECT_LT(widest, 1e-5f);
    EXPECT_LT(scene.body(chain.bars[1]).pos.position.translation.y, -1.0f);
}

// A link on a slider along x from a fixed root, held by an impulse prismatic joint tilted from x
// to a fixed base 1 below: the joint's row across its axis can be met only by sliding along x.
// Tilted well, the link slides to where the joint's axis meets its slider; tilted almost along
// the slider, the row could be met only by sliding hundreds of metres, which the link's joints
// hardly follow, and it is inert as the plain rows of locked axes are.
TEST(SolverMultibodyScene, ImpulseJointRowsALinkHardlyFollowsDoNotThrowIt) {
    struct Case {
        Real tilt;
        Real shift;
    };
    for (const Case c : {Case{0.5f, 1.0f / std::tan(0.5f)}, Case{1e-4f, 0.0f}}) {
        SCOPED_TRACE(c.tilt);
        MultibodyScene scene;
        scene.gravity = {};
        const RigidBodyHandle root =
            scene.add(at(RigidBodyBuilder::fixed(), {0.0f, 2.0f}), ColliderBuilder::ball(0.1f), false);
        const RigidBodyHandle slider =
            scene.add(at(RigidBodyBuilder::dynamic(), {0.0f, 2.0f}), ColliderBuilder::cuboid(0.5f, 0.5f), false);
        scene.link(root, slider, PrismaticJointBuilder::new_(Vec2::x_axis()));
        const RigidBodyHandle base = scene.add(RigidBodyBuilder::fixed(), ColliderBuilder::ball(0.1f), false);
        scene.join(base, slider,
                   PrismaticJointBuilder::new_({std::cos(c.tilt), std::sin(c.tilt)}).local_anchor1({0.0f, 1.0f}));
        Real farthest = 0.0f;
        for (int step = 0; step < 60; ++step) {
            scene.step();
            const Vec2 at_now = scene.body(slider).pos.position.translation;
            ASSERT_TRUE(std::isfinite(at_now.x));
            farthest = std::fmax(farthest, std::fabs(at_now.x));
            ASSERT_NEAR(at_now.y, 2.0f, 1e-5f);
        }
        EXPECT_EQ(scene.joints().generic_one_body_constraints.size(), 2u);
        EXPECT_NEAR(scene.body(slider).pos.position.translation.x, c.shift, 0.02f);
        EXPECT_LT(farthest, c.shift + 0.05f);
    }
}

// A link whose body has mass but no angular inertia, on a free joint whose anchor lies off its
// centre of mass: turning the body about its centre of mass swings the anchor round it and
// only the angle's damping resists that. A limit or motor row of the anchor's coordinates, or a
// contact off the centre of mass, would be met that way at any speed, and the velocity-product
// terms of the spin then threw the multibody to NaN within a few steps. Those rows are inert:
// the link moves finitely and at plausible speeds.
TEST(SolverMultibodyScene, RowsOnlyDampingResistsDoNotSpinAMassPointLink) {
    struct Case {
        const char* name;
        bool limited_and_driven;
        bool contacts;
    };
    for (const Case c : {Case{"limit and motor", true, false}, Case{"contacts", false, true},
                         Case{"both", true, true}}) {
        SCOPED_TRACE(c.name);
        MultibodyScene scene;
        scene.add(at(RigidBodyBuilder::fixed(), {0.0f, -1.5f}), ColliderBuilder::cuboid(10.0f, 0.5f));
        const RigidBodyHandle root =
            scene.add(at(RigidBodyBuilder::dynamic(), {0.0f, 0.0f}), ColliderBuilder::cuboid(0.3f, 0.1f), false);
        const RigidBodyHandle point = scene.add(
            at(RigidBodyBuilder::dynamic(), {0.0f, 0.0f}),
            ColliderBuilder::cuboid(0.4f, 0.4f).mass_properties(MassProperties::new_({}, 0.14f, 0.0f)), c.contacts);
        GenericJointBuilder joint =
            GenericJointBuilder::new_(JointAxesMask{}).local_anchor1({-1.2f, 0.3f}).local_anchor2({-0.9f, 0.8f});
        if (c.limited_and_driven) {
            joint = joint.limits(JointAxis::LinX, {-0.57f, -0.18f}).motor_position(JointAxis::LinX, 0.42f, 100.0f, 1.0f);
        }
        scene.link(root, point, joint);
        const Real fastest = scene.fastest_over(point, 120);
        EXPECT_LT(fastest, 50.0f);
        EXPECT_TRUE(std::isfinite(scene.body(point).pos.position.translation.norm()));
    }
}

// A dense thin bar (1.5 t, 0.17 m long: 3.9 kg m² about its centre of mass, 2700 about the anchor
// 1.3 m away) on ropes and springs from a fixed root: both linear axes coupled into one distance,
// which a multibody joint limits and drives axis by axis, with a limit metres from where the
// joint starts. A limit row's bias closes the gap within a substep, and so does a motor's target
// velocity clamped by the limits; the bar meets either by spinning about its centre of mass at
// thousands of rad/s, which the substep's integration follows only along a tangent, and the
// velocity-product terms of what the bias-free passes leave threw it to NaN within a few steps
// (or, for the motor alone, to 1e15 m/s). Both are bounded as the bias of a link's impulse joints
// is: the bar is drawn to its limits at about max_correction_speed and stays near them.
TEST(SolverMultibodyScene, LinkJointLimitsFarFromTheStartDrawTheLinkInAtBoundedSpeed) {
    struct Case {
        const char* name;
        GenericJoint joint;
        JointAxis far_axis;
        std::array<Real, 2> far_limits;
    };
    GenericJoint driven_rope = RopeJoint::new_(0.39f);
    driven_rope.set_motor(JointAxis::LinX, 0.93f, 0.05f, 2e-6f, 0.012f);
    const Case cases[] = {
        {"rope limited across", RopeJoint::new_(0.39f), JointAxis::LinY, {-2.70f, -2.64f}},
        {"driven rope limited across", driven_rope, JointAxis::LinY, {-2.70f, -2.64f}},
        {"spring limited 12 m out", SpringJoint::new_(0.5f, 100.0f, 1.0f), JointAxis::LinX, {12.64f, 12.7f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MultibodyScene scene;
        scene.gravity = {};
        const RigidBodyHandle root =
            scene.add(at(RigidBodyBuilder::fixed(), {0.0f, 0.0f}, 0.84f), ColliderBuilder::ball(0.1f), false);
        const RigidBodyHandle bar =
            scene.add(RigidBodyBuilder::dynamic(), ColliderBuilder::cuboid(0.011f, 0.086f).mass(1546.0f), false);
        GenericJoint joint = c.joint;
        joint.set_local_anchor1({-0.99f, -0.61f});
        joint.set_local_anchor2({-0.21f, 1.31f});
        joint.set_limits(c.far_axis, c.far_limits);
        const MultibodyJointHandle h = scene.link(root, bar, joint);
        const Real fastest = scene.fastest_over(bar, 120);
        EXPECT_LT(fastest, 100.0f);
        const Real x = scene.joint_of(h).coordinates[axis_index(c.far_axis)];
        EXPECT_GT(x, c.far_limits[0] - 0.1f);
        EXPECT_LT(x, c.far_limits[1] + 0.1f);
    }
}

// A massless root box carrying a heavy ball on a free joint, the two overlapping and in contact
// with each other: the contact's rows act on one velocity slice through both links, and with
// nothing to move the root apart from the ball the row has no mass. Taken as the two sides'
// own masses without their cross terms, its impulse grew without bound every substep, and the
// part of it the root's singular mass matrix does not cancel pushed the pair to millions of m/s
// within a second. The pair falls as one body.
TEST(SolverMultibodyScene, ContactBetweenLinksWithoutMotionApartPushesNothing) {
    struct Case {
        const char* name;
        GenericJoint joint;
    };
    const Vec2 anchor1{0.0f, 1.0f};
    const Vec2 anchor2{-1.7f, 1.0f};
    const GenericJoint free = GenericJointBuilder::new_(JointAxesMask{}).local_anchor1(anchor1).local_anchor2(anchor2);
    for (const Case& c : {Case{"free", free}, Case{"hinge", pin(anchor1, anchor2)}}) {
        SCOPED_TRACE(c.name);
        MultibodyScene scene;
        const RigidBodyHandle root = scene.add(at(RigidBodyBuilder::dynamic(), {0.0f, 0.0f}, -1.86f),
                                               ColliderBuilder::cuboid(2.0f, 1.5f).density(0.0f));
        const RigidBodyHandle ball =
            scene.add(at(RigidBodyBuilder::dynamic(), {1.5f, 0.5f}), ColliderBuilder::ball(1.0f).mass(300.0f));
        scene.link(root, ball, c.joint);
        const Real fastest = scene.fastest_over(ball, 60);
        EXPECT_EQ(scene.contacts().generic_two_body_constraints.size(), 1u);
        // One second of free fall: 9.81 m/s.
        EXPECT_LT(fastest, 12.0f);
        EXPECT_NEAR(scene.body(ball).velocity.linvel.y, -9.81f, 0.5f);
    }
}

// Two overlapping boxes welded into one multibody, each carrying a heavy ball that touches
// nothing `far` metres off: the weld leaves no motion apart, so the mass of the contact row
// between the boxes is what float rounding leaves of four terms as large as the sides' own
// masses, near or far from their centres of mass. Inverted, that rest threw the pair to hundreds
// of rad/s within half a second. The pair falls as one body.
TEST(SolverMultibodyScene, ContactBetweenWeldedLinksPushesNothing) {
    for (const Real far : {0.0f, 3500.0f}) {
        SCOPED_TRACE(far);
        MultibodyScene scene;
        const auto weighted = [&](Vec2 position, Real angle, ColliderBuilder box) {
            const RigidBodyHandle b = scene.add(at(RigidBodyBuilder::dynamic(), position, angle), std::move(box));
            ColliderBuilder weight = ColliderBuilder::ball(1.0f).mass(8000.0f);
            weight.position = Iso2::from_translation({0.3f * far, far});
            weight.collision_groups = {Group::NONE, Group::NONE};
            scene.attach(std::move(weight), b);
            return b;
        };
        const RigidBodyHandle root = weighted({0.0f, 0.0f}, 0.2f, ColliderBuilder::cuboid(4.0f, 3.0f));
        const RigidBodyHandle link = weighted({1.5f, 2.0f}, -0.3f, ColliderBuilder::cuboid(3.0f, 5.0f));
        scene.link(root, link, FixedJointBuilder::new_().local_anchor1({1.5f, 2.0f}));
        const Real fastest = scene.fastest_over(link, 30);
        ASSERT_FALSE(scene.contacts().generic_two_body_constraints.empty());
        // Half a second of free fall: 4.9 m/s.
        EXPECT_LT(fastest, 6.0f);
    }
}

TEST(SolverMultibodyScene, FreeBallRestsOnAFixedRootLink) {
    // The root link is the ground; the ball's contact moves only the ball, which is no link.
    MultibodyScene scene;
    const RigidBodyHandle ground =
        scene.add(at(RigidBodyBuilder::fixed(), {0.0f, -0.5f}), ColliderBuilder::cuboid(5.0f, 0.5f));
    const RigidBodyHandle bar =
        scene.add(at(RigidBodyBuilder::dynamic(), {10.5f, -0.5f}), ColliderBuilder::cuboid(0.5f, 0.1f), false);
    scene.link(ground, bar, pin({10.0f, 0.0f}, {-0.5f, 0.0f}));
    const RigidBodyHandle ball =
        scene.add(at(RigidBodyBuilder::dynamic(), {0.0f, 0.3f}), ColliderBuilder::ball(0.25f));
    scene.run(120);
    EXPECT_EQ(scene.contacts().one_body_constraints.size(), 1u);
    EXPECT_TRUE(scene.contacts().generic_one_body_constraints.empty());
    EXPECT_NEAR(scene.body(ball).pos.position.translation.y, 0.25f, 3e-3f);
    EXPECT_NEAR(scene.body(ball).velocity.linvel.y, 0.0f, 1e-3f);
}

TEST(SolverMultibodyScene, BoxesRestOnALinkWithoutDegreesOfFreedom) {
    // A slab welded to a fixed root: its multibody has no degrees of freedom, so its side of the
    // box contacts is an empty slice of generalized velocities, which moves nothing and writes
    // no body's velocity.
    MultibodyScene scene;
    const RigidBodyHandle root = scene.add(RigidBodyBuilder::fixed(), ColliderBuilder::ball(0.1f), false);
    const RigidBodyHandle slab =
        scene.add(at(RigidBodyBuilder::dynamic(), {0.0f, -0.5f}), ColliderBuilder::cuboid(5.0f, 0.5f).mass(0.1f));
    scene.link(root, slab, FixedJointBuilder::new_().local_anchor1({0.0f, -0.5f}));
    const RigidBodyHandle boxes[] = {
        scene.add(at(RigidBodyBuilder::dynamic(), {-2.0f, 0.5f}), ColliderBuilder::cuboid(0.5f, 0.5f)),
        scene.add(at(RigidBodyBuilder::dynamic(), {2.0f, 0.5f}), ColliderBuilder::cuboid(0.5f, 0.5f).mass(50.0f))};
    scene.run(120);
    EXPECT_EQ(scene.multibody_of(slab).ndofs(), 0u);
    EXPECT_EQ(scene.contacts().generic_two_body_constraints.size(), 2u);
    for (const RigidBodyHandle h : boxes) {
        const RigidBody& box = scene.body(h);
        EXPECT_NEAR(box.pos.position.translation.y, 0.5f, 3e-3f);
        EXPECT_NEAR(box.velocity.linvel.norm(), 0.0f, 1e-3f);
    }
    EXPECT_EQ(scene.body(slab).pos.position.translation, (Vec2{0.0f, -0.5f}));
}


// A light ball on a rope from a heavy root, driven by a stiff force motor and limited across,
// with a massless arm 600 m wide whose far ends rest on the root's half-space: the contacts act
// 300 m out on a link of little inertia, and the link's mass matrix changes a lot within a step.
// Contact rows solved under the step's first matrix while the joint rows took each substep's
// gave back more than they took: the link gained speed fourfold per substep, up to 1e18 or NaN.
TEST(SolverMultibodyScene, ContactsFarOutOnALightLinkFollowItsMassWithinTheStep) {
    for (const Real drop : {3.0f, 3.5f, 5.0f}) {
        SCOPED_TRACE(drop);
        MultibodyScene scene;
        const RigidBodyHandle root =
            scene.add(at(RigidBodyBuilder::dynamic(), {0.0f, 0.0f}, 0.5f), ColliderBuilder::ball(3.0f).mass(28.0f));
        scene.attach(ColliderBuilder::halfspace({0.0f, 1.0f}).density(0.0f), root);
        const RigidBodyHandle ball =
            scene.add(at(RigidBodyBuilder::dynamic(), {1.7f, 2.5f}), ColliderBuilder::ball(0.54f).mass(0.26f));
        scene.attach(ColliderBuilder::polyline({{-300.0f, -drop}, {0.0f, 0.0f}, {300.0f, -drop}}).density(0.0f), ball);
        GenericJoint joint = RopeJoint::new_(435.8f);
        joint.set_local_anchor1({0.18f, 0.22f});
        joint.set_local_anchor2({-1.51f, -0.16f});
        joint.set_limits(JointAxis::LinY, {-1.61f, -1.50f});
        joint.set_motor(JointAxis::LinX, 0.96f, 0.0f, 4505.0f, 16.9f);
        joint.motors[0].model = MotorModel::Force;
        scene.link(root, ball, joint);
        // Before: 165 m/s, 4e18 m/s, NaN.
        EXPECT_LT(scene.fastest_over(ball, 240), 100.0f);
        EXPECT_FALSE(scene.contacts().generic_two_body_constraints.empty());
    }
}

// A massless root (angular damping alone) carrying a 26 kg box on a free joint, limited along x
// and driven in angle, the box sunk into the floor. Nothing but the link's joint damping keeps
// the mass matrix off singular along the root spinning round the box's centre of mass, the box
// turning back against it: the solve of a contact row through that pivot was mostly rounding
// along that spin, while its J M⁻¹ Jᵀ looked sound. Its impulse spun the root at thousands of
// rad/s, whose velocity-product terms threw the pair to 1e10 m within a step.
TEST(SolverMultibodyScene, ContactOnALinkOfAMasslessRootMakesNoRoundingSpin) {
    for (const Real angle : {2.455f, 2.9f, 0.3f}) {
        SCOPED_TRACE(angle);
        MultibodyScene scene;
        scene.add(at(RigidBodyBuilder::fixed(), {0.0f, -5.0f}), ColliderBuilder::cuboid(50.0f, 5.0f));
        RigidBodyBuilder massless = at(RigidBodyBuilder::dynamic(), {0.0f, 1.0f}, angle);
        massless.angular_damping = 147.0f;
        const RigidBodyHandle root = scene.add(massless, ColliderBuilder::cuboid(0.3f, 0.3f).density(0.0f), false);
        const RigidBodyHandle box =
            scene.add(RigidBodyBuilder::dynamic(), ColliderBuilder::cuboid(3.41f, 2.14f).mass(26.0f));
        scene.link(root, box,
                   GenericJointBuilder::new_(JointAxesMask{})
                       .local_anchor1({1.10f, 0.14f})
                       .local_anchor2({1.07f, -1.76f})
                       .limits(JointAxis::LinX, {-1.0f, 1.0f})
                       .motor_velocity(JointAxis::AngX, 0.5f, 10.0f));
        EXPECT_LT(scene.fastest_over(box, 120), 100.0f);
        EXPECT_FALSE(scene.contacts().generic_one_body_constraints.empty());
    }
}

}  // namespace
}  // namespace dravik2d
