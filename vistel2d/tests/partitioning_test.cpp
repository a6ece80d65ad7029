/*
 * Tests a four-way bounding volume hierarchy over 2D boxes and its lazily split variant. The tests
 * cover full builds and their centre splits, depth-first and best-first walks, a binary heap with
 * in-place storage, incremental inserts, removals, refits and rebalances, and randomized rounds
 * compared with brute force. A Boxes vector mirrors each datum's current box. The visitors and
 * brute-force searches read it, and check_tree uses it to verify that every lane bounds what lies
 * below it. Updates follow one order: pre_update_or_insert or remove queue leaves as dirty, refit
 * rewrites them from a box callback, and rebalance runs only after a refit. The lazy tree must
 * offer data in the same order as a full tree built with the same splitter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vistel2d/src/partitioning/qbvh.hpp"
#include "vistel2d/src/partitioning/qbvh/lazy_qbvh.hpp"
#include "vistel2d/src/types/ray.hpp"
#include "vistel2d/src/utils/binary_heap.hpp"
#include "vistel2d/src/utils/scratch_vec.hpp"

using namespace vistel2d;

namespace {

// A datum with a slot index and a generation, like the handles of the dynamics layer.
struct TestHandle {
    std::uint32_t index = 0;
    std::uint32_t generation = 0;
    bool operator==(const TestHandle&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TestHandle& h) {
    return os << "TestHandle(" << h.index << ", " << h.generation << ")";
}

}  // namespace

// Lets the tree store generation-carrying handles. Only index() picks the proxy slot, so removal
// ignores the generation, and invalid() is what a detached slot holds.
template <>
struct vistel2d::QbvhDataTraits<TestHandle> {
    static constexpr std::uint32_t index(const TestHandle& h) { return h.index; }
    static constexpr TestHandle invalid() { return {INVALID_U32, INVALID_U32}; }
};

namespace {

using Tree = Qbvh<std::uint32_t>;
using Pairs = std::vector<std::pair<std::uint32_t, Aabb>>;
constexpr std::uint32_t INV = INVALID_U32;

Aabb box(Real x0, Real y0, Real x1, Real y1) { return {{x0, y0}, {x1, y1}}; }
Aabb unit_box_at(Real x, Real y) { return box(x, y, x + 1.0f, y + 1.0f); }

// The flag passed to CenterDataSplitter is the fallback setting that the coinciding-centre tests
// switch. Dilation 0 keeps lane boxes as exact unions.
Tree build(const Pairs& pairs, Real dilation = 0.0f) {
    Tree t;
    t.clear_and_rebuild_with_splitter(pairs, CenterDataSplitter{true}, dilation);
    return t;
}

// Unit boxes on a row: datum i at x = 2i.
Pairs row(std::uint32_t n) {
    Pairs p;
    for (std::uint32_t i = 0; i < n; ++i) p.push_back({i, unit_box_at(2.0f * static_cast<Real>(i), 0.0f)});
    return p;
}

// Per-axis distance outside the box, zero inside. For the box [0,1]x[0,1] and the point (3, 0.5):
// dx = 2, dy = 0, distance 2.
Real point_box_distance(const Aabb& b, Vec2 p) {
    Real dx = std::max(std::max(b.mins.x - p.x, p.x - b.maxs.x), 0.0f);
    Real dy = std::max(std::max(b.mins.y - p.y, p.y - b.maxs.y), 0.0f);
    return std::sqrt(dx * dx + dy * dy);
}

// Current box of every datum index; none for detached ones.
using Boxes = std::vector<std::optional<Aabb>>;

// Nearest datum to a point, judged on the data's current boxes.
struct NearestVisitor {
    using Result = std::uint32_t;
    Vec2 point;
    const Boxes* boxes;

    // At internal nodes it returns lane distances and masks lanes not strictly nearer than the
    // best so far. At leaves it swaps each accepted lane's weight for the exact distance to the
    // datum's current box, which is never below the lane distance since the lane contains that
    // box, and offers the datum as a result.
    SimdBestFirstVisitOutcome<Result> visit(Real best, const SimdAabb& bv, const LeafDataView<std::uint32_t>* data) {
        SimdReal d = bv.distance_to_local_point(SimdVec2::splat(point.x, point.y));
        SimdBool mask = d.simd_lt(SimdReal::splat(best));
        if (data == nullptr) return SimdBestFirstVisitOutcome<Result>::continue_with(d, mask);
        std::array<Real, 4> w = d.to_array();
        std::array<std::optional<Result>, 4> results;
        for (int k = 0; k < 4; ++k) {
            if (!mask.extract(k) || (*data)[k] == nullptr) continue;
            std::uint32_t i = *(*data)[k];
            w[k] = point_box_distance(*(*boxes)[i], point);
            results[k] = i;
        }
        return SimdBestFirstVisitOutcome<Result>::continue_with(SimdReal::from_array(w), mask, results);
    }
};

// First datum hit by a ray, with its time of impact.
struct RayVisitor {
    using Result = std::pair<std::uint32_t, Real>;
    Ray ray;
    Real max_toi;
    const Boxes* boxes;

    // The ray is cast against all four lane boxes at once, keeping lanes that hit before the best
    // time. At leaves it recasts against the datum's exact box as a solid. A lane whose exact box
    // is missed keeps the lane time but offers no result.
    SimdBestFirstVisitOutcome<Result> visit(Real best, const SimdAabb& bv, const LeafDataView<std::uint32_t>* data) {
        auto [hit, t] = bv.cast_local_ray(SimdRay::splat(ray), SimdReal::splat(max_toi));
        SimdBool mask = hit & t.simd_lt(SimdReal::splat(best));
        if (data == nullptr) return SimdBestFirstVisitOutcome<Result>::continue_with(t, mask);
        std::array<Real, 4> w = t.to_array();
        std::array<std::optional<Result>, 4> results;
        for (int k = 0; k < 4; ++k) {
            if (!mask.extract(k) || (*data)[k] == nullptr) continue;
            std::uint32_t i = *(*data)[k];
            if (auto toi = (*boxes)[i]->cast_local_ray(ray, max_toi, true)) {
                w[k] = *toi;
                results[k] = Result(i, *toi);
            }
        }
        return SimdBestFirstVisitOutcome<Result>::continue_with(SimdReal::from_array(w), mask, results);
    }
};

// Checks every invariant of a consistent tree: parent links, proxies, lane boxes bounding their
// children (and the data's current boxes when given), free ids unreachable. Returns the attached data.
template <class T>
std::vector<std::uint32_t> check_tree(const Qbvh<T>& t, const Boxes* boxes = nullptr) {
    std::vector<std::uint32_t> attached;
    const auto& nodes = t.nodes();
    // With no nodes there is nothing to check.
    if (nodes.empty()) return attached;
    EXPECT_FALSE(nodes[0].is_leaf());
    EXPECT_EQ(nodes[0].parent, NodeIndex::invalid());
    std::vector<int> seen(nodes.size(), 0);
    std::vector<std::uint32_t> stack{0};
    while (!stack.empty()) {
        std::uint32_t id = stack.back();
        stack.pop_back();
        // The first visit must find a count of 0; a second visit means two lanes share one node.
        EXPECT_EQ(seen[id]++, 0) << "node " << id << " reached twice";
        const QbvhNode& n = nodes[id];
        for (std::uint8_t k = 0; k < 4; ++k) {
            std::uint32_t c = n.children[k];
            // INV marks an empty lane in leaves and internal nodes alike.
            if (c == INV) continue;
            Aabb lane = n.simd_aabb.extract(k);
            if (n.is_leaf()) {
                EXPECT_LT(c, t.proxies().size());
                // A leaf's children are datum indices, and each datum's proxy must name this node
                // and lane back.
                EXPECT_EQ(t.proxies()[c].node, (NodeIndex{id, k})) << "datum " << c;
                attached.push_back(c);
                if (boxes != nullptr) {
                    EXPECT_TRUE((*boxes)[c].has_value()) << "datum " << c << " should be detached";
                    if ((*boxes)[c]) {
                        EXPECT_TRUE(lane.contains(*(*boxes)[c])) << "leaf " << id << " lane " << int(k);
                    }
                }
            } else {
                EXPECT_LT(c, nodes.size());
                EXPECT_EQ(nodes[c].parent, (NodeIndex{id, k})) << "node " << c;
                // An internal lane must bound its child's merged box, or a walk pruning on that
                // lane would skip data below it.
                EXPECT_TRUE(lane.contains(nodes[c].simd_aabb.to_merged_aabb())) << "node " << id << " lane " << int(k);
                stack.push_back(c);
            }
        }
    }
    // Freed node ids must not be reachable from node 0.
    for (std::uint32_t f : t.free_list()) EXPECT_EQ(seen[f], 0) << "free node " << f << " is reachable";
    std::size_t proxies_attached = 0;
    for (const auto& p : t.proxies()) proxies_attached += p.is_detached() ? 0 : 1;
    // Every proxy that is not detached must have been found in some leaf lane, and no proxy may be
    // missing from the walk.
    EXPECT_EQ(proxies_attached, attached.size());
    std::sort(attached.begin(), attached.end());
    // Sorted first, so a datum stored in two lanes shows up as adjacent equal entries.
    EXPECT_TRUE(std::adjacent_find(attached.begin(), attached.end()) == attached.end()) << "a datum is stored twice";
    return attached;
}

// Ascending by construction, so it can be compared with sorted query results.
std::vector<std::uint32_t> brute_overlaps(const Boxes& boxes, const Aabb& q) {
    std::vector<std::uint32_t> r;
    for (std::uint32_t i = 0; i < boxes.size(); ++i)
        if (boxes[i] && boxes[i]->intersects(q)) r.push_back(i);
    return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Full build

TEST(QbvhBuild, SmallBuildsHaveTheExpectedShape) {
    // An empty build still makes node 0 with one empty leaf, node 1, in lane 0. The root box is
    // the inverted invalid box.
    Tree empty = build({});
    ASSERT_EQ(empty.nodes().size(), 2u);
    EXPECT_EQ(empty.nodes()[0].children, (std::array<std::uint32_t, 4>{1, INV, INV, INV}));
    EXPECT_TRUE(empty.nodes()[1].is_leaf());
    EXPECT_EQ(empty.nodes()[1].children, QbvhNode::empty_children());
    EXPECT_EQ(empty.root_aabb(), Aabb::new_invalid());

    for (std::uint32_t n = 1; n <= 4; ++n) {
        // Generator order, not index order, decides the lanes.
        Pairs p;
        // Datum n-1-i sits at x = i, so lane k must hold datum n-1-k with the box at x = k. For n
        // = 3, lanes 0, 1, 2 hold data 2, 1, 0.
        for (std::uint32_t i = 0; i < n; ++i) p.push_back({n - 1 - i, unit_box_at(static_cast<Real>(i), 0.0f)});
        Tree t = build(p);
        ASSERT_EQ(t.nodes().size(), 2u) << n;
        const QbvhNode& leaf = t.nodes()[1];
        EXPECT_TRUE(leaf.is_leaf());
        EXPECT_EQ(leaf.parent, (NodeIndex{0, 0}));
        for (std::uint8_t k = 0; k < 4; ++k) {
            EXPECT_EQ(leaf.children[k], k < n ? n - 1 - k : INV);
            if (k < n) {
                EXPECT_EQ(leaf.simd_aabb.extract(k), unit_box_at(static_cast<Real>(k), 0.0f));
            }
        }
        EXPECT_EQ(t.root_aabb(), box(0.0f, 0.0f, static_cast<Real>(n), 1.0f));
        // Lane 0 of node 0 carries the box that root_aabb reports.
        EXPECT_EQ(t.node_aabb({0, 0}), t.root_aabb());
        check_tree(t);
    }

    // Five data no longer fit one leaf, so node 1 becomes internal, while every proxy still points
    // into a leaf.
    Tree five = build(row(5));
    EXPECT_FALSE(five.nodes()[1].is_leaf());
    EXPECT_EQ(check_tree(five).size(), 5u);
    for (const auto& p : five.proxies()) EXPECT_TRUE(five.nodes()[p.node.index].is_leaf());
}

namespace {

// A generator whose size hint undercounts what it yields.
struct SparseGenerator {
    // The hint of 1 undercounts the two pairs, whose indices 7 and 2 both lie beyond it.
    std::size_t size_hint() const { return 1; }
    template <class F>
    void visit_pairs(F&& f) const {
        f(std::uint32_t{7}, unit_box_at(0, 0));
        f(std::uint32_t{2}, unit_box_at(3, 0));
    }
};

}  // namespace

TEST(QbvhBuild, IndicesBeyondTheHintGrowTheProxies) {
    Tree t;
    t.clear_and_rebuild_with_splitter(SparseGenerator{}, CenterDataSplitter{true}, 0.0f);
    EXPECT_EQ(t.nodes()[1].children, (std::array<std::uint32_t, 4>{7, 2, INV, INV}));
    // The proxies grow to 8 slots, one past the largest index 7. Slots 0, 1 and 3 to 6 stay
    // detached with INV data, and the leaf lanes keep the yielded order 7, 2.
    ASSERT_EQ(t.proxies().size(), 8u);
    for (std::uint32_t i = 0; i < 8; ++i) {
        bool attached = i == 7 || i == 2;
        EXPECT_EQ(t.proxies()[i].is_detached(), !attached) << i;
        EXPECT_EQ(t.proxies()[i].data, attached ? i : INV);
    }
}

TEST(QbvhBuild, CoincidingCentresStillEndInSmallLeaves) {
    Pairs p;
    // All 100 boxes are nested and centred on the origin, so no split on centres separates them.
    // Both fallback settings must still store every datum in a consistent tree whose lanes bound
    // the boxes.
    for (std::uint32_t i = 0; i < 100; ++i) p.push_back({i, box(-1.0f - static_cast<Real>(i), -1, 1.0f + static_cast<Real>(i), 1)});
    for (bool fallback : {true, false}) {
        Tree t;
        t.clear_and_rebuild_with_splitter(p, CenterDataSplitter{fallback}, 0.0f);
        EXPECT_EQ(check_tree(t).size(), 100u);
        Boxes boxes;
        // Pairs were pushed in index order, so the position in boxes equals the datum index.
        for (auto& [i, b] : p) boxes.push_back(b);
        check_tree(t, &boxes);
    }
}

TEST(QbvhBuild, DilationGrowsEachLevelByItsOwnExtent) {
    Tree exact = build(row(5), 0.0f);
    // Top node: lane boxes are exact unions of the data boxes.
    Aabb union_all = unit_box_at(0, 0);
    for (auto& [i, b] : row(5)) union_all.merge(b);
    EXPECT_EQ(exact.root_aabb(), union_all);

    Tree grown = build(row(5), 0.01f);
    for (const auto& p : grown.proxies()) {
        // With dilation 0.01, a unit data box gains 1% of its extent, 0.01, on each side of its
        // leaf lane.
        Aabb lane = *grown.node_aabb(p.node);
        Aabb data = unit_box_at(2.0f * static_cast<Real>(p.data), 0);
        EXPECT_FLOAT_EQ(lane.mins.x, data.mins.x - 0.01f);
        EXPECT_FLOAT_EQ(lane.maxs.y, data.maxs.y + 0.01f);
        // The parent's lane holds the leaf's merged box grown again by 1% of its own extent.
        const QbvhNode& leaf = grown.nodes()[p.node.index];
        Aabb merged = leaf.simd_aabb.to_merged_aabb();
        Aabb parent_lane = *grown.node_aabb(leaf.parent);
        // The growth is relative to the leaf's own merged box: a leaf 7 units wide grows by 0.07
        // in x inside its parent's lane.
        Vec2 e = merged.extents() * 0.01f;
        EXPECT_FLOAT_EQ(parent_lane.mins.x, merged.mins.x - e.x);
        EXPECT_FLOAT_EQ(parent_lane.maxs.y, merged.maxs.y + e.y);
    }
}

TEST(QbvhBuild, PartitionIsInPlaceWithTiesOnTheFirstSide) {
    std::vector<Aabb> boxes = {unit_box_at(0, 0), unit_box_at(5, 0), unit_box_at(1, 0), unit_box_at(6, 0),
                               box(NAN, 0, NAN, 1)};
    std::vector<std::uint32_t> idx = {0, 1, 2, 3, 4};
    // Split at x = 1.5: the centre of box 2 lies exactly there and stays first, as does the NaN.
    auto [l, r] = split_indices_wrt_dim(idx, boxes, Vec2{1.5f, 0.0f}, 0, false);
    // The centres on x are 0.5, 5.5, 1.5, 6.5 and NaN. Data 0 and 2 and the NaN box go first. The
    // order 0, 4, 2 shows that entries are swapped in place, not kept stable.
    EXPECT_EQ(std::vector<std::uint32_t>(l.begin(), l.end()), (std::vector<std::uint32_t>{0, 4, 2}));
    EXPECT_EQ(std::vector<std::uint32_t>(r.begin(), r.end()), (std::vector<std::uint32_t>{3, 1}));

    // Everything on one side: the fallback cuts at count / 2.
    for (bool fallback : {false, true}) {
        std::vector<std::uint32_t> all = {0, 1, 2, 3};
        // A split at y = 100 on axis 1 puts all four centres (y = 0.5) on the first side. Without
        // the fallback the cut is 4/0; with it the cut is 2/2.
        auto [a, b] = split_indices_wrt_dim(all, boxes, Vec2{0.0f, 100.0f}, 1, fallback);
        EXPECT_EQ(a.size(), fallback ? 2u : 4u);
        EXPECT_EQ(b.size(), fallback ? 2u : 0u);
    }
    // Axis 2 does not exist in 2D, and using it is fatal with an index-out-of-bounds message.
    EXPECT_DEATH(split_indices_wrt_dim(idx, boxes, Vec2{}, 2, true), "Matrix index out of bounds\\.");
}

// The splits of a build over items must move them exactly as the splits over indices (the swap
// loop) do: the order decides every later mean, so every node of the tree.
TEST(QbvhBuild, ItemSplitsMoveItemsAsTheIndexSplitsDo) {
    std::mt19937 rng(7);
    std::vector<std::uint32_t> scratch;
    for (int round = 0; round < 4000; ++round) {
        // n is below 300 on every eighth round and below 40 otherwise, with zero included.
        const std::size_t n = rng() % (round % 8 == 0 ? 300 : 40);
        // Few distinct centres, so that ties with the split point are common; a NaN now and then.
        std::vector<Aabb> boxes;
        std::vector<QbvhSplitItem> items;
        std::vector<std::uint32_t> indices;
        for (std::uint32_t i = 0; i < n; ++i) {
            // Centres lie on a 5 x 5 integer grid. Boxes shrunk to their centre make each box
            // centre equal to c exactly.
            Vec2 c{static_cast<Real>(rng() % 5), static_cast<Real>(rng() % 5)};
            if (rng() % 17 == 0) c.x = NAN;
            if (rng() % 19 == 0) c.y = NAN;
            boxes.push_back(Aabb{c, c});
            items.push_back({c, i, 0});
            indices.push_back(i);
        }
        const auto ids = [](std::span<const QbvhSplitItem> part) {
            std::vector<std::uint32_t> out;
            for (const QbvhSplitItem& item : part) out.push_back(item.id);
            return out;
        };
        const bool fallback = rng() % 2 == 0;
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << n << " items");
        if (rng() % 2 == 0) {
            const int axis = static_cast<int>(rng() % 2);
            // Split values are the integers 0 to 5, or those minus 0.5, so many fall exactly on a
            // centre coordinate.
            const Real split = static_cast<Real>(rng() % 6) - 0.5f * static_cast<Real>(rng() % 2);
            std::vector<QbvhSplitItem> moved = items;
            // Both splits permute their input in place. The cut must equal the first side's size,
            // and the ids must end in the same order as the permuted indices.
            const std::size_t cut = split_items_wrt_dim(moved, split, axis, fallback, scratch);
            const auto [first, second] = split_indices_wrt_dim(indices, boxes, Vec2{split, split}, axis, fallback);
            EXPECT_EQ(cut, first.size());
            EXPECT_EQ(ids(moved), indices);
        } else {
            std::vector<QbvhSplitItem> moved = items;
            const auto item_groups = split_items_in_four(moved, fallback, scratch);
            // Empty input still goes through the item split, but the index path is not run for it.
            if (n == 0) continue;
            auto index_groups = CenterDataSplitter{fallback}.split_dataset({0, 1}, mean_box_center(indices, boxes),
                                                                           indices, boxes);
            // The index path splits in two steps, the dataset split and then the four-way cut. Its
            // four groups must list the same ids, in the same order, as the item path's groups.
            cut_in_four_without_progress(index_groups, std::span<std::uint32_t>(indices));
            for (int g = 0; g < 4; ++g) {
                EXPECT_EQ(ids(item_groups[g]),
                          std::vector<std::uint32_t>(index_groups[g].begin(), index_groups[g].end()));
            }
        }
    }
}

TEST(QbvhBuild, NodeAabbAndScaling) {
    Tree t = build(row(6));
    // A node index past the end, or INV, gives no box, but a lane index of 4 is fatal.
    EXPECT_FALSE(t.node_aabb({static_cast<std::uint32_t>(t.nodes().size()), 0}).has_value());
    EXPECT_FALSE(t.node_aabb({INV, 7}).has_value());
    EXPECT_DEATH(t.node_aabb({0, 4}), "index out of bounds");

    // Scaling applies to a copy, so t stays as built. row(6) spans x 0 to 11 and y 0 to 1, so the
    // factor (2, 3) gives 0 to 22 by 0 to 3.
    Tree up = Tree(t).scaled(Vec2{2.0f, 3.0f});
    EXPECT_EQ(up.root_aabb(), box(0, 0, 22, 3));
    Aabb empty_lane = *up.node_aabb({0, 1});
    EXPECT_GT(empty_lane.mins.x, empty_lane.maxs.x);  // empty lanes stay inverted

    // Empty lanes stay empty whatever the sign of the factor.
    Tree flipped = Tree(t).scaled(Vec2{-1.0f, 1.0f});
    // Negating x maps 0..11 to -11..0. Filled lanes must swap mins and maxs, while empty lanes
    // stay inverted, so the two cases can be told apart by the box alone.
    EXPECT_EQ(flipped.root_aabb(), box(-11, 0, 0, 1));
    for (const QbvhNode& n : flipped.nodes())
        for (int k = 0; k < 4; ++k) {
            Aabb lane = n.simd_aabb.extract(k);
            EXPECT_EQ(n.children[k] == INV, lane.mins.x > lane.maxs.x) << lane;
        }
    Aabb empty_root = Tree().scaled(Vec2{-2.0f, -0.5f}).root_aabb();
    EXPECT_GT(empty_root.mins.x, empty_root.maxs.x);
    EXPECT_GT(empty_root.mins.y, empty_root.maxs.y);
    std::vector<std::uint32_t> out;
    // Datum 1, at x 2..3 before the flip, now lies at -3..-2 and is the only datum the query
    // touches. Datum 0 at -1..0 and datum 2 at -5..-4 stay clear of it.
    flipped.intersect_aabb(box(-3, 0, -2, 1), out);
    EXPECT_EQ(out, (std::vector<std::uint32_t>{1}));

    // So a refit after scaling keeps the ancestors' lanes tight.
    QbvhUpdateWorkspace ws;
    flipped.pre_update_or_insert(1);
    // Datum 1 moves to x -31..-30, and the refit must report rewritten nodes. The top lane then
    // spans -31..0, inside the checked range -40..0.
    EXPECT_GT(flipped.refit(0.0f, ws, [](std::uint32_t i) { return unit_box_at(-30.0f - static_cast<Real>(i), 0); }), 0u);
    Aabb top = *flipped.node_aabb({0, 0});
    EXPECT_GE(top.mins.x, -40.0f);
    EXPECT_LE(top.maxs.x, 0.0f);
}

TEST(QbvhBuild, NegativeOrNanGrowthIsFatal) {
    Tree t;
    // A negative or NaN loosening margin is fatal in build, refit and rebalance alike, while 0 is
    // accepted throughout the other tests.
    EXPECT_DEATH(t.clear_and_rebuild_with_splitter(row(3), CenterDataSplitter{true}, -0.1f),
                 "The loosening margin must be positive\\.");
    t = build(row(3));
    QbvhUpdateWorkspace ws;
    auto aabb_of = [](std::uint32_t i) { return unit_box_at(2.0f * static_cast<Real>(i), 0); };
    EXPECT_DEATH(t.refit(-1.0f, ws, aabb_of), "The loosening margin must be positive\\.");
    EXPECT_DEATH(t.rebalance(NAN, ws), "The loosening margin must be positive\\.");
}

TEST(QbvhBuild, DebugForms) {
    // One datum with index 3: the proxies get four slots, slots 0 to 2 are detached, and the tree
    // prints as a single leaf under node 0.
    Tree t = build({{3, box(0, 0, 1, 2)}});
    std::ostringstream os;
    os << t;
    std::string s = os.str();
    // rfind from position 0 returning 0 means the text starts with this prefix.
    EXPECT_EQ(s.rfind("Qbvh { root_aabb: Aabb { mins: [0, 0], maxs: [1, 2] }, nodes: [QbvhNode { simd_aabb: SimdAabb", 0), 0u);
    EXPECT_NE(s.find("children: [3, 4294967295, 4294967295, 4294967295], parent: NodeIndex { index: 0, lane: 0 }, "
                     "flags: QbvhNodeFlags(1) }], dirty_nodes: [], free_list: [], proxies: [QbvhProxy { node: "
                     "NodeIndex { index: 4294967295, lane: 0 }, data: 4294967295 }"),
              std::string::npos);
    EXPECT_NE(s.find("QbvhProxy { node: NodeIndex { index: 1, lane: 0 }, data: 3 }] }"), std::string::npos);

    // Two named flags plus the bit values 8 through 128 make 253. The four expected strings spell
    // that value in octal, lower-case hex, upper-case hex and binary.
    QbvhNodeFlags f{static_cast<std::uint8_t>(QbvhNodeFlags::LEAF | QbvhNodeFlags::DIRTY | 8 | 16 | 32 | 64 | 128)};
    EXPECT_EQ(f.format(Radix::Octal), "375");
    EXPECT_EQ(f.format(Radix::Hex), "fd");
    EXPECT_EQ(f.format(Radix::Hex, true), "FD");
    EXPECT_EQ(f.format(Radix::Binary), "11111101");
}

// ---------------------------------------------------------------------------------------------
// Walks

namespace {

// Records the visited nodes and the data offered at leaves; optional early stop.
struct RecordingVisitor {
    const Tree* tree;
    std::vector<const SimdAabb*> visited;
    std::vector<std::uint32_t> offered;

    SimdVisitOutcome visit(const SimdAabb& bv, const LeafDataView<std::uint32_t>* data) {
        visited.push_back(&bv);
        if (data != nullptr)
            for (const std::uint32_t* d : *data)
                if (d != nullptr) offered.push_back(*d);
        // Every lane is accepted, so the walk reaches every node.
        return SimdVisitOutcome::continue_with(SimdBool::splat(true));
    }
    std::uint32_t id_of(const SimdAabb* bv) const {
        // Maps a visited box back to its node's index by its offset from the start of the node
        // array, so the recorded walk can be compared with node ids.
        return static_cast<std::uint32_t>(reinterpret_cast<const QbvhNode*>(bv) - tree->nodes().data());
    }
};

// The walk order, written recursively: lane 3's subtree first, leaf lanes 0 to 3.
void reference_order(const Tree& t, std::uint32_t id, std::vector<std::uint32_t>& nodes, std::vector<std::uint32_t>& data) {
    nodes.push_back(id);
    const QbvhNode& n = t.nodes()[id];
    if (n.is_leaf()) {
        for (std::uint32_t c : n.children)
            if (c < t.proxies().size()) data.push_back(c);
        return;
    }
    for (int k = 3; k >= 0; --k)
        if (n.children[k] < t.nodes().size()) reference_order(t, n.children[k], nodes, data);
}

// Sixteen unit boxes on a 2-unit grid in each of four clusters 100 apart, with indices rising
// cluster by cluster.
Pairs clusters() {
    // Four clusters of 16, so that the top node has four internal children.
    Pairs p;
    std::uint32_t i = 0;
    for (Real cx : {0.0f, 100.0f})
        for (Real cy : {0.0f, 100.0f})
            for (int a = 0; a < 4; ++a)
                for (int b = 0; b < 4; ++b) p.push_back({i++, unit_box_at(cx + 2.0f * a, cy + 2.0f * b)});
    return p;
}

}  // namespace

TEST(QbvhTraversal, DepthFirstOrderIsLaneThreeFirstAndLeafLanesInOrder) {
    Tree t = build(clusters());
    const QbvhNode& top = t.nodes()[1];
    for (std::uint32_t c : top.children) ASSERT_FALSE(t.nodes()[c].is_leaf());

    RecordingVisitor v{&t, {}, {}};
    // Returns true when no callback stopped the walk.
    EXPECT_TRUE(t.traverse_depth_first_node(v, 0));
    std::vector<std::uint32_t> visited;
    for (auto* bv : v.visited) visited.push_back(v.id_of(bv));
    std::vector<std::uint32_t> want_nodes, want_data;
    reference_order(t, 0, want_nodes, want_data);
    EXPECT_EQ(visited, want_nodes);
    // Node 0 comes first and its single child, node 1, second; then node 1's lane 3 child comes
    // before the other lanes.
    EXPECT_EQ(visited[2], top.children[3]);
    EXPECT_EQ(v.offered, want_data);

    std::vector<std::uint32_t> out = {999};
    t.intersect_aabb(box(-1e6f, -1e6f, 1e6f, 1e6f), out);
    EXPECT_EQ(out[0], 999u);  // the output is not emptied first
    EXPECT_EQ(std::vector<std::uint32_t>(out.begin() + 1, out.end()), want_data);
}

TEST(QbvhTraversal, BoxQueriesUseClosedBoxes) {
    Tree t = build(row(8));
    std::vector<std::uint32_t> out;
    t.intersect_aabb(box(3, 1, 4, 2), out);  // touches datum 1 ([2,3]x[0,1]) and datum 2 ([4,5]x[0,1]) at corners
    // Sorted because only the set of reported data is checked here, not the walk order.
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, (std::vector<std::uint32_t>{1, 2}));
}

// A box that is not a number, or that spans the plane, may hide itself but never its neighbours:
// the merged boxes of the nodes above it leave it out rather than turning into NaN.
TEST(QbvhTraversal, NonFiniteBoxesHideOnlyThemselves) {
    const Aabb nan_box = box(NAN, NAN, NAN, NAN);
    const Aabb half_nan = box(NAN, 0, 1, 1);
    const Aabb everywhere = box(-INFINITY, -INFINITY, INFINITY, INFINITY);
    struct Case {
        const char* what;
        Real dilation;
        Pairs pairs;
        std::vector<std::uint32_t> found;  // by a box query over ±1e30, in increasing order
    };
    Pairs many = row(9);
    many[0].second = nan_box;
    many[5].second = everywhere;
    const Case cases[] = {
        {"one leaf, NaN first", 0.0f, {{0, nan_box}, {1, unit_box_at(2, 0)}, {2, unit_box_at(4, 0)}}, {1, 2}},
        {"one leaf, NaN last", 0.0f, {{0, unit_box_at(2, 0)}, {1, unit_box_at(4, 0)}, {2, nan_box}}, {0, 1}},
        {"one leaf, one coordinate NaN", 0.0f, {{0, half_nan}, {1, unit_box_at(2, 0)}}, {1}},
        // Growing an infinite extent by a factor keeps it; a factor of 0 gives NaN, which hides
        // that box, and only that box.
        {"one leaf, spanning the plane", 0.01f, {{0, everywhere}, {1, unit_box_at(2, 0)}}, {0, 1}},
        {"one leaf, spanning the plane, not grown", 0.0f, {{0, everywhere}, {1, unit_box_at(2, 0)}}, {1}},
        {"several levels", 0.01f, many, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"several levels, not grown", 0.0f, many, {1, 2, 3, 4, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds with its own dilation and then queries a box far larger than any finite
        // box.
        const Tree t = build(c.pairs, c.dilation);
        std::vector<std::uint32_t> out;
        t.intersect_aabb(box(-1e30f, -1e30f, 1e30f, 1e30f), out);
        std::sort(out.begin(), out.end());
        EXPECT_EQ(out, c.found);
        // The root box must stay free of NaN, whatever is stored.
        EXPECT_FALSE(std::isnan(t.root_aabb().mins.x) || std::isnan(t.root_aabb().maxs.y));
    }
}

TEST(QbvhTraversal, CallbackCanEndTheWalkInsideALeaf) {
    Tree t = build(row(4));  // one leaf holding 0..3
    std::vector<std::uint32_t> seen;
    BoundingVolumeIntersectionsVisitor v(box(-10, -10, 100, 10), [&](const std::uint32_t& i) {
        seen.push_back(i);
        // Returning false after the second datum stops the walk inside the leaf, and the walk
        // itself then reports false.
        return seen.size() < 2;
    });
    EXPECT_FALSE(t.traverse_depth_first_node(v, 0));
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{0, 1}));

    // With the caller's stack: it is emptied first and keeps what was not visited.
    Tree big = build(clusters());
    // The stale ids 77 and 78 must be cleared before use. Whatever is left after the early stop
    // must be real node ids.
    std::vector<std::uint32_t> stack = {77, 78};
    int calls = 0;
    // The callback returns false on its very first call.
    BoundingVolumeIntersectionsVisitor once(box(-1e6f, -1e6f, 1e6f, 1e6f), [&](const std::uint32_t&) { return ++calls < 1; });
    EXPECT_FALSE(big.traverse_depth_first_node_with_stack(once, stack, 0));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(stack.empty());
    for (std::uint32_t id : stack) EXPECT_LT(id, big.nodes().size());
    BoundingVolumeIntersectionsVisitor all(box(-1e6f, -1e6f, 1e6f, 1e6f), [](const std::uint32_t&) { return true; });
    // Reusing the stack left over from the stopped walk runs to the end and leaves it empty.
    EXPECT_TRUE(big.traverse_depth_first_node_with_stack(all, stack, 0));
    EXPECT_TRUE(stack.empty());
}

TEST(QbvhTraversal, EmptyTreeAndBadStartNode) {
    // On a default tree, walks succeed without visiting anything, the caller's stack is cleared,
    // and best-first and box queries find nothing.
    Tree empty;
    RecordingVisitor v{&empty, {}, {}};
    std::vector<std::uint32_t> stack = {1, 2, 3};
    EXPECT_TRUE(empty.traverse_depth_first_node(v, 0));
    EXPECT_TRUE(empty.traverse_depth_first_node_with_stack(v, stack, 0));
    EXPECT_TRUE(stack.empty());
    EXPECT_TRUE(v.visited.empty());
    Boxes boxes;
    EXPECT_FALSE(empty.traverse_best_first_node(NearestVisitor{{0, 0}, &boxes}, 0, REAL_MAX).has_value());
    std::vector<std::uint32_t> out;
    empty.intersect_aabb(box(-1, -1, 1, 1), out);
    EXPECT_TRUE(out.empty());

    Tree t = build(row(3));
    // row(3) gives two nodes, so start nodes 2 and 5 are out of bounds and fatal.
    EXPECT_DEATH(t.traverse_depth_first_node(v, 2), "index out of bounds");
    EXPECT_DEATH(t.traverse_best_first_node(NearestVisitor{{0, 0}, &boxes}, 5, REAL_MAX), "index out of bounds");
}

namespace {

// Best-first visitor driven by a script: internal lanes get `inner_weight`; leaf lanes get the
// scripted weights, masks and results; it can stop on a chosen leaf visit.
struct ScriptedVisitor {
    using Result = int;
    Real inner_weight = 0.0f;
    std::array<Real, 4> leaf_weights{0, 0, 0, 0};
    std::array<bool, 4> leaf_mask{true, true, true, true};
    std::array<std::optional<int>, 4> leaf_results{};
    int stop_on_leaf_visit = -1;
    std::optional<int> stop_result;
    int visits = 0;
    int leaf_visits = 0;
    std::vector<std::uint32_t> first_data_of_leaves;

    SimdBestFirstVisitOutcome<int> visit(Real, const SimdAabb&, const LeafDataView<std::uint32_t>* data) {
        ++visits;
        if (data == nullptr)
            return SimdBestFirstVisitOutcome<int>::continue_with(SimdReal::splat(inner_weight), SimdBool::splat(true));
        // Records each leaf's lane 0 datum, or INV when that lane is empty, so a test can tell
        // which leaf was visited.
        first_data_of_leaves.push_back((*data)[0] ? *(*data)[0] : INV);
        // leaf_visits counts from 0, so stop_on_leaf_visit = 0 stops at the first leaf.
        if (leaf_visits++ == stop_on_leaf_visit) return SimdBestFirstVisitOutcome<int>::stop(stop_result);
        return SimdBestFirstVisitOutcome<int>::continue_with(SimdReal::from_array(leaf_weights),
                                                             SimdBool::from_array(leaf_mask), leaf_results);
    }
};

}  // namespace

TEST(QbvhTraversal, BestFirstCostBound) {
    Tree t = build(row(4));
    // Bounds of 0, -1 and infinity each end the walk before the visitor is ever called; REAL_MAX
    // lets it start.
    for (Real bound : {0.0f, -1.0f, std::numeric_limits<Real>::infinity()}) {
        ScriptedVisitor v;
        v.leaf_results = {1, 2, 3, 4};
        EXPECT_FALSE(t.traverse_best_first_node(v, 0, bound).has_value()) << bound;
        EXPECT_EQ(v.visits, 0) << bound;
    }
    ScriptedVisitor v;
    v.leaf_results = {1, 2, 3, 4};
    auto r = t.traverse_best_first_node(v, 0, REAL_MAX);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->second, 1);  // equal weights: the first accepted stays
    EXPECT_EQ(r->first, t.proxies()[0].node);

    // A NaN cost does not end the walk.
    ScriptedVisitor nan_inner;
    nan_inner.inner_weight = NAN;
    nan_inner.leaf_results = {1, 2, 3, 4};
    // NaN costs on internal lanes still let the walk reach the leaves and return a result.
    EXPECT_TRUE(t.traverse_best_first_node(nan_inner, 0, REAL_MAX).has_value());
}

TEST(QbvhTraversal, BestFirstLeafLanesNeedMaskResultAndStrictlyLowerCost) {
    Tree t = build(row(4));
    ScriptedVisitor v;
    v.leaf_weights = {1, 10, 6, 8};
    v.leaf_mask = {false, true, true, true};
    v.leaf_results = {1, 2, std::nullopt, 4};
    // Lane 0 is masked off despite its low cost 1. Lane 1's cost of 10 is not below the bound 10,
    // and lane 2 has no result. That leaves lane 3, cost 8 with result 4, at node 1 lane 3.
    auto r = t.traverse_best_first_node(v, 0, 10.0f);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->second, 4);
    EXPECT_EQ(r->first, (NodeIndex{1, 3}));
}

TEST(QbvhTraversal, BestFirstStop) {
    Tree t = build(row(20));
    // Stop with a result on the first leaf: the answer names that leaf's parent.
    ScriptedVisitor v;
    v.stop_on_leaf_visit = 0;
    v.stop_result = 42;
    auto r = t.traverse_best_first_node(v, 0, REAL_MAX);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->second, 42);
    // The recorded datum lies in the stopped leaf, so its proxy gives that leaf's id.
    std::uint32_t leaf = t.proxies()[v.first_data_of_leaves[0]].node.index;
    EXPECT_EQ(r->first, t.nodes()[leaf].parent);

    // Stop without a result: the best found before it, or nothing.
    ScriptedVisitor w;
    w.leaf_weights = {5, 5, 5, 5};
    w.leaf_results = {7, 8, 9, 10};
    w.stop_on_leaf_visit = 1;
    auto s = t.traverse_best_first_node(w, 0, REAL_MAX);
    ASSERT_TRUE(s.has_value());
    // The first leaf offers results 7 to 10, all at cost 5. The strict comparison keeps only the
    // first, and stopping at the second leaf returns it.
    EXPECT_EQ(s->second, 7);
    ScriptedVisitor x;
    x.stop_on_leaf_visit = 0;
    EXPECT_FALSE(t.traverse_best_first_node(x, 0, REAL_MAX).has_value());
}

TEST(QbvhTraversal, HeapKeepsItsTieOrder) {
    BinaryHeap<WeightedValue<char>> heap;
    // Four equal weights. The tie order depends on the sift steps of each pop method, and these
    // strings fix it.
    for (char c : {'a', 'b', 'c', 'd'}) heap.push({c, 1.0f});
    std::string order;
    while (auto e = heap.pop()) order.push_back(e->item);
    EXPECT_EQ(order, "acbd");
    // Sinking the last entry instead settles the same ties in its own order.
    for (char c : {'a', 'b', 'c', 'd'}) heap.push({c, 1.0f});
    order.clear();
    while (auto e = heap.pop_sinking_last()) order.push_back(e->item);
    EXPECT_EQ(order, "adcb");

    heap.push({'x', 1.0f});
    heap.push({'y', 3.0f});
    heap.push({'n', NAN});
    heap.push({'z', 2.0f});
    order.clear();
    while (auto e = heap.pop()) order.push_back(e->item);
    EXPECT_EQ(order.size(), 4u);
    // The largest finite weight comes out first, and the NaN entry is neither lost nor duplicated.
    EXPECT_EQ(order[0], 'y');
}

TEST(QbvhTraversal, HeapInPlaceStorageSpillsWithoutChangingTheOrder) {
    // Entries beyond the in-place room move to the heap; ties must come out as with a plain list.
    BinaryHeap<WeightedValue<int>> plain;
    // Room for four entries in place, so forty entries must spill.
    BinaryHeap<WeightedValue<int>, ScratchVec<WeightedValue<int>, 4>> small;
    // The second round checks the heap again after it was emptied and cleared.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 40; ++i) {
            // The weights (7i) mod 5 cycle through 0, 2, 4, 1, 3, so each weight is shared by
            // eight entries.
            const WeightedValue<int> e{i, static_cast<Real>((i * 7) % 5)};
            plain.push(e);
            small.push(e);
        }
        for (int i = 0; i < 40; ++i) {
            const auto a = plain.pop();
            const auto b = small.pop();
            ASSERT_TRUE(a && b);
            EXPECT_EQ(a->item, b->item);
        }
        EXPECT_TRUE(small.empty());
        // Emptied, it goes back to its in-place room.
        small.clear();
    }
}

// ---------------------------------------------------------------------------------------------
// Incremental update

TEST(QbvhUpdate, InsertsFillTheTopLeaves) {
    Tree t;
    // Inserting into an empty tree makes node 0 and leaf 1, and the first four data fill leaf 1's
    // lanes in order.
    for (std::uint32_t i = 0; i < 4; ++i) t.pre_update_or_insert(i);
    ASSERT_EQ(t.nodes().size(), 2u);
    EXPECT_EQ(t.nodes()[0].children, (std::array<std::uint32_t, 4>{1, INV, INV, INV}));
    EXPECT_EQ(t.nodes()[1].children, (std::array<std::uint32_t, 4>{0, 1, 2, 3}));
    EXPECT_EQ(t.dirty_nodes(), (std::vector<std::uint32_t>{1}));
    // A fifth datum opens leaf 2 in node 0's lane 1. Both touched leaves are queued as dirty, in
    // the order they were touched.
    t.pre_update_or_insert(4);
    ASSERT_EQ(t.nodes().size(), 3u);
    EXPECT_EQ(t.nodes()[0].children[1], 2u);
    EXPECT_EQ(t.nodes()[2].parent, (NodeIndex{0, 1}));
    EXPECT_EQ(t.proxies()[4].node, (NodeIndex{2, 0}));
    EXPECT_EQ(t.dirty_nodes(), (std::vector<std::uint32_t>{1, 2}));
}

TEST(QbvhUpdate, ThirteenthInsertPushesTheTopDown) {
    Tree t = build(row(20));
    const auto n0 = static_cast<std::uint32_t>(t.nodes().size());
    // After a build, node 0 holds the built subtree in lane 0. Twelve inserts therefore fill three
    // new leaves, n0, n0+1 and n0+2, with four data each, in lanes 1 to 3.
    for (std::uint32_t i = 100; i < 112; ++i) t.pre_update_or_insert(i);
    EXPECT_EQ(t.nodes()[0].children, (std::array<std::uint32_t, 4>{1, n0, n0 + 1, n0 + 2}));
    EXPECT_EQ(t.proxies()[111].node, (NodeIndex{n0 + 2, 3}));
    // With node 0 full, its four children move under a new node n0+3 in lane 0, with their parent
    // links rewritten. A new leaf n0+4 in lane 1 takes the datum. The dirty list holds only the
    // four leaves, not the moved node.
    t.pre_update_or_insert(112);
    const std::uint32_t moved = n0 + 3;
    EXPECT_EQ(t.nodes()[0].children, (std::array<std::uint32_t, 4>{moved, moved + 1, INV, INV}));
    EXPECT_EQ(t.nodes()[moved].children, (std::array<std::uint32_t, 4>{1, n0, n0 + 1, n0 + 2}));
    EXPECT_EQ(t.nodes()[moved].parent, (NodeIndex{0, 0}));
    for (std::uint8_t k = 0; k < 4; ++k) EXPECT_EQ(t.nodes()[t.nodes()[moved].children[k]].parent, (NodeIndex{moved, k}));
    EXPECT_EQ(t.nodes()[moved + 1].parent, (NodeIndex{0, 1}));
    EXPECT_EQ(t.proxies()[112].node, (NodeIndex{moved + 1, 0}));
    EXPECT_EQ(t.dirty_nodes(), (std::vector<std::uint32_t>{n0, n0 + 1, n0 + 2, moved + 1}));
}

TEST(QbvhUpdate, PushingTheTopDownKeepsItFindableWhenTheNewBoxIsEmpty) {
    // The twelve inserted data lie far from the built ones; the thirteenth has an empty box, so its
    // leaf's refit changes nothing and does not reach the root.
    Boxes boxes(200);
    Pairs p = row(20);
    for (auto& [i, b] : p) boxes[i] = b;
    Tree t = build(p);
    QbvhUpdateWorkspace ws;
    // Datum 150 has no box, so the callback gives it the invalid box.
    auto aabb_of = [&](std::uint32_t i) { return boxes[i] ? *boxes[i] : Aabb::new_invalid(); };
    for (std::uint32_t i = 100; i < 112; ++i) {
        boxes[i] = unit_box_at(500.0f + 2.0f * static_cast<Real>(i), 300.0f);
        t.pre_update_or_insert(i);
    }
    // This refit brings the twelve far data into node 0's lanes before the push-down happens.
    t.refit(0.0f, ws, aabb_of);
    t.pre_update_or_insert(150);
    t.refit(0.0f, ws, aabb_of);
    for (std::uint32_t i = 100; i < 112; ++i) {
        std::vector<std::uint32_t> out;
        // Each far datum must still be found by a query on its own box.
        t.intersect_aabb(*boxes[i], out);
        EXPECT_NE(std::find(out.begin(), out.end(), i), out.end()) << i;
    }
}

TEST(QbvhUpdate, KnownDatumIsQueuedOnceAndItsValueReplaced) {
    Qbvh<TestHandle> t;
    t.clear_and_rebuild_with_splitter(std::vector<std::pair<TestHandle, Aabb>>{{{0, 1}, unit_box_at(0, 0)}, {{1, 1}, unit_box_at(2, 0)}},
                                      CenterDataSplitter{true}, 0.0f);
    // Updating a known index twice queues its leaf once and keeps the last value, with its
    // generation.
    t.pre_update_or_insert({1, 5});
    t.pre_update_or_insert({1, 6});
    EXPECT_EQ(t.dirty_nodes(), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(t.proxies()[1].data, (TestHandle{1, 6}));
    EXPECT_TRUE(t.nodes()[1].is_dirty());

    // Removal finds the slot by index alone and hands back the argument.
    auto removed = t.remove({1, 9});
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(*removed, (TestHandle{1, 9}));
    EXPECT_TRUE(t.proxies()[1].is_detached());
    EXPECT_EQ(t.proxies()[1].data, QbvhDataTraits<TestHandle>::invalid());
    EXPECT_EQ(t.nodes()[1].children[1], INV);
    EXPECT_EQ(t.dirty_nodes(), (std::vector<std::uint32_t>{1}));
    // Once detached, the index is no longer found, and an index beyond the proxies is not found
    // either.
    EXPECT_FALSE(t.remove({1, 6}).has_value());
    EXPECT_FALSE(t.remove({50, 0}).has_value());
}

TEST(QbvhUpdate, ReinsertedDatumGoesToTheFirstFreeTopLane) {
    Tree t = build(row(20));
    NodeIndex old = t.proxies()[5].node;
    // Datum 5 is detached, then placed in a new leaf under node 0's lane 1, because lane 0 holds
    // the built subtree. Its old lane stays empty.
    ASSERT_TRUE(t.remove(5u).has_value());
    t.pre_update_or_insert(5);
    EXPECT_NE(t.proxies()[5].node, old);
    EXPECT_EQ(t.nodes()[t.proxies()[5].node.index].parent, (NodeIndex{0, 1}));
    EXPECT_EQ(t.nodes()[old.index].children[old.lane], INV);
}

TEST(QbvhUpdate, RefitRewritesOnlyWhatLeftItsBox) {
    Boxes boxes(64);
    Pairs p = clusters();
    for (auto& [i, b] : p) boxes[i] = b;
    Tree t = build(p);
    QbvhUpdateWorkspace ws;
    // Stale ids left in the workspace are discarded by the refit.
    ws.item_ids = {1, 2, 3};
    auto aabb_of = [&](std::uint32_t i) { return *boxes[i]; };

    // Nothing is queued, so no node is rewritten.
    EXPECT_EQ(t.refit(0.0f, ws, aabb_of), 0u);
    EXPECT_TRUE(ws.item_ids.empty());

    // A move inside the stored box is free.
    const std::vector<QbvhNode> before = t.nodes();
    // Shrinking by 0.25 on each x side keeps the datum inside its stored lane box.
    boxes[5] = box(boxes[5]->mins.x + 0.25f, boxes[5]->mins.y, boxes[5]->maxs.x - 0.25f, boxes[5]->maxs.y);
    t.pre_update_or_insert(5);
    EXPECT_EQ(t.refit(0.0f, ws, aabb_of), 0u);
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(t.nodes()[i].flags, before[i].flags) << i;

    // A move out of it rewrites the leaf and every ancestor up to node 0, even when the leaf's
    // merged box stays the same (here datum 5 moves onto a sibling of its leaf).
    std::size_t depth = 0;
    // Counts the leaf and each ancestor up to node 0, whose parent is invalid.
    for (NodeIndex n = t.proxies()[5].node; n.index != INV; n = t.nodes()[n.index].parent) ++depth;
    const QbvhNode& leaf = t.nodes()[t.proxies()[5].node.index];
    // Another lane of the same leaf, so the datum's new box is one the leaf already covers.
    std::uint32_t sibling = leaf.children[t.proxies()[5].node.lane == 0 ? 1 : 0];
    boxes[5] = boxes[sibling];
    t.pre_update_or_insert(5);
    EXPECT_EQ(t.refit(0.0f, ws, aabb_of), depth);

    boxes[5] = unit_box_at(-50, -50);
    t.pre_update_or_insert(5);
    // With margin 0.1, the unit box at (-50, -50) grows by 0.1 on each side to -50.1..-48.9. Every
    // node on its path is flagged as changed.
    EXPECT_EQ(t.refit(0.1f, ws, aabb_of), depth);
    for (NodeIndex n = t.proxies()[5].node; n.index != INV; n = t.nodes()[n.index].parent)
        EXPECT_TRUE(t.nodes()[n.index].is_changed());
    EXPECT_EQ(*t.node_aabb(t.proxies()[5].node), box(-50.1f, -50.1f, -48.9f, -48.9f));
    // The refit consumes the whole dirty list.
    EXPECT_TRUE(t.dirty_nodes().empty());
    check_tree(t, &boxes);

    // A removal leaves the leaf as it was: the emptied lane keeps its old box.
    NodeIndex at = t.proxies()[9].node;
    Aabb old_lane = *t.node_aabb(at);
    // The proxy is detached and the box forgotten, yet the refit rewrites nothing and the lane
    // keeps its stale box.
    t.remove(9u);
    boxes[9].reset();
    EXPECT_EQ(t.refit(0.0f, ws, aabb_of), 0u);
    EXPECT_EQ(*t.node_aabb(at), old_lane);
}

TEST(QbvhUpdate, RebalanceKeepsDeepUnchangedSubtrees) {
    std::mt19937 rng(7);
    Pairs p;
    Boxes boxes;
    for (std::uint32_t i = 0; i < 6000; ++i) {
        // 6000 boxes of side 0.5, placed on a 0.01 grid in [0, 1000) on each axis.
        Real x = static_cast<Real>(rng() % 100000) * 0.01f, y = static_cast<Real>(rng() % 100000) * 0.01f;
        p.push_back({i, box(x, y, x + 0.5f, y + 0.5f)});
        boxes.push_back(p.back().second);
    }
    Tree t = build(p);
    // Internal nodes at depth 5 (children of node 0 are at depth 1).
    std::vector<std::pair<std::uint32_t, QbvhNode>> deep;
    // Recursive walk from node 1 at depth 1 that keeps a copy of each internal node found at depth
    // 5.
    std::function<void(std::uint32_t, int)> collect = [&](std::uint32_t id, int depth) {
        const QbvhNode& n = t.nodes()[id];
        if (n.is_leaf()) return;
        if (depth == 5) {
            deep.push_back({id, n});
            return;
        }
        for (std::uint32_t c : n.children)
            if (c < t.nodes().size()) collect(c, depth + 1);
    };
    collect(1, 1);
    ASSERT_FALSE(deep.empty());

    QbvhUpdateWorkspace ws;
    auto aabb_of = [&](std::uint32_t i) { return *boxes[i]; };
    // Nothing is dirty, so the refit rewrites nothing. The rebalance must then leave those deep
    // subtrees untouched, with the same children and, by containment both ways, the same lane
    // boxes.
    EXPECT_EQ(t.refit(0.0f, ws, aabb_of), 0u);
    t.rebalance(0.0f, ws);
    for (auto& [id, n] : deep) {
        const QbvhNode& now = t.nodes()[id];
        EXPECT_EQ(now.children, n.children) << id;
        EXPECT_TRUE(now.simd_aabb.contains(n.simd_aabb).all() && n.simd_aabb.contains(now.simd_aabb).all()) << id;
    }
    EXPECT_EQ(check_tree(t, &boxes).size(), 6000u);
}

TEST(QbvhUpdate, RebalanceOfAnEmptiedTreeThenInsert) {
    Tree t = build(row(30));
    QbvhUpdateWorkspace ws;
    // All 30 data are removed. After refit and rebalance, node 0 has no children, and both its
    // lane 0 box and the root box are invalid.
    for (std::uint32_t i = 0; i < 30; ++i) ASSERT_TRUE(t.remove(i).has_value());
    t.refit(0.0f, ws, [](std::uint32_t) { return Aabb::new_invalid(); });
    t.rebalance(0.0f, ws);
    EXPECT_EQ(t.nodes()[0].children, QbvhNode::empty_children());
    EXPECT_EQ(*t.node_aabb({0, 0}), Aabb::new_invalid());
    EXPECT_EQ(t.root_aabb(), Aabb::new_invalid());
    // The next insert builds a fresh leaf in lane 0.
    t.pre_update_or_insert(3);
    std::uint32_t leaf = t.nodes()[0].children[0];
    ASSERT_NE(leaf, INV);
    EXPECT_TRUE(t.nodes()[leaf].is_leaf());
    EXPECT_EQ(t.proxies()[3].node, (NodeIndex{leaf, 0}));
}

TEST(QbvhUpdate, TooDeepRebalanceRebuildsEverythingWithoutDilation) {
    // Inserting one by one without rebalancing deepens the top by one level per twelve data.
    Tree t;
    Boxes boxes;
    QbvhUpdateWorkspace ws;
    for (std::uint32_t i = 0; i < 250; ++i) {
        // 250 unit boxes on a grid 17 wide with a pitch of 3, inserted one by one.
        boxes.push_back(unit_box_at(static_cast<Real>(i % 17) * 3.0f, static_cast<Real>(i / 17) * 3.0f));
        t.pre_update_or_insert(i);
    }
    t.refit(0.0f, ws, [&](std::uint32_t i) { return *boxes[i]; });
    // This rebalance rebuilds everything: no freed nodes remain, and the tree matches a fresh
    // build in node count and root box despite the 0.5 argument.
    t.rebalance(0.5f, ws);
    EXPECT_TRUE(t.free_list().empty());
    EXPECT_EQ(check_tree(t, &boxes).size(), 250u);
    // Dilation 0: the same nodes as a fresh build over the same boxes.
    Pairs p;
    for (std::uint32_t i = 0; i < 250; ++i) p.push_back({i, *boxes[i]});
    Tree fresh = build(p);
    EXPECT_EQ(t.nodes().size(), fresh.nodes().size());
    EXPECT_EQ(t.root_aabb(), fresh.root_aabb());
}

// ---------------------------------------------------------------------------------------------
// Randomized: build, inserts, moves, removals, refits and rebalances against brute force.

namespace {

struct Random {
    std::mt19937 rng;
    explicit Random(unsigned seed) : rng(seed) {}
    // The top 24 bits of a draw, scaled by 2^-24, give a float in [0, 1) with no rounding.
    Real unit() { return static_cast<Real>(rng() >> 8) * (1.0f / 16777216.0f); }
    Real range(Real a, Real b) { return a + (b - a) * unit(); }
    std::uint32_t below(std::uint32_t n) { return rng() % n; }
    Aabb box_near(Real cx, Real cy) {
        // Width and height lie in [0, 3), so degenerate boxes can occur.
        Real w = range(0.0f, 3.0f), h = range(0.0f, 3.0f);
        return box(cx, cy, cx + w, cy + h);
    }
    Aabb any_box() { return box_near(range(-100, 100), range(-100, 100)); }
};

void check_queries(const Tree& t, const Boxes& boxes, Random& rnd, bool fresh_build, const std::string& when) {
    SCOPED_TRACE(when);
    // The attached data must be exactly the live indices, with both lists sorted ascending.
    std::vector<std::uint32_t> attached = check_tree(t, &boxes);
    std::vector<std::uint32_t> live;
    for (std::uint32_t i = 0; i < boxes.size(); ++i)
        if (boxes[i]) live.push_back(i);
    ASSERT_EQ(attached, live);

    for (int q = 0; q < 25; ++q) {
        Aabb query = rnd.box_near(rnd.range(-110, 100), rnd.range(-110, 100));
        // Widens the query by up to 30 on each axis.
        query.maxs = query.maxs + Vec2{rnd.range(0, 30), rnd.range(0, 30)};
        std::vector<std::uint32_t> want = brute_overlaps(boxes, query);

        std::vector<std::uint32_t> got;
        BoundingVolumeIntersectionsVisitor v(query, [&](const std::uint32_t& i) {
            // The walk offers the data whose lanes touch the query. Filtering on the exact current
            // box keeps loose lanes from counting.
            if (boxes[i]->intersects(query)) got.push_back(i);
            return true;
        });
        EXPECT_TRUE(t.traverse_depth_first_node(v, 0));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want);

        // The raw box query may report loose lanes, never miss nor repeat a datum.
        std::vector<std::uint32_t> raw;
        t.intersect_aabb(query, raw);
        std::sort(raw.begin(), raw.end());
        EXPECT_TRUE(std::adjacent_find(raw.begin(), raw.end()) == raw.end());
        EXPECT_TRUE(std::includes(raw.begin(), raw.end(), want.begin(), want.end()));
        // A fresh build with dilation 0 has exact lanes, so its raw query must match brute force
        // exactly.
        if (fresh_build) {
            EXPECT_EQ(raw, want);
        }
    }

    for (int q = 0; q < 15; ++q) {
        Vec2 pt{rnd.range(-120, 120), rnd.range(-120, 120)};
        Real want = REAL_MAX;
        for (const auto& b : boxes)
            if (b) want = std::min(want, point_box_distance(*b, pt));
        auto got = t.traverse_best_first_node(NearestVisitor{pt, &boxes}, 0, REAL_MAX);
        ASSERT_EQ(got.has_value(), !live.empty());
        if (got) {
            // Compared by distance rather than index, since two data can be equally near.
            EXPECT_EQ(point_box_distance(*boxes[got->second], pt), want);
            EXPECT_EQ(got->first, t.proxies()[got->second].node);
        }
    }

    for (int q = 0; q < 15; ++q) {
        Ray ray{{rnd.range(-120, 120), rnd.range(-120, 120)}, {rnd.range(-1, 1), rnd.range(-1, 1)}};
        // One ray per call runs parallel to the x axis.
        if (q == 0) ray.dir = {1.0f, 0.0f};
        std::optional<Real> want;
        for (const auto& b : boxes)
            if (b)
                if (auto toi = b->cast_local_ray(ray, 1000.0f, true); toi && (!want || *toi < *want)) want = toi;
        auto got = t.traverse_best_first_node(RayVisitor{ray, 1000.0f, &boxes}, 0, REAL_MAX);
        ASSERT_EQ(got.has_value(), want.has_value());
        if (got) {
            EXPECT_EQ(got->second.second, *want);
        }
    }
}

}  // namespace

TEST(QbvhRandomized, UpdatesMatchBruteForce) {
    Random rnd(20240611u);
    const std::uint32_t capacity = 700;
    Boxes boxes(capacity);
    Pairs initial;
    for (std::uint32_t i = 0; i < capacity; i += 2) {  // every other slot, so inserts can fill gaps
        boxes[i] = rnd.any_box();
        initial.push_back({i, *boxes[i]});
    }
    Tree t = build(initial);
    QbvhUpdateWorkspace ws;
    auto aabb_of = [&](std::uint32_t i) { return *boxes[i]; };
    check_queries(t, boxes, rnd, true, "initial build");

    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A burst of inserts in some rounds deepens the top enough to force a full rebuild.
        const std::uint32_t inserts = round % 9 == 4 ? 600 : rnd.below(25);
        for (std::uint32_t n = 0; n < inserts; ++n) {
            std::uint32_t i = rnd.below(capacity);
            // Occupied slots are skipped, so every insert brings a new index.
            if (boxes[i]) continue;
            boxes[i] = rnd.any_box();
            t.pre_update_or_insert(i);
        }
        for (std::uint32_t n = rnd.below(40); n > 0; --n) {
            std::uint32_t i = rnd.below(capacity);
            if (!boxes[i]) continue;
            Aabb& b = *boxes[i];
            if (rnd.below(3) == 0) {
                b = rnd.any_box();  // a jump
            } else {
                Vec2 d{rnd.range(-0.3f, 0.3f), rnd.range(-0.3f, 0.3f)};  // a jitter, often inside the margin
                b = {b.mins + d, b.maxs + d};
            }
            // Each moved datum is queued again, whether or not it left its lane box.
            t.pre_update_or_insert(i);
        }
        for (std::uint32_t n = rnd.below(30); n > 0; --n) {
            std::uint32_t i = rnd.below(capacity);
            // remove reports a value exactly when the slot was live, and removing an empty slot is
            // allowed.
            EXPECT_EQ(t.remove(i).has_value(), boxes[i].has_value());
            boxes[i].reset();
        }

        // The margin alternates between 0 and 0.2 from round to round.
        const Real margin = round % 2 == 0 ? 0.0f : 0.2f;
        t.refit(margin, ws, aabb_of);
        EXPECT_TRUE(t.dirty_nodes().empty());
        check_queries(t, boxes, rnd, false, "after refit");

        if (round % 5 == 3) {
            // Queries must survive several update rounds without a rebalance.
            continue;
        }
        if (round % 7 == 6) {
            Pairs all;
            for (std::uint32_t i = 0; i < capacity; ++i)
                if (boxes[i]) all.push_back({i, *boxes[i]});
            // Odd rounds rebuild with dilation 0.01, so only even rounds can expect exact raw
            // queries.
            t.clear_and_rebuild_with_splitter(all, CenterDataSplitter{true}, round % 2 == 0 ? 0.0f : 0.01f);
            check_queries(t, boxes, rnd, round % 2 == 0, "after full build");
            continue;
        }
        // A margin of 0.05 on rounds divisible by 3, else 0.
        t.rebalance(round % 3 == 0 ? 0.05f : 0.0f, ws);
        check_queries(t, boxes, rnd, false, "after rebalance");
        Aabb all_boxes = Aabb::new_invalid();
        for (const auto& b : boxes)
            if (b) all_boxes.merge(*b);
        // After a rebalance, the root box must cover every live box.
        EXPECT_TRUE(t.root_aabb().contains(all_boxes));
    }
}

// ---------------------------------------------------------------------------------------------
// The tree split on demand offers what the full tree's walk offers, in the same order.

namespace {

struct PairGenerator {
    const Pairs* pairs;
    // May be set below the number of pairs, to make the lazy build grow its proxies.
    std::size_t hint;
    std::size_t size_hint() const { return hint; }
    template <class F>
    void visit_pairs(F&& callback) const {
        for (const auto& [datum, box] : *pairs) callback(datum, box);
    }
};

std::vector<std::uint32_t> full_walk(const Tree& t, const Aabb& query, std::size_t stop_after = SIZE_MAX) {
    // stop_after limits how many data are offered; SIZE_MAX never stops the walk.
    std::vector<std::uint32_t> out;
    BoundingVolumeIntersectionsVisitor v(query, [&](const std::uint32_t& i) {
        out.push_back(i);
        return out.size() < stop_after;
    });
    t.traverse_depth_first_node(v, 0);
    return out;
}

std::vector<std::uint32_t> lazy_walk(LazyQbvh<std::uint32_t>& t, const Aabb& query, std::size_t stop_after = SIZE_MAX) {
    std::vector<std::uint32_t> out;
    const bool finished = t.walk_intersecting(query, [&](std::uint32_t i) {
        out.push_back(i);
        return out.size() < stop_after;
    });
    // The walk reports finished exactly when the callback never returned false.
    EXPECT_EQ(finished, out.size() < stop_after);
    return out;
}

// A group's bound for the walks that pass over light groups: its heaviest datum.
struct Heaviest {
    // -1 lies below every drawn weight in [0, 10), and merging keeps the larger weight.
    Real weight = -1.0f;
    static Heaviest merged(Heaviest a, Heaviest b) { return {std::max(a.weight, b.weight)}; }
};

std::vector<std::uint32_t> heavy_walk(LazyQbvh<std::uint32_t, Heaviest>& t, const Aabb& query, Real floor) {
    std::vector<std::uint32_t> out;
    // Groups whose heaviest datum is below the floor are passed over; every datum offered is kept.
    t.walk_intersecting(
        query, [&](const Heaviest& group) { return group.weight >= floor; },
        [&](std::uint32_t i) {
            out.push_back(i);
            return true;
        });
    return out;
}

}  // namespace

TEST(LazyQbvh, WalksOfferTheFullTreesDataInItsOrder) {
    Random rnd(33u);
    struct Case {
        const char* what;
        std::uint32_t count;
        // Centres drawn from this many spots, so that many coincide (the fallback split).
        std::uint32_t spots;
        // Data indices spread beyond the size hint.
        bool gaps;
    };
    const Case cases[] = {
        {"empty", 0, 0, false},         {"one leaf", 4, 0, false},       {"just over a leaf", 5, 0, false},
        {"a few levels", 70, 0, false}, {"many", 1000, 0, true},         {"coinciding centres", 300, 3, false},
        {"all in one spot", 40, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pairs pairs;
        std::vector<Vec2> spots;
        for (std::uint32_t s = 0; s < c.spots; ++s) spots.push_back({rnd.range(-50, 50), rnd.range(-50, 50)});
        for (std::uint32_t i = 0; i < c.count; ++i) {
            // Gapped indices 3i + 1 run past the halved size hint; otherwise indices run in
            // reverse of the generator order.
            const std::uint32_t datum = c.gaps ? 3 * i + 1 : c.count - 1 - i;
            Aabb b = rnd.any_box();
            if (!spots.empty()) {
                const Vec2 s = spots[i % spots.size()];
                const Real w = rnd.range(0, 3), h = rnd.range(0, 3);
                b = box(s.x - w, s.y - h, s.x + w, s.y + h);
            }
            pairs.push_back({datum, b});
        }
        // Large enough for the largest gapped index, 3(count - 1) + 1.
        std::vector<Real> weights(3 * c.count + 1);
        for (Real& weight : weights) weight = rnd.range(0, 10);
        Tree full;
        // The full tree, built with the same splitter and dilation, is the reference for the walk
        // order.
        full.clear_and_rebuild_with_splitter(pairs, CenterDataSplitter{true}, 0.01f);
        LazyQbvh<std::uint32_t> lazy;
        // The walks that pass over the groups lighter than a floor offer the heavy data of the
        // whole walk, in its order, and leave the tree whole for the walks that follow.
        LazyQbvh<std::uint32_t, Heaviest> weighed;
        // Rebuilt twice, so that nothing of the first build's splits is left over.
        for (int round = 0; round < 2; ++round) {
            // The hint of count / 2 makes every non-empty case meet indices beyond it.
            ASSERT_TRUE(lazy.rebuild(PairGenerator{&pairs, c.count / 2}, 0.01f, CenterDataSplitter{true}));
            ASSERT_TRUE(weighed.rebuild(PairGenerator{&pairs, c.count / 2}, 0.01f, CenterDataSplitter{true},
                                        [&](std::uint32_t i) { return Heaviest{weights[i]}; }));
            for (int q = 0; q < 40; ++q) {
                Aabb query = rnd.box_near(rnd.range(-110, 100), rnd.range(-110, 100));
                // Every thirteenth query covers all the data.
                if (q % 13 == 0) query = box(-1e6f, -1e6f, 1e6f, 1e6f);
                const std::vector<std::uint32_t> want = full_walk(full, query);
                EXPECT_EQ(lazy_walk(lazy, query), want);
                // Every fourth query uses the floor -1, which keeps all data.
                const Real floor = q % 4 == 3 ? -1.0f : rnd.range(0, 12);
                std::vector<std::uint32_t> heavy;
                // The expected heavy walk is the full walk filtered by weight, in the same order.
                for (const std::uint32_t i : want) {
                    if (weights[i] >= floor) heavy.push_back(i);
                }
                EXPECT_EQ(heavy_walk(weighed, query, floor), heavy);
                if (want.size() > 2) {
                    // Stopping after two data must give the same two data as the full tree.
                    EXPECT_EQ(lazy_walk(lazy, query, 2), full_walk(full, query, 2));
                }
            }
        }
    }
}

TEST(LazyQbvh, NonFiniteBoxesAreRefused) {
    LazyQbvh<std::uint32_t> lazy;
    Pairs pairs = row(9);
    // A valid build comes first, so the refused rebuilds below must also empty the tree.
    ASSERT_TRUE(lazy.rebuild(PairGenerator{&pairs, 9}, 0.01f, CenterDataSplitter{true}));
    for (const Real bad : {NAN, INFINITY, -INFINITY}) {
        Pairs with_bad = row(9);
        with_bad[4].second.maxs.y = bad;
        // A single NaN or infinite coordinate makes rebuild return false, and walks then find
        // nothing.
        EXPECT_FALSE(lazy.rebuild(PairGenerator{&with_bad, 9}, 0.01f, CenterDataSplitter{true}));
        EXPECT_TRUE(lazy_walk(lazy, box(-1e30f, -1e30f, 1e30f, 1e30f)).empty());
    }
}
