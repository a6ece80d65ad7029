/*
 * Explicitly instantiates both vistel2d dispatcher templates over dravik2d's contact manifold and
 * contact data types.
 */
#include "dravik2d/src/geometry/persistent_query_dispatcher.hpp"

template class vistel2d::PersistentQueryDispatcher<dravik2d::ContactManifoldData, dravik2d::ContactData>;
template class vistel2d::DefaultPersistentQueryDispatcher<dravik2d::ContactManifoldData, dravik2d::ContactData>;
