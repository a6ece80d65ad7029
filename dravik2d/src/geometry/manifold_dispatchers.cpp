/*
 * Explicitly instantiates both persistent dispatcher templates over the contact manifold and
 * contact records.
 */
#include "dravik2d/src/geometry/manifold_dispatchers.hpp"

template class vistel2d::PersistentQueryDispatcher<dravik2d::ContactManifoldData, dravik2d::ContactData>;
template class vistel2d::DefaultPersistentQueryDispatcher<dravik2d::ContactManifoldData, dravik2d::ContactData>;
