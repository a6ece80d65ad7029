#pragma once

#include <cstddef>
#include <optional>
#include <tuple>
#include <utility>

#include "dravik2d/src/data/graph.hpp"

namespace dravik2d {

// Interactions between bodies or colliders: nodes carry handles (N), edges carry interaction
// records (E). The owner maps its handles to node positions and fixes the one entry that a node
// removal moves. `EdgeList` holds the edges, as in `Graph`.
template <class N, class E, class EdgeList = std::vector<Edge<E>>>
struct InteractionGraph {
    Graph<N, E, EdgeList> graph;
    // The edges, as `raw_edges_mut` lists them.
    using Edges = decltype(graph.raw_edges_mut());

    static InteractionGraph with_capacity(std::size_t nodes, std::size_t edges) {
        return {Graph<N, E, EdgeList>::with_capacity(nodes, edges)};
    }

    NodeIndex add_node(N handle) { return graph.add_node(std::move(handle)); }
    EdgeIndex add_edge(NodeIndex a, NodeIndex b, E interaction) { return graph.add_edge(a, b, std::move(interaction)); }

    // Removes node i and its edges; returns the handle that moved into position i (the former
    // last node), or none when nothing moved. The owner then records i for that handle.
    std::optional<N> remove_node(NodeIndex i) {
        graph.remove_node(i);
        const N* moved = graph.node_weight(i);
        if (moved == nullptr) return std::nullopt;
        return *moved;
    }

    std::optional<E> remove_edge(NodeIndex i1, NodeIndex i2) {
        const auto e = graph.find_edge(i1, i2);
        if (!e) return std::nullopt;
        return graph.remove_edge(*e);
    }

    // The interaction between i1 and i2 as (source handle, target handle, interaction), in the
    // order the edge was added, whatever the order of i1 and i2.
    std::optional<std::tuple<N, N, const E*>> interaction_pair(NodeIndex i1, NodeIndex i2) const {
        const auto e = graph.find_edge(i1, i2);
        if (!e) return std::nullopt;
        return entry(*e);
    }

    // The interactions of node i (outgoing list first, a self-loop once), each as (source
    // handle, target handle, interaction).
    template <class F>
    void interactions_with(NodeIndex i, F&& f) const {
        auto edges = graph.edges(i);
        while (const auto e = edges.next()) {
            const Edge<E>& edge = graph.raw_edges()[*e];
            f(*graph.node_weight(edge.source()), *graph.node_weight(edge.target()), edge.weight);
        }
    }

    // The interactions of node i for writing, each as (source handle, target handle, edge,
    // interaction): the incoming list first, then the outgoing list, a self-loop twice.
    template <class F>
    void interactions_with_mut(NodeIndex i, F&& f) {
        if (i >= graph.node_count()) return;
        auto edges = graph.raw_edges_mut();
        for (std::size_t k : {std::size_t{1}, std::size_t{0}}) {
            for (EdgeIndex e = graph.raw_nodes()[i].first_edge[k]; e < edges.size(); e = edges[e].next_edge[k]) {
                Edge<E>& edge = edges[e];
                f(*graph.node_weight(edge.source()), *graph.node_weight(edge.target()), e, edge.weight);
            }
        }
    }

private:
    std::optional<std::tuple<N, N, const E*>> entry(EdgeIndex e) const {
        const Edge<E>& edge = graph.raw_edges()[e];
        const N* h1 = graph.node_weight(edge.source());
        const N* h2 = graph.node_weight(edge.target());
        if (h1 == nullptr || h2 == nullptr) return std::nullopt;
        return std::tuple{*h1, *h2, &edge.weight};
    }
};

}  // namespace dravik2d
