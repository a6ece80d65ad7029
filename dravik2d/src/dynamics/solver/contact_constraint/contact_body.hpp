#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "vistel2d/src/math/iso2.hpp"

namespace dravik2d {

// What a contact constraint reads of one solved body at the start of the solve.
struct ContactBody {
    Iso2 position = Iso2::identity();
    Vec2 world_com{};
    Vec2 inv_mass{};
    Real sqrt_inv_inertia = 0.0f;
    RigidBodyVelocity velocity{};
    // The body's offset within the island.
    std::uint32_t offset = 0;

    static ContactBody of(const RigidBody& body) {
        const RigidBodyMassProps& mprops = body.mass_props;
        return {body.pos.position,
                mprops.world_center_of_mass,
                mprops.effective_inverse_mass,
                mprops.effective_inverse_inertia_sqrt,
                body.velocity,
                static_cast<std::uint32_t>(body.island.island_offset)};
    }
};

// The island's bodies gathered once per solve by island offset, so that building the contact
// constraints reads a flat array instead of the body records. A handle that was not gathered
// reads its record.
class ContactBodies {
  public:
    // Starts an island of `count` bodies.
    void reset(std::size_t count) {
        bodies_.resize(count);
        handles_.assign(count, RigidBodyHandle::from_raw_parts(UINT32_MAX, UINT32_MAX));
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
        if (handle.index.slot < offsets_.size()) {
            const std::uint32_t k = offsets_[handle.index.slot];
            if (k < handles_.size() && handles_[k] == handle) return bodies_[k];
        }
        return ContactBody::of(bodies.index(handle));
    }

  private:
    std::vector<ContactBody> bodies_;
    std::vector<RigidBodyHandle> handles_;
    // By handle slot: the offset of the body last gathered there (checked against `handles_`).
    std::vector<std::uint32_t> offsets_;
};

}  // namespace dravik2d
