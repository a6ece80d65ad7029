/*
 * Builds, joins, splits and re-roots multibodies while keeping the generalized vectors in step
 * with the links. Each operation moves the velocity, damping and acceleration entries together
 * with the links' assembly_id, link_index and parent_index, so each link's entries stay one
 * contiguous block in link order. It then resizes the workspace to the new link and
 * degree-of-freedom counts. Operations that create links give them Jacobians of three rows and no
 * columns.
 */
#include "dravik2d/src/dynamics/joint/multibody_joint/multibody.hpp"

#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

namespace {

Eigen::Index at(std::size_t i) { return static_cast<Eigen::Index>(i); }

// The entries [from, from + count) of v moved to [to, to + count) of out.
void copy_entries(const VecN& v, std::size_t from, std::size_t count, VecN& out, std::size_t to) {
    out.segment(at(to), at(count)) = v.segment(at(from), at(count));
}

// Puts a, b, c before the entries of v.
void prepend3(VecN& v, Real a, Real b, Real c) {
    VecN grown(v.size() + 3);
    grown << a, b, c, v;
    v.swap(grown);
}

// Drops the first r entries of v.
void drop_front(VecN& v, std::size_t r) {
    VecN rest = v.tail(v.size() - at(r));
    v.swap(rest);
}

}  // namespace

Multibody Multibody::with_self_contacts(bool self_contacts) {
    Multibody mb;
    mb.self_contacts = self_contacts;
    return mb;
}

Multibody Multibody::with_root(RigidBodyHandle body, bool self_contacts) {
    Multibody mb = with_self_contacts(self_contacts);
    mb.dynamic_root = true;
    MultibodyJoint joint = MultibodyJoint::free(Iso2::identity());
    // The entries must exist before default_damping writes into the first SPATIAL_DIM of them.
    mb.resize_dofs(SPATIAL_DIM);
    mb.link_jacobians.emplace_back(3, 0);
    joint.default_damping(std::span(mb.damping.data(), SPATIAL_DIM));
    const Iso2 pose = joint.body_to_parent();
    mb.links.push_back(MultibodyLink::new_(body, 0, 0, 0, std::move(joint), pose, pose));
    mb.scratch.resize(1, SPATIAL_DIM);
    return mb;
}

const MultibodyLink& Multibody::link(std::size_t id) const { return vistel2d::checked_at(links, id); }
MultibodyLink& Multibody::link_mut(std::size_t id) { return vistel2d::checked_at(links, id); }

void Multibody::resize_dofs(std::size_t n) {
    const VecN zeros = VecN::Zero(at(n));
    // conservativeResizeLike keeps the first min(old, n) entries and fills any new ones with
    // zeros, so growing preserves state and shrinking truncates it.
    velocities.conservativeResizeLike(zeros);
    damping.conservativeResizeLike(zeros);
    accelerations.conservativeResizeLike(zeros);
    dof_count = n;
}

std::span<const Real> Multibody::velocities_from(std::size_t assembly_id) const {
    const auto n = static_cast<std::size_t>(velocities.size());
    // An assembly_id equal to n yields an empty span; anything larger is a fatal index error.
    if (assembly_id > n) vistel2d::fatal_index(assembly_id, n);
    return {velocities.data() + assembly_id, n - assembly_id};
}

// Example: this multibody has v = 3 entries, rhs has a free root with r = 3 and a child at
// assembly_id 3 (rhs_n = 4), and joint has m = 1. The child moves to 3 − 3 + 3 + 1 = 4, the
// vectors grow to 5, and entry 3 belongs to the new joint.
void Multibody::append(Multibody rhs, std::size_t parent, MultibodyJoint joint) {
    const std::size_t r = rhs.links.front().joint.ndofs();
    const std::size_t m = joint.ndofs();
    const std::size_t link_count = links.size();
    const std::size_t v = static_cast<std::size_t>(velocities.size());
    const std::size_t rhs_n = static_cast<std::size_t>(rhs.velocities.size());

    // The root is skipped because its indices are replaced, not shifted. Shifting parent_index
    // sends the root's children to link_count, the root's new position.
    for (std::size_t i = 1; i < rhs.links.size(); ++i) {
        MultibodyLink& l = rhs.links[i];
        l.link_index += link_count;
        l.assembly_id = l.assembly_id - r + v + m;
        l.parent_index += link_count;
    }
    MultibodyLink& rhs_root = rhs.links.front();
    rhs_root.joint = std::move(joint);
    rhs_root.assembly_id = v;
    rhs_root.link_index = link_count;
    rhs_root.parent_index = parent;

    resize_dofs(v + (rhs_n - r) + m);
    for (std::size_t i = 0; i < rhs.links.size(); ++i) link_jacobians.emplace_back(3, 0);
    // rhs's root entries [0, r) are dropped. The new joint's m entries keep the zeros resize_dofs
    // wrote, apart from damping.
    copy_entries(rhs.velocities, r, rhs_n - r, velocities, v + m);
    copy_entries(rhs.damping, r, rhs_n - r, damping, v + m);
    copy_entries(rhs.accelerations, r, rhs_n - r, accelerations, v + m);
    rhs_root.joint.default_damping(std::span(damping.data() + v, m));

    // Links are moved only after every index is set. rhs_root refers into rhs.links, so its edits
    // travel with the move.
    for (MultibodyLink& l : rhs.links) links.push_back(std::move(l));
    scratch.resize(links.size(), dof_count);
}

std::vector<Multibody> Multibody::remove_link(std::size_t k, bool joint_only) && {
    constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    // For each old link: its piece and its position there.
    std::vector<std::size_t> piece_of(links.size(), NONE);
    std::vector<std::size_t> new_id(links.size(), 0);
    std::vector<std::vector<std::size_t>> members;
    // Links come parent first, so a link that starts no piece finds its parent's piece already
    // set. Example: with parents 1→0, 2→1, 3→0 and k = 1 without joint_only, link 1 is skipped, 2
    // starts piece 1, and 0 and 3 form piece 0, with new_id 0→0, 3→1, 2→0.
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (!joint_only && i == k) continue;
        const bool starts = i == 0 || (joint_only ? i == k : links[i].parent_index == k);
        if (starts) {
            piece_of[i] = members.size();
            members.emplace_back();
        } else {
            piece_of[i] = piece_of[links[i].parent_index];
        }
        new_id[i] = members[piece_of[i]].size();
        members[piece_of[i]].push_back(i);
    }

    std::vector<Multibody> pieces;
    pieces.reserve(members.size());
    for (const std::vector<std::size_t>& ids : members) {
        Multibody mb = with_self_contacts(self_contacts);
        // The old root keeps its joint and its velocities; a new root is fixed where it is.
        const bool old_root = ids.front() == 0;
        // The joint is replaced before the count below, so n and the copies use the fixed joint's
        // count, read at the old assembly_id.
        if (!old_root) links[ids.front()].joint = MultibodyJoint::fixed(links[ids.front()].world_pose);
        mb.dynamic_root = old_root && dynamic_root;
        std::size_t n = 0;
        for (std::size_t i : ids) n += links[i].joint.ndofs();
        mb.resize_dofs(n);
        mb.link_jacobians.assign(ids.size(), MatN(3, 0));
        mb.scratch.resize(ids.size(), n);

        std::size_t running = 0;
        for (std::size_t i : ids) {
            MultibodyLink& l = links[i];
            const std::size_t d = l.joint.ndofs();
            copy_entries(velocities, l.assembly_id, d, mb.velocities, running);
            copy_entries(damping, l.assembly_id, d, mb.damping, running);
            copy_entries(accelerations, l.assembly_id, d, mb.accelerations, running);
            l.link_index = new_id[i];
            l.assembly_id = running;
            // A child's parent is in the same piece and came earlier in it, so new_id maps it
            // directly. The piece's root gets parent 0.
            l.parent_index = l.link_index == 0 ? 0 : new_id[l.parent_index];
            running += d;
            mb.links.push_back(std::move(l));
        }
        pieces.push_back(std::move(mb));
    }
    return pieces;
}

void Multibody::make_root_free(const Iso2& pose, const RigidBodyVelocity& velocity) {
    MultibodyLink& root = links.front();
    root.joint = MultibodyJoint::free(pose);
    root.assembly_id = 0;
    // The free joint's entries go in front, starting with the given linear and angular velocity,
    // so every other link's range shifts back by SPATIAL_DIM.
    prepend3(velocities, velocity.linvel.x, velocity.linvel.y, velocity.angvel);
    prepend3(damping, 0.0f, 0.0f, 0.0f);
    prepend3(accelerations, 0.0f, 0.0f, 0.0f);
    dof_count += SPATIAL_DIM;
    for (std::size_t i = 1; i < links.size(); ++i) links[i].assembly_id += SPATIAL_DIM;
    scratch.resize(links.size(), dof_count);
}

void Multibody::make_root_fixed(const Iso2& pose) {
    if (static_cast<std::size_t>(velocities.size()) < SPATIAL_DIM) {
        vistel2d::fatal("assertion failed: self.velocities.len() >= SPATIAL_DIM");
    }
    if (static_cast<std::size_t>(damping.size()) < SPATIAL_DIM) {
        vistel2d::fatal("assertion failed: self.damping.len() >= SPATIAL_DIM");
    }
    if (static_cast<std::size_t>(accelerations.size()) < SPATIAL_DIM) {
        vistel2d::fatal("assertion failed: self.accelerations.len() >= SPATIAL_DIM");
    }
    MultibodyLink& root = links.front();
    // Example: for a free root with r = 3 entries and a child at assembly_id 3, the vectors lose
    // their first three entries and the child then starts at 0.
    const std::size_t r = root.joint.ndofs();
    root.joint = MultibodyJoint::fixed(pose);
    root.assembly_id = 0;
    dof_count -= r;
    drop_front(velocities, r);
    drop_front(damping, r);
    drop_front(accelerations, r);
    for (std::size_t i = 1; i < links.size(); ++i) links[i].assembly_id -= r;
    scratch.resize(links.size(), dof_count);
}

}  // namespace dravik2d
