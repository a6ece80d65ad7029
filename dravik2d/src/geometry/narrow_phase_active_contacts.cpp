// What the island search and the solver read of the contact pairs: the links between bodies,
// and the manifolds handed to the solver, island by island.

#include <algorithm>

#include "dravik2d/src/geometry/narrow_phase.hpp"
#include "dravik2d/src/utils/growing_list.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

namespace {

// What the selection needs of a manifold's body, in one word: the island of a dynamic awake body,
// `asleep` for a dynamic sleeping one (or a link the update left asleep), `not_dynamic` for any
// other and for a missing body.
constexpr std::uint32_t asleep = IslandManager::left_asleep;
constexpr std::uint32_t not_dynamic = IslandManager::not_visited - 1;

// A body the island update visited is dynamic and, unless left asleep, awake in the island the
// update gave it: the selection reads the update's flat table instead of the body's record. The
// others (fixed, kinematic, disabled, asleep) are read from their records.
// Inlined: called twice per pair on the hot path.
[[gnu::always_inline]] inline std::uint32_t body_state(const IslandManager::VisitedIslands& visited,
                                                       const RigidBodySet& bodies, bool has_body,
                                                       RigidBodyHandle handle) {
    if (!has_body) return not_dynamic;
    const std::uint32_t island = visited.island(handle);
    if (island != IslandManager::not_visited) return island;
    const RigidBody& body = bodies.index(handle);
    if (body.body_type != RigidBodyType::Dynamic) return not_dynamic;
    return body.sleep_state.sleeping ? asleep : body.island.island_id;
}

// Room for n entries of a list that follows the pairs, up to the end of the pairs' last block
// rather than a quarter beyond: it holds at most a block of entries more than the pairs.
std::size_t to_pair_block_end(std::size_t n) {
    return (n + NarrowPhase::PAIR_BLOCK - 1) / NarrowPhase::PAIR_BLOCK * NarrowPhase::PAIR_BLOCK;
}

}  // namespace

void NarrowPhase::copy_solver_contact_links(std::vector<ContactLink>& links,
                                            std::vector<NodeIndex>& body_nodes) const {
    const auto edges = contact_graph_.graph.raw_edges();
    // Rewritten whole at each search.
    resize_discarding(links, edges.size(), to_pair_block_end(edges.size()));
    std::fill(body_nodes.begin(), body_nodes.end(), NO_BINDING_NODE);
    ContactLink* link = links.data();
    // Notes that a binding edge of `body` starts from `node`: the first node stands, another makes
    // them several. By a mask, not a branch: which way it goes follows the edge order. The table
    // is held in locals, which the stores of the walk would otherwise make reread.
    NodeIndex* noted = body_nodes.data();
    std::size_t noted_size = body_nodes.size();
    const auto note = [&](RigidBodyHandle body, NodeIndex node) {
        const std::size_t slot = body.index.slot;
        if (slot >= noted_size) [[unlikely]] {
            resize_growing(body_nodes, slot + 1, NO_BINDING_NODE);
            noted = body_nodes.data();
            noted_size = body_nodes.size();
        }
        const NodeIndex old = noted[slot];
        const NodeIndex several = static_cast<NodeIndex>((old != NO_BINDING_NODE) & (old != node));
        noted[slot] = node ^ ((node ^ SEVERAL_BINDING_NODES) & (0u - several));
    };
    edges.for_each_run([&](std::span<const Edge<ContactPair>> run) {
        for (const Edge<ContactPair>& edge : run) {
            const ContactPair& pair = edge.weight;
            const auto far = [&](bool has_body, RigidBodyHandle body) {
                if (!pair.has_solver_contact) return ContactLink::NOT_BINDING;
                return has_body ? body.index.slot : ContactLink::NO_BODY;
            };
            const bool self_loop = edge.source() == edge.target();
            *link++ = ContactLink{edge.next_edge,
                                  {far(pair.has_body2, pair.body2),
                                   self_loop ? ContactLink::NOT_BINDING : far(pair.has_body1, pair.body1)}};
            if (pair.has_solver_contact) {
                if (pair.has_body1) note(pair.body1, edge.source());
                if (pair.has_body2) note(pair.body2, edge.target());
            }
        }
    });
}

void NarrowPhase::select_active_contacts(const IslandManager& islands, const RigidBodySet& bodies,
                                         std::vector<std::uint32_t>& out_pairs,
                                         std::vector<ContactManifold*>& out_manifolds,
                                         std::vector<std::vector<std::size_t>>& out_island_manifolds) {
    const std::size_t island_count = islands.num_islands();
    if (out_island_manifolds.size() < island_count) {
        vistel2d::fatal_index(island_count - 1, out_island_manifolds.size());
    }
    for (std::size_t i = 0; i < island_count; ++i) out_island_manifolds[i].clear();

    // An active manifold has an awake dynamic body: only the pairs of the awake bodies are looked
    // at, in edge order. Most pairs hold one manifold: the lists, kept from the last selection,
    // are sized for one per pair up front and written in place, and a pair of several grows them.
    const std::span<const EdgeIndex> binding = islands.contact_edges();
    reserve_growing(out_pairs, binding.size(), to_pair_block_end(binding.size()));
    reserve_growing(out_manifolds, binding.size(), to_pair_block_end(binding.size()));
    out_pairs.resize(binding.size());
    out_manifolds.resize(binding.size());
    std::uint32_t* pairs_out = out_pairs.data();
    std::size_t manifolds_end = 0;
    // The binding edges come in ascending order: they are met block by block, within a block
    // without a lookup. An edge out of order or past the last ends the walk short, and is fatal.
    const EdgeIndex* next = binding.data();
    const EdgeIndex* const last = next + binding.size();
    EdgeIndex first = 0;
    const IslandManager::VisitedIslands visited = islands.visited_islands();
    contact_graph_.graph.raw_edges_mut().for_each_run([&](std::span<Edge<ContactPair>> run) {
        for (; next != last && *next - first < run.size(); ++next) {
            const EdgeIndex e = *next;
            ContactPair& pair = run[e - first].weight;
            // Without a solver contact, or without impulses, no manifold of the pair is selected. The
            // pair's flags and parents are those of each of its manifolds: the manifolds are read only
            // to find which of several hold solver contacts.
            if (!pair.has_solver_contact || !pair.computes_impulses) continue;
            const std::uint32_t body1 = body_state(visited, bodies, pair.has_body1, pair.body1);
            const std::uint32_t body2 = body_state(visited, bodies, pair.has_body2, pair.body2);
            // An active manifold has a dynamic body and no sleeping one; its island is body 1's
            // when that one is dynamic.
            if (body1 == asleep || body2 == asleep || (body1 == not_dynamic && body2 == not_dynamic)) continue;

            const std::size_t island = body1 != not_dynamic ? body1 : body2;
            if (island >= island_count) vistel2d::fatal_index(island, island_count);
            std::vector<std::size_t>& island_manifolds = out_island_manifolds[island];
            const std::size_t count = pair.manifolds.size();
            // A single manifold holds the pair's solver contacts.
            if (count == 1) {
                island_manifolds.push_back(manifolds_end);
                out_manifolds[manifolds_end++] = pair.manifolds.data();
                *pairs_out++ = e;
                continue;
            }
            // Room for all of them and one per pair still to come.
            const std::size_t room = manifolds_end + count + binding.size();
            if (room > out_manifolds.size()) resize_growing(out_manifolds, room);
            bool any_active = false;
            for (ContactManifold& manifold : pair.manifolds) {
                if (manifold.data.solver_contacts.empty()) continue;
                island_manifolds.push_back(manifolds_end);
                out_manifolds[manifolds_end++] = &manifold;
                any_active = true;
            }
            if (any_active) *pairs_out++ = e;
        }
        first += static_cast<EdgeIndex>(run.size());
    });
    if (next != last) vistel2d::fatal_index(*next, contact_graph_.graph.edge_count());
    out_pairs.resize(static_cast<std::size_t>(pairs_out - out_pairs.data()));
    out_manifolds.resize(manifolds_end);
}

}  // namespace dravik2d
