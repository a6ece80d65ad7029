#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace dravik2d {

// The solver's grouping of an island's interactions (manifold or joint-edge indices). The solver
// is scalar: nothing is grouped, every interaction is solved on its own, in list order.
struct InteractionGroups {
    std::vector<std::size_t> nongrouped_interactions;

    void clear() { nongrouped_interactions.clear(); }
    void group_manifolds(std::span<const std::size_t> interaction_indices) { append(interaction_indices); }
    void group_joints(std::span<const std::size_t> interaction_indices) { append(interaction_indices); }

private:
    void append(std::span<const std::size_t> indices) {
        nongrouped_interactions.insert(nongrouped_interactions.end(), indices.begin(), indices.end());
    }
};

}  // namespace dravik2d
