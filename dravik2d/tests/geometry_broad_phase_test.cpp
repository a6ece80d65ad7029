#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dravik2d/src/geometry/broad_phase_multi_sap/broad_phase_multi_sap.hpp"
#include "vistel2d/src/base/log.hpp"

using namespace dravik2d;

namespace {

using Pair = std::pair<ColliderHandle, ColliderHandle>;

Aabb box(Real x, Real y, Real hw, Real hh) { return {{x - hw, y - hh}, {x + hw, y + hh}}; }
ColliderHandle handle(std::uint32_t slot, std::uint32_t generation = 0) {
    return ColliderHandle::from_raw_parts(slot, generation);
}
Pair normalized(ColliderPair p) {
    return p.collider1 < p.collider2 ? Pair{p.collider1, p.collider2} : Pair{p.collider2, p.collider1};
}

// Boxes of positive width and height that share a positive area: some region holds both without
// either of them only touching it, which the sweeps' tie rule (equal endpoints never pass each
// other) needs for the pair to be found whatever the order of events.
bool overlap_clearly(const Aabb& p, const Aabb& q) {
    return p.mins.x < q.maxs.x && q.mins.x < p.maxs.x && p.mins.y < q.maxs.y && q.mins.y < p.maxs.y &&
           p.volume() > 0.0f && q.volume() > 0.0f;
}

// Every pair of overlapping boxes, closed intervals; with `strict`, only those that overlap clearly.
std::set<Pair> brute_force_pairs(const std::map<ColliderHandle, Aabb>& boxes, bool strict = false) {
    std::set<Pair> pairs;
    for (auto a = boxes.begin(); a != boxes.end(); ++a) {
        for (auto b = std::next(a); b != boxes.end(); ++b) {
            if (strict ? overlap_clearly(a->second, b->second) : a->second.intersects(b->second)) {
                pairs.insert({a->first, b->first});
            }
        }
    }
    return pairs;
}

// A broad phase driven from boxes, with the pair set its events build up.
struct Scene {
    BroadPhaseMultiSap bp;
    std::set<Pair> pairs;
    std::vector<BroadPhasePairEvent> events;

    void update(const std::vector<ColliderAabb>& modified, const std::vector<ColliderHandle>& removed = {}) {
        events.clear();
        bp.update_with_boxes(modified, removed, events);
        // As the narrow phase does, a removed collider loses all its pairs.
        std::erase_if(pairs, [&](const Pair& p) {
            return std::find(removed.begin(), removed.end(), p.first) != removed.end() ||
                   std::find(removed.begin(), removed.end(), p.second) != removed.end();
        });
        for (const BroadPhasePairEvent& e : events) {
            if (e.tag == BroadPhasePairEvent::Tag::PairAdded) {
                pairs.insert(normalized(e.pair));
            } else {
                pairs.erase(normalized(e.pair));
            }
        }
    }
    std::uint32_t proxy_of(ColliderHandle h) const {
        const std::uint32_t* id = bp.collider_proxies.get(h);
        return id != nullptr ? *id : NO_PROXY;
    }
    std::size_t region_count() const {
        std::size_t n = 0;
        for (const SAPLayer& layer : bp.layers) n += layer.regions.size();
        return n;
    }
};

// The pairs a scene's events built up, as the narrow phase would hold them.
struct PairSetTable final : BroadPhasePairTable {
    const std::set<Pair>* pairs = nullptr;
    bool holds_pair(ColliderHandle a, ColliderHandle b) const override {
        return pairs->count(normalized(ColliderPair{a, b})) != 0;
    }
};

// What every region must hold after an update: endpoints of registered proxies only, regions of the
// next smaller layer only, a sub-proper count that matches, and subregions that know their place.
// Every proxy's layer reads the same from its record and from the copy the update of a box reads.
void expect_regions_consistent(const BroadPhaseMultiSap& bp) {
    ASSERT_EQ(bp.proxies.layers.size(), bp.proxies.size());
    for (std::uint32_t id = 0; id < bp.proxies.size(); ++id) {
        ASSERT_EQ(bp.proxies.layer(id).id, bp.proxies[id].layer_id) << "proxy " << id;
        ASSERT_EQ(bp.proxies.layer(id).depth, bp.proxies[id].layer_depth) << "proxy " << id;
    }
    for (const SAPLayer& layer : bp.layers) {
        for (const auto& [key, id] : layer.regions) {
            const SAPRegion& region = bp.proxies[id].data.as_region();
            ASSERT_TRUE(region.to_insert.empty());
            for (const SAPAxis& axis : region.axes) {
                std::uint32_t subproper = 0;
                for (std::size_t i = 1; i + 1 < axis.endpoints.size(); ++i) {
                    const std::uint32_t p = axis.endpoints[i].proxy();
                    ASSERT_TRUE(region.existing_proxies.contains(p));
                    if (bp.proxies[p].data.is_region()) {
                        ASSERT_EQ(bp.proxies[p].layer_id, layer.smaller_layer);
                    }
                    if (axis.endpoints[i].is_start() && bp.proxies[p].layer_depth <= layer.depth) ++subproper;
                }
                ASSERT_EQ(subproper, region.subproper_proxy_count) << "layer " << int(layer.depth);
            }
            for (std::size_t i = 0; i < region.subregions.size(); ++i) {
                ASSERT_EQ(bp.proxies[region.subregions[i]].data.as_region().id_in_parent, i);
                ASSERT_TRUE(region.existing_proxies.contains(region.subregions[i]));
            }
        }
    }
}

// Boxes of four size classes, from much smaller to much larger than the regions of the others.
Aabb random_box(std::mt19937& rng, Real world) {
    std::uniform_real_distribution<Real> unit(0.0f, 1.0f);
    const Real r = unit(rng);
    const Real size = r < 0.6f ? 0.2f + 2.0f * unit(rng)
                      : r < 0.85f ? 3.0f + 12.0f * unit(rng)
                      : r < 0.985f ? 20.0f + 60.0f * unit(rng)
                                  : 100.0f + 200.0f * unit(rng);
    const Real x = world * (2.0f * unit(rng) - 1.0f);
    const Real y = world * (2.0f * unit(rng) - 1.0f);
    return box(x, y, size * (0.25f + 0.5f * unit(rng)), size * (0.25f + 0.5f * unit(rng)));
}

// Boxes anywhere a clamped float box can be: centres up to the clamp, sizes from 0 to the whole
// range, many of whose sides round to nothing so far out.
Aabb far_box(std::mt19937& rng, Real) {
    std::uniform_real_distribution<Real> unit(0.0f, 1.0f);
    auto coordinate = [&](Real magnitude) {
        return (unit(rng) < 0.5f ? -1.0f : 1.0f) * std::pow(10.0f, magnitude * unit(rng));
    };
    const Real r = unit(rng);
    // Mostly small boxes (far out, many of them collapse to points or segments), some huge ones.
    const Real hx = r < 0.1f    ? 0.0f
                    : r < 0.95f ? std::pow(10.0f, 4.0f * unit(rng) - 2.0f)
                                : std::pow(10.0f, 37.0f * unit(rng));
    const Real hy = unit(rng) < 0.1f ? 0.0f : hx * (0.25f + unit(rng));
    // A fifth crowd around one far spot with sides a float can tell apart there, so that far boxes
    // also overlap.
    if (unit(rng) < 0.2f) {
        const Vec2 spot{3e20f, -7e30f};
        const Vec2 c{spot.x * (1.0f + 1e-4f * unit(rng)), spot.y * (1.0f + 1e-6f * unit(rng))};
        return box(c.x, c.y, spot.x * 1e-5f * (0.5f + unit(rng)), -spot.y * 1e-7f * (0.5f + unit(rng)));
    }
    const Vec2 c{coordinate(37.5f), coordinate(37.5f)};
    const Aabb b = box(c.x, c.y, std::min(hx, MAX_AABB_EXTENT), std::min(hy, MAX_AABB_EXTENT));
    return clamp_box(b);
}

struct RandomRunStats {
    std::size_t added_events = 0, removed_events = 0, layer_moves = 0, max_layers = 0, max_pairs = 0;
    // Events the narrow phase ignores: an addition of a known pair (a box entering another region
    // finds its pairs again) and a removal of an unknown one (an end passing a start while the
    // boxes stay apart on the other axis).
    std::size_t redundant_added = 0, redundant_removed = 0;
    // Removals a broad phase asking for the held pairs left out.
    std::size_t removals_left_out = 0;
    // The most regions per collider over the run.
    double max_regions_per_collider = 0.0;
    // Colliders that changed body, whose overlaps were all reported again.
    std::size_t reported_again = 0;
};

// Random inserts, moves (small, long, with shape changes), removals and idle updates; after every
// update the pairs built from the events are the overlapping boxes, each pair that started or
// stopped overlapping has its event, and no event contradicts the boxes. Unless `exact` (boxes of
// random floats, where no two endpoints tie), only the pairs that overlap clearly must be found.
void run_against_brute_force(std::uint32_t seed, Aabb (*random_box)(std::mt19937&, Real), bool exact, int steps,
                             RandomRunStats& stats) {
    std::mt19937 rng(seed);
    std::mt19937 rng_parents(seed + 1);
    std::uniform_real_distribution<Real> unit(0.0f, 1.0f);
    constexpr Real WORLD = 250.0f;
    Scene scene;
    // Fed the same updates, but told which pairs are held: its events must be the scene's without
    // the removals of pairs not held, in the same order.
    BroadPhaseMultiSap asking;
    std::vector<BroadPhasePairEvent> asking_events;
    PairSetTable held;
    held.pairs = &scene.pairs;
    std::map<ColliderHandle, Aabb> boxes;
    std::vector<std::uint32_t> generations;
    std::vector<std::uint32_t> free_slots;
    // Pairs the lists still hold after their boxes parted from a touch.
    std::set<Pair> stale;

    auto add = [&](std::vector<ColliderAabb>& modified) {
        std::uint32_t slot;
        if (!free_slots.empty() && unit(rng) < 0.5f) {
            slot = free_slots.back();
            free_slots.pop_back();
        } else {
            slot = static_cast<std::uint32_t>(generations.size());
            generations.push_back(0);
        }
        const ColliderHandle h = handle(slot, generations[slot]);
        boxes[h] = random_box(rng, WORLD);
        modified.push_back({h, boxes[h], true});
    };
    auto pick = [&]() {
        auto it = boxes.begin();
        std::advance(it, rng() % boxes.size());
        return it->first;
    };

    for (int step = 0; step < steps; ++step) {
        std::vector<ColliderAabb> modified;
        std::vector<ColliderHandle> removed;
        const std::map<ColliderHandle, Aabb> old_boxes = boxes;
        if (step == 0) {
            for (int i = 0; i < 300; ++i) add(modified);
        } else if (step % 37 != 0) {  // every 37th update changes nothing
            const int moves = static_cast<int>(rng() % 60);
            std::set<ColliderHandle> moved;
            for (int i = 0; i < moves; ++i) {
                const ColliderHandle h = pick();
                // Like the colliders the pipeline reads, a handle listed twice has one box.
                if (!moved.insert(h).second) continue;
                Aabb& b = boxes[h];
                const Vec2 half = b.half_extents();
                bool shape_changed = false;
                if (unit(rng) < 0.05f) {
                    const Aabb fresh = random_box(rng, WORLD);
                    b = Aabb::from_half_extents(b.center(), fresh.half_extents());
                    shape_changed = true;
                } else if (unit(rng) < 0.15f) {
                    b = Aabb::from_half_extents(random_box(rng, WORLD).center(), half);
                } else {
                    const Real reach = std::max(half.x, half.y) * 0.3f + 0.5f;
                    const Vec2 delta{reach * (2.0f * unit(rng) - 1.0f), reach * (2.0f * unit(rng) - 1.0f)};
                    b = Aabb{b.mins + delta, b.maxs + delta};
                }
                // The broad phase keeps boxes within the clamp.
                b = clamp_box(b);
                modified.push_back({h, b, shape_changed});
                // The modified list may hold a handle twice.
                if (unit(rng) < 0.05f) modified.push_back({h, b, shape_changed});
            }
            for (int i = static_cast<int>(rng() % 6); i > 0 && boxes.size() > 1; --i) {
                const ColliderHandle h = pick();
                boxes.erase(h);
                removed.push_back(h);
                auto [slot, generation] = h.into_raw_parts();
                ++generations[slot];
                free_slots.push_back(slot);
            }
            for (int i = static_cast<int>(rng() % 6); i > 0; --i) add(modified);
        }
        // A moved collider is never also removed.
        std::erase_if(modified, [&](const ColliderAabb& c) { return !boxes.count(c.handle); });
        // Some colliders change body, moved or not: every overlap of theirs is reported again. Drawn
        // apart, so that the run is otherwise the same.
        std::set<ColliderHandle> reparented;
        if (step > 0 && !boxes.empty()) {
            for (ColliderAabb& c : modified) {
                if (unit(rng_parents) < 0.03f) {
                    c.parent_changed = true;
                    reparented.insert(c.handle);
                }
            }
            for (int i = static_cast<int>(rng_parents() % 3); i > 0; --i) {
                auto it = boxes.begin();
                std::advance(it, rng_parents() % boxes.size());
                if (reparented.insert(it->first).second) modified.push_back({it->first, it->second, false, true});
            }
        }

        std::map<ColliderHandle, std::int8_t> depth_before;
        for (const ColliderAabb& c : modified) {
            const std::uint32_t p = scene.proxy_of(c.handle);
            if (p != NO_PROXY) depth_before[c.handle] = scene.bp.proxies[p].layer_depth;
        }
        const std::set<Pair> previous = scene.pairs;
        asking_events.clear();
        asking.update_with_boxes(modified, removed, asking_events, &held);
        scene.update(modified, removed);
        std::vector<BroadPhasePairEvent> kept = scene.events;
        std::erase_if(kept, [&](const BroadPhasePairEvent& e) {
            return e.tag == BroadPhasePairEvent::Tag::PairRemoved && !previous.count(normalized(e.pair));
        });
        ASSERT_EQ(asking_events, kept) << "step " << step;
        stats.removals_left_out += scene.events.size() - kept.size();
        // A proxy moves up a layer when its shape grows or its layer's grid cannot hold it, never down.
        for (const auto& [h, depth] : depth_before) {
            const std::int8_t now = scene.bp.proxies[scene.proxy_of(h)].layer_depth;
            ASSERT_GE(now, depth);
            stats.layer_moves += now != depth;
        }

        const std::set<Pair> expected = brute_force_pairs(boxes);
        const std::set<Pair> strict = exact ? expected : brute_force_pairs(boxes, true);
        std::set<Pair> added;
        std::set<Pair> dropped;
        for (const BroadPhasePairEvent& e : scene.events) {
            const Pair p = normalized(e.pair);
            if (e.tag == BroadPhasePairEvent::Tag::PairAdded) {
                ASSERT_TRUE(expected.count(p)) << "step " << step << ": added pair does not overlap";
                // collider1 is the collider of the smaller proxy id.
                ASSERT_LT(scene.proxy_of(e.pair.collider1), scene.proxy_of(e.pair.collider2));
                stats.redundant_added += previous.count(p) + added.count(p);
                added.insert(p);
            } else {
                ASSERT_FALSE(expected.count(p)) << "step " << step << ": removed pair still overlaps";
                stats.redundant_removed += !previous.count(p) + dropped.count(p);
                dropped.insert(p);
            }
        }
        for (const Pair& p : strict) {
            if (!previous.count(p)) {
                ASSERT_TRUE(added.count(p)) << "step " << step << ": new pair not reported";
            } else if (reparented.count(p.first) || reparented.count(p.second)) {
                ASSERT_TRUE(added.count(p)) << "step " << step << ": pair of a collider that changed body not reported";
            }
        }
        stats.reported_again += reparented.size();
        // Two colliders removed together keep equal (deleted) boxes, so their pair gets no event; the
        // narrow phase drops every pair of a removed collider by itself. A pair found while its boxes
        // did not overlap clearly may stay when they part: the lists may hold the two apart already.
        const std::set<ColliderHandle> gone(removed.begin(), removed.end());
        std::set<Pair> lingering;
        for (const Pair& p : previous) {
            if (gone.count(p.first) && gone.count(p.second)) continue;
            if (expected.count(p) || dropped.count(p)) continue;
            ASSERT_TRUE(!exact && (stale.count(p) || !overlap_clearly(old_boxes.at(p.first), old_boxes.at(p.second))))
                << "step " << step << ": lost pair not reported";
            lingering.insert(p);
        }
        stale = lingering;
        ASSERT_TRUE(std::includes(scene.pairs.begin(), scene.pairs.end(), strict.begin(), strict.end()));
        for (const Pair& p : scene.pairs) ASSERT_TRUE(expected.count(p) || stale.count(p)) << "step " << step;
        if (exact) {
            ASSERT_EQ(scene.pairs, expected) << "step " << step;
        }
        ASSERT_EQ(scene.bp.collider_proxies.size(), boxes.size());
        ASSERT_NO_FATAL_FAILURE(expect_regions_consistent(scene.bp)) << "step " << step;

        for (const Pair& p : scene.pairs) stats.added_events += !previous.count(p);
        for (const Pair& p : previous) stats.removed_events += !scene.pairs.count(p);
        stats.max_layers = std::max(stats.max_layers, scene.bp.layers.size());
        stats.max_pairs = std::max(stats.max_pairs, strict.size());
        stats.max_regions_per_collider = std::max(stats.max_regions_per_collider,
                                                  double(scene.region_count()) / double(boxes.size()));
    }

    // Once every collider is gone, every region goes in the same update, back to the pool.
    std::vector<ColliderHandle> all;
    for (const auto& [h, b] : boxes) all.push_back(h);
    scene.update({}, all);
    EXPECT_TRUE(scene.pairs.empty());
    EXPECT_EQ(scene.region_count(), 0u);
    EXPECT_GT(scene.bp.region_pool.size(), 0u);
    EXPECT_TRUE(scene.bp.collider_proxies.empty());
}

}  // namespace

TEST(BroadPhaseMultiSap, RandomizedAgainstBruteForce) {
    RandomRunStats stats;
    ASSERT_NO_FATAL_FAILURE(run_against_brute_force(20261214, random_box, true, 400, stats));
    // Both kinds of events, several layers and proxies moving up a layer were all reached.
    EXPECT_GT(stats.added_events, 1000u);
    EXPECT_GT(stats.removed_events, 1000u);
    EXPECT_GE(stats.max_layers, 4u);
    EXPECT_GT(stats.layer_moves, 10u);
    EXPECT_GT(stats.max_pairs, 300u);
    EXPECT_GT(stats.removals_left_out, 100u);
    EXPECT_GT(stats.reported_again, 300u);
    RecordProperty("redundant_added", static_cast<int>(stats.redundant_added));
    RecordProperty("redundant_removed", static_cast<int>(stats.redundant_removed));
}

// Far out, a box's sides round to nothing and region borders to whole regions: such boxes go to
// layers whose grid holds them, so every one costs a few regions and no region fails to hold what
// it is given, and the pairs stay exact.
TEST(BroadPhaseMultiSap, RandomizedFarHugeAndFlatBoxesAgainstBruteForce) {
    for (const std::uint32_t seed : {7u, 8u}) {
        SCOPED_TRACE(seed);
        RandomRunStats stats;
        ASSERT_NO_FATAL_FAILURE(run_against_brute_force(seed, far_box, false, 200, stats));
        EXPECT_GT(stats.added_events, 100u);
        EXPECT_GT(stats.layer_moves, 10u);
        EXPECT_GE(stats.max_layers, 20u);
        EXPECT_LT(stats.max_regions_per_collider, 20.0);
        RecordProperty("max_regions_per_collider_" + std::to_string(seed),
                       std::to_string(stats.max_regions_per_collider));
    }
}

// Boxes a layer's grid cannot hold well go to a larger layer whose grid does, so none covers more
// than a few regions or meets a region that cannot hold it.
TEST(BroadPhaseMultiSap, BoxesTheGridCannotHoldGoToALargerLayer) {
    struct Case {
        const char* name;
        std::vector<Aabb> first;  // inserted in the first update
        Aabb moved;               // the box of handle(0) in the second update
        std::size_t pairs;        // after the second
    };
    const Case cases[] = {
        // Its height rounds to 0 at y = 3.3e8: the union of the two boxes has no area, so only the
        // grid keeps the move from covering every region between them.
        {"flat box moved by 3e28", {box(-10, 3.3e8f, 0.05f, 0.05f), box(3.2e28f, 3.3e8f, 1e22f, 1e22f)},
         box(3.2e28f, 3.3e8f, 0.05f, 0.05f), 1},
        // Keys of a small box at y = 1e38 lie far beyond what the float grid tells apart.
        {"box at 1e38 beside a large disc", {box(-10, 1e38f, 1.45f, 0.05f), box(-10, -10, 64, 64)},
         box(-10, 1e38f, 1.45f, 0.05f), 0},
        // A point makes a layer whose regions have no width.
        {"point at the origin", {box(0, 0, 0, 0), box(0, 0, 1, 1)}, box(0.5f, 0.5f, 0, 0), 1},
        // Grown to 80 regions across without a shape change.
        {"grown box", {box(0, 0, 0.5f, 0.5f), box(900, 0, 0.5f, 0.5f)}, box(0, 0, 1000, 1000), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        std::vector<ColliderAabb> first;
        for (std::size_t i = 0; i < c.first.size(); ++i) first.push_back({handle(std::uint32_t(i)), c.first[i], true});
        s.update(first);
        ASSERT_NO_FATAL_FAILURE(expect_regions_consistent(s.bp));
        const std::int8_t depth = s.bp.proxies[s.proxy_of(handle(0))].layer_depth;
        s.update({{handle(0), c.moved}});
        ASSERT_NO_FATAL_FAILURE(expect_regions_consistent(s.bp));
        EXPECT_EQ(s.pairs.size(), c.pairs);
        EXPECT_LE(s.region_count(), 8u * s.bp.layers.size());
        for (const SAPLayer& layer : s.bp.layers) EXPECT_GE(layer.region_width, std::numeric_limits<Real>::min());
        EXPECT_GE(s.bp.proxies[s.proxy_of(handle(0))].layer_depth, depth);
    }
}

namespace {

BroadPhasePairEvent added(std::uint32_t a, std::uint32_t b) { return BroadPhasePairEvent::pair_added({handle(a), handle(b)}); }
BroadPhasePairEvent dropped(std::uint32_t a, std::uint32_t b) {
    return BroadPhasePairEvent::pair_removed({handle(a), handle(b)});
}

}  // namespace

// Closed boxes: touching on one axis while an endpoint crosses on the other is an overlap, while
// two endpoints of equal value do not pass each other, so reaching a touch reports nothing.
TEST(BroadPhaseMultiSap, TouchingBoxesAndEqualEndpoints) {
    Scene s;
    s.update({{handle(0), {{0, 0}, {1, 1}}}, {handle(1), {{3, 1}, {4, 2}}}});
    EXPECT_TRUE(s.events.empty());
    s.update({{handle(1), {{0.5f, 1}, {1.5f, 2}}}});  // along x; touching in y
    EXPECT_EQ(s.events, (std::vector{added(0, 1)}));
    s.update({{handle(1), {{3, 0}, {4, 1}}}});
    EXPECT_EQ(s.events, (std::vector{dropped(0, 1)}));
    s.update({{handle(1), {{1, 0}, {2, 1}}}});  // its start now equals the other's end
    EXPECT_TRUE(s.events.empty());
    s.update({{handle(1), {{0.9f, 0}, {1.9f, 1}}}});
    EXPECT_EQ(s.events, (std::vector{added(0, 1)}));
}

// An empty box (a shape with no part) is ignored like a box that is not finite: its ends never
// cross each other in the sweep, a new one gets no pair, and the others' pairs go on.
TEST(BroadPhaseMultiSap, AnEmptyBoxIsIgnored) {
    Scene s;
    s.update({{handle(0), {{-1e30f, -1e30f}, {1e30f, 1e30f}}}, {handle(1), {{0, 0}, {1, 1}}}});
    s.update({{handle(2), {{0.25f, 0.25f}, {0.75f, 0.75f}}}});
    s.update({{handle(2), Aabb::new_invalid()}});
    s.update({{handle(1), {{0.5f, 0.5f}, {1.5f, 1.5f}}}, {handle(3), Aabb::new_invalid()}});
    EXPECT_TRUE(s.pairs.contains({handle(0), handle(1)}));
    for (const Pair& p : s.pairs) EXPECT_TRUE(p.first != handle(3) && p.second != handle(3));
}

// A box inserted with its end on the start of a box already there lands after that start, so the
// lists hold the two as overlapping: the pair is reported at once. Otherwise the deeper overlap
// that follows, which passes no endpoint, would never be.
TEST(BroadPhaseMultiSap, AnEndInsertedOnAStartIsAnOverlap) {
    Scene s;
    s.update({{handle(0), {{1, 0}, {2, 1}}}});
    s.update({{handle(1), {{0, 0.5f}, {1, 1.5f}}}});
    EXPECT_EQ(s.events, (std::vector{added(0, 1)}));
    s.update({{handle(1), {{0.5f, 0.5f}, {1.5f, 1.5f}}}});
    EXPECT_TRUE(s.events.empty());
    EXPECT_EQ(s.pairs, (std::set<Pair>{{handle(0), handle(1)}}));
    // A start inserted on an end lands after it: apart in the lists, reported once it overlaps.
    s.update({{handle(2), {{2, 0}, {3, 1}}}});
    EXPECT_TRUE(s.events.empty());
    s.update({{handle(2), {{1.8f, 0}, {2.8f, 1}}}});
    EXPECT_EQ(s.events, (std::vector{added(0, 2)}));
}

// Boxes inserted inside a wider box pair with it although its end lies past theirs and past other
// boxes' ends, also when one starts on the wider box's start; boxes inserted together pair too.
TEST(BroadPhaseMultiSap, BoxesInsertedInsideAWiderBoxPairWithIt) {
    Scene s;
    s.update({{handle(0), {{0, 0}, {1, 0.1f}}}, {handle(1), {{0.6f, 2}, {0.8f, 2.5f}}}});
    EXPECT_TRUE(s.events.empty());
    s.update({{handle(2), {{0.2f, 0}, {0.4f, 0.5f}}}, {handle(3), {{0, 0.05f}, {0.3f, 0.3f}}}});
    EXPECT_EQ(s.pairs, (std::set<Pair>{{handle(0), handle(2)}, {handle(0), handle(3)}, {handle(2), handle(3)}}));
}

// A removed collider's pairs end in the update that removes it, and its proxy slot is reused.
TEST(BroadPhaseMultiSap, RemovalEndsPairsAndFreesTheProxy) {
    Scene s;
    s.update({{handle(0), box(0, 0, 1, 1)}, {handle(1), box(1, 1, 1, 1)}, {handle(2), box(-1, 0, 1, 1)}});
    const std::uint32_t freed = s.proxy_of(handle(1));
    EXPECT_EQ(s.pairs.size(), 3u);
    s.update({}, {handle(1)});
    std::vector<Pair> ended;
    for (const BroadPhasePairEvent& e : s.events) {
        EXPECT_EQ(e.tag, BroadPhasePairEvent::Tag::PairRemoved);
        ended.push_back(normalized(e.pair));
    }
    std::sort(ended.begin(), ended.end());
    EXPECT_EQ(ended, (std::vector<Pair>{{handle(0), handle(1)}, {handle(1), handle(2)}}));
    EXPECT_EQ(s.pairs, (std::set<Pair>{{handle(0), handle(2)}}));
    EXPECT_EQ(s.bp.collider_proxies.get(handle(1)), nullptr);
    EXPECT_EQ(s.bp.proxies.first_free, freed);

    s.update({{handle(1, 1), box(0, 1, 1, 1)}});
    EXPECT_EQ(s.proxy_of(handle(1, 1)), freed);
    EXPECT_EQ(s.pairs.size(), 3u);
    // Removing an unknown or already removed handle changes nothing.
    s.update({}, {handle(1), handle(7)});
    EXPECT_TRUE(s.events.empty());
}

// A long move is registered over the old and the new box apart, not over the rectangle between
// them; the region left behind goes once it is empty.
TEST(BroadPhaseMultiSap, LongMovesTouchOnlyBothEnds) {
    // A unit box: diameter √2, depth round(ln(10·√2) / ln 5) = round(1.65) = 2, regions 5² wide.
    constexpr Real WIDTH = 25.0f;
    Scene s;
    s.update({{handle(0), box(0.5f, 0.5f, 0.5f, 0.5f)}});  // in region (0, 0)
    ASSERT_EQ(s.bp.layers.size(), 1u);
    EXPECT_EQ(s.bp.layers[0].region_width, WIDTH);
    // To (1010, 1010), within region (40, 40); the rectangle between holds 41 × 41 regions.
    s.update({{handle(0), box(40 * WIDTH + 10, 40 * WIDTH + 10, 0.5f, 0.5f)}});
    EXPECT_EQ(s.bp.layers[0].regions.size(), 1u);
    EXPECT_NE(s.bp.layers[0].regions.get(RegionKey{40, 40}), nullptr);
    // Regions ever made: (0, 0) and (40, 40), each a proxy besides the collider's; the first,
    // left empty, went to the pool.
    EXPECT_EQ(s.bp.region_pool.size(), 1u);
    EXPECT_EQ(s.bp.proxies.size(), 3u);
    // A short move across a region border registers the union once: x from 999.8 to 1010.5
    // spans regions 39 and 40.
    s.update({{handle(0), box(40 * WIDTH + 0.3f, 40 * WIDTH + 10, 0.5f, 0.5f)}});
    EXPECT_EQ(s.bp.layers[0].regions.size(), 2u);
    EXPECT_NE(s.bp.layers[0].regions.get(RegionKey{39, 40}), nullptr);
}

// Only a shape change moves a proxy, and only up.
TEST(BroadPhaseMultiSap, ProxiesMoveToBiggerLayersOnShapeChanges) {
    Scene s;
    s.update({{handle(0), box(0, 0, 0.5f, 0.5f)}, {handle(1), box(1, 0, 0.5f, 0.5f)}});
    const std::uint32_t id = s.proxy_of(handle(0));
    const std::int8_t small = s.bp.proxies[id].layer_depth;
    struct Step {
        Real half;
        bool shape_changed;
        std::int8_t depth;
    };
    const Step steps[] = {
        {20.0f, false, small},             // grows without a shape change: stays
        {20.0f, true, std::int8_t(small + 2)},
        {0.5f, true, std::int8_t(small + 2)},  // shrinks: stays
        {1000.0f, true, std::int8_t(small + 4)},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.half);
        s.update({{handle(0), box(0, 0, step.half, step.half), step.shape_changed}});
        EXPECT_EQ(s.proxy_of(handle(0)), id);
        EXPECT_EQ(s.bp.proxies[id].layer_depth, step.depth);
        EXPECT_EQ(s.bp.layers[s.bp.proxies[id].layer_id].depth, step.depth);
        EXPECT_EQ(s.pairs, (std::set<Pair>{{handle(0), handle(1)}}));
    }
    s.update({{handle(1), box(5000, 0, 0.5f, 0.5f)}});
    EXPECT_TRUE(s.pairs.empty());
}

// A box with a NaN or infinite coordinate is ignored: the collider keeps its proxy and its pairs,
// and a new collider gets no proxy.
TEST(BroadPhaseMultiSap, NonFiniteBoxesAreIgnored) {
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    const Real inf = std::numeric_limits<Real>::infinity();
    Scene s;
    s.update({{handle(0), box(0, 0, 1, 1)}, {handle(1), box(1, 0, 1, 1)}});
    const std::uint32_t id = s.proxy_of(handle(0));
    for (const Aabb& bad : {Aabb{{nan, 0}, {1, 1}}, Aabb{{0, 0}, {inf, 1}}, Aabb{{0, -inf}, {1, 1}}}) {
        SCOPED_TRACE(testing::Message() << bad);
        s.update({{handle(0), bad, true}, {handle(2), bad}});
        EXPECT_TRUE(s.events.empty());
        EXPECT_EQ(s.proxy_of(handle(0)), id);
        EXPECT_EQ(s.bp.proxies.aabb(id), box(0, 0, 1, 1));
        EXPECT_EQ(s.proxy_of(handle(2)), NO_PROXY);
        EXPECT_EQ(s.bp.update_collider_proxy(handle(3), NO_PROXY, bad, ColliderChanges::empty()), NO_PROXY);
    }
    EXPECT_EQ(s.pairs, (std::set<Pair>{{handle(0), handle(1)}}));
    // Huge coordinates are clamped, not refused.
    s.update({{handle(2), {{-3e38f, -1}, {3e38f, 1}}}});
    EXPECT_EQ(s.bp.proxies.aabb(s.proxy_of(handle(2))), (Aabb{{-MAX_AABB_EXTENT, -1}, {MAX_AABB_EXTENT, 1}}));
    EXPECT_EQ(s.pairs.size(), 3u);
}

// When the last collider of a small region leaves, the region goes, and the region of the larger
// layer that held it as a box drops its endpoints.
TEST(BroadPhaseMultiSap, EmptyRegionsLeaveTheirParents) {
    Scene s;
    s.update({{handle(0), box(0, 0, 100, 100)}, {handle(1), box(3, 3, 0.5f, 0.5f)}});
    ASSERT_EQ(s.bp.layers.size(), 2u);
    EXPECT_EQ(s.pairs.size(), 1u);
    const SAPLayer& large = s.bp.layers[s.bp.proxies[s.proxy_of(handle(0))].layer_id];
    const SAPLayer& small = s.bp.layers[s.bp.proxies[s.proxy_of(handle(1))].layer_id];
    ASSERT_EQ(large.smaller_layer, small.layer_id);
    const std::uint32_t parent = *large.regions.get(point_key({3, 3}, large.region_width));
    EXPECT_EQ(s.bp.proxies[parent].data.as_region().subregions.size(), 1u);

    s.update({}, {handle(1)});
    EXPECT_TRUE(s.pairs.empty());
    EXPECT_EQ(small.regions.size(), 0u);
    const SAPRegion& region = s.bp.proxies[parent].data.as_region();
    EXPECT_TRUE(region.subregions.empty());
    EXPECT_EQ(region.subproper_proxy_count, 1u);
    for (const SAPAxis& axis : region.axes) {
        ASSERT_EQ(axis.endpoints.size(), 4u);
        EXPECT_EQ(axis.endpoints[1].proxy(), s.proxy_of(handle(0)));
        EXPECT_EQ(axis.endpoints[2].proxy(), s.proxy_of(handle(0)));
    }
}

// A half-space's box, clamped to the edges of the float range, reaches the top row of the widest
// layer's regions, whose upper bound is the value a deleted box takes. Removed, it must leave those
// regions too: its endpoints stayed there and stood for whatever took its proxy id next (a region
// of that layer took colliders it never inserted, and the pool's next use of it was fatal).
TEST(BroadPhaseMultiSap, ARemovedHalfSpaceBoxLeavesEveryRegion) {
    const Real edge = vistel2d::REAL_MAX / 2.0f;
    const Aabb everywhere{{-edge, -edge}, {edge, edge}};
    Scene s;
    s.update({{handle(0), everywhere}, {handle(1), everywhere}, {handle(2), box(0, 0, 1, 1)}});
    const std::uint32_t freed = s.proxy_of(handle(0));
    s.update({}, {handle(0)});
    for (const SAPLayer& layer : s.bp.layers) {
        for (const auto& [key, id] : layer.regions) {
            EXPECT_FALSE(s.bp.proxies[id].data.as_region().existing_proxies.contains(freed))
                << "region (" << key.first << ", " << key.second << ") of depth " << int(layer.depth);
        }
    }
    s.update({{handle(3), box(5, 5, 1, 1)}});
    ASSERT_EQ(s.proxy_of(handle(3)), freed);
    expect_regions_consistent(s.bp);
    EXPECT_EQ(s.pairs, (std::set<Pair>{{handle(1), handle(2)}, {handle(1), handle(3)}}));
}

// Layers made in one update in the order smallest, largest, middle: the regions of the smallest
// layer, just registered in the largest, must leave it when the middle layer comes between.
TEST(BroadPhaseMultiSap, ALayerInsertedBetweenTakesOverPendingSubregions) {
    Scene s;
    const Vec2 c{0.01f, 0.01f};
    s.update({{handle(0), box(c.x, c.y, 0.0003f, 0.0003f)},
              {handle(1), box(c.x, c.y, 0.007f, 0.007f)},
              {handle(2), box(c.x, c.y, 0.0014f, 0.0014f)}});
    std::vector<int> depths;
    for (const SAPLayer& layer : s.bp.layers) depths.push_back(layer.depth);
    ASSERT_EQ(depths, (std::vector{-3, -1, -2}));
    EXPECT_EQ(s.pairs.size(), 3u);
    expect_regions_consistent(s.bp);
}

TEST(BroadPhaseMultiSap, LayersStayOrderedByDepth) {
    BroadPhaseMultiSap bp;
    for (const std::int8_t depth : {3, 1, 2, -1, 2}) bp.ensure_layer_exists(depth);
    ASSERT_EQ(bp.layers.size(), 4u);
    EXPECT_EQ(bp.smallest_layer, 3);
    EXPECT_EQ(bp.largest_layer, 0);
    std::vector<int> depths;
    for (std::optional<std::uint8_t> l = bp.smallest_layer; l; l = bp.layers[*l].larger_layer) {
        depths.push_back(bp.layers[*l].depth);
        EXPECT_EQ(bp.layers[*l].layer_id, *l);
        if (const std::optional<std::uint8_t> larger = bp.layers[*l].larger_layer) {
            EXPECT_EQ(bp.layers[*larger].smaller_layer, l);
        }
    }
    EXPECT_EQ(depths, (std::vector{-1, 1, 2, 3}));
    EXPECT_EQ(bp.layers[0].region_width, 125.0f);
}

// At most 255 layers by appending a largest one; a layer between two others is still accepted.
TEST(BroadPhaseMultiSap, TheLargestLayerCountIsBounded) {
    BroadPhaseMultiSap bp;
    for (int d = -128; d <= 127; ++d) {
        if (d != 0 && d != 127) bp.ensure_layer_exists(static_cast<std::int8_t>(d));
    }
    ASSERT_EQ(bp.layers.size(), 254u);
    EXPECT_EQ(bp.ensure_layer_exists(0), 254);
    EXPECT_EQ(bp.layers[bp.largest_layer].depth, 126);
    EXPECT_DEATH(bp.ensure_layer_exists(127), "Not yet implemented.");
}

TEST(BroadPhaseMultiSapDeathTest, BrokenInvariantsAreFatal) {
    SAPProxies proxies;
    proxies.insert({SAPProxyData::collider_data(handle(0)), 0, 0, NO_PROXY}, {{5, 0}, {6, 1}});
    proxies.insert({SAPProxyData::collider_data(handle(1)), 0, 0, NO_PROXY}, {{0, 5}, {1, 6}});
    SAPPairReports reports;
    SAPInsertScratch scratch;
    const std::uint32_t outside_x[] = {0};
    const std::uint32_t outside_y[] = {1};
    EXPECT_DEATH(SAPAxis(0, 1).batch_insert(0, outside_x, proxies, &reports, scratch),
                 "proxy.aabb.mins 5 \\(in Aabb \\{ mins: \\[5, 0\\], maxs: \\[6, 1\\] \\}\\) <= max_bound 1");
    EXPECT_DEATH(SAPAxis(7, 8).batch_insert(1, outside_y, proxies, nullptr, scratch),
                 "proxy.aabb.maxs 6 \\(in Aabb \\{ mins: \\[0, 5\\], maxs: \\[1, 6\\] \\}\\) >= min_bound 7");
    EXPECT_DEATH(SAPAxis(2, 1), "assertion failed: min_bound <= max_bound");
    EXPECT_DEATH(proxies[0].data.as_region(), "Invalid proxy type.");

    SAPRegionPool pool;
    pool.push_back(std::make_unique<SAPRegion>(Aabb{{0, 0}, {1, 1}}));
    pool.back()->to_insert.push_back(3);
    EXPECT_DEATH(SAPRegion::recycle_or_new({{0, 0}, {1, 1}}, pool), "assertion failed: old.to_insert.is_empty\\(\\)");

    BroadPhaseMultiSap bp;
    std::vector<BroadPhasePairEvent> events;
    bp.update_with_boxes(std::vector<ColliderAabb>{{handle(0), box(0, 0, 1, 1)}}, {}, events);
    bp.pair_reports.insert_or_assign({0, 0}, true);
    EXPECT_DEATH(bp.update_with_boxes({}, {}, events), "Unable to index the same element twice.");
    bp.pair_reports.clear();
    bp.pair_reports.insert_or_assign({0, 9}, true);
    EXPECT_DEATH(bp.update_with_boxes({}, {}, events), "Index out of bounds.");
}

namespace {

std::vector<std::pair<std::string, std::string>> log_records;
void record_log(vistel2d::LogLevel level, std::string_view target, std::string_view message) {
    if (level == vistel2d::LogLevel::Debug) log_records.emplace_back(target, message);
}

}  // namespace

// Dropping the endpoints of removed subregions never takes the sub-proper count below 0: an
// inconsistent count is reset and reported at debug level.
TEST(SAPRegion, CleanupOfMoreSubProperProxiesThanCountedIsLoggedAndReset) {
    SAPProxies proxies;
    for (std::uint32_t i = 0; i < 2; ++i) {
        proxies.insert({SAPProxyData::collider_data(handle(i)), 0, 0, NO_PROXY}, box(0.5f, 0.5f, 0.1f, 0.1f));
    }
    SAPRegion region({{0, 0}, {1, 1}});
    region.preupdate_proxy(0, true);
    region.preupdate_proxy(1, false);  // counted as not sub-proper, though of the region's depth
    SAPPairReports reports;
    SAPInsertScratch scratch;
    region.update(proxies, 0, reports, scratch, nullptr);
    ASSERT_EQ(region.subproper_proxy_count, 1u);
    const Aabb deleted{Vec2::repeat(DELETED_AABB_VALUE), Vec2::repeat(DELETED_AABB_VALUE)};
    for (std::uint32_t i = 0; i < 2; ++i) proxies.aabbs[i] = deleted;
    region.needs_subregion_cleanup = true;

    log_records.clear();
    vistel2d::set_log_sink(record_log);
    vistel2d::set_max_log_level(vistel2d::LogLevel::Debug);
    region.update_after_subregion_removal(proxies, 0);
    vistel2d::set_log_off();
    vistel2d::set_log_sink(nullptr);

    EXPECT_EQ(region.subproper_proxy_count, 0u);
    EXPECT_FALSE(region.needs_subregion_cleanup);
    EXPECT_EQ(region.axes[0].endpoints.size(), 2u);
    EXPECT_FALSE(region.existing_proxies.contains(0));
    ASSERT_EQ(log_records.size(), 1u);
    EXPECT_EQ(log_records[0].first, "dravik2d::geometry::broad_phase_multi_sap::sap_region");
    EXPECT_EQ(log_records[0].second,
              "Reached unexpected state: attempted to remove more sub-proper proxies than added (removing: 2, total: 1).");
}

TEST(SAPLayerDeathTest, UnregisteringSubregionsNeedsRegionProxies) {
    SAPProxies proxies;
    proxies.insert({SAPProxyData::collider_data(handle(0)), 0, 0, NO_PROXY}, box(0, 0, 1, 1));
    SAPLayer layer(0, 0, std::nullopt, std::nullopt);
    layer.regions.insert_or_assign({0, 0}, 0);
    EXPECT_DEATH(layer.unregister_all_subregions(proxies), "Should be a region proxy.");
}
