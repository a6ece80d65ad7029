#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "dravik2d/src/geometry/contact_manifold_data.hpp"

namespace dravik2d {

// The manifold lists of dropped contact pairs (their solver contacts within), handed to new ones:
// bodies that keep meeting and parting (a rain of bodies, a shattering stack) then allocate nothing
// per pair once the pool holds as many lists as are dropped and made between two uses.
// It keeps at most a quarter as many lists as there are pairs (and a few), freeing the rest: a
// block that shatters and scatters drops most of its pairs at once, and their storage would
// otherwise stay held for pairs that never come back.
class ContactStoragePool {
public:
    // Keeps the storage of the list, within the bound for `live_pairs`; the list is left empty,
    // without storage.
    void recycle(std::vector<ContactManifold>& manifolds, std::size_t live_pairs) {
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

private:
    static std::size_t bound(std::size_t live_pairs) { return live_pairs / 4 + 64; }

    // Frees what was kept for more pairs than are left.
    static void trim(std::vector<std::vector<ContactManifold>>& lists, std::size_t live_pairs) {
        if (lists.size() > bound(live_pairs)) lists.resize(bound(live_pairs));
    }

    std::vector<std::vector<ContactManifold>> manifold_lists_;
};

}  // namespace dravik2d
