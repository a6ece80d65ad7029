#pragma once

#include "dravik2d/src/geometry/contact_manifold_data.hpp"
#include "vistel2d/src/query/persistent_query_dispatcher.hpp"

namespace dravik2d {

// The manifold dispatchers over this layer's records.
using PersistentQueryDispatcher = vistel2d::PersistentQueryDispatcher<ContactManifoldData, ContactData>;
using DefaultPersistentQueryDispatcher = vistel2d::DefaultPersistentQueryDispatcher<ContactManifoldData, ContactData>;

}  // namespace dravik2d

// Compiled once, in manifold_dispatchers.cpp: every manifold routine of the geometry layer
// is instantiated there instead of in each file that names the dispatcher.
extern template class vistel2d::PersistentQueryDispatcher<dravik2d::ContactManifoldData, dravik2d::ContactData>;
extern template class vistel2d::DefaultPersistentQueryDispatcher<dravik2d::ContactManifoldData, dravik2d::ContactData>;
