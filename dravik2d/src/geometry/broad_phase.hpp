#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dravik2d/src/data/handles.hpp"
#include "dravik2d/src/geometry/collider_pair.hpp"
#include "vistel2d/src/math/real.hpp"

namespace dravik2d {

class ColliderSet;
class RigidBodySet;

// A change of the broad phase's pair set.
struct BroadPhasePairEvent {
    enum class Tag : std::uint32_t { PairAdded = 0, PairRemoved = 1 };

    Tag tag = Tag::PairAdded;
    ColliderPair pair{};

    static BroadPhasePairEvent pair_added(ColliderPair pair) { return {Tag::PairAdded, pair}; }
    static BroadPhasePairEvent pair_removed(ColliderPair pair) { return {Tag::PairRemoved, pair}; }

    friend bool operator==(const BroadPhasePairEvent&, const BroadPhasePairEvent&) = default;
};

// The pairs that earlier events left standing, as their receiver holds them. The broad phase
// reports a stop only for a pair held here: boxes that pass each other without overlapping would
// otherwise flood the events with stops that end nothing.
class BroadPhasePairTable {
public:
    virtual ~BroadPhasePairTable() = default;
    virtual bool holds_pair(ColliderHandle collider1, ColliderHandle collider2) const = 0;
};

// Keeps the pairs of colliders whose enlarged boxes overlap and reports only their changes.
class BroadPhase {
public:
    virtual ~BroadPhase() = default;

    // Takes in the `modified` colliders' new boxes (enlarged by their contact skin plus half the
    // `prediction` distance) and drops the `removed` ones, then appends to `events` the pairs that
    // started or stopped overlapping. The only collider field written is `proxy_index`.
    virtual void update(vistel2d::Real dt, vistel2d::Real prediction, ColliderSet& colliders, const RigidBodySet& bodies,
                        std::span<const ColliderHandle> modified, std::span<const ColliderHandle> removed,
                        std::vector<BroadPhasePairEvent>& events) = 0;
};

}  // namespace dravik2d
