// The validator's checks of the kept caches (listed in kept_caches.hpp). Each recomputes a
// cache the long way, from the rules it stands for rather than from the step's shortcuts, and
// compares. They read the owners' private state: `KeptCacheCheck` is their friend.

#include "dravik2d/src/pipeline/kept_caches.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <sstream>
#include <vector>

#include "dravik2d/src/dynamics/solver/lane_schedule.hpp"

namespace dravik2d {

namespace {

using Finding = std::optional<std::string>;

// Streams every part into one string with a fold expression, so each part needs an operator<< for
// ostream.
template <class... Parts>
std::string text(const Parts&... parts) {
    std::ostringstream os;
    (os << ... << parts);
    return os.str();
}

// A non-empty Finding means a disagreement, so every check returns either nullopt or
// describe(...).
template <class... Parts>
Finding describe(const Parts&... parts) {
    return text(parts...);
}

constexpr std::uint32_t NOT_VISITED = IslandManager::not_visited;

// What an island search makes, found afresh.
struct FreshIslands {
    // The bodies in the order the search put them, which must match the manager's active list
    // entry for entry.
    std::vector<RigidBodyHandle> bodies;
    // Island i spans bodies[offsets[i]] up to bodies[offsets[i+1]], so n islands need n+1 offsets,
    // starting at 0.
    std::vector<std::size_t> offsets{0};
    // One entry per island: the largest extra_solver_iterations among its bodies.
    std::vector<std::size_t> extra_iterations;
    // The positions in `bodies` where a new depth-first tree began.
    std::vector<std::size_t> tree_roots;
    // The island of each body slot, NOT_VISITED for a body the search did not put in one.
    std::vector<std::uint32_t> island_of_slot;
    std::vector<EdgeIndex> contact_edges;
    std::vector<EdgeIndex> joint_edges;

    // The lookup uses the slot only, not the generation. Slots past the table count as unvisited.
    std::uint32_t island(RigidBodyHandle h) const {
        return h.index.slot < island_of_slot.size() ? island_of_slot[h.index.slot] : NOT_VISITED;
    }
};

// The first position where two lists differ, as text; none when they are equal.
template <class T>
Finding first_difference(std::span<const T> kept, std::span<const T> fresh, const char* what) {
    // The four-iterator mismatch stops at the shorter list. Both ends reached means equal. One end
    // reached means the lengths differ: kept {1,2,3} against fresh {1,2} reports 3 entries kept
    // and 2 found afresh.
    const auto [k, f] = std::mismatch(kept.begin(), kept.end(), fresh.begin(), fresh.end());
    if (k == kept.end() && f == fresh.end()) return std::nullopt;
    const auto at = static_cast<std::size_t>(k - kept.begin());
    if (k == kept.end() || f == fresh.end()) {
        return describe(what, ": ", kept.size(), " entries kept, ", fresh.size(), " found afresh");
    }
    // Both lists still have entries here, so k and f can be dereferenced, and `at` is the first
    // differing index.
    return describe(what, ": entry ", at, " is ", *k, ", found afresh ", *f);
}

// Template deduction will not turn a vector into span<const T>, so this overload makes the
// conversion explicit.
template <class T>
Finding first_difference(const std::vector<T>& kept, const std::vector<T>& fresh, const char* what) {
    return first_difference(std::span<const T>(kept), std::span<const T>(fresh), what);
}

// The contact edges with solver contacts that bind a body `in_island(has, body)` takes, in edge
// order.
template <class Edges, class InIsland>
std::vector<EdgeIndex> binding_contact_edges(const Edges& edges, const InIsland& in_island) {
    // Edges are scanned by index, so the result is in edge order.
    std::vector<EdgeIndex> out;
    for (EdgeIndex e = 0; e < edges.size(); ++e) {
        const ContactPair& pair = edges[e].weight;
        // One bound body is enough. The predicate also receives the has-flag, because a pair may
        // lack a body on either side.
        const bool binds_island = in_island(pair.has_body1, pair.body1) || in_island(pair.has_body2, pair.body2);
        if (pair.has_solver_contact && binds_island) out.push_back(e);
    }
    return out;
}

// The bytes of two records of floats without padding agree.
template <class T>
bool same_bits(const T& a, const T& b) {
    // This compares bit patterns, not values: +0 and -0 differ, and identical NaNs agree. It is
    // meaningful only for records without padding.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

}  // namespace

// Static checks that each read an owner's private members. Each returns the first disagreement it
// finds, or nullopt.
struct KeptCacheCheck {
    // 1. Kept islands.
    static bool islands_would_be_kept(const WorldPartsView& w, const std::vector<BodyLink>& joint_links);
    static Finding search_afresh(const WorldPartsView& w, std::size_t min_island_size, FreshIslands& out);
    static Finding kept_islands(const WorldPartsView& w, bool would_be_kept);
    static Finding offsets_in_list_order(const WorldPartsView& w);
    // 2. Selections.
    static Finding contact_selection(const WorldPartsView& w, const PhysicsPipeline& p, bool islands_kept);
    static Finding joint_selection(const WorldPartsView& w, const PhysicsPipeline& p, bool islands_kept);
    // 3. Kept lane schedules.
    static Finding lane_schedules(const ContactLaneLists& lanes);
    // 4. Joint lanes.
    static Finding joint_lanes(const WorldPartsView& w, const JointLanes& lanes);
    // 5. Change counts, where a noter kept what it read.
    static Finding binding_edges(const WorldPartsView& w);
    static Finding joint_links(const WorldPartsView& w, const std::vector<BodyLink>& joint_links);

    // The links are copied once, then used both for the keep decision and for the links check.
    static Finding all(const WorldPartsView& w, const PhysicsPipeline& p) {
        // The links as a copy now makes them, for the checks that compare with the kept copy.
        std::vector<BodyLink> links;
        EditStamp none;
        w.impulse_joints.copy_links(links, none);
        // The keep decision is made before any check runs, so the island checks see the same
        // answer the next update would reach.
        const bool islands_kept = islands_would_be_kept(w, links);
        const VelocitySolver& solver = p.island_solver_.velocity_solver;
        // In order, each only once those before it agree.
        if (Finding f = binding_edges(w)) return f;
        if (Finding f = joint_links(w, links)) return f;
        if (Finding f = offsets_in_list_order(w)) return f;
        if (Finding f = kept_islands(w, islands_kept)) return f;
        if (Finding f = contact_selection(w, p, islands_kept)) return f;
        if (Finding f = joint_selection(w, p, islands_kept)) return f;
        if (Finding f = lane_schedules(solver.contact_lanes().lists())) return f;
        return joint_lanes(w, solver.joint_lanes());
    }
};

// ---- 1. Kept islands ---------------------------------------------------------------------------

// The next update's condition for keeping the islands, as far as the world shows it now: whether
// a body about to fall asleep started a tree is known only then, and only narrows it.
bool KeptCacheCheck::islands_would_be_kept(const WorldPartsView& w, const std::vector<BodyLink>& joint_links) {
    // Any of these means the next update rebuilds the islands, so there is nothing kept to
    // compare.
    const IslandManager& m = *w.islands;
    // Without an awake body the update takes the links as changed.
    if (!m.islands_reusable_ || m.dynamic_bodies_.empty() || w.multibody_joints.num_multibodies() != 0) return false;
    // A live kinematic body must stand still. A missing or moving one forces a rebuild.
    for (const RigidBodyHandle h : m.kinematic_bodies_) {
        const RigidBody* body = w.bodies.get(h);
        if (body == nullptr || !body->velocity.is_zero()) return false;
    }
    // The update takes the joint links as unchanged when the set's stamp stands or a new copy
    // equals the old one.
    const bool links_stand = (m.joint_links_stamp_ == w.impulse_joints.edit_stamp() &&
                              m.joint_links_.size() == joint_links.size()) ||
                             m.joint_links_ == joint_links;
    // The contact binding count, the joint graph's structure count and the body set's write count
    // must all equal what the manager noted at its last update.
    return links_stand && w.narrow_phase.binding_changes() == m.contact_binding_ &&
           w.impulse_joints.joint_graph().graph.structure_changes() == m.joint_structure_ &&
           w.bodies.write_accesses() == m.body_writes_;
}

// The depth-first search of an update over the active dynamic list, every body awake (none about
// to fall asleep), no kinematic body moving and no multibody: each body in list order is a root,
// contacts with solver contacts and enabled joints lead on, a new root closes a full island.
Finding KeptCacheCheck::search_afresh(const WorldPartsView& w, std::size_t min_island_size, FreshIslands& out) {
    // The stack holds the list reversed, so pops come in list order. The marker is the stack
    // length left after the first root is popped.
    const std::span<const RigidBodyHandle> list = w.islands->active_dynamic_bodies();
    std::vector<RigidBodyHandle> stack(list.rbegin(), list.rend());
    std::size_t marker = stack.empty() ? 0 : stack.size() - 1;
    std::size_t extra = 0;
    const auto contact_nodes = w.narrow_phase.contact_graph().graph.raw_nodes();
    const auto contact_edges = w.narrow_phase.contact_graph().graph.raw_edges();
    const auto joint_nodes = w.impulse_joints.joint_graph().graph.raw_nodes();
    const auto joint_edges = w.impulse_joints.joint_graph().graph.raw_edges();
    while (!stack.empty()) {
        const RigidBodyHandle handle = stack.back();
        stack.pop_back();
        const std::size_t len = stack.size();
        // Bodies already placed are skipped before the root logic, so a revisit never starts a
        // tree.
        if (out.island(handle) != NOT_VISITED) continue;
        const RigidBody* body = w.bodies.get(handle);
        if (body == nullptr) return describe("a fresh island search reaches ", handle, ", which is not live");
        // Static, kinematic or disabled bodies end the walk here: they join no island and pass
        // nothing on.
        if (body->body_type != RigidBodyType::Dynamic || !body->enabled) continue;
        const auto body_extra = static_cast<std::size_t>(body->extra_solver_iterations);
        // A pop below the marker takes one of the list's own entries, so the pushed neighbours of
        // the last tree are used up and a new tree starts.
        if (len < marker || out.bodies.empty()) out.tree_roots.push_back(out.bodies.size());
        if (len < marker) {
            // The open island closes at a new tree when the extra iterations differ or it already
            // holds min_island_size bodies. With a minimum of 2, trees of 1 and 1 merge into one
            // island, and a third tree then closes it.
            if (extra != body_extra || out.bodies.size() - out.offsets.back() >= min_island_size) {
                out.extra_iterations.push_back(extra);
                out.offsets.push_back(out.bodies.size());
                extra = 0;
            }
            marker = len;
        }
        // extra was reset to 0 whenever an island closed, so it accumulates only the current
        // island's maximum.
        extra = std::max(extra, body_extra);
        if (handle.index.slot >= out.island_of_slot.size()) {
            out.island_of_slot.resize(std::size_t{handle.index.slot} + 1, NOT_VISITED);
        }
        // The open island's number is the last offset's index, one less than the offsets count.
        out.island_of_slot[handle.index.slot] = static_cast<std::uint32_t>(out.offsets.size() - 1);

        // Each collider's pairs with solver contacts: its outgoing list, then its incoming one.
        for (const ColliderHandle collider : body->colliders.handles) {
            const ColliderGraphIndices* indices = w.narrow_phase.graph_indices(collider);
            if (indices == nullptr || indices->contact_graph_index >= contact_nodes.size()) continue;
            const Node<ColliderHandle>& node = contact_nodes[indices->contact_graph_index];
            // The outgoing list is walked before the incoming one. The push order fixes the pop
            // order, and with it the exact list the kept islands must match.
            for (EdgeIndex e = node.first_edge[0]; e != GRAPH_END; e = contact_edges[e].next_edge[0]) {
                const ContactPair& pair = contact_edges[e].weight;
                if (pair.has_solver_contact && pair.has_body2) stack.push_back(pair.body2);
            }
            for (EdgeIndex e = node.first_edge[1]; e != GRAPH_END; e = contact_edges[e].next_edge[1]) {
                const ContactPair& pair = contact_edges[e].weight;
                // A self-loop already appeared on the outgoing list.
                if (contact_edges[e].source() == contact_edges[e].target()) continue;
                if (pair.has_solver_contact && pair.has_body1) stack.push_back(pair.body1);
            }
        }
        // The enabled joints, likewise.
        const NodeIndex* joint_node = w.impulse_joints.body_nodes().get(handle.index);
        // A body with no joint node, or with an index past the node table, has no joints to
        // follow.
        if (joint_node != nullptr && *joint_node < joint_nodes.size()) {
            const Node<RigidBodyHandle>& node = joint_nodes[*joint_node];
            for (EdgeIndex e = node.first_edge[0]; e != GRAPH_END; e = joint_edges[e].next_edge[0]) {
                const Edge<ImpulseJoint>& edge = joint_edges[e];
                // Disabled joints do not link bodies into an island.
                if (edge.weight.data.is_enabled()) stack.push_back(joint_nodes[edge.target()].weight);
            }
            for (EdgeIndex e = node.first_edge[1]; e != GRAPH_END; e = joint_edges[e].next_edge[1]) {
                const Edge<ImpulseJoint>& edge = joint_edges[e];
                if (edge.source() != edge.target() && edge.weight.data.is_enabled()) {
                    stack.push_back(joint_nodes[edge.source()].weight);
                }
            }
        }
        out.bodies.push_back(handle);
    }
    // The last open island is closed here, since no new root follows it.
    out.extra_iterations.push_back(extra);
    out.offsets.push_back(out.bodies.size());

    // The edges the search passed: those that bind a body it put in an island.
    const auto in_island = [&](bool has, RigidBodyHandle h) { return has && out.island(h) != NOT_VISITED; };
    out.contact_edges = binding_contact_edges(contact_edges, in_island);
    for (EdgeIndex e = 0; e < joint_edges.size(); ++e) {
        const ImpulseJoint& joint = joint_edges[e].weight;
        if (joint.data.is_enabled() && (in_island(true, joint.body1) || in_island(true, joint.body2))) {
            out.joint_edges.push_back(e);
        }
    }
    return std::nullopt;
}

Finding KeptCacheCheck::kept_islands(const WorldPartsView& w, bool would_be_kept) {
    if (!would_be_kept) return std::nullopt;
    const IslandManager& m = *w.islands;
    FreshIslands fresh;
    // The fresh search uses the manager's own minimum island size, so both sides group trees
    // alike.
    if (auto f = search_afresh(w, m.reusable_min_island_size_, fresh)) return f;
    const auto kept = [](const std::string& what) {
        return describe("kept islands (which the next step would reuse): ", what);
    };
    if (auto f = first_difference(m.dynamic_bodies_, fresh.bodies, "active list")) return kept(*f);
    if (auto f = first_difference(m.island_offsets_, fresh.offsets, "island offsets")) return kept(*f);
    if (auto f = first_difference(m.island_extra_iterations_, fresh.extra_iterations, "extra iterations")) {
        return kept(*f);
    }
    if (auto f = first_difference(m.tree_roots_, fresh.tree_roots, "tree roots")) return kept(*f);
    if (auto f = first_difference(m.joint_edges_, fresh.joint_edges, "joint edges")) return kept(*f);
    // Edges that other pairs' removal moved are listed again when the islands are kept.
    if (m.contact_structure_ == w.narrow_phase.contact_graph().graph.structure_changes()) {
        if (auto f = first_difference(m.contact_edges_, fresh.contact_edges, "binding contact edges")) return kept(*f);
    }
    const IslandManager::VisitedIslands visits = m.visited_islands();
    // Slots are scanned up to the longer table. Slots the fresh search never reached must read
    // NOT_VISITED in the manager too.
    const std::size_t slots = std::max(m.visits_.size(), fresh.island_of_slot.size());
    for (std::uint32_t slot = 0; slot < slots; ++slot) {
        const std::uint32_t island = slot < fresh.island_of_slot.size() ? fresh.island_of_slot[slot] : NOT_VISITED;
        if (visits.island_at(slot) != island) {
            return kept(text("the visit table gives body slot ", slot, " island ", visits.island_at(slot),
                             ", found afresh ", island));
        }
    }
    for (std::size_t i = 0; i + 1 < fresh.offsets.size(); ++i) {
        for (std::size_t at = fresh.offsets[i]; at < fresh.offsets[i + 1]; ++at) {
            const RigidBodyIslandIndices& indices = w.bodies.index(fresh.bodies[at]).island;
            const std::size_t offset = at - fresh.offsets[i];
            // Each body must record its island, its place in the active list and its place within
            // the island. With offsets {0,3,5}, the body at 4 records island 1, index 4, offset 1.
            if (indices.island_id != i || indices.active_set_index != at || indices.island_offset != offset) {
                return kept(text(fresh.bodies[at], " records island ", indices.island_id, " index ",
                                 indices.active_set_index, " offset ", indices.island_offset, ", found afresh ", i, " ",
                                 at, " ", offset));
            }
        }
    }
    return std::nullopt;
}

// While the flag is set, the solve takes each island body's offset to be its place in its island.
Finding KeptCacheCheck::offsets_in_list_order(const WorldPartsView& w) {
    const IslandManager& m = *w.islands;
    // With the flag clear, the solve does not assume the offsets, and there is nothing to check.
    if (!m.offsets_in_list_order_) return std::nullopt;
    const std::vector<std::size_t>& offsets = m.island_offsets_;
    for (std::size_t i = 0; i + 1 < offsets.size(); ++i) {
        // The bound on the list size keeps the reads inside the list. An overrun is reported after
        // the loop instead.
        for (std::size_t at = offsets[i]; at < offsets[i + 1] && at < m.dynamic_bodies_.size(); ++at) {
            const RigidBody* body = w.bodies.get(m.dynamic_bodies_[at]);
            if (body == nullptr || body->island.island_offset != at - offsets[i]) {
                return describe("island offsets said in list order: ", m.dynamic_bodies_[at], " at ", at,
                                " of island ", i, body == nullptr ? " is not live" : " records another offset");
            }
        }
    }
    if (!offsets.empty() && offsets.back() > m.dynamic_bodies_.size()) {
        return describe("island offsets said in list order: they end past the active list");
    }
    return std::nullopt;
}

// ---- 2. Selections -----------------------------------------------------------------------------

// A fresh selection over every pair: a manifold with impulses and solver contacts, a dynamic
// body and no sleeping one goes to the island of body 1 when that is dynamic, else of body 2.
Finding KeptCacheCheck::contact_selection(const WorldPartsView& w, const PhysicsPipeline& p, bool islands_kept) {
    const NarrowPhase& np = w.narrow_phase;
    const PhysicsPipeline::ContactsSelectedFrom now{w.islands, &np, np.contact_graph().graph.structure_changes(),
                                                    np.binding_changes(), np.selection_changes()};
    // The kept selection is reused only when the pipeline noted this island manager, this narrow
    // phase and all three of its counts. Otherwise there is nothing to compare.
    if (!islands_kept || !(p.contacts_selected_from_ == now)) return std::nullopt;

    // The defaults stand for a missing body: not dynamic, so its sleeping flag is never consulted.
    struct State {
        bool dynamic = false;
        bool sleeping = true;
        std::uint32_t island = 0;
    };
    std::optional<std::string> stale;
    // A handle that is not live records a finding in `stale`. That finding is returned only after
    // both bodies are looked up.
    const auto state = [&](const std::optional<RigidBodyHandle>& handle) {
        if (!handle) return State{};
        const RigidBody* body = w.bodies.get(*handle);
        if (body == nullptr) {
            stale = describe("a manifold names ", *handle, ", which is not live");
            return State{};
        }
        return State{body->body_type == RigidBodyType::Dynamic, body->sleep_state.sleeping, body->island.island_id};
    };
    const std::size_t island_count = w.islands->num_islands();
    std::vector<std::uint32_t> pairs;
    std::vector<const ContactManifold*> manifolds;
    std::vector<EdgeIndex> pair_of_manifold;
    std::vector<std::vector<std::size_t>> per_island(island_count);
    const auto edges = np.contact_graph().graph.raw_edges();
    for (EdgeIndex e = 0; e < edges.size(); ++e) {
        bool any = false;
        for (const ContactManifold& manifold : edges[e].weight.manifolds) {
            const ContactManifoldData& data = manifold.data;
            // A manifold without COMPUTE_IMPULSES, or without solver contacts, is never selected.
            if (!data.solver_flags.contains(SolverFlags::COMPUTE_IMPULSES) || data.solver_contacts.empty()) continue;
            const State s1 = state(data.rigid_body1);
            const State s2 = state(data.rigid_body2);
            if (stale) return stale;
            // At least one body must be dynamic and no dynamic body may sleep. A sleeping static
            // side does not count.
            if ((!s1.dynamic && !s2.dynamic) || (s1.dynamic && s1.sleeping) || (s2.dynamic && s2.sleeping)) continue;
            const std::uint32_t island = s1.dynamic ? s1.island : s2.island;
            if (island >= island_count) {
                return describe("contact selection: a fresh one puts a manifold in island ", island, " of ",
                                island_count);
            }
            // Each island lists indices into the flat manifold list, in the order the edges and
            // manifolds were met.
            per_island[island].push_back(manifolds.size());
            manifolds.push_back(&manifold);
            pair_of_manifold.push_back(e);
            any = true;
        }
        // A pair joins the active list once, when at least one of its manifolds was selected.
        if (any) pairs.push_back(e);
    }
    const auto kept = [](const std::string& what) {
        return describe("kept contact selection (which the next step would reuse): ", what);
    };
    if (auto f = first_difference(p.active_pair_ids_, pairs, "active pairs")) return kept(*f);
    if (p.manifolds_.size() != manifolds.size()) {
        return kept(text(p.manifolds_.size(), " manifolds kept, ", manifolds.size(), " found afresh"));
    }
    for (std::size_t k = 0; k < manifolds.size(); ++k) {
        // Pointers are compared, so a kept entry must point at the very manifold stored in the
        // graph's edge, not at a copy.
        if (p.manifolds_[k] != manifolds[k]) {
            return kept(text("manifold ", k, " is not where the pair of edge ", pair_of_manifold[k], " holds it"));
        }
    }
    // Extra lists beyond the island count are allowed. Only the first island_count are compared.
    if (p.island_manifolds_.size() < island_count) {
        return kept(text("lists for ", p.island_manifolds_.size(), " islands"));
    }
    for (std::size_t i = 0; i < island_count; ++i) {
        if (auto f = first_difference(p.island_manifolds_[i], per_island[i], "an island's manifolds")) {
            return kept(text("island ", i, ": ", *f));
        }
    }
    return std::nullopt;
}

Finding KeptCacheCheck::joint_selection(const WorldPartsView& w, const PhysicsPipeline& p, bool islands_kept) {
    // The kept lists stand only for the island manager and joint set they were selected for.
    if (!islands_kept || p.joints_selected_for_ != w.islands || p.joints_selected_from_ != &w.impulse_joints) {
        return std::nullopt;
    }
    const std::size_t island_count = w.islands->num_islands();
    std::vector<std::vector<EdgeIndex>> fresh(island_count);
    // The fresh lists come from the joint set's own selection routine, run over the current
    // bodies.
    w.impulse_joints.select_active_interactions(island_count, w.bodies, fresh);
    if (p.island_joints_.size() < island_count) {
        return describe("kept joint selection: lists for ", p.island_joints_.size(), " islands of ", island_count);
    }
    for (std::size_t i = 0; i < island_count; ++i) {
        if (auto f = first_difference(p.island_joints_[i], fresh[i], "joints")) {
            return describe("kept joint selection (which the next step would reuse): island ", i, ": ", *f);
        }
    }
    return std::nullopt;
}

// ---- 3. Kept lane schedules --------------------------------------------------------------------

Finding KeptCacheCheck::lane_schedules(const ContactLaneLists& lanes) {
    for (std::size_t island = 0; island < lanes.islands_.size(); ++island) {
        const ContactLaneLists::KeptIsland& kept = lanes.islands_[island];
        // Only the islands of the last pass may stand for the next one.
        if (!kept.scheduled || kept.pass != lanes.pass_) continue;
        for (const bool one_body : {false, true}) {
            const ContactLaneLists::SharedLists& lists = one_body ? lanes.one_body_lists_ : lanes.two_body_lists_;
            const ContactLaneLists::ScheduledRuns& runs = one_body ? kept.one_body : kept.two_body;
            const char* kind = one_body ? "one-body" : "two-body";
            // Each run is a first/count window into the shared lists. The order window must cover
            // as many entries as the refs window.
            if (runs.refs.first + runs.refs.count > lists.refs.size() ||
                runs.order.first + runs.order.count > lists.order.size() ||
                runs.groups.first + runs.groups.count > lists.groups.size() || runs.order.count != runs.refs.count) {
                return describe("kept lane schedule of island ", island, " (", kind,
                                "): its runs lie outside its lists");
            }
            const std::span<const ContactRef> refs = ContactLaneLists::refs_of(lists, runs);
            for (std::size_t i = 0; i < refs.size(); ++i) {
                // Body indices are local to the island, so each must stay below its body count.
                if (refs[i].body1 >= kept.body_count || refs[i].body2 >= kept.body_count) {
                    return describe("kept lane schedule of island ", island, " (", kind, "): constraint ", i,
                                    " names a body beyond its ", kept.body_count);
                }
            }
            LaneSchedule fresh;
            // The fresh schedule is built from the same refs, body pairs and point classes, so any
            // difference lies in the kept lists.
            fresh.build(
                refs.size(), kept.body_count, ContactLaneLists::POINT_CLASSES,
                [&](std::size_t i) { return std::pair{refs[i].body1, refs[i].body2}; },
                [&](std::size_t i) { return ContactLaneLists::point_class(refs[i]); });
            const auto kept_lanes = [&](const std::string& what) {
                return describe("kept lane schedule of island ", island, " (", kind, ", ", refs.size(),
                                " constraints, ", kept.body_count, " bodies) differs from a fresh one: ", what);
            };
            if (auto f = first_difference(ContactLaneLists::order_of(lists, runs), fresh.order(), "order")) {
                return kept_lanes(*f);
            }
            const std::span<const LaneSchedule::Group> groups = ContactLaneLists::groups_of(lists, runs);
            if (groups.size() != fresh.groups().size()) {
                return kept_lanes(text(groups.size(), " groups kept, ", fresh.groups().size(), " found afresh"));
            }
            for (std::size_t g = 0; g < groups.size(); ++g) {
                // A group agrees when its first entry and count match. Order is compared entry by
                // entry above.
                if (groups[g].first != fresh.groups()[g].first || groups[g].count != fresh.groups()[g].count) {
                    return kept_lanes(text("group ", g));
                }
            }
        }
    }
    return std::nullopt;
}

// ---- 4. Joint lanes ----------------------------------------------------------------------------

Finding KeptCacheCheck::joint_lanes(const WorldPartsView& w, const JointLanes& lanes) {
    // Lanes that were never built have nothing to compare.
    if (!lanes.built_from_) return std::nullopt;
    const auto edges = w.impulse_joints.joint_graph().graph.raw_edges();
    // Another stamp or edge list: the next build builds afresh.
    if (!(*lanes.built_from_ == JointLanes::BuiltFrom{w.impulse_joints.edit_stamp(), edges.data(), edges.size()})) {
        return std::nullopt;
    }
    const auto kept = [](const std::string& what) {
        return describe("joint lanes said built from the joint set as it stands: ", what);
    };
    std::vector<std::size_t> indices;
    // Body indices are checked against the shorter of the two built tables.
    const std::size_t body_count = std::min(lanes.built_bodies_.size(), lanes.built_masses_.size());
    for (const JointRef& r : lanes.joints_) {
        // The reference must point at the data of the edge it names. An address from an older edge
        // list fails here.
        if (r.joint_id >= edges.size() || r.joint != &edges[r.joint_id].weight.data) {
            return kept(text("joint ", indices.size(), " names edge ", r.joint_id, " and another joint"));
        }
        const ImpulseJoint& joint = edges[r.joint_id].weight;
        if (r.body1 >= body_count || r.body2 >= body_count || lanes.built_bodies_[r.body1] != joint.body1 ||
            lanes.built_bodies_[r.body2] != joint.body2) {
            return kept(text("joint ", indices.size(), " (edge ", r.joint_id, ") names other bodies"));
        }
        indices.push_back(r.joint_id);
    }
    // The build reads the solver bodies' masses alone.
    std::vector<SolverBody> solver_bodies(lanes.built_masses_.size());
    for (std::size_t k = 0; k < solver_bodies.size(); ++k) {
        const auto& bits = lanes.built_masses_[k].bits;
        // The masses were kept as bit patterns, and bit_cast restores the exact floats the build
        // read.
        solver_bodies[k].inv_mass = {std::bit_cast<Real>(bits[0]), std::bit_cast<Real>(bits[1])};
        solver_bodies[k].sqrt_inv_inertia = std::bit_cast<Real>(bits[2]);
    }
    // Built over a copy of the edges, which the build takes for writing.
    std::vector<Edge<ImpulseJoint>> copy(edges.begin(), edges.end());
    JointLanes fresh;
    // The fresh build gets the same joint indices, bodies and masses, so a difference means the
    // kept lanes are out of date.
    if (!fresh.build(indices, copy, w.bodies, lanes.built_bodies_, solver_bodies, 0)) {
        return kept("a fresh build does not put the joints in lanes");
    }
    for (std::size_t i = 0; i < lanes.joints_.size(); ++i) {
        const JointRef& a = lanes.joints_[i];
        const JointRef& b = fresh.joints_[i];
        // The plans are compared flag by flag, along with the bodies and the joint id.
        if (a.body1 != b.body1 || a.body2 != b.body2 || a.joint_id != b.joint_id || !(a.plan.locked == b.plan.locked) ||
            !(a.plan.limited == b.plan.limited) || !(a.plan.motorized == b.plan.motorized) ||
            !(a.plan.coupled == b.plan.coupled) || a.plan.coupled_axis != b.plan.coupled_axis) {
            return kept(text("joint ", i, " (edge ", a.joint_id, ") differs from a fresh build"));
        }
    }
    // Bounds and writeback sizes are compared too, though the message reports only groups and
    // rows.
    if (lanes.groups_.size() != fresh.groups_.size() || lanes.rows_.size() != fresh.rows_.size() ||
        lanes.bounds_.size() != fresh.bounds_.size() || lanes.writeback_.size() != fresh.writeback_.size()) {
        return kept(text(lanes.groups_.size(), " groups and ", lanes.rows_.size(), " rows, a fresh build ",
                             fresh.groups_.size(), " and ", fresh.rows_.size()));
    }
    // memcmp on frames is sound only when the record is exactly ten SimdReal values with no
    // padding.
    static_assert(sizeof(JointFramesLanes) == 10 * sizeof(SimdReal), "frames without padding");
    for (std::size_t g = 0; g < lanes.groups_.size(); ++g) {
        const JointGroupLanes& a = lanes.groups_[g];
        const JointGroupLanes& b = fresh.groups_[g];
        const bool same = same_bits(a.im1, b.im1) && same_bits(a.im2, b.im2) && a.body1.offset == b.body1.offset &&
                          a.body2.offset == b.body2.offset && a.joint == b.joint && a.first_row == b.first_row &&
                          a.row_count == b.row_count && a.first_bound == b.first_bound && a.lanes == b.lanes &&
                          a.locks_only == b.locks_only && a.locked == b.locked &&
                          (!a.locks_only || same_bits(lanes.frames_[g], fresh.frames_[g]));
        if (!same) return kept(text("group ", g, " differs from a fresh build"));
    }
    return std::nullopt;
}

// ---- 5. Change counts --------------------------------------------------------------------------

// While the binding and structure counts the last island update noted stand, the binding edges
// with a body that update put in an island are those it listed. (It may also list edges of a
// moving kinematic body alone, which no selection takes.)
Finding KeptCacheCheck::binding_edges(const WorldPartsView& w) {
    const IslandManager& m = *w.islands;
    const NarrowPhase& np = w.narrow_phase;
    // If either count moved since the last island update, the manager's list is rebuilt anyway, so
    // there is nothing to check.
    if (np.binding_changes() != m.contact_binding_ ||
        np.contact_graph().graph.structure_changes() != m.contact_structure_) {
        return std::nullopt;
    }
    const IslandManager::VisitedIslands visits = m.visited_islands();
    const auto in_island = [&](bool has, RigidBodyHandle h) {
        // Bodies left asleep count as outside every island, like bodies never visited.
        return has && visits.island(h) != IslandManager::not_visited && visits.island(h) != IslandManager::left_asleep;
    };
    const auto edges = np.contact_graph().graph.raw_edges();
    std::vector<EdgeIndex> listed;
    // Kept edges that bind no island body, such as those of a moving kinematic body alone, are
    // dropped before comparing.
    for (const EdgeIndex e : m.contact_edges_) {
        // An index past the edge list means the kept list outlived the graph layout it was made
        // for.
        if (e >= edges.size()) return describe("binding contact edges: edge ", e, " listed, of ", edges.size());
        const ContactPair& pair = edges[e].weight;
        if (in_island(pair.has_body1, pair.body1) || in_island(pair.has_body2, pair.body2)) listed.push_back(e);
    }
    const std::vector<EdgeIndex> fresh = binding_contact_edges(edges, in_island);
    if (auto f = first_difference(listed, fresh, "binding contact edges")) {
        return describe("the narrow phase's binding and structure counts stand since the last island update, yet ", *f);
    }
    return std::nullopt;
}

// While the joint set's stamp noted with the island manager's copy of the links stands, a new
// copy equals it.
Finding KeptCacheCheck::joint_links(const WorldPartsView& w, const std::vector<BodyLink>& joint_links) {
    const IslandManager& m = *w.islands;
    // A different stamp or length means the next update compares the links in full, so only a
    // matching stamp has to be backed by equal links.
    if (!(m.joint_links_stamp_ == w.impulse_joints.edit_stamp()) || m.joint_links_.size() != joint_links.size()) {
        return std::nullopt;
    }
    for (std::size_t e = 0; e < joint_links.size(); ++e) {
        if (!(m.joint_links_[e] == joint_links[e])) {
            return describe("the joint set's edit count stands since the island manager copied its links, yet edge ", e,
                            "'s link differs");
        }
    }
    return std::nullopt;
}

// The caches are checked only after the structural checks pass, since their recomputation assumes
// consistent stores and graphs.
std::optional<std::string> validate_world(const WorldPartsView& world, const PhysicsPipeline& pipeline,
                                          WorldCheckPoint when) {
    if (auto f = validate_world(world, when)) return f;
    // Each cache is checked where it would be reused, which the point of the check does not change.
    return KeptCacheCheck::all(world, pipeline);
}

}  // namespace dravik2d
