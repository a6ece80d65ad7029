#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "dravik2d/src/dynamics/rigid_body_set.hpp"
#include "dravik2d/src/dynamics/solver/lanes.hpp"
#include "dravik2d/src/dynamics/solver/solver_body.hpp"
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
    // From a solver body gathered at `offset` that still holds its body's velocity.
    static ContactBody of(const SolverBody& s, std::uint32_t offset) {
        return {{s.position, s.world_com, s.inv_mass, s.sqrt_inv_inertia, s.integrated_linvel, s.integrated_angvel},
                offset};
    }
};

// The island's bodies as the solve gathered them, by island offset, so that building the contact
// constraints reads the solver's own list instead of the body records: the solver bodies are read
// in place, each still holding its body's velocity (`SolverBody::copy_from`), that is, before the
// first substep integrates. A handle that was not gathered reads its record.
class ContactBodies {
  public:
    // Starts an island whose solver body at offset k was copied from the body of `handles[k]`
    // (an invalid handle where none was: `none`). Both lists must outlive the lookups.
    void start(std::span<const SolverBody> solved, std::span<const RigidBodyHandle> handles) {
        const std::size_t n = std::min(solved.size(), handles.size());
        solved_ = solved.first(n);
        handles_ = handles.first(n);
        for (std::size_t k = 0; k < n; ++k) {
            const RigidBodyHandle handle = handles[k];
            if (handle == none) continue;
            if (handle.index.slot >= offsets_.size()) offsets_.resize(handle.index.slot + 1, 0);
            offsets_[handle.index.slot] = static_cast<std::uint32_t>(k);
        }
    }
    // Starts an island with no gathered body.
    void clear() {
        solved_ = {};
        handles_ = {};
    }

    ContactBody get(RigidBodyHandle handle, const RigidBodySet& bodies) const {
        ContactBody spare;
        return get(handle, bodies, spare);
    }
    // The same into `spare`, which it returns.
    const ContactBody& get(RigidBodyHandle handle, const RigidBodySet& bodies, ContactBody& spare) const {
        const std::uint32_t k = find(handle);
        return get_at(k, handle, bodies, spare);
    }
    // The same for a handle whose island offset `offset` is already known (from `offset`): its
    // slot in the gathered list is checked directly, without the lookup by handle.
    const ContactBody& get_at(std::uint32_t offset, RigidBodyHandle handle, const RigidBodySet& bodies,
                              ContactBody& spare) const {
        if (offset < handles_.size() && handles_[offset] == handle) {
            spare = ContactBody::of(solved_[offset], offset);
        } else {
            spare = ContactBody::of(bodies.index(handle));
        }
        return spare;
    }
    // The body's offset within the island.
    std::uint32_t offset(RigidBodyHandle handle, const RigidBodySet& bodies) const {
        const std::uint32_t k = find(handle);
        if (k < handles_.size()) return k;
        return static_cast<std::uint32_t>(bodies.index(handle).island.island_offset);
    }

    // The handle of a slot that holds no gathered body.
    static constexpr RigidBodyHandle none = RigidBodyHandle::from_raw_parts(UINT32_MAX, UINT32_MAX);

  private:
    // The gathered offset of the handle's body; past the list when it was not gathered.
    std::uint32_t find(RigidBodyHandle handle) const {
        if (handle.index.slot < offsets_.size()) {
            const std::uint32_t k = offsets_[handle.index.slot];
            if (k < handles_.size() && handles_[k] == handle) return k;
        }
        return UINT32_MAX;
    }

    std::span<const SolverBody> solved_;
    std::span<const RigidBodyHandle> handles_;
    // By handle slot: the offset of the body last gathered there (checked against the handles).
    std::vector<std::uint32_t> offsets_;
};

}  // namespace dravik2d
