#pragma once

#include <utility>
#include <vector>

#include "dravik2d/src/geometry/contact_manifold.hpp"

namespace dravik2d {

// The list storage of dropped contact pairs and manifolds, handed to new ones: bodies that keep
// meeting and parting (a rain of bodies, a shattering stack) then allocate nothing per pair once
// the pool holds as many lists as ever were in use at once.
class ContactStoragePool {
public:
    // Keeps the storage of the manifolds' solver-contact lists; the manifolds stay, emptied of
    // solver contacts.
    void recycle_solver_contacts(std::vector<ContactManifold>& manifolds) {
        for (ContactManifold& manifold : manifolds) {
            std::vector<SolverContact>& list = manifold.data.solver_contacts;
            if (list.capacity() == 0) continue;
            list.clear();
            solver_contacts_.push_back(std::move(list));
            list = {};
        }
    }

    // Keeps the storage of the list and of its manifolds' solver-contact lists; the list is left
    // empty, without storage.
    void recycle(std::vector<ContactManifold>& manifolds) {
        recycle_solver_contacts(manifolds);
        if (manifolds.capacity() == 0) return;
        manifolds.clear();
        manifold_lists_.push_back(std::move(manifolds));
        manifolds = {};
    }

    // Gives an empty manifold list recycled storage, when it has none and there is some.
    void fill(std::vector<ContactManifold>& manifolds) {
        if (manifolds.capacity() != 0 || manifold_lists_.empty()) return;
        manifolds = std::move(manifold_lists_.back());
        manifold_lists_.pop_back();
    }

    // The same for an empty solver-contact list.
    void fill(std::vector<SolverContact>& list) {
        if (list.capacity() != 0 || solver_contacts_.empty()) return;
        list = std::move(solver_contacts_.back());
        solver_contacts_.pop_back();
    }

private:
    std::vector<std::vector<ContactManifold>> manifold_lists_;
    std::vector<std::vector<SolverContact>> solver_contacts_;
};

}  // namespace dravik2d
