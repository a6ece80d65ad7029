/*
 * Exercises contact pairs built by hand rather than by a simulation. The `manifold` and `pair_of`
 * helpers fill only the fields each check reads, and always pair colliders C1 and C2. The tests
 * cover impulse sums, the deepest-contact search, clearing, begin/end event emission, the
 * conversion of impulses into force events, and a dispatcher that creates and then updates
 * manifolds.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "dravik2d/src/geometry/collider_set.hpp"
#include "dravik2d/src/geometry/contact_force_event.hpp"
#include "dravik2d/src/geometry/contact_pair.hpp"
#include "dravik2d/src/geometry/manifold_dispatchers.hpp"
#include "vistel2d/src/shape/shared_shape.hpp"

using namespace dravik2d;

namespace {

// These are the two sides of every pair built here; emitted events and force events are compared
// against them, so they must stay distinct.
const ColliderHandle C1 = ColliderHandle::from_raw_parts(1, 0);
const ColliderHandle C2 = ColliderHandle::from_raw_parts(2, 0);

// A manifold with the given normal and one tracked point per (impulse, distance).
ContactManifold manifold(Vec2 normal, std::vector<std::pair<Real, Real>> points) {
    ContactManifold m;
    m.data.normal = normal;
    // Each pair becomes one tracked contact with only its impulse and distance set; the manifold's
    // other fields keep their defaults.
    for (const auto& [impulse, distance] : points) {
        TrackedContact contact;
        contact.data.impulse = impulse;
        contact.distance = distance;
        m.points.push_back(contact);
    }
    return m;
}

ContactPair pair_of(std::vector<ContactManifold> manifolds) {
    ContactPair pair(C1, C2);
    pair.manifolds = std::move(manifolds);
    return pair;
}

// Records what the emitters send.
struct Recorder {
    // Both vectors fill in lockstep, one entry per call, so the same index in each belongs to the
    // same event.
    std::vector<CollisionEvent> events;
    std::vector<const ContactPair*> pairs;
    void handle_collision_event(const RigidBodySet&, const ColliderSet&, const CollisionEvent& event,
                                const ContactPair* pair) {
        events.push_back(event);
        pairs.push_back(pair);
    }
};

}  // namespace

// The manifold's points sit in the tail padding of its dynamics record: writing the record whole
// (copied, moved, reset) must leave them alone.
TEST(ContactManifold, WritingTheRecordKeepsThePointsInItsPadding) {
    ContactManifold m = manifold({0.0f, 1.0f}, {{1.5f, -0.25f}, {2.5f, 0.125f}});
    m.local_normal1 = {0.0f, 1.0f};
    m.part_id1 = 7;
    // This copy is taken before the record is overwritten, so the later comparisons test the
    // points as they were, not a shared object.
    const ContactManifold before = m;

    ContactManifoldData other;
    // Every kind of field gets a non-default value, so a write that spilled past the record's own
    // members would change the points and show up.
    other.user_data = 0xFFFFFFFFu;
    other.relative_dominance = -1;
    other.rigid_body1 = RigidBodyHandle::from_raw_parts(4, 4);
    other.solver_contacts.resize(3);
    // The record is written three ways (copy, move and assignment of a default); the checks below
    // are only reached after all three.
    m.data = other;
    m.data = std::move(other);
    m.data = ContactManifoldData{};
    EXPECT_EQ(m.points, before.points);
    EXPECT_EQ(m.local_normal1, before.local_normal1);
    EXPECT_EQ(m.part_id1, 7u);
    EXPECT_EQ(m.data, ContactManifoldData{});
}

TEST(ContactPair, ImpulseSums) {
    const ContactPair pair = pair_of({
        manifold({1, 0}, {{2, 0}, {3, 0}}),  // total 5
        manifold({0, 1}, {}),                // no points: total 0
        manifold({0, -1}, {{7, 0}}),         // total 7
        manifold({-1, 0}, {{7, 0}}),         // equal, not greater: does not replace
    });
    EXPECT_EQ(total_impulse(pair.manifolds[0]), 5.0f);
    EXPECT_EQ(total_impulse(pair.manifolds[1]), 0.0f);
    // Each manifold's normal is scaled by its summed impulse: (1,0)*5 + (0,1)*0 + (0,-1)*7 +
    // (-1,0)*7 = (5-7, -7).
    EXPECT_EQ(pair.total_impulse(), (Vec2{5 - 7, -7}));
    // The magnitude adds the scalar sums, 5+0+7+7 = 19, not the length of the vector sum.
    EXPECT_EQ(pair.total_impulse_magnitude(), 19.0f);
    // Both 7s qualify; only a strictly greater sum replaces the current best, so the (0,-1)
    // manifold, met first, wins.
    EXPECT_EQ(pair.max_impulse(), (std::pair<Real, Vec2>{7.0f, Vec2{0, -1}}));

    // Non-positive sums never become the maximum.
    const ContactPair negative = pair_of({manifold({1, 0}, {{-1, 0}}), manifold({0, 1}, {{0, 0}})});
    // The search starts from zero, and sums of -1 and 0 never exceed it, so the zero direction
    // stays.
    EXPECT_EQ(negative.max_impulse(), (std::pair<Real, Vec2>{0.0f, Vec2::zeros()}));
}

TEST(ContactPair, DeepestContactPrefersTheEarliestOnTies) {
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    ContactPair pair = pair_of({
        manifold({1, 0}, {}),
        manifold({1, 0}, {{0, 0.5f}, {0, -0.25f}}),
        manifold({1, 0}, {{0, -0.25f}, {0, 0.0f}}),
    });
    auto deepest = pair.find_deepest_contact();
    ASSERT_TRUE(deepest.has_value());
    // Manifold 2 also has a point at -0.25, but it comes later and does not replace the one
    // already found.
    EXPECT_EQ(deepest->manifold, &pair.manifolds[1]);
    EXPECT_EQ(deepest->contact, &pair.manifolds[1].points[1]);

    // Each manifold picks its own best first: a NaN first point keeps its manifold out.
    pair = pair_of({manifold({1, 0}, {{0, 1}}), manifold({1, 0}, {{0, nan}, {0, -3}})});
    // A NaN distance compares false with anything, so the -3 point never replaces it; the NaN
    // candidate then never beats distance 1 either.
    deepest = pair.find_deepest_contact();
    ASSERT_TRUE(deepest.has_value());
    EXPECT_EQ(deepest->contact, &pair.manifolds[0].points[0]);
}

TEST(ContactPair, ClearKeepsTheOpenBegin) {
    ContactPair pair = pair_of({manifold({1, 0}, {{1, 0}})});
    pair.has_any_active_contact = true;
    pair.start_event_emitted = true;
    // The flag that a begin was sent survives, so that open begin is still recorded after the pair
    // is emptied.
    pair.clear();
    EXPECT_TRUE(pair.manifolds.empty());
    EXPECT_FALSE(pair.has_any_active_contact);
    EXPECT_FALSE(pair.workspace.has_value());
    EXPECT_TRUE(pair.start_event_emitted);
}

TEST(ContactPair, EmittersRecordAndSendTheEvents) {
    const RigidBodySet bodies;
    const ColliderSet colliders;
    Recorder recorder;
    ContactPair pair(C1, C2);
    IntersectionPair intersection;

    // Each start sets the flag and each stop clears it again. The intersection takes its handles
    // as arguments and reports them in that order (C2, C1), with the SENSOR flag and a null pair.
    pair.emit_start_event(bodies, colliders, recorder);
    EXPECT_TRUE(pair.start_event_emitted);
    pair.emit_stop_event(bodies, colliders, recorder);
    EXPECT_FALSE(pair.start_event_emitted);
    intersection.emit_start_event(bodies, colliders, C2, C1, recorder);
    EXPECT_TRUE(intersection.start_event_emitted);
    intersection.emit_stop_event(bodies, colliders, C2, C1, recorder);
    EXPECT_FALSE(intersection.start_event_emitted);

    const CollisionEventFlags sensor = CollisionEventFlags::SENSOR;
    EXPECT_EQ(recorder.events,
              (std::vector{CollisionEvent::begin(C1, C2, {}), CollisionEvent::end(C1, C2, {}),
                           CollisionEvent::begin(C2, C1, sensor), CollisionEvent::end(C2, C1, sensor)}));
    EXPECT_EQ(recorder.pairs, (std::vector<const ContactPair*>{&pair, &pair, nullptr, nullptr}));
}

TEST(ContactForceEvent, ImpulsesOverTheStepBecomeForces) {
    const ContactPair pair = pair_of({
        manifold({1, 0}, {{2, 0}, {6, 0}}),
        manifold({0, 1}, {{0, 0}, {0, 0}}),   // no impulse: never the direction of the maximum
        manifold({0, -1}, {{6, 0}, {1, 0}}),  // equal to the maximum: does not replace it
    });
    // Forces are impulses divided by dt = 0.5. Total: (1,0)*(2+6)/0.5 + (0,-1)*(6+1)/0.5 = (16,
    // -14). The maximum is taken per point: 6/0.5 = 12 in the first manifold, and the later equal
    // 6 does not replace it.
    const ContactForceEvent event = ContactForceEvent::from_contact_pair(0.5f, pair, 123);
    EXPECT_EQ(event.collider1, C1);
    EXPECT_EQ(event.collider2, C2);
    EXPECT_EQ(event.total_force, (Vec2{16, -14}));
    EXPECT_EQ(event.total_force_magnitude, 123.0f);  // taken as given
    EXPECT_EQ(event.max_force_direction, (Vec2{1, 0}));
    EXPECT_EQ(event.max_force_magnitude, 12.0f);

    // A step too short to invert gives no force.
    for (Real dt : {0.0f, 1e-20f, -1e-20f}) {
        // Zero and near-zero steps (of either sign) give zero forces. The direction of the maximum
        // is still chosen from the impulses, and the given total magnitude passes through.
        SCOPED_TRACE(dt);
        const ContactForceEvent zero = ContactForceEvent::from_contact_pair(dt, pair, 5);
        EXPECT_EQ(zero.total_force, Vec2::zeros());
        EXPECT_EQ(zero.max_force_magnitude, 0.0f);
        EXPECT_EQ(zero.max_force_direction, (Vec2{1, 0}));
        EXPECT_EQ(zero.total_force_magnitude, 5.0f);
    }
    // With no manifolds there is no direction to pick, so it stays zero.
    const ContactForceEvent none = ContactForceEvent::from_contact_pair(1, pair_of({}), 0);
    EXPECT_EQ(none.max_force_direction, Vec2::zeros());
}

TEST(PersistentQueryDispatcher, CreatesManifoldsCarryingDefaultRecords) {
    const std::shared_ptr<PersistentQueryDispatcher> dispatcher = std::make_shared<DefaultPersistentQueryDispatcher>();
    const SharedShape ball = SharedShape::ball(1);
    ContactPair pair(C1, C2);
    // Two unit balls 1.5 apart along x: one point, penetrating by 0.5.
    const auto result = dispatcher->contact_manifolds(Iso2::from_translation({1.5f, 0}), *ball, *ball, 0.1f,
                                                      pair.manifolds, pair.workspace);
    // Unit-radius balls whose centres are 1.5 apart overlap by 2 - 1.5 = 0.5; the 0.1 margin does
    // not change this.
    EXPECT_TRUE(result.is_ok());
    ASSERT_EQ(pair.manifolds.size(), 1u);
    const ContactManifold& m = pair.manifolds[0];
    // Freshly created manifolds and points carry default solver records.
    EXPECT_EQ(m.data, ContactManifoldData{});
    ASSERT_EQ(m.points.size(), 1u);
    EXPECT_EQ(m.points[0].data, ContactData{});
    EXPECT_FLOAT_EQ(m.points[0].distance, -0.5f);

    // The solver's impulses survive the next update of the same features.
    pair.manifolds[0].points[0].data.impulse = 4;
    pair.manifolds[0].data.user_data = 9;
    dispatcher->contact_manifolds(Iso2::from_translation({1.6f, 0}), *ball, *ball, 0.1f, pair.manifolds,
                                  pair.workspace);
    EXPECT_EQ(pair.manifolds[0].points[0].data.impulse, 4.0f);
    EXPECT_EQ(pair.manifolds[0].data.user_data, 9u);
    EXPECT_EQ(pair.total_impulse_magnitude(), 4.0f);
}
