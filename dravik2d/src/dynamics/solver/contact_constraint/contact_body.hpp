#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/dynamics/solver/lanes.hpp"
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
        start(count);
        for (std::size_t i = 0; i < count; ++i) skip(i);
    }
    // The same for a caller that then gathers or skips every slot below `count`: each slot is
    // written once.
    void start(std::size_t count) { resize_discarding(bodies_, count); }
    // Slot `offset` holds no gathered body.
    void skip(std::size_t offset) { bodies_[offset].handle = RigidBodyHandle::from_raw_parts(UINT32_MAX, UINT32_MAX); }
    void gather(RigidBodyHandle handle, const RigidBody& body) {
        const ContactBody b = ContactBody::of(body);
        if (b.offset >= bodies_.size()) return;
        bodies_[b.offset] = {b, handle};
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
        if (offset < bodies_.size() && bodies_[offset].handle == handle) return bodies_[offset].body;
        spare = ContactBody::of(bodies.index(handle));
        return spare;
    }
    // The body's offset within the island.
    std::uint32_t offset(RigidBodyHandle handle, const RigidBodySet& bodies) const {
        if (const ContactBody* b = find(handle)) return b->offset;
        return static_cast<std::uint32_t>(bodies.index(handle).island.island_offset);
    }

  private:
    // A gathered body with the handle it was gathered for, on one cache line: a lookup checks
    // the handle and reads the body there.
    struct alignas(64) Gathered {
        ContactBody body;
        RigidBodyHandle handle;
    };

    const ContactBody* find(RigidBodyHandle handle) const {
        if (handle.index.slot < offsets_.size()) {
            const std::uint32_t k = offsets_[handle.index.slot];
            if (k < bodies_.size() && bodies_[k].handle == handle) return &bodies_[k].body;
        }
        return nullptr;
    }

    std::vector<Gathered> bodies_;
    // By handle slot: the offset of the body last gathered there (checked against the handles).
    std::vector<std::uint32_t> offsets_;
};

}  // namespace dravik2d
