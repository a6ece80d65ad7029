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
// update gave it: the selection reads the update's flat table instead of the body's record.
// `not_visited` for the others (fixed, kinematic, disabled, asleep), to be read from their records.
[[gnu::always_inline]] inline std::uint32_t visited_state(const IslandManager::VisitedIslands& visited,
                                                          std::uint32_t slot) {
    return slot == ContactLink::NO_BODY ? not_dynamic : visited.island_at(slot);
}

std::uint32_t recorded_state(const RigidBody& body) {
    if (body.body_type != RigidBodyType::Dynamic) return not_dynamic;
    return body.sleep_state.sleeping ? asleep : body.island.island_id;
}

// Room for n entries of a list that follows the pairs, up to the end of the pairs' last block
// rather than a quarter beyond: it holds at most a block of entries more than the pairs.
std::size_t to_pair_block_end(std::size_t n) {
    return (n + NarrowPhase::PAIR_BLOCK - 1) / NarrowPhase::PAIR_BLOCK * NarrowPhase::PAIR_BLOCK;
}

}  // namespace

// Inlined: called per pair by the link copy.
[[gnu::always_inline]] inline NarrowPhase::PairSelection NarrowPhase::selection_of(const ContactPair& pair) {
    // Without a solver contact, or without impulses, no manifold of the pair is selected. The
    // pair's flags and parents are those of each of its manifolds.
    if (!pair.has_solver_contact || !pair.computes_impulses) return {};
    return {pair.manifolds.size() == 1 ? pair.manifolds.data() : nullptr,
            {pair.has_body1 ? pair.body1.index.slot : ContactLink::NO_BODY,
             pair.has_body2 ? pair.body2.index.slot : ContactLink::NO_BODY}};
}

void NarrowPhase::copy_solver_contact_links(std::vector<ContactLink>& links,
                                            std::vector<NodeIndex>& body_nodes) const {
    const auto edges = contact_graph_.graph.raw_edges();
    // Rewritten whole at each search.
    resize_discarding(links, edges.size(), to_pair_block_end(edges.size()));
    std::vector<PairSelection>& selections = noted_selections_.list;
    resize_discarding(selections, edges.size(), to_pair_block_end(edges.size()));
    noted_selections_.from = selection_counters();
    PairSelection* selection = selections.data();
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
            *selection++ = selection_of(pair);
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
    const IslandManager::VisitedIslands visited = islands.visited_islands();
    const std::size_t edge_count = contact_graph_.graph.edge_count();
    // What the last link copy noted, while nothing it read has changed; the pair itself otherwise.
    const PairSelection* noted =
        noted_selections_.from == selection_counters() ? noted_selections_.list.data() : nullptr;
    for (const EdgeIndex e : binding) {
        // A binding list left from before pairs were removed may name an edge past the last.
        if (e >= edge_count) vistel2d::fatal_index(e, edge_count);
        const auto pair = [&]() -> ContactPair& { return *contact_graph_.graph.edge_weight_mut(e); };
        const PairSelection selection = noted != nullptr ? noted[e] : selection_of(pair());
        if (selection.bodies[0] == ContactLink::NOT_BINDING) continue;
        std::uint32_t body1 = visited_state(visited, selection.bodies[0]);
        std::uint32_t body2 = visited_state(visited, selection.bodies[1]);
        if (body1 == IslandManager::not_visited) body1 = recorded_state(bodies.index(pair().body1));
        if (body2 == IslandManager::not_visited) body2 = recorded_state(bodies.index(pair().body2));
        // An active manifold has a dynamic body and no sleeping one; its island is body 1's when
        // that one is dynamic.
        if (body1 == asleep || body2 == asleep || (body1 == not_dynamic && body2 == not_dynamic)) continue;

        const std::size_t island = body1 != not_dynamic ? body1 : body2;
        if (island >= island_count) vistel2d::fatal_index(island, island_count);
        std::vector<std::size_t>& island_manifolds = out_island_manifolds[island];
        // A single manifold holds the pair's solver contacts.
        if (selection.single != nullptr) {
            island_manifolds.push_back(manifolds_end);
            // Noted through a const view of these same pairs.
            out_manifolds[manifolds_end++] = const_cast<ContactManifold*>(selection.single);
            *pairs_out++ = e;
            continue;
        }
        // Room for all of them and one per pair still to come: the manifolds that hold solver
        // contacts are found by reading them.
        std::vector<ContactManifold>& manifolds = pair().manifolds;
        const std::size_t room = manifolds_end + manifolds.size() + binding.size();
        if (room > out_manifolds.size()) resize_growing(out_manifolds, room);
        bool any_active = false;
        for (ContactManifold& manifold : manifolds) {
            if (manifold.data.solver_contacts.empty()) continue;
            island_manifolds.push_back(manifolds_end);
            out_manifolds[manifolds_end++] = &manifold;
            any_active = true;
        }
        if (any_active) *pairs_out++ = e;
    }
    out_pairs.resize(static_cast<std::size_t>(pairs_out - out_pairs.data()));
    out_manifolds.resize(manifolds_end);
}

}  // namespace dravik2d
