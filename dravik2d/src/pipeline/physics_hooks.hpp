#pragma once

#include <optional>

#include "dravik2d/src/geometry/physics_hooks_interface.hpp"

namespace dravik2d {

// Accepts every pair, with impulses, and changes nothing.
class DefaultPhysicsHooks final : public PhysicsHooks {
public:
    std::optional<SolverFlags> filter_contact_pair(const PairFilterInfo&) override {
        return SolverFlags::COMPUTE_IMPULSES;
    }
    bool filter_intersection_pair(const PairFilterInfo&) override { return true; }
    void modify_solver_contacts(ContactModificationContext&) override {}
};

}  // namespace dravik2d
