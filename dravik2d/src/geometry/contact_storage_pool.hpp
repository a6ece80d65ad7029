#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "dravik2d/src/geometry/contact_manifold.hpp"

namespace dravik2d {

// The list storage of dropped contact pairs and manifolds, handed to new ones: bodies that keep
// meeting and parting (a rain of bodies, a shattering stack) then allocate nothing per pair once
// the pool holds as many lists as are dropped and made between two uses.
// It keeps at most a quarter as many lists of each kind as there are pairs (and a few), freeing the
// rest: a block that shatters and scatters drops most of its pairs at once, and their storage
// would otherwise stay held for pairs that never come back.
class ContactStoragePool {
public:
    // Keeps the storage of the manifolds' solver-contact lists, within the bound for
    // `live_pairs`; the manifolds stay, emptied of solver contacts and without storage for them.
    void recycle_solver_contacts(std::vector<ContactManifold>& manifolds, std::size_t live_pairs) {
        trim(solver_contacts_, live_pairs);
        for (ContactManifold& manifold : manifolds) {
            std::vector<SolverContact>& list = manifold.data.solver_contacts;
            if (list.capacity() == 0) continue;
            if (solver_contacts_.size() < bound(live_pairs)) {
                list.clear();
                solver_contacts_.push_back(std::move(list));
            }
            std::vector<SolverContact>().swap(list);
        }
    }

    // Keeps the storage of the list and of its manifolds' solver-contact lists, within the bound
    // for `live_pairs`; the list is left empty, without storage.
    void recycle(std::vector<ContactManifold>& manifolds, std::size_t live_pairs) {
        recycle_solver_contacts(manifolds, live_pairs);
        trim(manifold_lists_, live_pairs);
        if (manifolds.capacity() == 0) return;
        if (manifold_lists_.size() < bound(live_pairs)) {
            manifolds.clear();
            manifold_lists_.push_back(std::move(manifolds));
        }
        std::vector<ContactManifold>().swap(manifolds);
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
    static std::size_t bound(std::size_t live_pairs) { return live_pairs / 4 + 64; }

    // Frees what was kept for more pairs than are left.
    template <class List>
    static void trim(std::vector<List>& lists, std::size_t live_pairs) {
        if (lists.size() > bound(live_pairs)) lists.resize(bound(live_pairs));
    }

    std::vector<std::vector<ContactManifold>> manifold_lists_;
    std::vector<std::vector<SolverContact>> solver_contacts_;
};

}  // namespace dravik2d
