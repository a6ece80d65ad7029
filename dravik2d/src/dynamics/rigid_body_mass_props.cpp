/*
 * Gives the mass and the angular inertia from their stored inverses. Also folds the additional
 * mass into the local mass properties: an explicit distribution is added whole, and a bare mass
 * scales the inertia along with the mass.
 */
#include "dravik2d/src/dynamics/rigid_body_mass_props.hpp"

#include <cmath>

#include "dravik2d/src/utils/inv.hpp"

namespace dravik2d {

Real RigidBodyMassProps::mass() const { return inv(local_mass_properties.inverse_mass); }

Real RigidBodyMassProps::effective_angular_inertia_sqrt() const { return simd_inv(effective_inverse_inertia_sqrt); }

Real RigidBodyMassProps::effective_angular_inertia() const {
    const Real s = effective_angular_inertia_sqrt();
    return s * s;
}

void RigidBodyMassProps::apply_additional_mass_properties() {
    if (!additional_mass_properties) return;  // the same as adding zero mass properties
    const RigidBodyAdditionalMassProps& add = *additional_mass_properties;
    if (add.kind == RigidBodyAdditionalMassProps::Kind::Explicit) {
        local_mass_properties += add.mass_properties;
        return;
    }
    // Scale the inertia with the mass, about the same centre: I' = I·(M + m)/M.
    const Real current = local_mass_properties.mass();
    const Real total = current + add.mass;
    const Real new_inverse = total == 0.0f ? 0.0f : 1.0f / total;
    // Multiplying the root by sqrt(1/(M+m))·sqrt(M) makes the inverse inertia M/(M+m) of its old
    // value. Example: M 2 and m 2 give a factor of √0.5, so the inertia doubles.
    local_mass_properties.inverse_angular_inertia_sqrt *= std::sqrt(new_inverse) * std::sqrt(current);
    local_mass_properties.inverse_mass = new_inverse;
}

}  // namespace dravik2d
