// The narrow phase's hot loop: the contact pairs of changed colliders get fresh manifolds and
// solver contacts. Pairs sit contiguously in the contact graph's edge list and keep their
// manifolds, solver-contact lists and workspaces from step to step, so a pair in steady state
// allocates nothing.

#include <cmath>
#include <typeinfo>

#include "dravik2d/src/geometry/narrow_phase.hpp"
#include "dravik2d/src/geometry/pair_filters.hpp"
#include "dravik2d/src/utils/inv.hpp"

namespace dravik2d {

namespace {

// What every pair of one pass reads.
struct ContactPass {
    Real prediction;
    Real dt;
    Real inv_dt;
    const RigidBodySet& bodies;
    const ColliderSet& colliders;
    const ImpulseJointSet& impulse_joints;
    const MultibodyJointSet& multibody_joints;
    // False when the world has no joint at all, so that no pair looks its bodies up in the joint
    // sets.
    bool any_joint;
    PhysicsHooks& hooks;
    EventHandler& events;
};

// Any body that is not dynamic outranks every dominance group.
std::int16_t effective_dominance_group(const RigidBody* body) {
    if (body_type_of(body) != RigidBodyType::Dynamic) return 128;
    return body->dominance_group;
}

// The joint sets are not asked in a world without joints.
bool joints_forbid_contacts(const ContactPass& pass, RigidBodyHandle body1, RigidBodyHandle body2) {
    return pass.any_joint && joints_forbid_contacts(pass.impulse_joints, pass.multibody_joints, body1, body2);
}

// Dominance lets a body push another as if the former could not move. A joint between two dynamic
// bodies moves both by their real masses, and contacts that take one of them as immovable against
// it add speed round after round (a light dominant body dragged by the joint pushes its heavy
// partner at the speed of its own far surface): such contacts weigh both bodies too. Asked only of
// pairs of different groups, out of line.
[[gnu::noinline]] bool joint_ties_dynamic_pair(const ContactPass& pass, const Collider& c1, const RigidBody* body1,
                                               const Collider& c2, const RigidBody* body2) {
    return pass.any_joint && body_type_of(body1) == RigidBodyType::Dynamic &&
           body_type_of(body2) == RigidBodyType::Dynamic &&
           joints_tie(pass.impulse_joints, pass.multibody_joints, c1.parent->handle, c2.parent->handle);
}

// Whether the masses the side of `c` showed the solver in the last step may have changed: the
// collider went to another body or none, or its body changed type or mass (a collider attached,
// detached or re-weighed).
bool masses_changed(const Collider& c, const RigidBody* body) {
    return c.changes.contains(ColliderChanges::PARENT) ||
           (body != nullptr && body->changes.intersects(RigidBodyChanges::TYPE | RigidBodyChanges::COLLIDERS |
                                                        RigidBodyChanges::LOCAL_MASS_PROPERTIES));
}

// The body's linear velocity, no longer than its soft-CCD distance covered in one step.
Vec2 clamped_soft_ccd_velocity(const RigidBody* body, Real inv_dt) {
    if (body == nullptr) return {};
    const Vec2 linvel = body->velocity.linvel;
    const Real max_speed = body->ccd.soft_ccd_prediction * inv_dt;
    const Real speed = linvel.norm();
    return speed > max_speed ? linvel * (max_speed / speed) : linvel;
}

// The prediction of a pair with soft CCD on either body: the distance the bodies may close within
// the step; none when their boxes cannot meet within it.
std::optional<Real> soft_ccd_prediction(const ContactPass& pass, const Collider& c1, const RigidBody* body1,
                                        const Collider& c2, const RigidBody* body2) {
    const Aabb box1 = c1.compute_aabb().loosened(c1.contact_skin);
    const Aabb box2 = c2.compute_aabb().loosened(c2.contact_skin);
    const Vec2 v1 = clamped_soft_ccd_velocity(body1, pass.inv_dt);
    const Vec2 v2 = clamped_soft_ccd_velocity(body2, pass.inv_dt);
    // The boxes meet within the step when the origin, moving at the relative velocity, enters
    // their Minkowski difference.
    const Aabb difference{box1.mins - box2.maxs, box1.maxs - box2.mins};
    const bool may_meet =
        box1.intersects(box2) || difference.cast_local_ray(vistel2d::Ray{{}, v2 - v1}, 1.0f, true).has_value();
    if (!may_meet) return std::nullopt;
    return std::fmax(pass.prediction, (v1 - v2).norm() * pass.dt);
}

// The pass's prediction, or the soft-CCD one; inline, as most pairs have no soft CCD.
inline std::optional<Real> effective_prediction(const ContactPass& pass, const Collider& c1, const RigidBody* body1,
                                                const Collider& c2, const RigidBody* body2) {
    const Real soft1 = body1 != nullptr ? body1->ccd.soft_ccd_prediction : 0.0f;
    const Real soft2 = body2 != nullptr ? body2->ccd.soft_ccd_prediction : 0.0f;
    if (!(soft1 > 0.0f) && !(soft2 > 0.0f)) return pass.prediction;
    return soft_ccd_prediction(pass, c1, body1, c2, body2);
}

Vec2 point_velocity(const RigidBody* body, Vec2 point) {
    return body != nullptr ? body->velocity_at_point(point) : Vec2{};
}

// Rebuilds the solver contacts of one manifold from its tracked points. Inlined into the pair
// update: a call with this many arguments costs a good part of the work.
[[gnu::always_inline]] inline void build_solver_contacts(ContactManifold& manifold, const ContactPass& pass, const Collider& c1,
                           const RigidBody* body1, const Collider& c2, const RigidBody* body2, Real friction,
                           Real restitution) {
    const Iso2 world1 = manifold.part_pos1 ? c1.position * *manifold.part_pos1 : c1.position;
    const Iso2 world2 = manifold.part_pos2 ? c2.position * *manifold.part_pos2 : c2.position;
    ContactManifoldData& data = manifold.data;
    data.normal = world1.rotation * manifold.local_normal1;
    for (std::size_t k = 0; k < manifold.points.size(); ++k) {
        const TrackedContact& point = manifold.points[k];
        const Real dist = (point.distance - c1.contact_skin) - c2.contact_skin;
        const Vec2 p1 = world1.transform_point(point.local_point1);
        const Vec2 p2 = world2.transform_point(point.local_point2);
        // A point beyond the prediction is kept when the bodies close the gap within the step.
        bool keep = pass.prediction > dist;
        if (!keep) {
            const Vec2 relative = point_velocity(body2, p2) - point_velocity(body1, p1);
            keep = pass.prediction > dist + relative.dot(data.normal) * pass.dt;
        }
        if (!keep) continue;
        data.solver_contacts.push_back(SolverContact{
            .point = (p1 + p2) * 0.5f,
            .tangent_velocity = {},
            .dist = dist,
            .friction = friction,
            .restitution = restitution,
            .warmstart_impulse = point.data.warmstart_impulse,
            .warmstart_tangent_impulse = point.data.warmstart_tangent_impulse,
            .contact_id = static_cast<std::uint8_t>(k),
            .is_new = static_cast<std::uint8_t>(point.data.impulse == 0.0f),
        });
    }
}

// The hook edits the manifold's solver contacts, normal and user word, taken out of it meanwhile
// (moving a list copies the contacts kept in place and hands over heap storage: nothing is
// allocated).
void modify_solver_contacts(ContactManifold& manifold, const ContactPass& pass, const ContactPair& pair,
                            const Collider& c1, const Collider& c2) {
    ContactManifoldData& data = manifold.data;
    SolverContacts solver_contacts = std::move(data.solver_contacts);
    data.solver_contacts.clear();
    Vec2 normal = data.normal;
    std::uint32_t user_data = data.user_data;
    ContactModificationContext context{
        {pass.bodies, pass.colliders, pair.collider1, pair.collider2, parent_handle(c1), parent_handle(c2)},
        manifold,
        solver_contacts,
        normal,
        user_data,
    };
    pass.hooks.modify_solver_contacts(context);
    data.solver_contacts = std::move(solver_contacts);
    data.normal = normal;
    data.user_data = user_data;
}

// What an update changed of a pair for the contact selection. `Binding`: what binds its bodies,
// nothing without solver contacts, else its parents. `Selection`: for a pair that binds before
// and after, what else the selection reads: whether it computes impulses, where its manifolds
// lie and, for a pair of several manifolds, which of them hold solver contacts (such a pair is
// always taken as changed).
enum class PairChange : std::uint8_t { None, Binding, Selection };

// A rejected pair loses its manifolds and binds nothing.
PairChange clear_pair(ContactPair& pair, bool had_solver_contact) {
    pair.clear();
    return had_solver_contact ? PairChange::Binding : PairChange::None;
}

// Brings one pair of changed colliders up to date; a pair that a filter rejects is cleared.
template <class Dispatcher>
PairChange update_contact_pair(ContactPair& pair, const Collider& c1, const Collider& c2,
                               const Dispatcher& dispatcher, const ContactPass& pass) {
    const bool had_solver_contact = pair.has_solver_contact;
    const RigidBody* body1 = parent_body(pass.bodies, c1);
    const RigidBody* body2 = parent_body(pass.bodies, c2);
    if (body1 != nullptr && body2 != nullptr && joints_forbid_contacts(pass, c1.parent->handle, c2.parent->handle)) {
        return clear_pair(pair, had_solver_contact);
    }
    if (!pair_types_and_groups_match(c1, body1, c2, body2)) {
        return clear_pair(pair, had_solver_contact);
    }

    const ActiveHooks hooks = c1.active_hooks | c2.active_hooks;
    SolverFlags solver_flags = SolverFlags::COMPUTE_IMPULSES;
    if (hooks.contains(ActiveHooks::FILTER_CONTACT_PAIRS)) {
        const PairFilterInfo info{pass.bodies,    pass.colliders,    pair.collider1,
                                  pair.collider2, parent_handle(c1), parent_handle(c2)};
        const std::optional<SolverFlags> flags = pass.hooks.filter_contact_pair(info);
        if (!flags) {
            return clear_pair(pair, had_solver_contact);
        }
        solver_flags = *flags;
    }
    // Contacts without forces: the solver skips them, but events and queries still see them.
    if (!GroupMembership::test(c1.solver_groups, c2.solver_groups)) solver_flags.remove(SolverFlags::COMPUTE_IMPULSES);

    if (c1.changes.contains(ColliderChanges::SHAPE) || c2.changes.contains(ColliderChanges::SHAPE)) {
        pair.workspace.reset();
    }
    const std::optional<Real> prediction = effective_prediction(pass, c1, body1, c2, body2);
    if (!prediction) {
        return clear_pair(pair, had_solver_contact);
    }
    const std::optional<Iso2> pos12 = finite_relative_pose(c1.position, c2.position);
    if (!pos12) {
        return clear_pair(pair, had_solver_contact);
    }

    // Only the pair's own manifolds change; an unsupported shape pair keeps them as they are.
    const ContactManifold* const manifolds_before = pair.manifolds.data();
    const std::size_t count_before = pair.manifolds.size();
    (void)dispatcher.contact_manifolds(*pos12, *c1.shape, *c2.shape, (c1.contact_skin + c2.contact_skin) + *prediction,
                                       pair.manifolds, pair.workspace);
    const bool manifolds_moved = pair.manifolds.data() != manifolds_before || pair.manifolds.size() != count_before;

    const Real friction =
        combine_coefficients(c1.friction, c1.friction_combine_rule, c2.friction, c2.friction_combine_rule);
    const Real restitution =
        combine_coefficients(c1.restitution, c1.restitution_combine_rule, c2.restitution, c2.restitution_combine_rule);
    auto relative_dominance =
        static_cast<std::int16_t>(effective_dominance_group(body1) - effective_dominance_group(body2));
    if (relative_dominance != 0 && joint_ties_dynamic_pair(pass, c1, body1, c2, body2)) relative_dominance = 0;

    // The last step's impulses fit the masses it solved: those that held a heavy body on a
    // massless one throw the latter once it has a mass, and a body turning through little
    // inertia cannot take them back within the step. After a change of masses the points start
    // without warm start, as new ones do.
    const bool cold = masses_changed(c1, body1) || masses_changed(c2, body2);

    pair.has_any_active_contact = false;
    pair.has_solver_contact = false;
    const bool computes_impulses = solver_flags.contains(SolverFlags::COMPUTE_IMPULSES);
    const bool reselect = manifolds_moved || computes_impulses != pair.computes_impulses || pair.manifolds.size() > 1;
    pair.computes_impulses = computes_impulses;
    // Both sides are written whatever the first one returns.
    const bool parents_changed = assign_parent_handle(pair.body1, pair.has_body1, c1) |
                                 assign_parent_handle(pair.body2, pair.has_body2, c2);
    for (ContactManifold& manifold : pair.manifolds) {
        ContactManifoldData& data = manifold.data;
        data.solver_contacts.clear();
        assign_parent_handle(data.rigid_body1, c1);
        assign_parent_handle(data.rigid_body2, c2);
        data.solver_flags = solver_flags;
        data.relative_dominance = relative_dominance;
        if (cold) {
            for (TrackedContact& point : manifold.points) {
                point.data.warmstart_impulse = 0.0f;
                point.data.warmstart_tangent_impulse = 0.0f;
            }
        }
        build_solver_contacts(manifold, pass, c1, body1, c2, body2, friction, restitution);
        if (!data.solver_contacts.empty()) pair.has_any_active_contact = true;
        if (hooks.contains(ActiveHooks::MODIFY_SOLVER_CONTACTS)) modify_solver_contacts(manifold, pass, pair, c1, c2);
        if (!data.solver_contacts.empty()) pair.has_solver_contact = true;
    }
    if (!pair.has_solver_contact) return had_solver_contact ? PairChange::Binding : PairChange::None;
    if (!had_solver_contact || parents_changed) return PairChange::Binding;
    return reselect ? PairChange::Selection : PairChange::None;
}

// The changes an update of the pairs made: to what binds bodies, and to what else the contact
// selection reads of the binding pairs.
struct PairChanges {
    std::uint64_t binding = 0;
    std::uint64_t selection = 0;
};

// Every contact pair with a changed collider, in edge order. `Dispatcher` is the dispatcher's
// exact type when it is known, so that the manifold routine is called directly.
template <class Dispatcher>
PairChanges update_contact_pairs(NarrowPhase::ContactGraph::Edges edges, const Dispatcher& dispatcher,
                                 const ContactPass& pass) {
    PairChanges changes;
    for (Edge<ContactPair>& edge : edges) {
        ContactPair& pair = edge.weight;
        const Collider& c1 = pass.colliders.index(pair.collider1);
        const Collider& c2 = pass.colliders.index(pair.collider2);
        if (!c1.changes.needs_narrow_phase_update() && !c2.changes.needs_narrow_phase_update()) continue;

        const bool had_any_active_contact = pair.has_any_active_contact;
        const PairChange change = update_contact_pair(pair, c1, c2, dispatcher, pass);
        if (change == PairChange::Binding) {
            ++changes.binding;
        } else if (change == PairChange::Selection) {
            ++changes.selection;
        }
        if (pair.has_any_active_contact == had_any_active_contact) continue;
        if (!(c1.active_events | c2.active_events).contains(ActiveEvents::COLLISION_EVENTS)) continue;
        if (pair.has_any_active_contact) {
            pair.emit_start_event(pass.bodies, pass.colliders, pass.events);
        } else {
            pair.emit_stop_event(pass.bodies, pass.colliders, pass.events);
        }
    }
    return changes;
}

}  // namespace

void NarrowPhase::compute_contacts(Real prediction_distance, Real dt, const WorldPartsView& world,
                                   std::span<const ColliderHandle> modified, PhysicsHooks& hooks,
                                   EventHandler& events) {
    if (modified.empty() || contact_graph_.graph.edge_count() == 0) return;
    const bool any_joint = dravik2d::any_joint(world.impulse_joints, world.multibody_joints);
    const ContactPass pass{prediction_distance,  dt,        inv(dt), world.bodies, world.colliders,
                           world.impulse_joints, world.multibody_joints, any_joint, hooks, events};
    const auto edges = contact_graph_.graph.raw_edges_mut();
    const PersistentQueryDispatcher& dispatcher = *query_dispatcher_;
    const PairChanges changes =
        typeid(dispatcher) == typeid(DefaultPersistentQueryDispatcher)
            ? update_contact_pairs(edges, static_cast<const DefaultPersistentQueryDispatcher&>(dispatcher), pass)
            : update_contact_pairs(edges, dispatcher, pass);
    binding_changes_ += changes.binding;
    selection_changes_ += changes.selection;
}

}  // namespace dravik2d
