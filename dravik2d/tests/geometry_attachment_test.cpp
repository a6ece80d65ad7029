#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dravik2d/src/geometry/collider_attachment.hpp"
#include "dravik2d/src/geometry/collider_set.hpp"

using namespace dravik2d;

namespace {

constexpr double PI = 3.14159265358979323846;

// A point mass distribution written out by hand: mass, centre and inertia about that centre.
struct Part {
    double mass;
    double cx, cy;
    double inertia;
};

// The union of the parts, by the parallel-axis rule, in double precision.
Part combine(const std::vector<Part>& parts) {
    Part total{0, 0, 0, 0};
    for (const Part& p : parts) {
        total.mass += p.mass;
        total.cx += p.mass * p.cx;
        total.cy += p.mass * p.cy;
    }
    total.cx /= total.mass;
    total.cy /= total.mass;
    for (const Part& p : parts) {
        const double dx = p.cx - total.cx;
        const double dy = p.cy - total.cy;
        total.inertia += p.inertia + p.mass * (dx * dx + dy * dy);
    }
    return total;
}

void expect_mass(const RigidBody& body, const Part& expected) {
    const MassProperties& local = body.mass_props.local_mass_properties;
    EXPECT_NEAR(local.mass(), expected.mass, 1e-5 * expected.mass);
    EXPECT_NEAR(local.local_center_of_mass.x, expected.cx, 1e-5);
    EXPECT_NEAR(local.local_center_of_mass.y, expected.cy, 1e-5);
    EXPECT_NEAR(local.principal_inertia(), expected.inertia, 1e-5 * expected.inertia);
    // The world values follow the local ones at the body's pose.
    const Vec2 world = body.pos.position.transform_point(local.local_center_of_mass);
    EXPECT_EQ(body.mass_props.world_center_of_mass, world);
    EXPECT_EQ(body.mass_props.effective_inverse_mass, Vec2::repeat(local.inverse_mass));
}

ColliderBuilder at(ColliderBuilder builder, Vec2 translation) {
    builder.position = Iso2::from_translation(translation);
    return builder;
}

// A ball of radius 1 and density 2 at (2, 0): mass 2π, inertia m r² / 2.
const Part BALL{2 * PI, 2, 0, PI};
// A 2 × 1 box of mass 4 at (−1, 0): inertia m (w² + h²) / 12.
const Part BOX{4, -1, 0, 4 * 5.0 / 12};
// The same box at the body origin.
const Part BOX_AT_ORIGIN{4, 0, 0, 4 * 5.0 / 12};
// A given record: mass 3 at (0, 1) with inertia 2.
const Part RECORD{3, 0, 1, 2};

struct Scene {
    RigidBodySet bodies;
    ColliderSet colliders;
    IslandManager islands;
    RigidBodyHandle body;
    ColliderHandle ball, box, record;

    Scene() {
        RigidBodyBuilder builder = RigidBodyBuilder::dynamic();
        builder.position = Iso2::new_({1, 2}, 0.5f);
        body = bodies.insert(builder);
        ball = colliders.insert_with_parent(at(ColliderBuilder::ball(1).density(2), {2, 0}), body, bodies);
        box = colliders.insert_with_parent(at(ColliderBuilder::cuboid(1, 0.5f).mass(4), {-1, 0}), body, bodies);
        record = colliders.insert_with_parent(
            ColliderBuilder::ball(0.1f).mass_properties(MassProperties::new_({0, 1}, 3, 2)), body, bodies);
    }
    RigidBody& rb() { return bodies.index_mut_internal(body); }
};

}  // namespace

TEST(BodyMassFromColliders, AttachingSumsTheColliders) {
    Scene s;
    expect_mass(s.rb(), combine({BALL, BOX, RECORD}));
    // Recomputing from scratch gives the same.
    recompute_mass_properties_from_colliders(s.rb(), s.colliders);
    expect_mass(s.rb(), combine({BALL, BOX, RECORD}));
    EXPECT_EQ(s.rb().colliders.handles, (ColliderList{s.ball, s.box, s.record}));
}

TEST(BodyMassFromColliders, DetachingAndReattachingUpdateIt) {
    Scene s;
    // Detached: the step recomputes, taking only what is still attached.
    s.colliders.set_parent(s.box, std::nullopt, s.bodies);
    EXPECT_TRUE(s.rb().changes.contains(RigidBodyChanges::COLLIDERS));
    recompute_mass_properties_from_colliders(s.rb(), s.colliders);
    expect_mass(s.rb(), combine({BALL, RECORD}));

    // Given back, a collider that had no parent sits at the body origin; attaching adds it at once.
    s.colliders.set_parent(s.box, s.body, s.bodies);
    expect_mass(s.rb(), combine({BALL, RECORD, BOX_AT_ORIGIN}));
    recompute_mass_properties_from_colliders(s.rb(), s.colliders);
    expect_mass(s.rb(), combine({BALL, RECORD, BOX_AT_ORIGIN}));

    // Removed or switched off: left out of the recomputation.
    s.colliders.remove(s.record, s.islands, s.bodies, true);
    s.colliders.index_mut(s.ball).set_enabled(false);
    recompute_mass_properties_from_colliders(s.rb(), s.colliders);
    expect_mass(s.rb(), BOX_AT_ORIGIN);

    // A changed mass choice counts at the next recomputation.
    s.colliders.index_mut(s.ball).set_enabled(true);
    s.colliders.index_mut(s.ball).set_density(4);
    recompute_mass_properties_from_colliders(s.rb(), s.colliders);
    expect_mass(s.rb(), combine({{4 * PI, 2, 0, 2 * PI}, BOX_AT_ORIGIN}));
}

TEST(BodyMassFromColliders, AdditionalMassComesOnTop) {
    RigidBodySet bodies;
    ColliderSet colliders;
    RigidBodyBuilder builder = RigidBodyBuilder::dynamic();
    builder.additional_mass_properties = RigidBodyAdditionalMassProps::with_mass(3);
    const RigidBodyHandle body = bodies.insert(builder);
    colliders.insert_with_parent(at(ColliderBuilder::ball(1).mass(2), {1, 0}), body, bodies);
    RigidBody& rb = bodies.index_mut_internal(body);
    recompute_mass_properties_from_colliders(rb, colliders);
    // Mass 5 at the ball's centre, the ball's inertia (m r² / 2 = 1) scaled by 5/2.
    expect_mass(rb, {5, 1, 0, 2.5});

    // Locked axes stay locked through a recomputation.
    rb.mass_props.locked_axes = LockedAxes::TRANSLATION_LOCKED_X | LockedAxes::ROTATION_LOCKED_Z;
    recompute_mass_properties_from_colliders(rb, colliders);
    EXPECT_EQ(rb.mass_props.effective_inverse_mass, (Vec2{0, 0.2f}));
    EXPECT_EQ(rb.mass_props.effective_inverse_inertia_sqrt, 0.0f);
}

TEST(BodyMassFromColliders, AttachingWidensTheContinuousCollisionExtents) {
    Scene s;
    const RigidBody& body = s.bodies.index(s.body);
    // The thinnest shape is the record's small ball, the farthest point the big ball's far side.
    EXPECT_FLOAT_EQ(body.ccd.ccd_thickness, 0.1f);
    EXPECT_FLOAT_EQ(body.ccd.ccd_max_distance, 3);

    RigidBodySet bodies;
    ColliderSet colliders;
    const RigidBodyHandle bare = bodies.insert(RigidBodyBuilder::dynamic());
    EXPECT_EQ(bodies.index(bare).ccd.ccd_thickness, vistel2d::REAL_MAX);
    colliders.insert_with_parent(at(ColliderBuilder::cuboid(2, 0.5f), {0, 3}), bare, bodies);
    EXPECT_EQ(bodies.index(bare).ccd.ccd_thickness, 0.5f);
    EXPECT_FLOAT_EQ(bodies.index(bare).ccd.ccd_max_distance, 3 + std::sqrt(4.25f));
}

TEST(CollidersFollowTheirParent, OnInsertionAndWhenTheBodyMoves) {
    Scene s;
    const Iso2 start = Iso2::new_({1, 2}, 0.5f);
    EXPECT_EQ(s.colliders.index(s.ball).position, start * Iso2::from_translation({2, 0}));
    EXPECT_EQ(s.colliders.index(s.record).position, start);

    // The pose set on a body reaches its colliders, each marked modified once.
    std::vector<ColliderHandle> taken;
    s.colliders.take_modified(taken);
    for (ColliderHandle h : taken) s.colliders.index_mut_internal(h).changes = ColliderChanges::empty();
    s.colliders.index_mut(s.box).friction = 0.1f;  // already queued
    const Iso2 moved = Iso2::new_({-4, 0}, 1.5f);
    s.bodies.index_mut(s.body).set_position(moved, true);
    propagate_modified_body_positions_to_colliders(s.bodies, s.colliders);
    for (ColliderHandle h : {s.ball, s.box, s.record}) {
        const Collider& c = s.colliders.index(h);
        EXPECT_EQ(c.position, moved * c.parent->pos_wrt_parent);
        EXPECT_EQ(c.changes, ColliderChanges::MODIFIED | ColliderChanges::POSITION);
    }
    EXPECT_EQ(
        std::vector<ColliderHandle>(s.colliders.modified_colliders().begin(), s.colliders.modified_colliders().end()),
        (std::vector{s.box, s.ball, s.record}));

    // The step's own move: colliders not yet marked go into the step's list, flagged POSITION.
    s.colliders.take_modified(taken);
    for (ColliderHandle h : taken) s.colliders.index_mut_internal(h).changes = ColliderChanges::empty();
    s.colliders.index_mut_internal(s.ball).changes = ColliderChanges::MODIFIED;
    std::vector<ColliderHandle> moved_list;
    const Iso2 next = Iso2::from_translation({0, 7});
    update_positions(s.bodies.index(s.body).colliders, s.colliders, moved_list, next);
    EXPECT_EQ(moved_list, (std::vector{s.box, s.record}));
    EXPECT_EQ(s.colliders.index(s.box).position, next * Iso2::from_translation({-1, 0}));
    EXPECT_EQ(s.colliders.index(s.box).changes, ColliderChanges::POSITION);
    EXPECT_EQ(s.colliders.index(s.ball).changes, ColliderChanges::MODIFIED | ColliderChanges::POSITION);
    EXPECT_TRUE(s.colliders.modified_colliders().empty());
}

TEST(CollidersFollowTheirParent, APosePropagationSkipsBodiesThatDidNotMove) {
    Scene s;
    std::vector<ColliderHandle> taken;
    std::vector<RigidBodyHandle> taken_bodies;
    s.colliders.take_modified(taken);
    s.bodies.take_modified(taken_bodies);
    s.rb().changes = RigidBodyChanges::empty();
    s.bodies.index_mut(s.body).velocity.angvel = 1;  // queued, but not moved
    propagate_modified_body_positions_to_colliders(s.bodies, s.colliders);
    EXPECT_TRUE(s.colliders.modified_colliders().empty());
}

TEST(CollidersFollowTheirParent, AnAttachedColliderWithoutParentIsFatal) {
    Scene s;
    const ColliderParent box_parent = *s.colliders.index(s.box).parent;
    s.colliders.index_mut_internal(s.box).parent = std::nullopt;
    std::vector<ColliderHandle> list;
    EXPECT_DEATH(update_positions(s.bodies.index(s.body).colliders, s.colliders, list, Iso2::identity()),
                 "Could not find the ColliderParent component.");
    s.bodies.index_mut(s.body).set_position(Iso2::from_translation({1, 1}), false);
    EXPECT_DEATH(propagate_modified_body_positions_to_colliders(s.bodies, s.colliders),
                 "Could not find the ColliderParent component.");
    s.colliders.index_mut_internal(s.box).parent = box_parent;
    s.colliders.remove(s.ball, s.islands, s.bodies, false);
    s.rb().colliders.handles.push_back(s.ball);  // a stale handle left in the list
    EXPECT_DEATH(update_positions(s.bodies.index(s.body).colliders, s.colliders, list, Iso2::identity()),
                 "No element at index");
}
