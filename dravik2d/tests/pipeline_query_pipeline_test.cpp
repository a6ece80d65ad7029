/*
 * Checks the query pipeline against brute force and checks the query filter's rules. A seeded
 * random `Scene` of colliders on dynamic, fixed and kinematic bodies or on no body, with some
 * sensors and some disabled, is queried through a pipeline kept up to date incrementally from the
 * change lists and through one rebuilt from scratch. Every ray, point, shape and box query, under
 * nine filters, must give the answer that a direct loop over the colliders gives, and this holds
 * again after each of three rounds of random edits. The tests that follow use a small fixed
 * `FilterScene` to check each filter flag and exclusion, the handling of disabled and removed
 * colliders, the swept-box generators, a custom dispatcher, and the aborts when a parent body or
 * collider is no longer stored.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "dravik2d/src/dynamics/island_manager.hpp"
#include "dravik2d/src/geometry/collider_attachment.hpp"
#include "dravik2d/src/geometry/collider_set.hpp"
#include "dravik2d/src/pipeline/query_pipeline/collider_aabb_generators.hpp"
#include "dravik2d/src/pipeline/query_pipeline/query_filter.hpp"
#include "dravik2d/src/pipeline/query_pipeline/query_pipeline.hpp"
#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/cuboid.hpp"

using namespace dravik2d;
using vistel2d::Ball;
using vistel2d::Cuboid;
using vistel2d::Rot2;

namespace {

// A scene of colliders of every kind of parent, some sensors, some disabled, in random groups.
struct Scene {
    // The fixed seed makes the scene, its edits and all query inputs the same on every run, so a
    // failure can be reproduced.
    std::mt19937 rng{20240611};
    RigidBodySet bodies;
    ColliderSet colliders;
    IslandManager islands;
    // Every body ever inserted; `shake` checks `contains` before it edits one.
    std::vector<RigidBodyHandle> body_handles;

    // A real drawn uniformly from [a, b).
    Real uniform(Real a, Real b) { return std::uniform_real_distribution<Real>(a, b)(rng); }
    // An integer from 0 to n − 1, so `pick(n) == 0` happens about once in n draws.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    Vec2 point() { return {uniform(-20.0f, 20.0f), uniform(-20.0f, 20.0f)}; }
    Iso2 pose() { return {Rot2::from_angle(uniform(-3.0f, 3.0f)), point()}; }

    ColliderBuilder random_builder() {
        auto builder = [&]() -> ColliderBuilder {
            // One of seven shape kinds, each chosen with equal chance; the polyline is the default
            // case.
            switch (pick(7)) {
                case 0: return ColliderBuilder::ball(uniform(0.2f, 1.5f));
                case 1: return ColliderBuilder::cuboid(uniform(0.2f, 1.5f), uniform(0.2f, 1.5f));
                case 2: return ColliderBuilder::capsule_y(uniform(0.2f, 1.0f), uniform(0.2f, 0.8f));
                case 3: return ColliderBuilder::triangle({-1, -0.5f}, {1.2f, -0.3f}, {0.1f, 1.1f});
                case 4: return ColliderBuilder::segment({-1.5f, 0}, {1.5f, 0.3f});
                case 5: return ColliderBuilder::round_cuboid(0.6f, 0.3f, 0.1f);
                default:
                    return ColliderBuilder::polyline({{-2, 0}, {-1, 1}, {0, -0.5f}, {1, 0.8f}, {2, 0}});
            }
        }();
        // About one collider in six is a sensor.
        builder.is_sensor = pick(6) == 0;
        // The membership is a single bit among the lowest three, and the filter is all groups, so
        // the `groups` filter in `filters` sees a mix of members and non-members.
        builder.collision_groups = {Group::from_bits_retain(1u << pick(3)), Group::ALL};
        return builder;
    }

    ColliderHandle add_random_collider() {
        ColliderBuilder builder = random_builder();
        // One collider in four has no parent and is placed at a random world pose. The others get
        // a new dynamic, fixed or velocity-based kinematic body, each with equal chance, and a
        // small offset from it: up to 1 radian of rotation and 0.5 of translation on each axis.
        const int parent = pick(4);
        if (parent == 0) {
            builder.position = pose();
            return colliders.insert(builder);
        }
        RigidBodyBuilder body = parent == 1   ? RigidBodyBuilder::dynamic()
                                : parent == 2 ? RigidBodyBuilder::fixed()
                                              : RigidBodyBuilder::kinematic_velocity_based();
        body.position = pose();
        const RigidBodyHandle handle = bodies.insert(body);
        body_handles.push_back(handle);
        builder.position = {Rot2::from_angle(uniform(-1.0f, 1.0f)), {uniform(-0.5f, 0.5f), uniform(-0.5f, 0.5f)}};
        return colliders.insert_with_parent(builder, handle, bodies);
    }

    void build(int count) {
        for (int i = 0; i < count; ++i) {
            const ColliderHandle h = add_random_collider();
            // About one collider in ten is disabled right after insertion, so disabled colliders
            // reach the tree builders as well.
            if (pick(10) == 0) colliders.index_mut(h).set_enabled(false);
        }
    }

    // Hands the change lists over, as the step does, and clears the flags they name.
    void take_changes(std::vector<ColliderHandle>& modified, std::vector<ColliderHandle>& removed) {
        // Body moves are pushed to the colliders first, so the colliders' positions, and the
        // modified list taken next, already reflect them.
        propagate_modified_body_positions_to_colliders(bodies, colliders);
        colliders.take_modified(modified);
        colliders.take_removed(removed);
        for (ColliderHandle h : modified) {
            // A collider that was removed is no longer stored, so `get_mut_internal` finds nothing
            // and it is skipped. Clearing the flags of stored colliders lets a later edit queue
            // them again.
            if (Collider* c = colliders.get_mut_internal(h)) c->changes = ColliderChanges::empty();
        }
        std::vector<RigidBodyHandle> taken;
        bodies.take_modified(taken);
        for (RigidBodyHandle h : taken) {
            if (RigidBody* b = bodies.get_mut_internal(h)) b->changes = RigidBodyChanges::empty();
        }
    }

    // Moves some bodies, removes, adds, disables and re-enables some colliders.
    void shake() {
        // Each body is moved to a new random pose with a chance of one half.
        for (RigidBodyHandle h : body_handles) {
            if (pick(2) == 0 && bodies.contains(h)) bodies.index_mut(h).set_position(pose(), true);
        }
        // The handles are copied out first, so removals inside the loop do not change the set
        // while it is being walked.
        std::vector<ColliderHandle> live;
        for (const auto& [h, c] : colliders) live.push_back(h);
        for (ColliderHandle h : live) {
            // With twelve outcomes, each collider is removed, has its enabled state flipped, or
            // (if it has no parent) is moved, each with chance 1/12; it is left alone otherwise.
            switch (pick(12)) {
                case 0: colliders.remove(h, islands, bodies, false); break;
                case 1: colliders.index_mut(h).set_enabled(!colliders.index(h).is_enabled()); break;
                case 2:
                    if (!colliders.index(h).parent) colliders.index_mut(h).position = pose();
                    break;
                default: break;
            }
        }
        // Eight new colliders each round keep the scene from shrinking and bring new handles into
        // the incremental update.
        for (int i = 0; i < 8; ++i) add_random_collider();
    }
};

// Nine filters: the first is default and accepts everything; the others test one parent-type mix,
// sensors and solids, groups, a single excluded collider, an excluded body, and a predicate. The
// predicate is passed by reference from the caller because a `Predicate` may only be built from a
// named callable.
std::vector<QueryFilter> filters(const Scene& scene, const std::vector<ColliderHandle>& handles,
                                 QueryFilter::Predicate& odd_slots) {
    std::vector<QueryFilter> out(9);
    out[1].flags = QueryFilterFlags::EXCLUDE_FIXED;
    out[2].flags = QueryFilterFlags::ONLY_DYNAMIC;
    out[3].flags = QueryFilterFlags::EXCLUDE_SENSORS | QueryFilterFlags::EXCLUDE_KINEMATIC;
    out[4].flags = QueryFilterFlags::EXCLUDE_SOLIDS;
    out[5].groups = GroupMembership{Group::ALL, Group::GROUP_1 | Group::GROUP_3};
    out[6].exclude_collider = handles.front();
    out[7].exclude_rigid_body = scene.body_handles.front();
    out[8].predicate = odd_slots;
    return out;
}

// Checks one optional (handle, value) answer against the brute-force values of every collider
// that answered: the same best value, from a collider that gives exactly it.
template <class Value, class Key>
void expect_best(const char* what, const std::optional<std::pair<ColliderHandle, Value>>& got,
                 const std::map<ColliderHandle, Value>& expected, Key key, int& hits, int& misses) {
    // A tie for the best value accepts any tied collider. For example, times {A: 0.4, B: 0.4, C:
    // 0.9} pass whether the pipeline answers A or B.
    SCOPED_TRACE(what);
    // No collider answered in brute force, so the pipeline must answer nothing; this counts as a
    // miss.
    if (expected.empty()) {
        EXPECT_FALSE(got.has_value());
        ++misses;
        return;
    }
    ++hits;
    ASSERT_TRUE(got.has_value());
    Real best = key(expected.begin()->second);
    for (const auto& [h, v] : expected) best = std::min(best, key(v));
    EXPECT_EQ(key(got->second), best);
    // The returned collider must be one that answered in brute force, and its own brute-force
    // value must equal the returned value, not just the best value.
    ASSERT_TRUE(expected.count(got->first)) << got->first;
    EXPECT_EQ(key(expected.at(got->first)), key(got->second));
}

struct Counts {
    int hits = 0;
    int misses = 0;
};

// Every query against brute force over the colliders, under every filter.
void expect_queries_agree_with_brute_force(Scene& scene, const QueryPipeline& pipeline, Counts& counts) {
    const vistel2d::DefaultQueryDispatcher dispatcher;
    std::vector<ColliderHandle> handles;
    for (const auto& [h, c] : scene.colliders) handles.push_back(h);
    auto odd = [](ColliderHandle h, const Collider&) { return h.index.slot % 2 == 1; };
    QueryFilter::Predicate odd_slots(odd);
    const Ball ball(0.7f);
    const Cuboid box({0.5f, 1.2f});

    // The filters vector is a temporary, but the range-for keeps it alive for the whole loop, and
    // its predicate refers to `odd_slots`, which outlives it.
    for (const QueryFilter& filter : filters(scene, handles, odd_slots)) {
        // The colliders a query may see.
        std::vector<std::pair<ColliderHandle, const Collider*>> seen;
        // The brute-force set for this filter: the enabled colliders that the filter accepts, the
        // same colliders the pipeline may answer with.
        for (const auto& [h, c] : scene.colliders) {
            if (c.is_enabled() && filter.test(scene.bodies, h, c)) seen.push_back({h, &c});
        }
        for (int q = 0; q < 25; ++q) {
            // Queries alternate between solid and hollow, so both kinds of ray and point answer
            // are checked.
            const bool solid = q % 2 == 0;
            const Vec2 origin = scene.point();
            // Each direction component is at most 10 in size and the maximum time is 2, so the ray
            // reaches up to about 28 units, about the size of the scene.
            const vistel2d::Ray ray{origin, Vec2{scene.uniform(-1, 1), scene.uniform(-1, 1)} * 10.0f};
            std::map<ColliderHandle, Real> toi;
            std::map<ColliderHandle, RayHit> normal_hits;
            for (const auto& [h, c] : seen) {
                if (auto t = c->shape->cast_ray(c->position, ray, 2.0f, solid)) toi[h] = *t;
                if (auto r = c->shape->cast_ray_and_get_normal(c->position, ray, 2.0f, solid)) normal_hits[h] = *r;
            }
            expect_best("cast_ray", pipeline.cast_ray(scene.bodies, scene.colliders, ray, 2.0f, solid, filter), toi,
                        [](Real t) { return t; }, counts.hits, counts.misses);
            const auto with_normal =
                pipeline.cast_ray_and_get_normal(scene.bodies, scene.colliders, ray, 2.0f, solid, filter);
            expect_best("cast_ray_and_get_normal", with_normal, normal_hits,
                        [](const RayHit& r) { return r.time_of_impact; }, counts.hits, counts.misses);
            // Beyond the time, the whole hit, normal included, must match the brute-force hit of
            // the same collider.
            if (with_normal) {
                EXPECT_EQ(with_normal->second, normal_hits.at(with_normal->first));
            }

            // Points: the nearest projection, or with `solid` a collider holding the point.
            const Vec2 p = scene.point();
            std::map<ColliderHandle, Real> distance;
            std::map<ColliderHandle, Real> feature_distance;
            std::set<ColliderHandle> inside;
            for (const auto& [h, c] : seen) {
                const PointProjection proj = c->shape->project_point(c->position, p, solid);
                distance[h] = (proj.point - p).norm();
                if (proj.is_inside) inside.insert(h);
                feature_distance[h] = (c->shape->project_point_and_get_feature(c->position, p).first.point - p).norm();
            }
            const auto projected = pipeline.project_point(scene.bodies, scene.colliders, p, solid, filter);
            // With `solid` and the point inside some collider, any collider that contains it is a
            // correct answer, not only the nearest projection.
            if (solid && !inside.empty()) {
                ASSERT_TRUE(projected.has_value());
                EXPECT_TRUE(projected->second.is_inside);
                EXPECT_TRUE(inside.count(projected->first));
            } else {
                std::optional<std::pair<ColliderHandle, Real>> got;
                if (projected) got.emplace(projected->first, (projected->second.point - p).norm());
                expect_best("project_point", got, distance, [](Real d) { return d; }, counts.hits, counts.misses);
            }
            // This query has no `solid` argument, so it is compared by the distance to the
            // projected feature point alone.
            const auto featured = pipeline.project_point_and_get_feature(scene.bodies, scene.colliders, p, filter);
            std::optional<std::pair<ColliderHandle, Real>> got_feature;
            if (featured) got_feature.emplace(std::get<0>(*featured), (std::get<1>(*featured).point - p).norm());
            expect_best("project_point_and_get_feature", got_feature, feature_distance, [](Real d) { return d; },
                        counts.hits, counts.misses);

            // Shapes: intersections, linear and nonlinear casts.
            const vistel2d::Shape& shape = q % 3 == 0 ? static_cast<const vistel2d::Shape&>(box) : ball;
            const Iso2 shape_pos = scene.pose();
            std::set<ColliderHandle> intersecting;
            const Vec2 vel{scene.uniform(-6, 6), scene.uniform(-6, 6)};
            // The second field is 0.1 on every fourth query and 0 otherwise, so both values are
            // checked.
            const ShapeCastSettings settings{1.0f, q % 4 == 0 ? 0.1f : 0.0f, solid, true};
            std::map<ColliderHandle, Real> cast_toi;
            vistel2d::NonlinearRigidMotion motion{shape_pos, {0.1f, 0.0f}, vel, scene.uniform(-3, 3)};
            std::map<ColliderHandle, Real> nonlinear_toi;
            for (const auto& [h, c] : seen) {
                // The query shape's pose and velocity are expressed in the collider's frame,
                // because the dispatcher takes the second shape relative to the first and the
                // collider itself does not move.
                const Iso2 pos12 = c->position.inv_mul(shape_pos);
                const auto overlap = dispatcher.intersection_test(pos12, *c->shape, shape);
                // Results that are not ok, such as unsupported shape pairs, count as no contact,
                // so they never enter the brute-force answers.
                if (overlap.is_ok() && *overlap) intersecting.insert(h);
                const auto cast = dispatcher.cast_shapes(pos12, c->position.inverse_transform_vector(vel), *c->shape,
                                                         shape, settings);
                if (cast.is_ok() && *cast) cast_toi[h] = (*cast)->time_of_impact;
                const auto nonlinear = dispatcher.cast_shapes_nonlinear(
                    vistel2d::NonlinearRigidMotion::identity().prepend(c->position), *c->shape, motion, shape, 0.0f,
                    1.0f, solid);
                if (nonlinear.is_ok() && *nonlinear) nonlinear_toi[h] = (*nonlinear)->time_of_impact;
            }
            // This query returns one handle, so any intersecting collider is an accepted answer.
            const auto one = pipeline.intersection_with_shape(scene.bodies, scene.colliders, shape_pos, shape, filter);
            EXPECT_EQ(one.has_value(), !intersecting.empty());
            if (one) {
                EXPECT_TRUE(intersecting.count(*one));
            }
            auto times = [](const std::optional<std::pair<ColliderHandle, ShapeCastHit>>& hit) {
                std::optional<std::pair<ColliderHandle, Real>> out;
                if (hit) out.emplace(hit->first, hit->second.time_of_impact);
                return out;
            };
            const auto cast = pipeline.cast_shape(scene.bodies, scene.colliders, shape_pos, vel, shape, settings, filter);
            expect_best("cast_shape", times(cast), cast_toi, [](Real t) { return t; }, counts.hits, counts.misses);
            const auto nonlinear = pipeline.nonlinear_cast_shape(scene.bodies, scene.colliders, motion, shape, 0.0f,
                                                                 1.0f, solid, filter);
            expect_best("nonlinear_cast_shape", times(nonlinear), nonlinear_toi, [](Real t) { return t; }, counts.hits,
                        counts.misses);
        }
    }

    // Boxes: every collider whose box meets the query box is reported, and nothing far from it.
    for (int q = 0; q < 40; ++q) {
        const Vec2 c = scene.point();
        const Aabb query{c - Vec2{3, 2}, c + Vec2{3, 2}};
        std::set<ColliderHandle> reported;
        // Returning true keeps the walk going, so every overlapping leaf is visited.
        pipeline.colliders_with_aabb_intersecting_aabb(query, [&](ColliderHandle h) {
            EXPECT_TRUE(reported.insert(h).second) << "reported twice: " << h;
            return true;
        });
        for (const auto& [h, collider] : scene.colliders) {
            const Aabb aabb = collider.compute_aabb();
            // The check is complete: every enabled collider whose current box meets the query box
            // must be reported.
            if (collider.is_enabled() && aabb.intersects(query)) {
                EXPECT_TRUE(reported.count(h)) << h;
            }
            // The tree's boxes may be a little larger than the colliders' (the build dilates them).
            if (reported.count(h)) {
                // A reported collider must be enabled and no farther away than 5% of its box's
                // diagonal; for a box whose diagonal is 2, the margin is 0.1.
                const Real margin = 0.05f * (aabb.maxs - aabb.mins).norm();
                EXPECT_TRUE(collider.is_enabled() && aabb.loosened(margin).intersects(query)) << h;
            }
        }
    }
}

}  // namespace

// Both pipelines start from the same change lists: one fed by `update_incremental` with refit, the
// other rebuilt with `update`. Both are checked before the edits and after each of three rounds of
// `shake`.
TEST(QueryPipeline, AgreesWithBruteForceBeforeAndAfterTheSceneChanges) {
    Scene scene;
    scene.build(80);
    std::vector<ColliderHandle> modified;
    std::vector<ColliderHandle> removed;
    // Changes must be taken before either pipeline is updated, so body positions have already been
    // pushed to the colliders.
    scene.take_changes(modified, removed);

    QueryPipeline incremental;
    incremental.update_incremental(scene.colliders, modified, removed, true);
    QueryPipeline rebuilt;
    rebuilt.update(scene.colliders);

    Counts counts;
    expect_queries_agree_with_brute_force(scene, rebuilt, counts);
    expect_queries_agree_with_brute_force(scene, incremental, counts);
    // Each round the incremental pipeline receives only the handles changed or removed in that
    // round.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        scene.shake();
        scene.take_changes(modified, removed);
        incremental.update_incremental(scene.colliders, modified, removed, true);
        rebuilt.update(scene.colliders);
        expect_queries_agree_with_brute_force(scene, incremental, counts);
        expect_queries_agree_with_brute_force(scene, rebuilt, counts);
    }
    // Both outcomes were met often.
    EXPECT_GT(counts.hits, 2000);
    EXPECT_GT(counts.misses, 2000);
}

namespace {

// Colliders on a body of each type, a sensor and one without a parent, side by side along x.
struct FilterScene {
    RigidBodySet bodies;
    ColliderSet colliders;
    RigidBodyHandle dynamic_body;
    ColliderHandle on_dynamic, on_fixed, on_kinematic_position, on_kinematic_velocity, parentless, sensor;

    // Six colliders: balls of radius 0.4 at x = 0 to 4 on a dynamic body, a fixed body, position-
    // and velocity-based kinematic bodies and no body, plus a small sensor on the dynamic body.
    FilterScene() {
        auto attach = [&](RigidBodyBuilder body, Real x, bool is_sensor = false) {
            body.position = Iso2::from_translation({x, 0});
            const RigidBodyHandle h = bodies.insert(body);
            ColliderBuilder c = ColliderBuilder::ball(0.4f);
            c.is_sensor = is_sensor;
            return std::pair{h, colliders.insert_with_parent(c, h, bodies)};
        };
        std::tie(dynamic_body, on_dynamic) = attach(RigidBodyBuilder::dynamic(), 0);
        on_fixed = attach(RigidBodyBuilder::fixed(), 1).second;
        on_kinematic_position = attach(RigidBodyBuilder::kinematic_position_based(), 2).second;
        on_kinematic_velocity = attach(RigidBodyBuilder::kinematic_velocity_based(), 3).second;
        ColliderBuilder free = ColliderBuilder::ball(0.4f);
        free.position = Iso2::from_translation({4, 0});
        parentless = colliders.insert(free);
        ColliderBuilder s = ColliderBuilder::ball(0.2f);
        s.is_sensor = true;
        s.position = Iso2::from_translation({0, 0.1f});
        sensor = colliders.insert_with_parent(s, dynamic_body, bodies);
        // Only `on_dynamic` has a membership outside GROUP_1, so the `groups` case below rejects
        // just that collider.
        colliders.index_mut(on_dynamic).set_collision_groups({Group::GROUP_2, Group::ALL});
    }

    // Applies the filter alone, without the tree, so `filter.test` is checked directly.
    std::set<ColliderHandle> accepted(const QueryFilter& filter) const {
        std::set<ColliderHandle> out;
        for (const auto& [h, c] : colliders) {
            if (filter.test(bodies, h, c)) out.insert(h);
        }
        return out;
    }
};

}  // namespace

TEST(QueryFilter, ExcludesByParentTypeSensorGroupsHandlesAndPredicate) {
    FilterScene s;
    auto with_flags = [](QueryFilterFlags flags) {
        QueryFilter f;
        f.flags = flags;
        return f;
    };
    QueryFilter groups;
    groups.groups = GroupMembership{Group::GROUP_1, Group::GROUP_1};
    QueryFilter excluded_collider;
    excluded_collider.exclude_collider = s.on_kinematic_position;
    QueryFilter excluded_body;
    excluded_body.exclude_rigid_body = s.dynamic_body;
    auto not_parentless = [&](ColliderHandle h, const Collider&) { return h != s.parentless; };
    QueryFilter predicate;
    predicate.predicate = not_parentless;

    // The default filter accepts all six colliders.
    const auto all = s.accepted(QueryFilter{});
    ASSERT_EQ(all.size(), 6u);
    auto all_but = [&](std::set<ColliderHandle> out) {
        std::set<ColliderHandle> rest;
        for (ColliderHandle h : all) {
            if (!out.count(h)) rest.insert(h);
        }
        return rest;
    };
    using F = QueryFilterFlags;
    struct Case {
        const char* name;
        QueryFilter filter;
        std::set<ColliderHandle> expected;
    };
    const Case cases[] = {
        {"EXCLUDE_FIXED (also the parentless)", with_flags(F::EXCLUDE_FIXED), all_but({s.on_fixed, s.parentless})},
        {"ONLY_DYNAMIC", with_flags(F::ONLY_DYNAMIC), {s.on_dynamic, s.sensor}},
        {"ONLY_KINEMATIC", with_flags(F::ONLY_KINEMATIC), {s.on_kinematic_position, s.on_kinematic_velocity}},
        {"ONLY_FIXED", with_flags(F::ONLY_FIXED), {s.on_fixed, s.parentless}},
        {"EXCLUDE_SENSORS", with_flags(F::EXCLUDE_SENSORS), all_but({s.sensor})},
        {"EXCLUDE_SOLIDS", with_flags(F::EXCLUDE_SOLIDS), {s.sensor}},
        {"sensors and solids", with_flags(F::EXCLUDE_SENSORS | F::EXCLUDE_SOLIDS), {}},
        {"groups", groups, all_but({s.on_dynamic})},
        {"exclude_collider", excluded_collider, all_but({s.on_kinematic_position})},
        {"exclude_rigid_body", excluded_body, all_but({s.on_dynamic, s.sensor})},
        {"predicate", predicate, all_but({s.parentless})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s.accepted(c.filter), c.expected);
    }
    // `ONLY_DYNAMIC` is the two exclusions of the other types combined, as the string form of
    // `ONLY_FIXED` below also shows.
    EXPECT_EQ(F::ONLY_DYNAMIC, F::EXCLUDE_FIXED | F::EXCLUDE_KINEMATIC);
    // A predicate refers to a named callable: a temporary one would be gone before the query.
    static_assert(std::is_constructible_v<QueryFilter::Predicate, decltype(not_parentless)&>);
    // An rvalue callable does not compile, so a predicate cannot refer to a lambda that has
    // already been destroyed.
    static_assert(!std::is_constructible_v<QueryFilter::Predicate, decltype(not_parentless)&&>);
    EXPECT_EQ(F::ONLY_FIXED.to_string(), "EXCLUDE_KINEMATIC | EXCLUDE_DYNAMIC");
}

TEST(QueryFilter, ParentNoLongerStoredTellsNoBodyType) {
    FilterScene s;
    // The parent handle now names a slot that holds no body, so the filter cannot tell the body
    // type.
    s.colliders.get_mut_internal(s.on_fixed)->parent->handle = RigidBodyHandle::from_raw_parts(99, 0);
    QueryFilter only_dynamic;
    only_dynamic.flags = QueryFilterFlags::ONLY_DYNAMIC;
    // With no body type known, neither `ONLY_DYNAMIC` nor `ONLY_KINEMATIC` removes the collider.
    EXPECT_TRUE(s.accepted(only_dynamic).count(s.on_fixed));
    only_dynamic.flags = QueryFilterFlags::ONLY_KINEMATIC;
    EXPECT_TRUE(s.accepted(only_dynamic).count(s.on_fixed));
}

TEST(QueryPipelineDeathTest, SweptBoxOfAColliderWhoseParentIsGoneIsFatal) {
    FilterScene s;
    s.colliders.get_mut_internal(s.on_fixed)->parent->handle = RigidBodyHandle::from_raw_parts(99, 0);
    QueryPipeline pipeline;
    // The swept generators look up the parent body itself, so a parent that is no longer stored
    // ends the process with this message.
    EXPECT_DEATH(pipeline.update_with_generator(SweptAabbWithNextPosition(s.bodies, s.colliders)),
                 "No element at index");
    EXPECT_DEATH(pipeline.update_with_generator(SweptAabbWithPredictedPosition(s.bodies, s.colliders, 0.1f)),
                 "No element at index");
}

// The predicate is called only for colliders that the other tests let through: six colliders minus
// `on_fixed` and the sensor leaves four calls.
TEST(QueryFilter, PredicateSeesOnlyWhatTheOtherTestsLetThrough) {
    FilterScene s;
    std::vector<ColliderHandle> asked;
    auto record = [&](ColliderHandle h, const Collider&) {
        asked.push_back(h);
        return true;
    };
    QueryFilter filter;
    filter.exclude_collider = s.on_fixed;
    filter.flags = QueryFilterFlags::EXCLUDE_SENSORS;
    filter.predicate = record;
    EXPECT_EQ(s.accepted(filter).size(), 4u);
    EXPECT_EQ(asked.size(), 4u);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), s.on_fixed), 0);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), s.sensor), 0);
}

TEST(QueryPipeline, EmptyPipelineAnswersNone) {
    // A pipeline that was never updated has an empty tree, so every query answers nothing even
    // though colliders exist.
    FilterScene s;  // colliders exist, but the tree was never filled
    const QueryPipeline pipeline;
    const QueryFilter all;
    const Ball ball(1.0f);
    const vistel2d::Ray ray{{-5, 0}, {1, 0}};
    EXPECT_FALSE(pipeline.cast_ray(s.bodies, s.colliders, ray, 100.0f, true, all));
    EXPECT_FALSE(pipeline.cast_ray_and_get_normal(s.bodies, s.colliders, ray, 100.0f, true, all));
    EXPECT_FALSE(pipeline.project_point(s.bodies, s.colliders, {0, 0}, true, all));
    EXPECT_FALSE(pipeline.project_point_and_get_feature(s.bodies, s.colliders, {0, 0}, all));
    EXPECT_FALSE(pipeline.intersection_with_shape(s.bodies, s.colliders, Iso2::identity(), ball, all));
    EXPECT_FALSE(pipeline.cast_shape(s.bodies, s.colliders, Iso2::from_translation({-5, 0}), {1, 0}, ball,
                                     ShapeCastSettings{}, all));
    EXPECT_FALSE(pipeline.nonlinear_cast_shape(s.bodies, s.colliders,
                                               vistel2d::NonlinearRigidMotion{Iso2::from_translation({-5, 0}), {}, {1, 0}, 0},
                                               ball, 0.0f, 10.0f, true, all));
    int visited = 0;
    // The comma expression counts the visit and returns true, so the walk would continue if there
    // were any leaves.
    pipeline.colliders_with_aabb_intersecting_aabb({{-100, -100}, {100, 100}}, [&](ColliderHandle) { return ++visited, true; });
    EXPECT_EQ(visited, 0);
    EXPECT_TRUE(pipeline.qbvh().nodes().empty());
    // The dilation factor a default pipeline starts with.
    EXPECT_EQ(pipeline.dilation_factor(), 0.01f);
}

TEST(QueryPipeline, DisabledCollidersStayOutOfTheTree) {
    FilterScene s;
    s.colliders.index_mut(s.on_fixed).set_enabled(false);
    // Writing the state directly marks a collider disabled through its parent, without using
    // `set_enabled`.
    s.colliders.get_mut_internal(s.on_kinematic_position)->enabled = ColliderEnabledState::DisabledByParent;
    QueryPipeline rebuilt;
    rebuilt.update(s.colliders);
    QueryPipeline incremental;
    // The modified list is copied rather than taken, so the set's own list stays unchanged.
    std::vector<ColliderHandle> modified(s.colliders.modified_colliders().begin(), s.colliders.modified_colliders().end());
    incremental.update_incremental(s.colliders, modified, {}, true);

    auto in_tree = [&](const QueryPipeline& pipeline) {
        std::set<ColliderHandle> out;
        pipeline.colliders_with_aabb_intersecting_aabb({{-10, -10}, {10, 10}}, [&](ColliderHandle h) {
            out.insert(h);
            return true;
        });
        return out;
    };
    // The two disabled colliders are missing in both pipelines, whichever way each got its
    // colliders.
    const std::set<ColliderHandle> enabled{s.on_dynamic, s.on_kinematic_velocity, s.parentless, s.sensor};
    EXPECT_EQ(in_tree(rebuilt), enabled);
    EXPECT_EQ(in_tree(incremental), enabled);

    // Switched off after it entered the tree, it leaves it; switched back on, it returns.
    s.colliders.index_mut(s.on_dynamic).set_enabled(false);
    // A collider disabled after it entered the tree leaves it on the next incremental update that
    // names it.
    incremental.update_incremental(s.colliders, std::vector{s.on_dynamic}, {}, true);
    EXPECT_EQ(in_tree(incremental), (std::set{s.on_kinematic_velocity, s.parentless, s.sensor}));
    s.colliders.index_mut(s.on_dynamic).set_enabled(true);
    incremental.update_incremental(s.colliders, std::vector{s.on_dynamic}, {}, true);
    EXPECT_EQ(in_tree(incremental), enabled);
    // A walk stops when the callback says so.
    int visited = 0;
    // The callback returns true on the first visit and false on the second, so the walk stops
    // after two.
    incremental.colliders_with_aabb_intersecting_aabb({{-10, -10}, {10, 10}}, [&](ColliderHandle) { return ++visited < 2; });
    EXPECT_EQ(visited, 2);
}

// A handle named in both lists while its collider is still stored is taken out of the tree and put
// in again.
TEST(QueryPipeline, HandleInBothListsIsTakenOutAndQueuedAgainWhileStored) {
    FilterScene s;
    IslandManager islands;
    QueryPipeline pipeline;
    pipeline.update(s.colliders);
    const std::uint32_t slot = s.parentless.index.slot;
    const vistel2d::NodeIndex before = pipeline.qbvh().proxies()[slot].node;

    // Without refit: the old lane is emptied and the collider enters a new one.
    pipeline.update_incremental(s.colliders, std::vector{s.parentless}, std::vector{s.parentless}, false);
    const vistel2d::NodeIndex after = pipeline.qbvh().proxies()[slot].node;
    EXPECT_NE(after, before);
    EXPECT_EQ(pipeline.qbvh().nodes()[before.index].children[before.lane], vistel2d::INVALID_U32);
    EXPECT_EQ(pipeline.qbvh().nodes()[after.index].children[after.lane], slot);
    // An empty update with refit on refits the tree's boxes before the ray query.
    pipeline.update_incremental(s.colliders, {}, {}, true);
    // The ray goes straight down from (4, 5) onto the parentless ball at (4, 0).
    const auto hit = pipeline.cast_ray(s.bodies, s.colliders, {{4, 5}, {0, -1}}, 10.0f, true, QueryFilter{});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->first, s.parentless);

    // Once removed from the set it only leaves the tree.
    s.colliders.remove(s.parentless, islands, s.bodies, false);
    // Once the collider is gone from the set, the same two lists only detach it, so the ray now
    // misses.
    pipeline.update_incremental(s.colliders, std::vector{s.parentless}, std::vector{s.parentless}, true);
    EXPECT_TRUE(pipeline.qbvh().proxies()[slot].is_detached());
    EXPECT_FALSE(pipeline.cast_ray(s.bodies, s.colliders, {{4, 5}, {0, -1}}, 10.0f, true, QueryFilter{}));
}

TEST(QueryPipelineDeathTest, RefitOfAColliderNoLongerStoredIsFatal) {
    FilterScene s;
    IslandManager islands;
    QueryPipeline pipeline;
    std::vector<ColliderHandle> all;
    for (const auto& [h, c] : s.colliders) all.push_back(h);
    // Every collider enters the tree through the incremental path.
    pipeline.update_incremental(s.colliders, all, {}, true);
    // Removed from the set without telling the tree; its leaf is refitted again with a neighbour.
    s.colliders.remove(s.on_dynamic, islands, s.bodies, false);
    // The removed collider's proxy still points to its old node, since the tree was not told about
    // the removal.
    const vistel2d::NodeIndex gone = pipeline.qbvh().proxies()[s.on_dynamic.index.slot].node;
    ColliderHandle neighbour{};
    for (ColliderHandle h : all) {
        // A collider that shares the gone one's node: refitting for it revisits that node.
        if (h != s.on_dynamic && pipeline.qbvh().proxies()[h.index.slot].node.index == gone.index) neighbour = h;
    }
    ASSERT_NE(neighbour, ColliderHandle{});
    // Refitting the shared node looks up the removed collider in the set, and that ends the
    // process with this message.
    EXPECT_DEATH(pipeline.update_incremental(s.colliders, std::vector{neighbour}, {}, true), "No element at index");
}

TEST(QueryPipeline, SweptGeneratorsCoverTheWayToTheNextAndThePredictedPose) {
    RigidBodySet bodies;
    ColliderSet colliders;
    RigidBodyBuilder moving = RigidBodyBuilder::dynamic();
    moving.linvel = {0, 10};
    const RigidBodyHandle body = bodies.insert(moving);
    const ColliderHandle ball = colliders.insert_with_parent(ColliderBuilder::ball(0.5f), body, bodies);
    // The next position (10, 0) differs from the current pose at the origin and from the
    // velocity's direction, so each generator's box can be told apart.
    bodies.get_mut_internal(body)->pos.next_position = Iso2::from_translation({10, 0});
    ColliderBuilder wall = ColliderBuilder::cuboid(0.5f, 0.5f);
    wall.position = Iso2::from_translation({-10, 0});
    const ColliderHandle fixed = colliders.insert(wall);

    auto found_at = [&](const QueryPipeline& pipeline, Vec2 p) {
        std::set<ColliderHandle> out;
        // A zero-size box at `p` finds the colliders whose tree box contains that point.
        pipeline.colliders_with_aabb_intersecting_aabb({p, p}, [&](ColliderHandle h) {
            out.insert(h);
            return true;
        });
        return out;
    };
    QueryPipeline pipeline;
    // Current boxes only: the ball's box covers just its radius of 0.5 around the origin.
    pipeline.update_with_generator(CurrentAabb(colliders));
    EXPECT_EQ(found_at(pipeline, {0, 0}), std::set{ball});
    EXPECT_TRUE(found_at(pipeline, {5, 0}).empty());

    // The box now also covers the way to the next position at x = 10. The fixed wall at x = −10
    // keeps its own box.
    pipeline.update_with_generator(SweptAabbWithNextPosition(bodies, colliders));
    EXPECT_EQ(found_at(pipeline, {5, 0}), std::set{ball});
    EXPECT_EQ(found_at(pipeline, {10, 0}), std::set{ball});
    EXPECT_EQ(found_at(pipeline, {-10, 0}), std::set{fixed});
    EXPECT_TRUE(found_at(pipeline, {0, 5}).empty());

    // Over 0.5 s at 10 m/s up, with no force.
    pipeline.update_with_generator(SweptAabbWithPredictedPosition(bodies, colliders, 0.5f));
    EXPECT_EQ(found_at(pipeline, {0, 5}), std::set{ball});
    EXPECT_TRUE(found_at(pipeline, {0, 6}).empty());
    EXPECT_EQ(found_at(pipeline, {-10, 0}), std::set{fixed});
}

namespace {

// Knows no shape pair: every answer is `Unsupported`.
class UnsupportedIntersections final : public vistel2d::DefaultQueryDispatcher {
public:
    // Every pair answers `Unsupported`, so a pipeline that uses this dispatcher finds no
    // intersections at all.
    vistel2d::Result<bool> intersection_test(const Iso2&, const vistel2d::Shape&, const vistel2d::Shape&) const override {
        return vistel2d::Unsupported{};
    }
};

}  // namespace

TEST(QueryPipeline, AsksItsOwnDispatcherAndSkipsUnsupportedPairs) {
    FilterScene s;
    // The pipeline uses the dispatcher it was given. Unsupported pairs are skipped rather than
    // treated as hits, so the query answers nothing.
    QueryPipeline pipeline = QueryPipeline::with_query_dispatcher(UnsupportedIntersections{});
    pipeline.update(s.colliders);
    const Ball ball(1.0f);
    EXPECT_FALSE(pipeline.intersection_with_shape(s.bodies, s.colliders, Iso2::identity(), ball, QueryFilter{}));
    QueryPipeline plain;
    plain.update(s.colliders);
    // The default dispatcher finds the overlap: the unit ball at the origin meets the colliders on
    // the dynamic body.
    EXPECT_TRUE(plain.intersection_with_shape(s.bodies, s.colliders, Iso2::identity(), ball, QueryFilter{}));
}
