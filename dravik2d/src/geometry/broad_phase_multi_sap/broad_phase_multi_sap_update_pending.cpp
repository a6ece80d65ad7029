// Stands in for broad_phase_multi_sap_update.cpp until the collider store exists; it goes when
// that file joins the build.
#include "dravik2d/src/geometry/broad_phase_multi_sap/broad_phase_multi_sap.hpp"
#include "vistel2d/src/utils/fatal.hpp"

namespace dravik2d {

void BroadPhaseMultiSap::update(Real, Real, ColliderSet&, const RigidBodySet&, std::span<const ColliderHandle>,
                                std::span<const ColliderHandle>, std::vector<BroadPhasePairEvent>&) {
    vistel2d::fatal("BroadPhaseMultiSap::update needs the collider store.");
}

}  // namespace dravik2d
