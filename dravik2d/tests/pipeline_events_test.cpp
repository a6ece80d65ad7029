/*
 * Checks the event handlers that collision detection reports through. Each test builds a one-point
 * contact pair with `pair_with_impulse` and sends events into a `Collecting` fixture, whose
 * `ChannelEventCollector` pushes collision events and contact-force events into two separate
 * channels that the test then drains with `try_recv`. The tests cover forwarding of both kinds,
 * delivery from several threads at once, sending after one receiver is dropped, and a
 * `DefaultEventHandler` that takes every call and does nothing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <thread>
#include <vector>

#include "dravik2d/src/pipeline/event_handler.hpp"

using namespace dravik2d;

namespace {

// The single point carries the whole impulse along the normal (0, 1). With impulse 3 and a time
// step of 0.5 the expected total force is (0, 6), and with impulse i over a step of 1 the largest
// force magnitude is i, which the threaded test checks.
ContactPair pair_with_impulse(ColliderHandle c1, ColliderHandle c2, Real impulse) {
    ContactPair pair(c1, c2);
    ContactManifold m;
    m.data.normal = {0, 1};
    TrackedContact point;
    point.data.impulse = impulse;
    m.points.push_back(point);
    pair.manifolds.push_back(m);
    return pair;
}

// A collector over two fresh channels, with the stores its callbacks are given.
struct Collecting {
    // Empty stores that exist only because every callback takes them; no test inserts anything
    // into them.
    const RigidBodySet bodies;
    const ColliderSet colliders;
    // Members are initialised in declaration order, so both channels exist before `collector` is
    // built from their senders below.
    std::pair<Sender<CollisionEvent>, Receiver<CollisionEvent>> collisions = channel<CollisionEvent>();
    std::pair<Sender<ContactForceEvent>, Receiver<ContactForceEvent>> forces = channel<ContactForceEvent>();
    ChannelEventCollector collector{collisions.first, forces.first};
};

}  // namespace

TEST(ChannelEventCollector, ForwardsBothKindsOfEvents) {
    Collecting c;
    // Calls go through the `EventHandler` base reference, so the collector is reached through its
    // virtual overrides.
    EventHandler& events = c.collector;
    const ColliderHandle a = ColliderHandle::from_raw_parts(0, 0);
    const ColliderHandle b = ColliderHandle::from_raw_parts(1, 0);
    ContactPair pair = pair_with_impulse(a, b, 3);
    // Emitting the start event produces one collision event, `begin(a, b, {})`, with empty flags.
    pair.emit_start_event(c.bodies, c.colliders, events);
    events.handle_contact_force_event(0.5f, c.bodies, c.colliders, pair, 6);

    // Exactly one collision event is expected: the force call on the next line goes only to the
    // force channel.
    EXPECT_EQ(c.collisions.second.try_recv(), std::optional{CollisionEvent::begin(a, b, {})});
    EXPECT_FALSE(c.collisions.second.try_recv().has_value());
    const std::optional<ContactForceEvent> force = c.forces.second.try_recv();
    ASSERT_TRUE(force.has_value());
    EXPECT_EQ(*force, ContactForceEvent::from_contact_pair(0.5f, pair, 6));
    EXPECT_EQ(force->total_force, (Vec2{0, 6}));
}

// Six threads each send 2000 collision events and 2000 force events through one shared collector,
// for 24000 events in all.
TEST(ChannelEventCollector, DeliversEveryEventSentFromSeveralThreads) {
    constexpr std::uint32_t THREADS = 6;
    constexpr std::uint32_t PER_THREAD = 2000;
    Collecting c;

    // Each thread sends its numbered events through the one collector; collider 1's slot names
    // the thread, collider 2's slot the event's number.
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < THREADS; ++t) {
        // `c` is captured by reference, so every thread shares the one collector; `t` is captured
        // by value so that each thread keeps its own number.
        threads.emplace_back([&c, t] {
            for (std::uint32_t i = 0; i < PER_THREAD; ++i) {
                const ColliderHandle c1 = ColliderHandle::from_raw_parts(t, 0);
                const ColliderHandle c2 = ColliderHandle::from_raw_parts(i, 0);
                // No contact pair is passed with this end event; only the two handles identify it.
                c.collector.handle_collision_event(c.bodies, c.colliders, CollisionEvent::end(c1, c2, {}), nullptr);
                c.collector.handle_contact_force_event(1.0f, c.bodies, c.colliders,
                                                       pair_with_impulse(c1, c2, static_cast<Real>(i)), 0);
            }
        });
    }
    // Drain while the senders run: the receivers may live on another thread.
    std::map<std::uint32_t, std::vector<std::uint32_t>> collisions;
    std::map<std::uint32_t, std::vector<std::uint32_t>> forces;
    std::size_t received = 0;
    // Two events per iteration: 2 × 6 × 2000 = 24000.
    const std::size_t expected = 2 * THREADS * PER_THREAD;
    // The loop drains both receivers while the senders still run, so the channels never have to
    // hold all 24000 events at once.
    while (received < expected) {
        if (auto e = c.collisions.second.try_recv()) {
            collisions[e->collider1.index.slot].push_back(e->collider2.index.slot);
            ++received;
        } else if (auto f = c.forces.second.try_recv()) {
            // The pair was built with impulse i and the call used a step of 1.0, so the largest
            // force equals i, the slot of collider 2.
            EXPECT_EQ(f->max_force_magnitude, static_cast<Real>(f->collider2.index.slot));
            forces[f->collider1.index.slot].push_back(f->collider2.index.slot);
            ++received;
        } else {
            std::this_thread::yield();
        }
    }
    // The threads are joined only after every expected event has arrived.
    for (std::thread& t : threads) t.join();
    EXPECT_FALSE(c.collisions.second.try_recv().has_value());
    EXPECT_FALSE(c.forces.second.try_recv().has_value());

    // Every event arrived once, each thread's in the order it sent them.
    std::vector<std::uint32_t> in_order(PER_THREAD);
    // 0, 1, …, 1999: the order in which each thread sent its events.
    for (std::uint32_t i = 0; i < PER_THREAD; ++i) in_order[i] = i;
    ASSERT_EQ(collisions.size(), THREADS);
    ASSERT_EQ(forces.size(), THREADS);
    for (std::uint32_t t = 0; t < THREADS; ++t) {
        SCOPED_TRACE(t);
        // Equality with `in_order` proves both that nothing was lost or duplicated and that each
        // thread's events kept their order.
        EXPECT_EQ(collisions[t], in_order);
        EXPECT_EQ(forces[t], in_order);
    }
}

TEST(ChannelEventCollector, DropsEventsOnceTheReceiverIsGone) {
    Collecting c;
    { auto gone = std::move(c.collisions.second); }
    const ContactPair pair = pair_with_impulse({}, {}, 1);
    // Sending to the channel whose receiver is gone must not fail or throw.
    c.collector.handle_collision_event(c.bodies, c.colliders, CollisionEvent::begin({}, {}, {}), &pair);
    c.collector.handle_contact_force_event(1, c.bodies, c.colliders, pair, 1);
    // The force channel still has its receiver, so its event is delivered.
    EXPECT_TRUE(c.forces.second.try_recv().has_value());
}

TEST(DefaultEventHandler, IgnoresEveryEvent) {
    const RigidBodySet bodies;
    const ColliderSet colliders;
    DefaultEventHandler handler;
    ContactPair pair(ColliderHandle{}, ColliderHandle{});
    pair.emit_start_event(bodies, colliders, handler);
    // The flag lives on the pair, so it is set even though the handler ignores the event.
    EXPECT_TRUE(pair.start_event_emitted);
    handler.handle_contact_force_event(1, bodies, colliders, pair, 1);
}
