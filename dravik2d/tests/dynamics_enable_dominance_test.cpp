/*
 * Checks that the enabled and dominance setters add their change flags only when the value
 * changes. It also checks that calling them through the set's tracked accessors queues the body as
 * modified.
 */
#include <gtest/gtest.h>

#include "dravik2d/src/dynamics/rigid_body_set.hpp"

using namespace dravik2d;

TEST(RigidBody, EnabledAndDominanceSettersAddTheirFlags) {
    RigidBody body = RigidBodyBuilder::dynamic().build();
    // Starting from MODIFIED alone lets each check see exactly which flags a setter added.
    body.changes = RigidBodyChanges::MODIFIED;

    body.set_enabled(true);
    body.set_dominance_group(0);
    EXPECT_EQ(body.changes, RigidBodyChanges::MODIFIED);  // unchanged values

    body.set_dominance_group(-3);
    EXPECT_EQ(body.dominance_group, -3);
    EXPECT_EQ(body.changes, RigidBodyChanges::MODIFIED | RigidBodyChanges::DOMINANCE);

    body.changes = RigidBodyChanges::MODIFIED;
    body.set_enabled(false);
    EXPECT_FALSE(body.enabled);
    EXPECT_EQ(body.changes, RigidBodyChanges::MODIFIED | RigidBodyChanges::ENABLED_OR_DISABLED);

    // Re-enabled: also SLEEP, so the step makes it active again.
    body.changes = RigidBodyChanges::MODIFIED;
    body.set_enabled(true);
    EXPECT_TRUE(body.enabled);
    EXPECT_EQ(body.changes,
              RigidBodyChanges::MODIFIED | RigidBodyChanges::ENABLED_OR_DISABLED | RigidBodyChanges::SLEEP);
}

TEST(RigidBodySet, SettersThroughTrackedAccessQueueTheBody) {
    RigidBodySet bodies;
    const RigidBodyHandle h = bodies.insert(RigidBodyBuilder::dynamic());
    std::vector<RigidBodyHandle> taken;
    // Drains the handle that insert queued, so the later check sees only what the setters queue.
    bodies.take_modified(taken);
    // Clears the flags through the internal accessor before the setters run.
    bodies.index_mut_internal(h).changes = RigidBodyChanges::empty();

    // Both setters run through tracked access, yet the handle appears in the queue once.
    bodies.index_mut(h).set_dominance_group(5);
    bodies.get_mut(h)->set_enabled(false);
    EXPECT_EQ(std::vector<RigidBodyHandle>(bodies.modified_bodies().begin(), bodies.modified_bodies().end()),
              std::vector{h});
    EXPECT_EQ(bodies.index(h).changes,
              RigidBodyChanges::MODIFIED | RigidBodyChanges::DOMINANCE | RigidBodyChanges::ENABLED_OR_DISABLED);
}
