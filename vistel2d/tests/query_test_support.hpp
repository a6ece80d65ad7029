#pragma once

#include "vistel2d/src/query/persistent_query_dispatcher.hpp"

namespace vistel2d::testing {

// Stand-ins for the dynamics layer's records in a manifold: only a default value and copying
// matter to the queries.
struct ManifoldTag {
    bool operator==(const ManifoldTag&) const = default;
};
struct Impulse {
    bool operator==(const Impulse&) const = default;
};
using TestDispatcher = DefaultPersistentQueryDispatcher<ManifoldTag, Impulse>;
using TestManifold = ContactManifold<ManifoldTag, Impulse>;

}  // namespace vistel2d::testing
