#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "dravik2d/src/pipeline/collision_pipeline.hpp"
#include "dravik2d/tests/geometry_scene_support.hpp"
#include "dravik2d/tests/pipeline_world_support.hpp"

namespace dravik2d::test {
namespace {

// Resting boxes, each a millimetre above the ground (within the prediction distance), one of
// them inside a sensor, all at rest without gravity: a step moves nothing. Returns the box in
// the sensor.
RigidBodyHandle build_scene(World& w) {
    w.gravity = {0.0f, 0.0f};
    w.ground();
    ColliderBuilder sensor = ColliderBuilder::cuboid(1.0f, 1.0f);
    sensor.is_sensor = true;
    sensor.active_events = ActiveEvents::COLLISION_EVENTS;
    w.add(RigidBodyBuilder::fixed(), sensor, {3.0f, 1.0f});
    RigidBodyHandle last{};
    for (const Real x : {-3.0f, 0.0f, 3.0f}) {
        ColliderBuilder box = ColliderBuilder::cuboid(0.5f, 0.5f);
        box.active_events = ActiveEvents::COLLISION_EVENTS;
        last = w.add(RigidBodyBuilder::dynamic(), box, {x, 0.501f});
    }
    return last;
}

// The bits of every contact pair's colliders and tracked points, in graph order.
std::vector<std::uint32_t> contact_bits(const NarrowPhase& narrow_phase) {
    std::vector<std::uint32_t> bits;
    for (const auto& edge : narrow_phase.contact_graph().graph.raw_edges()) {
        const ContactPair& pair = edge.weight;
        bits.push_back(pair.collider1.index.slot);
        bits.push_back(pair.collider2.index.slot);
        bits.push_back(pair.has_any_active_contact);
        for (const ContactManifold& m : pair.manifolds) {
            bits.push_back(std::uint32_t(m.data.solver_contacts.size()));
            for (const auto& p : m.points) {
                for (const Real v : {p.local_point1.x, p.local_point1.y, p.local_point2.x, p.local_point2.y, p.distance}) {
                    bits.push_back(std::bit_cast<std::uint32_t>(v));
                }
            }
        }
    }
    return bits;
}

TEST(CollisionPipeline, FindsTheSameContactsAndEventsAsTheStep) {
    World stepped;
    RecordingEvents step_events;
    stepped.events = &step_events;
    build_scene(stepped);
    stepped.step();

    World detected;
    RecordingEvents detect_events;
    build_scene(detected);
    CollisionPipeline pipeline;
    pipeline.step(detected.params.length_scale * detected.params.prediction_margin, detected.broad_phase,
                  detected.narrow_phase, detected.bodies, detected.colliders, nullptr, detected.default_hooks,
                  detect_events);

    EXPECT_EQ(detected.pose_hash(), stepped.pose_hash());  // the step moved nothing
    ASSERT_EQ(step_events.collisions.size(), 4u);              // three boxes on the ground, one in the sensor
    EXPECT_EQ(detect_events.collisions, step_events.collisions);
    EXPECT_EQ(detected.narrow_phase.contact_graph().graph.raw_edges().size(), 3u);
    EXPECT_EQ(contact_bits(detected.narrow_phase), contact_bits(stepped.narrow_phase));
}

TEST(CollisionPipeline, ConsumesEveryChangeAndDropsDisabledColliders) {
    World w;
    RecordingEvents events;
    const RigidBodyHandle box = build_scene(w);
    CollisionPipeline pipeline;
    const auto update = [&] {
        pipeline.step(0.002f, w.broad_phase, w.narrow_phase, w.bodies, w.colliders, nullptr, w.default_hooks, events);
    };
    update();
    // A new shape queues the parent body for a new mass while the colliders' changes are handled.
    const ColliderHandle collider = w.body(box).colliders.handles[0];
    w.colliders.index_mut(collider).set_shape(SharedShape::cuboid(1.0f, 0.5f));
    update();
    EXPECT_TRUE(w.bodies.modified_bodies().empty());
    EXPECT_TRUE(w.colliders.modified_colliders().empty());
    EXPECT_TRUE(w.body(box).changes.is_empty());
    EXPECT_TRUE(w.colliders.index(collider).changes.is_empty());
    EXPECT_NEAR(w.body(box).mass_props.local_mass_properties.mass(), 2.0f, 1e-6f);
    // Cleared flags: a later edit queues the body again.
    w.bodies.index_mut(box).set_linvel({1.0f, 0.0f}, false);
    EXPECT_EQ(w.bodies.modified_bodies().size(), 1u);
    update();

    // A disabled collider leaves both phases: its contact with the ground and its intersection
    // with the sensor end.
    events.collisions.clear();
    w.colliders.index_mut(collider).set_enabled(false);
    update();
    EXPECT_TRUE(w.colliders.removed_colliders().empty());
    EXPECT_EQ(w.narrow_phase.contact_graph().graph.raw_edges().size(), 2u);
    ASSERT_EQ(events.collisions.size(), 2u);
    for (const CollisionEvent& e : events.collisions) EXPECT_EQ(e.kind, CollisionEvent::Kind::End);
    EXPECT_NE(events.collisions[0].flags.contains(CollisionEventFlags::SENSOR),
              events.collisions[1].flags.contains(CollisionEventFlags::SENSOR));
}

}  // namespace
}  // namespace dravik2d::test
