/*
 * Tests the world validator on a stepped world holding most kinds of objects: ground, a stack, an
 * impulse joint, a multibody chain, a sensor and a moving kinematic body. The first test applies
 * one edit of each kind at a time and requires `validate` to find nothing, both right after the
 * edit at `AnyTime` and after each following step. The second test corrupts internal state
 * directly and requires a finding that contains given words. `AfterStep` checks cover state that a
 * finished step must have settled, such as sleep flags and consumed modification queues, which
 * `AnyTime` does not demand.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dravik2d/src/dynamics/joint/prismatic_joint.hpp"
#include "dravik2d/tests/pipeline_world_support.hpp"

namespace dravik2d::test {
namespace {

// Ground, a small pyramid, a pinned pair, a three-link multibody on a dynamic root, a sensor and a
// moving kinematic box.
struct BusyWorld : World {
    RigidBodyHandle top, pinned_a, pinned_b, root, link1, link2, kinematic;
    ColliderHandle sensor;
    ImpulseJointHandle pin_joint;

    BusyWorld() {
        ground();
        top = pyramid(4);
        pinned_a = box({6.0f, 2.0f});
        pinned_b = box({7.0f, 2.0f});
        pin_joint = pin(pinned_a, pinned_b, {0.5f, 0.0f}, {-0.5f, 0.0f});
        root = box({-6.0f, 3.0f});
        link1 = box({-5.0f, 3.0f});
        link2 = box({-4.0f, 3.0f});
        // One hinge value serves both links: with box centres one unit apart, the anchors at +0.5
        // on the parent and -0.5 on the child meet halfway between them.
        const GenericJoint hinge = RevoluteJointBuilder::new_().local_anchor1({0.5f, 0.0f}).local_anchor2({-0.5f, 0.0f}).build().data;
        multibody_joints.insert(bodies, root, link1, hinge, true);
        multibody_joints.insert(bodies, link1, link2, hinge, true);
        ColliderBuilder sensor_builder = ColliderBuilder::ball(1.0f);
        sensor_builder.is_sensor = true;
        sensor = colliders.insert_with_parent(sensor_builder, top, bodies);
        // Its downward velocity makes the kinematic body move on every step, so some collider
        // changes in each step.
        kinematic = add(RigidBodyBuilder::kinematic_velocity_based(), ColliderBuilder::cuboid(1.0f, 0.2f), {0.0f, 6.0f});
        bodies.index_mut(kinematic).set_linvel({0.0f, -1.0f}, true);
    }
};

TEST(WorldValidator, AgreesThroughEditsOfEveryKindAndSteps) {
    BusyWorld w;
    EXPECT_EQ(w.validate(WorldCheckPoint::AnyTime), std::nullopt);
    // A failing ASSERT only returns from this lambda, ending that batch of steps while the test
    // records the failure.
    const auto step_and_check = [&](int steps) {
        for (int i = 0; i < steps; ++i) {
            w.step();
            ASSERT_EQ(w.validate(), std::nullopt) << "step " << i;
        }
    };
    step_and_check(40);

    const auto free_box = w.box({12.0f, 0.5f});
    // Order matters: `pinned_a` turns kinematic before its joint is removed and dynamic after, and
    // `top` is disabled here and re-enabled last. `root` is removed while it still heads the chain
    // to `link1`, and the last removal leaves `free_box`'s collider in the world without parent.
    const std::vector<std::function<void()>> edits{
        [&] { w.colliders.set_parent(w.sensor, w.pinned_b, w.bodies); },
        [&] { w.bodies.index_mut(w.pinned_a).set_body_type(RigidBodyType::KinematicPositionBased, true); },
        [&] { w.bodies.index_mut(w.top).set_enabled(false); },
        [&] { w.multibody_joints.remove(w.bodies, MultibodyJointHandle(w.link2.index), true); },
        [&] { w.impulse_joints.remove(w.pin_joint, true); },
        [&] { w.bodies.index_mut(w.pinned_a).set_body_type(RigidBodyType::Dynamic, true); },
        [&] { w.bodies.remove(w.root, w.islands, w.colliders, w.impulse_joints, w.multibody_joints, true); },
        [&] { w.bodies.remove(free_box, w.islands, w.colliders, w.impulse_joints, w.multibody_joints, false); },
        [&] { w.bodies.index_mut(w.top).set_enabled(true); },
    };
    for (std::size_t i = 0; i < edits.size(); ++i) {
        edits[i]();
        ASSERT_EQ(w.validate(WorldCheckPoint::AnyTime), std::nullopt) << "edit " << i;
        step_and_check(3);
    }
    step_and_check(200);  // long enough for bodies to fall asleep
}

// Each corruption of a stepped world, and the words of the finding it must give.
struct Corruption {
    const char* name;
    std::function<void(BusyWorld&)> corrupt;
    // The check point at which the corruption must be reported.
    WorldCheckPoint when;
    // A substring expected in the finding's text, not the whole message.
    const char* finding;
};

TEST(WorldValidator, FindsEachKindOfDisagreement) {
    const Corruption cases[] = {
        {"active index", [](BusyWorld& w) { w.bodies.index_mut_internal(w.top).island.active_set_index += 1; },
         WorldCheckPoint::AnyTime, "active dynamic list"},
        {"collider listed twice",
         [](BusyWorld& w) {
             RigidBody& b = w.bodies.index_mut_internal(w.top);
             // Repeats the first collider handle so the body lists that collider twice.
             b.colliders.handles.push_back(b.colliders.handles.front());
         },
         WorldCheckPoint::AnyTime, "listed 2 times"},
        {"parent that does not list it",
         [](BusyWorld& w) { w.colliders.get_mut_internal(w.sensor)->parent->handle = w.pinned_a; }, WorldCheckPoint::AnyTime,
         "listed 0 times"},
        {"root flagged a child", [](BusyWorld& w) { w.bodies.index_mut_internal(w.root).multibody_child_link = true; },
         WorldCheckPoint::AnyTime, "child-link flag"},
        {"link out of place",
         [](BusyWorld& w) {
             // Gives the second link of every multibody a recorded index of 2.
             for (auto [index, mb] : w.multibody_joints.multibodies_mut()) mb.links[1].link_index = 2;
         },
         WorldCheckPoint::AnyTime, "says it is link 2"},
        {"edge list with a cycle",
         [](BusyWorld& w) { w.impulse_joints.joint_graph_mut().graph.raw_edges_mut()[0].next_edge[0] = 0; },
         WorldCheckPoint::AnyTime, "comes twice"},
        {"joint naming other bodies",
         [](BusyWorld& w) { w.impulse_joints.joint_graph_mut().graph.raw_edges_mut()[0].weight.body1 = w.top; },
         WorldCheckPoint::AnyTime, "joint graph: edge 0"},
        {"awake body marked sleeping", [](BusyWorld& w) { w.bodies.index_mut_internal(w.top).sleep_state.sleeping = true; },
         WorldCheckPoint::AfterStep, "is in the active dynamic list"},
        {"edit not consumed", [](BusyWorld& w) { w.bodies.index_mut(w.top); }, WorldCheckPoint::AfterStep,
         "still queued as modified"},
    };
    for (const Corruption& c : cases) {
        BusyWorld w;
        // Two steps give a baseline the validator accepts, so any later finding comes from the
        // corruption alone.
        w.step(2);
        ASSERT_EQ(w.validate(), std::nullopt) << c.name;
        c.corrupt(w);
        const std::optional<std::string> finding = w.validate(c.when);
        ASSERT_TRUE(finding.has_value()) << c.name;
        EXPECT_NE(finding->find(c.finding), std::string::npos) << c.name << ": " << *finding;
        // Corruptions found only after a step must still pass the `AnyTime` check, showing those
        // rules apply only at that point.
        if (c.when == WorldCheckPoint::AfterStep) {
            EXPECT_EQ(w.validate(WorldCheckPoint::AnyTime), std::nullopt) << c.name;
        }
    }
}

}  // namespace
}  // namespace dravik2d::test
