#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dravik2d/src/data/graph.hpp"
#include "dravik2d/src/data/handles.hpp"

namespace dravik2d {

// What the island search reads of one graph edge between bodies (or between their colliders),
// copied out of the large edge record so that following a node's edges touches a few bytes each.
struct BodyLink {
    // The edge's links in its source's outgoing list and its target's incoming list.
    std::array<EdgeIndex, 2> next_edge{GRAPH_END, GRAPH_END};
    // The edge joins a node to itself: it is passed once, on the outgoing list. A flag, not the
    // source node: the island search copies one record per pair.
    bool self_loop = false;
    // The edge binds its bodies (a contact pair with solver contacts, an enabled joint).
    bool binds = false;
    // Where it binds, [0]: the search follows the edge from its source to `bodies[1]`; [1]: from
    // its target to `bodies[0]`.
    std::array<bool, 2> follow{false, false};
    // The bodies' slots, not their handles: the search marks and stacks bodies by slot and reads
    // a body's handle from its record, and a link of 20 bytes rather than 28 makes the copy of a
    // large world's edges smaller.
    std::array<std::uint32_t, 2> bodies{};

    // Field by field: the defaulted form compares the arrays through a library call.
    bool operator==(const BodyLink& o) const {
        return next_edge[0] == o.next_edge[0] && next_edge[1] == o.next_edge[1] && self_loop == o.self_loop &&
               binds == o.binds && follow[0] == o.follow[0] && follow[1] == o.follow[1] && bodies[0] == o.bodies[0] &&
               bodies[1] == o.bodies[1];
    }
};

static_assert(sizeof(BodyLink) == 20, "one link per graph edge, copied at every island search");

// What the island search reads of one contact-graph edge: per list it is on ([0]: its source's
// outgoing list, [1]: its target's incoming list), the next edge there and the slot of the body
// the search reaches through it from that list's node, or one of the two marks below: a walk
// reads 16 bytes per edge and tests one field.
struct ContactLink {
    // The edge does not bind its bodies (no solver contacts), or it is the incoming side of a
    // self-loop, passed once on the outgoing list.
    static constexpr std::uint32_t NOT_BINDING = GRAPH_END;
    // It binds, but the far side has no body.
    static constexpr std::uint32_t NO_BODY = GRAPH_END - 1;

    std::array<EdgeIndex, 2> next_edge{GRAPH_END, GRAPH_END};
    std::array<std::uint32_t, 2> far_body{NOT_BINDING, NOT_BINDING};
};

static_assert(sizeof(ContactLink) == 16, "one link per contact pair, copied at every island search");

// For the binding edges of the node whose list heads are `heads`: the outgoing list first, then
// the incoming list, calls f(e, far body slot or ContactLink::NO_BODY).
template <class F>
void for_each_linked_body(std::span<const ContactLink> links, std::array<EdgeIndex, 2> heads, F&& f) {
    for (std::size_t k = 0; k < 2; ++k) {
        for (EdgeIndex e = heads[k]; e < links.size(); e = links[e].next_edge[k]) {
            const std::uint32_t body = links[e].far_body[k];
            if (body != ContactLink::NOT_BINDING) f(e, body);
        }
    }
}

// By body slot, the contact-graph node a body's binding edges start from, noted while the links
// are copied: the island search reads a body's edge lists from it instead of looking up the
// body's colliders and their nodes. Or one of these two:
inline constexpr NodeIndex NO_BINDING_NODE = GRAPH_END;           // no binding edge names the body
inline constexpr NodeIndex SEVERAL_BINDING_NODES = GRAPH_END - 1;  // they start from several nodes

// Writes `link` at links[e] and tells whether it differs from what stood there.
inline bool replace_link(std::vector<BodyLink>& links, std::size_t e, const BodyLink& link) {
    const bool changed = !(links[e] == link);
    links[e] = link;
    return changed;
}

// For the binding edges of the node whose list heads are `heads`: the outgoing list first, then the
// incoming list without the self-loops, calls on_edge(e), then f(body slot) where the search
// follows it.
template <class OnEdge, class F>
void for_each_linked_body(std::span<const BodyLink> links, std::array<EdgeIndex, 2> heads, OnEdge&& on_edge,
                          F&& f) {
    for (EdgeIndex e = heads[0]; e < links.size(); e = links[e].next_edge[0]) {
        if (!links[e].binds) continue;
        on_edge(e);
        if (links[e].follow[0]) f(links[e].bodies[1]);
    }
    for (EdgeIndex e = heads[1]; e < links.size(); e = links[e].next_edge[1]) {
        if (links[e].self_loop || !links[e].binds) continue;
        on_edge(e);
        if (links[e].follow[1]) f(links[e].bodies[0]);
    }
}

}  // namespace dravik2d
