#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "dravik2d/src/utils/growing_list.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

// Positions in a graph's node and edge lists.
using NodeIndex = std::uint32_t;
using EdgeIndex = std::uint32_t;
// "None": ends every edge list.
inline constexpr std::uint32_t GRAPH_END = 0xFFFFFFFFu;

// How an edge was found from the first of two nodes.
enum class EdgeDirection : std::uint8_t { Outgoing = 0, Incoming = 1 };

template <class N>
struct Node {
    N weight;
    // [0]: head of the outgoing list, [1]: head of the incoming list.
    std::array<EdgeIndex, 2> first_edge{GRAPH_END, GRAPH_END};
    // Bit `neighbour_bit(b)` is set for every node b joined to this one (and may be set for
    // others): a clear bit answers "not joined" without walking the lists.
    std::uint32_t neighbours = 0;
};

inline std::uint32_t neighbour_bit(std::uint32_t node) { return std::uint32_t{1} << (node & 31u); }

template <class E>
struct Edge {
    E weight;
    // [0]: next edge of the source's outgoing list, [1]: next edge of the target's incoming list.
    std::array<EdgeIndex, 2> next_edge{GRAPH_END, GRAPH_END};
    // [0]: source, [1]: target.
    std::array<NodeIndex, 2> endpoints{GRAPH_END, GRAPH_END};

    NodeIndex source() const { return endpoints[0]; }
    NodeIndex target() const { return endpoints[1]; }
};

// The whole of a list, to index and walk: a span of a contiguous list, or the block store's own.
template <class List>
auto whole_list(List& list) {
    if constexpr (requires { list.span(); }) {
        return list.span();
    } else {
        return std::span(list);
    }
}

// Directed multigraph in two lists. Removal swaps the last node or edge into the hole, so only
// the moved one changes position. `EdgeList` holds the edges: a contiguous list, or a
// `BlockStore` for a graph whose edges grow during steps.
template <class N, class E, class EdgeList = std::vector<Edge<E>>>
class Graph {
public:
    Graph() = default;
    static Graph with_capacity(std::size_t nodes, std::size_t edges) {
        Graph g;
        g.nodes_.reserve(nodes);
        g.edges_.reserve(edges);
        return g;
    }

    std::size_t node_count() const { return nodes_.size(); }
    std::size_t edge_count() const { return edges_.size(); }
    std::span<const Node<N>> raw_nodes() const { return nodes_; }
    auto raw_edges() const { return whole_list(edges_); }
    auto raw_edges_mut() { return whole_list(edges_); }
    // Counts the additions and removals of nodes and edges: while it stands, every node's lists
    // and every edge's links and positions stand too.
    std::uint64_t structure_changes() const { return structure_changes_; }

    NodeIndex add_node(N weight) {
        if (nodes_.size() == GRAPH_END) vistel2d::fatal("assertion failed: node count < 4294967295");
        reserve_store(nodes_, nodes_.size() + 1);
        nodes_.push_back(Node<N>{std::move(weight)});
        ++structure_changes_;
        return static_cast<NodeIndex>(nodes_.size() - 1);
    }

    // The new edge goes to the head of a's outgoing list and of b's incoming list.
    EdgeIndex add_edge(NodeIndex a, NodeIndex b, E weight) {
        if (edges_.size() == GRAPH_END) vistel2d::fatal("assertion failed: edge count < 4294967295");
        if ((a > b ? a : b) >= nodes_.size()) vistel2d::fatal("Graph::add_edge: node indices out of bounds");
        const auto e = static_cast<EdgeIndex>(edges_.size());
        Edge<E> edge{std::move(weight), {nodes_[a].first_edge[0], nodes_[b].first_edge[1]}, {a, b}};
        nodes_[a].first_edge[0] = e;
        nodes_[b].first_edge[1] = e;
        nodes_[a].neighbours |= neighbour_bit(b);
        nodes_[b].neighbours |= neighbour_bit(a);
        reserve_store(edges_, edges_.size() + 1);
        edges_.push_back(std::move(edge));
        ++structure_changes_;
        return e;
    }

    const N* node_weight(NodeIndex a) const { return a < nodes_.size() ? &nodes_[a].weight : nullptr; }
    const E* edge_weight(EdgeIndex e) const { return e < edges_.size() ? &edges_[e].weight : nullptr; }
    E* edge_weight_mut(EdgeIndex e) { return e < edges_.size() ? &edges_[e].weight : nullptr; }
    std::optional<std::pair<NodeIndex, NodeIndex>> edge_endpoints(EdgeIndex e) const {
        if (e >= edges_.size()) return std::nullopt;
        return std::pair{edges_[e].source(), edges_[e].target()};
    }

    // False only when a and b are not joined (either is no node, or a filter rules the pair out);
    // reads no edge.
    bool may_be_joined(NodeIndex a, NodeIndex b) const {
        return a < nodes_.size() && b < nodes_.size() && (nodes_[a].neighbours & neighbour_bit(b)) != 0 &&
               (nodes_[b].neighbours & neighbour_bit(a)) != 0;
    }

    std::optional<std::pair<EdgeIndex, EdgeDirection>> find_edge_undirected(NodeIndex a, NodeIndex b) const {
        // Most pairs asked about are not joined: both filters usually say so at once.
        if (!may_be_joined(a, b)) return std::nullopt;
        for (EdgeIndex e = nodes_[a].first_edge[0]; e < edges_.size(); e = edges_[e].next_edge[0]) {
            if (edges_[e].target() == b) return std::pair{e, EdgeDirection::Outgoing};
        }
        for (EdgeIndex e = nodes_[a].first_edge[1]; e < edges_.size(); e = edges_[e].next_edge[1]) {
            if (edges_[e].source() == b) return std::pair{e, EdgeDirection::Incoming};
        }
        return std::nullopt;
    }
    std::optional<EdgeIndex> find_edge(NodeIndex a, NodeIndex b) const {
        const auto found = find_edge_undirected(a, b);
        if (!found) return std::nullopt;
        return found->first;
    }

    std::optional<E> remove_edge(EdgeIndex e) { return remove_edge_keeping(e, GRAPH_END); }

    std::optional<N> remove_node(NodeIndex a) {
        if (a >= nodes_.size()) return std::nullopt;
        ++structure_changes_;
        // The node's own filter is not rebuilt at each of its edges: it goes away.
        for (std::size_t k = 0; k < 2; ++k) {
            while (nodes_[a].first_edge[k] != GRAPH_END) remove_edge_keeping(nodes_[a].first_edge[k], a);
        }
        std::optional<N> weight(std::move(nodes_[a].weight));
        if (a + 1 != nodes_.size()) nodes_[a] = std::move(nodes_.back());
        nodes_.pop_back();
        if (a < nodes_.size()) {
            // The former last node now sits at a: its edges must name it there, and its
            // neighbours' filters must let a through.
            for (std::size_t k = 0; k < 2; ++k) {
                for (EdgeIndex e = nodes_[a].first_edge[k]; e < edges_.size(); e = edges_[e].next_edge[k]) {
                    edges_[e].endpoints[k] = a;
                    const NodeIndex other = edges_[e].endpoints[1 - k];
                    if (other < nodes_.size()) nodes_[other].neighbours |= neighbour_bit(a);
                }
            }
        }
        return weight;
    }

    // The edges touching `a`: its outgoing list, then its incoming list without the self-loops
    // already seen. Yields edge positions.
    class Edges {
    public:
        Edges(const Graph& g, NodeIndex a) : g_(g), a_(a) {
            if (a < g.nodes_.size()) {
                next_ = g.nodes_[a].first_edge;
            }
        }
        std::optional<EdgeIndex> next() {
            while (next_[0] < g_.edges_.size()) {
                const EdgeIndex e = next_[0];
                next_[0] = g_.edges_[e].next_edge[0];
                return e;
            }
            while (next_[1] < g_.edges_.size()) {
                const EdgeIndex e = next_[1];
                next_[1] = g_.edges_[e].next_edge[1];
                if (g_.edges_[e].source() != a_) return e;
            }
            return std::nullopt;
        }

    private:
        const Graph& g_;
        NodeIndex a_;
        std::array<EdgeIndex, 2> next_{GRAPH_END, GRAPH_END};
    };
    Edges edges(NodeIndex a) const { return Edges(*this, a); }

private:
    // Removes edge e and rebuilds the filters of its endpoints but `skip`.
    std::optional<E> remove_edge_keeping(EdgeIndex e, NodeIndex skip) {
        if (e >= edges_.size()) return std::nullopt;
        ++structure_changes_;
        const auto [next, ends] = std::pair{edges_[e].next_edge, edges_[e].endpoints};
        relink(ends, e, next);
        std::optional<E> weight(std::move(edges_[e].weight));
        if (e + 1 != edges_.size()) edges_[e] = std::move(edges_.back());
        edges_.pop_back();
        if (e < edges_.size()) {
            // The former last edge now sits at e: its two lists must name it there.
            const auto moved = static_cast<EdgeIndex>(edges_.size());
            relink(edges_[e].endpoints, moved, {e, e});
        }
        if (ends[0] != skip) rebuild_neighbours(ends[0]);
        if (ends[1] != skip && ends[1] != ends[0]) rebuild_neighbours(ends[1]);
        return weight;
    }

    // The filter of node a rebuilt from its lists, so that pairs once joined stop passing it.
    void rebuild_neighbours(NodeIndex a) {
        if (a >= nodes_.size()) return;
        std::uint32_t bits = 0;
        for (std::size_t k = 0; k < 2; ++k) {
            for (EdgeIndex e = nodes_[a].first_edge[k]; e < edges_.size(); e = edges_[e].next_edge[k]) {
                bits |= neighbour_bit(edges_[e].endpoints[1 - k]);
            }
        }
        nodes_[a].neighbours = bits;
    }

    // In the list k of each endpoint (k = 0: the source's outgoing list, k = 1: the target's
    // incoming list), the link that names `from` is made to name `to[k]`.
    // A missing endpoint stops the relinking there (a missing source: neither list is touched).
    void relink(std::array<NodeIndex, 2> ends, EdgeIndex from, std::array<EdgeIndex, 2> to) {
        for (std::size_t k = 0; k < 2; ++k) {
            if (ends[k] >= nodes_.size()) return;
            EdgeIndex& head = nodes_[ends[k]].first_edge[k];
            if (head == from) {
                head = to[k];
                continue;
            }
            for (EdgeIndex e = head; e < edges_.size(); e = edges_[e].next_edge[k]) {
                if (edges_[e].next_edge[k] == from) {
                    edges_[e].next_edge[k] = to[k];
                    break;
                }
            }
        }
    }

    std::vector<Node<N>> nodes_;
    EdgeList edges_;
    std::uint64_t structure_changes_ = 0;
};

}  // namespace dravik2d
