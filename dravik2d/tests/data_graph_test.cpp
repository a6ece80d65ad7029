/*
 * Tests the edge-list graph and the interaction graph built on it. Each node keeps two list heads
 * and each edge keeps two next links: list 0 holds edges leaving a node as source, list 1 edges
 * entering it as target. Removals swap the last node or edge into the freed position and relink
 * it. The typed suite replays random edits against a plain model and, after each step, walks every
 * list and checks every neighbour filter bit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "dravik2d/src/data/graph.hpp"
#include "dravik2d/src/data/interaction_graph.hpp"
#include "dravik2d/src/utils/block_list.hpp"

using namespace dravik2d;

namespace {

using G = Graph<int, int>;

// Collects what the node's edge iterator yields until next returns empty; a node index past the
// end yields nothing.
std::vector<EdgeIndex> edges_of(const G& g, NodeIndex a) {
    std::vector<EdgeIndex> out;
    auto it = g.edges(a);
    while (auto e = it.next()) out.push_back(*e);
    return out;
}

// The edge weights reached by walking list k of node a.
std::vector<int> list_weights(const G& g, NodeIndex a, std::size_t k) {
    std::vector<int> out;
    // Follows first_edge[k], then next_edge[k], until GRAPH_END, reading raw storage so the list
    // order is checked directly.
    for (EdgeIndex e = g.raw_nodes()[a].first_edge[k]; e != GRAPH_END; e = g.raw_edges()[e].next_edge[k]) {
        out.push_back(g.raw_edges()[e].weight);
    }
    return out;
}

}  // namespace

TEST(Graph, NewEdgesGoToTheHeadOfBothLists) {
    G g;
    const NodeIndex a = g.add_node(0);
    const NodeIndex b = g.add_node(1);
    g.add_edge(a, b, 10);
    g.add_edge(a, b, 11);
    const EdgeIndex loop = g.add_edge(a, a, 12);
    // The self-loop was added last and a is both its source and its target, so it heads both of
    // a's lists.
    EXPECT_EQ(g.raw_nodes()[a].first_edge, (std::array<EdgeIndex, 2>{loop, loop}));
    EXPECT_EQ(list_weights(g, a, 0), (std::vector<int>{12, 11, 10}));
    EXPECT_EQ(list_weights(g, a, 1), (std::vector<int>{12}));
    EXPECT_EQ(list_weights(g, b, 1), (std::vector<int>{11, 10}));
    // The self-loop is visited once.
    EXPECT_EQ(edges_of(g, a), (std::vector<EdgeIndex>{2, 1, 0}));
    EXPECT_EQ(edges_of(g, b), (std::vector<EdgeIndex>{1, 0}));
    EXPECT_TRUE(edges_of(g, 7).empty());

    // find_edge_undirected finds the edge from either end and reports whether it leaves or enters
    // the first node. Edge 1 is found before edge 0 because the newest edge heads each list.
    EXPECT_EQ(g.find_edge_undirected(a, b), (std::pair{EdgeIndex{1}, EdgeDirection::Outgoing}));
    EXPECT_EQ(g.find_edge_undirected(b, a), (std::pair{EdgeIndex{1}, EdgeDirection::Incoming}));
    EXPECT_EQ(g.find_edge(a, a), EdgeIndex{2});
    EXPECT_EQ(g.find_edge(b, b), std::nullopt);
    EXPECT_EQ(g.find_edge(9, a), std::nullopt);
    EXPECT_EQ(g.edge_endpoints(0), (std::pair{a, b}));
    EXPECT_EQ(g.edge_endpoints(3), std::nullopt);
    EXPECT_EQ(g.node_weight(2), nullptr);
    EXPECT_EQ(g.edge_weight(3), nullptr);
}

TEST(Graph, EdgeRemovalSwapsTheLastEdgeIn) {
    G g;
    for (int i = 0; i < 3; ++i) g.add_node(i);
    g.add_edge(0, 1, 100);  // 0
    g.add_edge(1, 2, 101);  // 1
    g.add_edge(2, 0, 102);  // 2

    // The last edge: nothing moves.
    EXPECT_EQ(g.remove_edge(2), 102);
    // Removing edge 2 (from 2 to 0) unlinks it from node 2's outgoing list and node 0's incoming
    // list, leaving both empty.
    EXPECT_EQ(list_weights(g, 2, 0), std::vector<int>{});
    EXPECT_EQ(list_weights(g, 0, 1), std::vector<int>{});
    g.add_edge(2, 0, 102);

    // An earlier edge: edge 2 moves to 0 and stays reachable from both its endpoints.
    EXPECT_EQ(g.remove_edge(0), 100);
    EXPECT_EQ(g.edge_count(), 2u);
    // Edge 0 now holds the weight that was in edge 2, and the lists that reached it through index
    // 2 now reach it through 0.
    EXPECT_EQ(*g.edge_weight(0), 102);
    EXPECT_EQ(g.find_edge(2, 0), EdgeIndex{0});
    EXPECT_EQ(g.find_edge(0, 2), EdgeIndex{0});
    EXPECT_EQ(list_weights(g, 2, 0), (std::vector<int>{102}));
    EXPECT_EQ(list_weights(g, 0, 1), (std::vector<int>{102}));
    EXPECT_EQ(list_weights(g, 0, 0), std::vector<int>{});
    EXPECT_EQ(list_weights(g, 1, 1), std::vector<int>{});
    // Only two edges remain, so index 2 is out of range and removal reports nothing.
    EXPECT_EQ(g.remove_edge(2), std::nullopt);
}

TEST(Graph, NodeRemovalDropsItsEdgesAndRenamesTheMovedNode) {
    InteractionGraph<int, int> ig = InteractionGraph<int, int>::with_capacity(10, 10);
    for (int h : {100, 101, 102}) ig.add_node(h);
    ig.add_edge(0, 1, 1);
    ig.add_edge(2, 1, 2);
    ig.add_edge(1, 2, 3);
    ig.add_edge(2, 2, 4);
    ig.add_edge(0, 2, 5);

    // Node 2's handle moves into position 0; its edges now name 0.
    EXPECT_EQ(ig.remove_node(0), 102);
    const G& g = ig.graph;
    EXPECT_EQ(g.node_count(), 2u);
    // Of the five edges, the two touching node 0 (0 to 1 and 0 to 2) are dropped, so three remain.
    EXPECT_EQ(g.edge_count(), 3u);
    for (const auto& e : g.raw_edges()) {
        EXPECT_LT(e.source(), 2u);
        EXPECT_LT(e.target(), 2u);
    }
    // The old edge from 2 to 1 with weight 2 now joins positions 0 and 1 and still reports handle
    // 102 first.
    const auto moved = ig.interaction_pair(0, 1);
    ASSERT_TRUE(moved);
    EXPECT_EQ(std::get<0>(*moved), 102);
    EXPECT_EQ(std::get<1>(*moved), 101);
    EXPECT_EQ(*std::get<2>(*moved), 2);
    EXPECT_EQ(*std::get<2>(*ig.interaction_pair(0, 0)), 4);

    // Removing the last node moves nothing.
    EXPECT_EQ(ig.remove_node(1), std::nullopt);
    // Node 1 is now the last node, so only its two edges go, leaving the renamed self-loop with
    // weight 4.
    EXPECT_EQ(g.edge_count(), 1u);
    EXPECT_EQ(ig.remove_node(5), std::nullopt);
    EXPECT_EQ(ig.graph.remove_node(5), std::nullopt);
    EXPECT_EQ(ig.remove_edge(0, 0), 4);
    EXPECT_EQ(ig.remove_edge(0, 0), std::nullopt);
    EXPECT_EQ(ig.interaction_pair(0, 3), std::nullopt);
}

TEST(InteractionGraph, InteractionsOfANode) {
    InteractionGraph<int, int> ig;
    for (int h : {10, 11, 12}) ig.add_node(h);
    ig.add_edge(0, 1, 1);
    ig.add_edge(2, 0, 2);
    ig.add_edge(0, 0, 3);
    ig.add_edge(0, 2, 4);

    // Found from the target, an edge still reports its source's handle first.
    const auto pair = ig.interaction_pair(1, 0);
    ASSERT_TRUE(pair);
    EXPECT_EQ(std::get<0>(*pair), 10);
    EXPECT_EQ(std::get<1>(*pair), 11);
    EXPECT_EQ(*std::get<2>(*pair), 1);

    std::vector<std::tuple<int, int, int>> seen;
    // Each edge is reported once, source handle first. Node 0's outgoing edges come newest first,
    // including the self-loop, then edge 1 entering it.
    ig.interactions_with(0, [&](int h1, int h2, const int& w) { seen.emplace_back(h1, h2, w); });
    EXPECT_EQ(seen, (std::vector<std::tuple<int, int, int>>{{10, 12, 4}, {10, 10, 3}, {10, 11, 1}, {12, 10, 2}}));

    // Incoming list first, then outgoing, the self-loop in both.
    std::vector<std::tuple<int, int, EdgeIndex, int>> written;
    ig.interactions_with_mut(0, [&](int h1, int h2, EdgeIndex e, int& w) {
        written.emplace_back(h1, h2, e, w);
        // The self-loop is visited twice, so its weight is multiplied twice: the second visit sees
        // 30, and the stored result is 300.
        w *= 10;
    });
    EXPECT_EQ(written, (std::vector<std::tuple<int, int, EdgeIndex, int>>{
                           {10, 10, 2, 3}, {12, 10, 1, 2}, {10, 12, 3, 4}, {10, 10, 2, 30}, {10, 11, 0, 1}}));
    EXPECT_EQ(*ig.graph.edge_weight(2), 300);

    written.clear();
    ig.interactions_with_mut(3, [&](int h1, int h2, EdgeIndex e, int& w) { written.emplace_back(h1, h2, e, w); });
    EXPECT_TRUE(written.empty());
}

// Typed fixture, so one test body runs against each edge storage listed in EdgeLists.
template <class T>
class GraphEdits : public ::testing::Test {};
// Contiguous edges, and edges in blocks of four, so that swap removals and growth cross blocks.
using EdgeLists = ::testing::Types<G, Graph<int, int, BlockStore<Edge<int>, 4>>>;
TYPED_TEST_SUITE(GraphEdits, EdgeLists);

// Random edits against a model that keeps nodes by swap removal and edges as a multiset.
TYPED_TEST(GraphEdits, RandomEditsKeepEveryListConsistent) {
    std::mt19937 rng(7);
    std::mt19937 probe(11);  // lookups drawn apart, so the edits stay the same
    TypeParam g;
    std::vector<int> nodes;                           // node weights by position
    std::vector<std::tuple<int, int, int>> edges;     // (source weight, target weight, edge weight)
    int next_weight = 0;
    int removed_nodes = 0;
    int removed_edges = 0;

    for (int step = 0; step < 3000; ++step) {
        const auto choice = rng() % 10;
        // A node is added whenever the model is empty, so the other branches always have a node to
        // pick.
        if (choice < 3 || nodes.empty()) {
            nodes.push_back(next_weight);
            EXPECT_EQ(g.add_node(next_weight++), nodes.size() - 1);
        } else if (choice < 7) {
            const auto a = static_cast<NodeIndex>(rng() % nodes.size());
            const auto b = static_cast<NodeIndex>(rng() % nodes.size());
            edges.emplace_back(nodes[a], nodes[b], next_weight);
            g.add_edge(a, b, next_weight++);
        } else if (choice < 9 && !edges.empty()) {
            // The edge is picked by graph index because the model keeps edges unordered. It is
            // then matched in the model by the weights of both endpoints plus the removed weight.
            const auto e = static_cast<EdgeIndex>(rng() % g.edge_count());
            const auto [s, t] = *g.edge_endpoints(e);
            const auto w = g.remove_edge(e);
            ASSERT_TRUE(w);
            const auto it = std::find(edges.begin(), edges.end(), std::tuple{nodes[s], nodes[t], *w});
            ASSERT_NE(it, edges.end());
            edges.erase(it);
            ++removed_edges;
        } else {
            // This branch is also reached when choice 7 or 8 finds no edges. Node removal moves
            // the last node into position a, so the model drops every edge touching the removed
            // weight, then copies the last weight over a and pops.
            const auto a = static_cast<NodeIndex>(rng() % nodes.size());
            EXPECT_EQ(g.remove_node(a), nodes[a]);
            std::erase_if(edges, [&](const auto& e) { return std::get<0>(e) == nodes[a] || std::get<1>(e) == nodes[a]; });
            nodes[a] = nodes.back();
            nodes.pop_back();
            ++removed_nodes;
        }

        ASSERT_EQ(g.node_count(), nodes.size());
        ASSERT_EQ(g.edge_count(), edges.size());
        std::vector<std::tuple<int, int, int>> actual;
        // Actual and expected edges are compared as sorted multisets of weight triples, since swap
        // removal reorders edge indices.
        for (const auto& e : g.raw_edges()) actual.emplace_back(nodes[e.source()], nodes[e.target()], e.weight);
        auto expected = edges;
        std::sort(actual.begin(), actual.end());
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(actual, expected) << "step " << step;

        // Every edge sits exactly once in its source's outgoing and its target's incoming list.
        std::vector<int> reached(g.edge_count() * 2, 0);
        // reached counts visits per edge e and list k at 2e+k. Any count other than one means an
        // edge is missing from a list or linked twice.
        for (NodeIndex a = 0; a < g.node_count(); ++a) {
            for (std::size_t k = 0; k < 2; ++k) {
                for (EdgeIndex e = g.raw_nodes()[a].first_edge[k]; e != GRAPH_END; e = g.raw_edges()[e].next_edge[k]) {
                    ASSERT_LT(e, g.edge_count());
                    ASSERT_EQ(g.raw_edges()[e].endpoints[k], a);
                    ++reached[2 * e + k];
                }
            }
        }
        ASSERT_TRUE(std::all_of(reached.begin(), reached.end(), [](int n) { return n == 1; })) << "step " << step;

        // The neighbour filters never hide an edge, and a lookup finds a joined pair either way.
        for (const auto& e : g.raw_edges()) {
            // Each endpoint's neighbour mask must hold the other endpoint's bit, in both
            // directions, for every joined pair.
            ASSERT_NE(g.raw_nodes()[e.source()].neighbours & neighbour_bit(e.target()), 0u) << "step " << step;
            ASSERT_NE(g.raw_nodes()[e.target()].neighbours & neighbour_bit(e.source()), 0u) << "step " << step;
        }
        // With no nodes left there is nothing to probe, and the probe stream is not advanced.
        if (nodes.empty()) continue;
        const auto a = static_cast<NodeIndex>(probe() % nodes.size());
        const auto b = static_cast<NodeIndex>(probe() % nodes.size());
        const bool joined = std::any_of(edges.begin(), edges.end(), [&](const auto& e) {
            return (std::get<0>(e) == nodes[a] && std::get<1>(e) == nodes[b]) ||
                   (std::get<0>(e) == nodes[b] && std::get<1>(e) == nodes[a]);
        });
        ASSERT_EQ(g.find_edge(a, b).has_value(), joined) << "step " << step;
    }
    // Guards that the random mix actually exercised many node and edge removals.
    EXPECT_GT(removed_nodes, 100);
    EXPECT_GT(removed_edges, 100);
}

TEST(GraphDeathTest, EdgeToAMissingNodeIsFatal) {
    G g;
    g.add_node(0);
    // Adding an edge to a node index past the end aborts with this message.
    EXPECT_DEATH(g.add_edge(0, 1, 0), "Graph::add_edge: node indices out of bounds");
}
