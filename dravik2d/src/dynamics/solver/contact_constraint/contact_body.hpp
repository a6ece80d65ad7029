#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/dynamics/solver/lanes.hpp"
#include "dravik2d/src/dynamics/solver/reset_buffer.hpp"
#include "dravik2d/src/utils/growing_list.hpp"
#include "vistel2d/src/math/iso2.hpp"

namespace dravik2d {

// What a contact constraint reads of one body at the start of the solve, of one constraint or
// of four in lanes.
template <class R>
struct ContactBodyInputsOf {
    LaneIso2<R> position;
    LaneVec2<R> world_com;
    // Zero on a side that is not dynamic (multibody kinds).
    LaneVec2<R> inv_mass;
    R sqrt_inv_inertia;
    LaneVec2<R> linvel;
    R angvel;
};

using ContactBodyInputs = ContactBodyInputsOf<Real>;

inline ContactBodyInputs contact_body_inputs(const RigidBody& body) {
    const RigidBodyMassProps& mprops = body.mass_props;
    return {body.pos.position,
            mprops.world_center_of_mass,
            mprops.effective_inverse_mass,
            mprops.effective_inverse_inertia_sqrt,
            body.velocity.linvel,
            body.velocity.angvel};
}

// One solved body: its inputs and its offset within the island.
struct ContactBody {
    ContactBodyInputs inputs{};
    std::uint32_t offset = 0;

    static ContactBody of(const RigidBody& body) {
        return {contact_body_inputs(body), static_cast<std::uint32_t>(body.island.island_offset)};
    }
};

// The island's bodies gathered once per solve by island offset, so that building the contact
// constraints reads a flat array instead of the body records. A handle that was not gathered
// reads its record.
class ContactBodies {
  public:
    // Starts an island of `count` bodies.
    void reset(std::size_t count) {
        resize_discarding(bodies_, count);
        assign_growing(handles_, count, RigidBodyHandle::from_raw_parts(UINT32_MAX, UINT32_MAX));
    }
    void gather(RigidBodyHandle handle, const RigidBody& body) {
        const ContactBody b = ContactBody::of(body);
        if (b.offset >= bodies_.size()) return;
        bodies_[b.offset] = b;
        handles_[b.offset] = handle;
        if (handle.index.slot >= offsets_.size()) offsets_.resize(handle.index.slot + 1, 0);
        offsets_[handle.index.slot] = b.offset;
    }
    ContactBody get(RigidBodyHandle handle, const RigidBodySet& bodies) const {
        if (const ContactBody* b = find(handle)) return *b;
        return ContactBody::of(bodies.index(handle));
    }
    // The same without a copy: the gathered record, or `spare` filled from the body's record.
    const ContactBody& get(RigidBodyHandle handle, const RigidBodySet& bodies, ContactBody& spare) const {
        if (const ContactBody* b = find(handle)) return *b;
        spare = ContactBody::of(bodies.index(handle));
        return spare;
    }
    // The same for a handle whose island offset `offset` is already known (from `offset`): its
    // slot in the gathered list is checked directly, without the lookup by handle.
    const ContactBody& get_at(std::uint32_t offset, RigidBodyHandle handle, const RigidBodySet& bodies,
                              ContactBody& spare) const {
        if (offset < handles_.size() && handles_[offset] == handle) return bodies_[offset];
        spare = ContactBody::of(bodies.index(handle));
        return spare;
    }
    // The body's offset within the island.
    std::uint32_t offset(RigidBodyHandle handle, const RigidBodySet& bodies) const {
        if (const ContactBody* b = find(handle)) return b->offset;
        return static_cast<std::uint32_t>(bodies.index(handle).island.island_offset);
    }

  private:
    const ContactBody* find(RigidBodyHandle handle) const {
        if (handle.index.slot < offsets_.size()) {
            const std::uint32_t k = offsets_[handle.index.slot];
            if (k < handles_.size() && handles_[k] == handle) return &bodies_[k];
        }
        return nullptr;
    }

    std::vector<ContactBody> bodies_;
    std::vector<RigidBodyHandle> handles_;
    // By handle slot: the offset of the body last gathered there (checked against `handles_`).
    std::vector<std::uint32_t> offsets_;
};

}  // namespace dravik2d
