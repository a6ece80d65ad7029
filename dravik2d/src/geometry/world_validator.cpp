/*
 * Checks that the stores of a world agree with one another and returns the first disagreement as a
 * readable message, or none when every check passes. `validate_world` runs the structural checks
 * in a fixed order (parent attachments, impulse joints, multibodies, active lists, narrow-phase
 * graphs), and at `AfterStep` adds the checks of what a finished step leaves. Every check returns
 * a `Finding`: an empty optional, or a message built by `describe`. The graph and side-table
 * checks are generic templates shared by the joint, link, contact and intersection graphs.
 * Everything is read through a `WorldPartsView`, and the active-list and after-step checks read
 * the island manager through its pointer, so the view must carry one.
 */
#include "dravik2d/src/geometry/world_validator.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

namespace dravik2d {

namespace {

using Finding = std::optional<std::string>;

// Streams every part into one string with a fold expression; the result is always a present
// Finding, so `return describe(...)` always reports a failure.
template <class... Parts>
Finding describe(const Parts&... parts) {
    std::ostringstream os;
    (os << ... << parts);
    return os.str();
}

// Indexed by the list kind k, as `first_edge[k]`, `next_edge[k]` and `endpoints[k]` are: 0 names
// the outgoing list and the source, 1 the incoming list and the target.
constexpr std::array<std::string_view, 2> LIST_NAME{"outgoing", "incoming"};
constexpr std::array<std::string_view, 2> END_NAME{"source", "target"};

// Every edge sits once in its source's outgoing list and once in its target's incoming list, and
// every list ends (an edge met twice would also be a cycle).
template <class N, class E, class L>
Finding check_graph(const Graph<N, E, L>& graph, std::string_view name) {
    const auto nodes = graph.raw_nodes();
    const auto edges = graph.raw_edges();
    // `listed[e][k]` counts how often edge e is reached by walking lists of kind k; the walk
    // returns at the second visit, so a count never passes 2.
    std::vector<std::array<std::uint8_t, 2>> listed(edges.size(), {0, 0});
    for (NodeIndex a = 0; a < nodes.size(); ++a) {
        for (std::size_t k = 0; k < 2; ++k) {
            // Each node's list is a chain through the edges' `next_edge[k]`, ended by GRAPH_END.
            for (EdgeIndex e = nodes[a].first_edge[k]; e != GRAPH_END; e = edges[e].next_edge[k]) {
                // The index is range-checked before `edges[e]` is read, so a corrupt link is
                // reported instead of read out of bounds.
                if (e >= edges.size()) {
                    return describe(name, ": node ", a, "'s ", LIST_NAME[k], " list names edge ", e, " of ",
                                    edges.size());
                }
                if (edges[e].endpoints[k] != a) {
                    return describe(name, ": edge ", e, " is in node ", a, "'s ", LIST_NAME[k], " list, its ",
                                    END_NAME[k], " is node ", edges[e].endpoints[k]);
                }
                // A second visit means the edge sits in two lists, or a list loops back on itself;
                // returning here also ends the walk of a cyclic list, since every step of every
                // walk bumps a count.
                if (++listed[e][k] > 1) return describe(name, ": edge ", e, " comes twice in node ", a, "'s ", LIST_NAME[k], " list");
            }
        }
    }
    // Second pass: each endpoint must be a real node, and each edge must have been met exactly
    // once per list kind. For edge 3 from node 1 to node 2, walking node 1's outgoing list and
    // node 2's incoming list must give `listed[3] == {1, 1}`; a 0 means no list reaches it.
    for (EdgeIndex e = 0; e < edges.size(); ++e) {
        for (std::size_t k = 0; k < 2; ++k) {
            if (edges[e].endpoints[k] >= nodes.size()) {
                return describe(name, ": edge ", e, "'s ", END_NAME[k], " is node ", edges[e].endpoints[k], " of ",
                                nodes.size());
            }
            if (listed[e][k] != 1) return describe(name, ": edge ", e, " is missing from its ", END_NAME[k], "'s list");
        }
    }
    return std::nullopt;
}

// The side table that maps handles to graph nodes agrees with the nodes, both ways: each node's
// handle has an entry naming that node, and each entry that names a node names one holding its
// handle. `node_of` reads the node from an entry.
template <class Handle, class E, class L, class Entry, class NodeOf>
Finding check_node_table(const Graph<Handle, E, L>& graph, const Coarena<Entry>& table, NodeOf node_of,
                         std::string_view name) {
    const auto nodes = graph.raw_nodes();
    for (NodeIndex a = 0; a < nodes.size(); ++a) {
        const Handle handle = nodes[a].weight;
        // The entry is looked up by the handle's index in the side table.
        const Entry* entry = table.get(handle.index);
        if (entry == nullptr) return describe(name, ": node ", a, " holds ", handle, ", which has no entry");
        // The entry must point back at this very node.
        if (node_of(*entry) != a) return describe(name, ": node ", a, " holds ", handle, ", whose entry names node ", node_of(*entry));
    }
    // Reverse direction: every occupied slot of the table, not just those the nodes reach.
    for (std::uint32_t slot = 0; slot < table.len(); ++slot) {
        const auto [entry, generation] = table.get_unknown_gen(slot);
        // Empty slots, and entries marked GRAPH_END (a handle not in this graph), are skipped; the
        // contact and intersection graphs share one table, so a collider present in only one of
        // them holds GRAPH_END for the other.
        if (entry == nullptr || node_of(*entry) == GRAPH_END) continue;
        // The handle is rebuilt with the slot's stored generation, so comparing it with the node's
        // weight also compares generations.
        const Handle handle = Handle::from_raw_parts(slot, generation);
        const NodeIndex node = node_of(*entry);
        // Range-checked before `nodes[node]` is read.
        if (node >= nodes.size()) return describe(name, ": the entry of ", handle, " names node ", node, " of ", nodes.size());
        if (nodes[node].weight != handle) {
            return describe(name, ": the entry of ", handle, " names node ", node, ", which holds ", nodes[node].weight);
        }
    }
    return std::nullopt;
}

// No two edges join the same two nodes, in either direction.
template <class N, class E, class L>
Finding check_single_edges(const Graph<N, E, L>& graph, std::string_view name) {
    std::vector<std::pair<NodeIndex, NodeIndex>> ends;
    ends.reserve(graph.edge_count());
    // `std::minmax` orders each pair of endpoints, so an edge from 5 to 2 and one from 2 to 5 both
    // become (2, 5) and count as the same join.
    for (const Edge<E>& edge : graph.raw_edges()) ends.emplace_back(std::minmax(edge.source(), edge.target()));
    std::sort(ends.begin(), ends.end());
    // After sorting, equal joins are neighbours, and `adjacent_find` returns the first of such a
    // pair.
    const auto twice = std::adjacent_find(ends.begin(), ends.end());
    if (twice != ends.end()) return describe(name, ": two edges join nodes ", twice->first, " and ", twice->second);
    return std::nullopt;
}

// A collider's parent lists it once; a body's colliders name it as their parent.
Finding check_attachments(const WorldPartsView& w) {
    for (const auto& [handle, collider] : w.colliders.iter()) {
        if (!collider.parent) continue;
        const RigidBodyHandle parent = collider.parent->handle;
        const RigidBody* body = w.bodies.get(parent);
        // A parent handle must resolve to a live body before its list can be read.
        if (body == nullptr) return describe(handle, "'s parent ", parent, " is not live");
        const auto& listed = body->colliders.handles;
        // Exactly once: a count of 0 means the parent forgot the collider, 2 or more means it
        // lists it repeatedly.
        const auto times = std::count(listed.begin(), listed.end(), handle);
        if (times != 1) return describe(handle, " is listed ", times, " times by its parent ", parent);
    }
    for (const auto& [handle, body] : w.bodies.iter()) {
        for (const ColliderHandle c : body.colliders.handles) {
            const Collider* collider = w.colliders.get(c);
            // Reverse direction: every collider a body lists must be live and must name that body
            // as its parent.
            if (collider == nullptr) return describe(handle, " lists ", c, ", which is not live");
            if (!collider->parent || collider->parent->handle != handle) return describe(handle, " lists ", c, ", which has another parent");
        }
    }
    return std::nullopt;
}

// Each joint is the edge between its two bodies' nodes, and its handle names that edge.
Finding check_impulse_joints(const WorldPartsView& w) {
    const ImpulseJointSet& joints = w.impulse_joints;
    const auto& graph = joints.joint_graph().graph;
    if (auto f = check_graph(graph, "joint graph")) return f;
    // This side table stores node indices directly, so the identity lambda reads the node.
    if (auto f = check_node_table(graph, joints.body_nodes(), [](NodeIndex n) { return n; }, "joint graph")) return f;
    for (const Node<RigidBodyHandle>& node : graph.raw_nodes()) {
        // A node may only hold the handle of a live body.
        if (!w.bodies.contains(node.weight)) return describe("joint graph: a node holds ", node.weight, ", which is not live");
    }
    const auto nodes = graph.raw_nodes();
    for (EdgeIndex e = 0; e < graph.edge_count(); ++e) {
        const Edge<ImpulseJoint>& edge = graph.raw_edges()[e];
        const ImpulseJoint& joint = edge.weight;
        // Direction matters: the edge's source must hold the joint's `body1` and its target
        // `body2`.
        if (nodes[edge.source()].weight != joint.body1 || nodes[edge.target()].weight != joint.body2) {
            return describe("joint graph: edge ", e, " of ", joint.handle, " joins ", nodes[edge.source()].weight, " to ",
                            nodes[edge.target()].weight, ", the joint ", joint.body1, " to ", joint.body2);
        }
        // Compared by address: looking the handle up must give back this edge's own weight, not
        // some other joint.
        if (joints.get(joint.handle) != &joint) return describe(joint.handle, " does not name its edge ", e);
    }
    // Equal counts mean no joint handle lives outside the graph, given that each edge's handle
    // already resolves to that edge.
    if (joints.len() != graph.edge_count()) {
        return describe(joints.len(), " impulse joint handles for ", graph.edge_count(), " edges");
    }
    return std::nullopt;
}

// Each link's body has the entry naming its multibody and place, and the flag of a child link;
// the link graph has one node per link and one edge from each link's parent.
Finding check_multibodies(const WorldPartsView& w) {
    const MultibodyJointSet& set = w.multibody_joints;
    const auto& graph = set.link_graph().graph;
    if (auto f = check_graph(graph, "link graph")) return f;
    // Here the node is read from the entry's `graph_node` field.
    if (auto f = check_node_table(graph, set.body_links(), [](const MultibodyLinkId& l) { return l.graph_node; }, "link graph")) {
        return f;
    }
    const auto nodes = graph.raw_nodes();
    const auto edges = graph.raw_edges();
    std::size_t link_count = 0;
    for (const auto& [index, mb] : set.multibodies()) {
        // A multibody with fewer than two links is reported; this also keeps `link_count -
        // num_multibodies()` below from going negative.
        if (mb.links.size() < 2) return describe("multibody ", index, " has ", mb.links.size(), " link(s)");
        std::size_t dofs = 0;
        for (std::size_t k = 0; k < mb.links.size(); ++k) {
            const MultibodyLink& link = mb.links[k];
            // A link must record its own position in the list.
            if (link.link_index != k) return describe("multibody ", index, ": link ", k, " says it is link ", link.link_index);
            // Every non-root link's parent comes earlier in the list, so parents precede children;
            // link 0 is the root and is exempt.
            if (k != 0 && link.parent_index >= k) return describe("multibody ", index, ": link ", k, "'s parent is link ", link.parent_index);
            // Degrees of freedom are laid out in link order: `assembly_id` is the sum of `ndofs()`
            // of all earlier links. Joints of 3, 1 and 2 degrees give assembly ids 0, 3 and 4, and
            // 6 in all.
            if (link.assembly_id != dofs) return describe("multibody ", index, ": link ", k, "'s degrees of freedom start at ", link.assembly_id, ", not ", dofs);
            dofs += link.joint.ndofs();
            const RigidBody* body = w.bodies.get(link.body);
            if (body == nullptr) return describe("multibody ", index, ": link ", k, "'s ", link.body, " is not live");
            const MultibodyLinkId* entry = set.rigid_body_link(link.body);
            // The body's link entry must name this multibody and this link position.
            if (entry == nullptr || entry->multibody != index || entry->id != k) {
                return describe("multibody ", index, ": the entry of link ", k, "'s ", link.body, " names another place");
            }
            // The child-link flag is set exactly on non-root links.
            if (body->multibody_child_link != (k != 0)) return describe(link.body, "'s child-link flag is wrong for link ", k);
            std::size_t incoming = 0;
            // Walks the incoming list (kind 1) of the link's node; each edge must come from the
            // node of the parent link in the same multibody, and the root may have none at all.
            for (EdgeIndex e = nodes[entry->graph_node].first_edge[1]; e != GRAPH_END; e = edges[e].next_edge[1]) {
                ++incoming;
                const MultibodyLinkId* source = set.rigid_body_link(nodes[edges[e].source()].weight);
                if (k == 0 || source == nullptr || source->id != link.parent_index || source->multibody != index) {
                    return describe("link graph: an edge into ", link.body, " does not come from its parent link");
                }
            }
            // The root has no incoming edge and every other link exactly one.
            if (incoming != (k == 0 ? 0u : 1u)) return describe("link graph: ", link.body, " has ", incoming, " incoming edges");
        }
        // Cast to Eigen's signed index type to compare with the vector sizes.
        const auto n = static_cast<Eigen::Index>(dofs);
        // The summed joint degrees must equal the multibody's own count and the length of its
        // velocity, damping and acceleration vectors.
        if (mb.ndofs() != dofs || mb.velocities.size() != n || mb.damping.size() != n || mb.accelerations.size() != n) {
            return describe("multibody ", index, ": ", mb.ndofs(), " degrees of freedom, vectors of ", mb.velocities.size(),
                            ", ", mb.damping.size(), ", ", mb.accelerations.size(), ", joints ", dofs);
        }
        link_count += mb.links.size();
    }
    // Each multibody is a tree, so n links contribute n nodes and n - 1 edges; multibodies of 3
    // and 2 links need 5 nodes and 3 edges.
    if (graph.node_count() != link_count || graph.edge_count() != link_count - set.num_multibodies()) {
        return describe("link graph: ", graph.node_count(), " nodes and ", graph.edge_count(), " edges for ", link_count,
                        " links in ", set.num_multibodies(), " multibodies");
    }
    for (const auto& [handle, body] : w.bodies.iter()) {
        const MultibodyLinkId* entry = set.rigid_body_link(handle);
        // Reverse direction: a body flagged as a child link must have a link entry, and not one of
        // a root.
        if (body.multibody_child_link && (entry == nullptr || entry->id == 0)) return describe(handle, " is flagged a child link");
    }
    return std::nullopt;
}

// Each entry of the active lists is a live body that records its place there; one index serves
// both lists, so a body is in at most one.
Finding check_active_lists(const WorldPartsView& w) {
    const auto dynamic = w.islands->active_dynamic_bodies();
    const auto kinematic = w.islands->active_kinematic_bodies();
    for (const auto& [name, list] : {std::pair{"dynamic", dynamic}, std::pair{"kinematic", kinematic}}) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const RigidBody* body = w.bodies.get(list[i]);
            if (body == nullptr) return describe("active ", name, " list: entry ", i, " holds ", list[i], ", which is not live");
            // A body must record its position in the list as its `active_set_index`.
            if (body->island.active_set_index != i) {
                return describe("active ", name, " list: entry ", i, " holds ", list[i], ", which records index ",
                                body->island.active_set_index);
            }
        }
    }
    // Since both lists use the same `active_set_index`, a body in both would have to sit at the
    // same position in each (say `dynamic[4]` and `kinematic[4]`), so comparing position by
    // position is enough.
    for (std::size_t i = 0; i < std::min(dynamic.size(), kinematic.size()); ++i) {
        if (dynamic[i] == kinematic[i]) return describe(dynamic[i], " is in both active lists");
    }
    return std::nullopt;
}

// Each pair joins two colliders' nodes and names them as the edge does.
Finding check_narrow_phase(const WorldPartsView& w) {
    const NarrowPhase& np = w.narrow_phase;
    const auto& contacts = np.contact_graph().graph;
    const auto& intersections = np.intersection_graph().graph;
    if (auto f = check_graph(contacts, "contact graph")) return f;
    if (auto f = check_graph(intersections, "intersection graph")) return f;
    // Both graphs share the table `all_graph_indices`; each lambda reads its own graph's field
    // from it.
    const auto contact_node = [](const ColliderGraphIndices& g) { return g.contact_graph_index; };
    const auto intersection_node = [](const ColliderGraphIndices& g) { return g.intersection_graph_index; };
    if (auto f = check_node_table(contacts, np.all_graph_indices(), contact_node, "contact graph")) return f;
    if (auto f = check_node_table(intersections, np.all_graph_indices(), intersection_node, "intersection graph")) return f;
    const auto nodes = contacts.raw_nodes();
    for (EdgeIndex e = 0; e < contacts.edge_count(); ++e) {
        const Edge<ContactPair>& edge = contacts.raw_edges()[e];
        // The edge's source node must hold the pair's `collider1` and its target `collider2`.
        if (nodes[edge.source()].weight != edge.weight.collider1 || nodes[edge.target()].weight != edge.weight.collider2) {
            return describe("contact graph: edge ", e, " joins ", nodes[edge.source()].weight, " to ", nodes[edge.target()].weight,
                            ", its pair names ", edge.weight.collider1, " and ", edge.weight.collider2);
        }
    }
    for (const Edge<ContactPair>& edge : contacts.raw_edges()) {
        // No pair may join a collider to itself; intersection pairs hold no collider handles, so
        // they are reported by node.
        if (edge.source() == edge.target()) return describe("contact graph: a pair joins ", edge.weight.collider1, " to itself");
    }
    for (const Edge<IntersectionPair>& edge : intersections.raw_edges()) {
        if (edge.source() == edge.target()) return describe("intersection graph: a pair joins node ", edge.source(), " to itself");
    }
    return std::nullopt;
}

// What a step leaves: the edits consumed, the active lists holding exactly the bodies that move,
// the islands laid out over the dynamic list, the pairs up to date. (Enabled states are not
// checked against the bodies': a collider or joint attached to a disabled body keeps its own.)
Finding check_after_step(const WorldPartsView& w) {
    // A finished step has drained the queues of modified bodies and of modified and removed
    // colliders.
    if (!w.bodies.modified_bodies().empty()) return describe(w.bodies.modified_bodies().size(), " bodies still queued as modified");
    if (!w.colliders.modified_colliders().empty() || !w.colliders.removed_colliders().empty()) {
        return describe("colliders still queued as modified or removed");
    }

    const auto dynamic = w.islands->active_dynamic_bodies();
    const auto kinematic = w.islands->active_kinematic_bodies();
    // Membership is judged by the body's own recorded index, range-checked first, so a stale index
    // counts as being absent from the list.
    const auto in_list = [](std::span<const RigidBodyHandle> list, RigidBodyHandle h, const RigidBody& b) {
        return b.island.active_set_index < list.size() && list[b.island.active_set_index] == h;
    };
    for (const auto& [handle, body] : w.bodies.iter()) {
        if (!body.changes.is_empty()) return describe(handle, " keeps change flags ", body.changes);
        const bool in_dynamic = in_list(dynamic, handle, body);
        const bool in_kinematic = in_list(kinematic, handle, body);
        // Both directions: the active dynamic list holds every enabled, awake, dynamic body and no
        // other.
        const bool moving_dynamic = body.enabled && body.body_type == RigidBodyType::Dynamic && !body.sleep_state.sleeping;
        if (in_dynamic != moving_dynamic) {
            return describe(handle, in_dynamic ? " is" : " is not", " in the active dynamic list (", body.body_type,
                            body.enabled ? ", enabled" : ", disabled", body.sleep_state.sleeping ? ", sleeping)" : ", awake)");
        }
        // The kinematic list may hold no disabled body and no dynamic body, and every enabled
        // kinematic body must be in it.
        if (in_kinematic && (!body.enabled || body.body_type == RigidBodyType::Dynamic)) {
            return describe(handle, " is in the active kinematic list (", body.body_type, body.enabled ? ", enabled)" : ", disabled)");
        }
        if (!in_kinematic && body.enabled && is_kinematic(body.body_type)) return describe(handle, " is kinematic and enabled, not in the active kinematic list");
    }
    for (const auto& [handle, collider] : w.colliders.iter()) {
        if (!collider.changes.is_empty()) return describe(handle, " keeps change flags ", collider.changes);
    }

    const auto offsets = w.islands->island_offsets();
    // The layout needs a leading 0, a last offset within the dynamic list, and one extra-iteration
    // count per island, one fewer than the offsets. Offsets {0, 3, 5} are two islands, bodies 0 to
    // 2 and 3 to 4, with two counts.
    if (offsets.empty() || offsets.front() != 0 || offsets.back() > dynamic.size() ||
        w.islands->island_extra_iterations().size() + 1 != offsets.size()) {
        return describe("island layout: ", offsets.size(), " offsets, ", w.islands->island_extra_iterations().size(),
                        " extra-iteration counts, ", dynamic.size(), " active bodies");
    }
    for (std::size_t i = 0; i + 1 < offsets.size(); ++i) {
        // Offsets must not decrease; a decrease would mean an island ending before it starts.
        if (offsets[i] > offsets[i + 1]) return describe("island layout: island ", i, " ends before it starts");
        for (std::size_t at = offsets[i]; at < offsets[i + 1]; ++at) {
            const RigidBodyIslandIndices& island = w.bodies.index(dynamic[at]).island;
            // Each body in island i records i and its offset from the island's start.
            if (island.island_id != i || island.island_offset != at - offsets[i]) {
                return describe(dynamic[at], " at ", at, " in island ", i, " records island ", island.island_id, " offset ",
                                island.island_offset);
            }
        }
    }
    // The solver handles a multibody whole, in one island.
    for (const auto& [index, mb] : w.multibody_joints.multibodies()) {
        std::optional<std::size_t> island;
        for (const MultibodyLink& link : mb.links) {
            const RigidBody& body = w.bodies.index(link.body);
            // Only links in the active dynamic list and inside the laid-out range take part; the
            // first such link fixes the island that all later ones must match.
            if (!in_list(dynamic, link.body, body) || body.island.active_set_index >= offsets.back()) continue;
            if (island && *island != body.island.island_id) return describe("multibody ", index, " spans islands ", *island, " and ", body.island.island_id);
            island = body.island.island_id;
        }
    }

    const NarrowPhase& np = w.narrow_phase;
    // A graph node must hold a collider that is both live and enabled.
    const auto enabled_collider = [&](ColliderHandle h) {
        const Collider* c = w.colliders.get(h);
        return c != nullptr && c->is_enabled();
    };
    for (const Node<ColliderHandle>& node : np.contact_graph().graph.raw_nodes()) {
        if (!enabled_collider(node.weight)) return describe("contact graph: a node holds ", node.weight, ", not live or not enabled");
    }
    for (const Node<ColliderHandle>& node : np.intersection_graph().graph.raw_nodes()) {
        if (!enabled_collider(node.weight)) return describe("intersection graph: a node holds ", node.weight, ", not live or not enabled");
    }
    // No duplicate pair in either graph, in either direction.
    if (auto f = check_single_edges(np.contact_graph().graph, "contact graph")) return f;
    if (auto f = check_single_edges(np.intersection_graph().graph, "intersection graph")) return f;
    for (const Edge<ContactPair>& edge : np.contact_graph().graph.raw_edges()) {
        const ContactPair& pair = edge.weight;
        const Collider& c1 = w.colliders.index(pair.collider1);
        const Collider& c2 = w.colliders.index(pair.collider2);
        // Contact pairs never involve a sensor; the intersection graph below must hold only pairs
        // with at least one.
        if (c1.is_sensor || c2.is_sensor) return describe("contact graph: the pair of ", pair.collider1, " and ", pair.collider2, " has a sensor");
        // `has_solver_contact` must equal whether any manifold of the pair has a solver contact.
        const bool any = std::any_of(pair.manifolds.begin(), pair.manifolds.end(),
                                     [](const ContactManifold& m) { return !m.data.solver_contacts.empty(); });
        if (any != pair.has_solver_contact) return describe("contact graph: the pair of ", pair.collider1, " and ", pair.collider2, " misreports its solver contacts");
        const bool flags_match = std::all_of(pair.manifolds.begin(), pair.manifolds.end(), [&](const ContactManifold& m) {
            return m.data.solver_flags.contains(SolverFlags::COMPUTE_IMPULSES) == pair.computes_impulses;
        });
        // The cached impulse flag is compared only on pairs that have solver contacts; then every
        // manifold's COMPUTE_IMPULSES bit must equal it.
        if (pair.has_solver_contact && !flags_match) return describe("contact graph: the pair of ", pair.collider1, " and ", pair.collider2, " misreports its solver flags");
        if (!pair.has_solver_contact) continue;
        // The parents recorded on the pair, a presence flag and a handle, are compared only when
        // the flag is set, and only for pairs with solver contacts.
        const auto same_parent = [](const Collider& c, bool has, RigidBodyHandle body) {
            return c.parent.has_value() == has && (!has || c.parent->handle == body);
        };
        if (!same_parent(c1, pair.has_body1, pair.body1) || !same_parent(c2, pair.has_body2, pair.body2)) {
            return describe("contact graph: the pair of ", pair.collider1, " and ", pair.collider2, " names other parents");
        }
    }
    const auto nodes = np.intersection_graph().graph.raw_nodes();
    for (const Edge<IntersectionPair>& edge : np.intersection_graph().graph.raw_edges()) {
        const ColliderHandle h1 = nodes[edge.source()].weight;
        const ColliderHandle h2 = nodes[edge.target()].weight;
        if (!w.colliders.index(h1).is_sensor && !w.colliders.index(h2).is_sensor) {
            return describe("intersection graph: the pair of ", h1, " and ", h2, " has no sensor");
        }
    }

    for (const auto& [index, mb] : w.multibody_joints.multibodies()) {
        const bool dynamic_root = w.bodies.index(mb.root().body).body_type == RigidBodyType::Dynamic;
        // The multibody's `dynamic_root` must match its root body's current type.
        if (mb.dynamic_root != dynamic_root) return describe("multibody ", index, " has a ", dynamic_root ? "dynamic" : "non-dynamic", " root body, its joints say otherwise");
    }
    return std::nullopt;
}

}  // namespace

// Checks run in order and the first finding wins; later checks rely on earlier ones, as
// `check_narrow_phase` indexes `nodes[edge.source()]` only after `check_graph` confirmed every
// endpoint is a real node.
std::optional<std::string> validate_world(const WorldPartsView& world, WorldCheckPoint when) {
    for (const auto check : {check_attachments, check_impulse_joints, check_multibodies, check_active_lists, check_narrow_phase}) {
        if (auto f = check(world)) return f;
    }
    // The after-step checks demand drained queues and cleared flags, which hold only once a step
    // has consumed them, so they run only at that check point.
    if (when == WorldCheckPoint::AfterStep) return check_after_step(world);
    return std::nullopt;
}

}  // namespace dravik2d
