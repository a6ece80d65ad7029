#include "dravik2d/src/geometry/collider.hpp"

#include "dravik2d/src/geometry/collider_builder.hpp"

namespace dravik2d {

Collider Collider::from(ColliderBuilder builder) { return builder.build(); }

Real Collider::mass() const {
    if (mass_source.kind == ColliderMassProps::Kind::Mass) return mass_source.value;
    return mass_properties().mass();
}

Real Collider::volume() const { return shape->mass_properties(1.0f).mass(); }

Real Collider::density() const {
    switch (mass_source.kind) {
        case ColliderMassProps::Kind::Density: return mass_source.value;
        case ColliderMassProps::Kind::Mass: return mass_source.value * shape->mass_properties(1.0f).inverse_mass;
        case ColliderMassProps::Kind::Explicit:
            return shape->mass_properties(1.0f).inverse_mass * mass_source.explicit_props.mass();
    }
    return mass_source.value;
}

void Collider::set_density(Real d) {
    if (mass_source.kind == ColliderMassProps::Kind::Density && mass_source.value == d) return;
    changes |= ColliderChanges::LOCAL_MASS_PROPERTIES;
    mass_source = ColliderMassProps::density(d);
}

void Collider::set_mass(Real m) {
    if (mass_source.kind == ColliderMassProps::Kind::Mass && mass_source.value == m) return;
    changes |= ColliderChanges::LOCAL_MASS_PROPERTIES;
    mass_source = ColliderMassProps::mass(m);
}

void Collider::set_mass_properties(const MassProperties& props) {
    // Every number compares equal: NaN never does.
    if (mass_source.kind == ColliderMassProps::Kind::Explicit && mass_source.explicit_props == props) return;
    changes |= ColliderChanges::LOCAL_MASS_PROPERTIES;
    mass_source = ColliderMassProps::from(props);
}

void Collider::set_shape(SharedShape s) {
    changes |= ColliderChanges::SHAPE;
    shape = std::move(s);
}

vistel2d::Shape& Collider::shape_mut() {
    changes |= ColliderChanges::SHAPE;
    return shape.make_mut();
}

void Collider::set_sensor(bool sensor) {
    if (sensor == is_sensor) return;
    changes |= ColliderChanges::TYPE;
    is_sensor = sensor;
}

void Collider::set_collision_groups(GroupMembership groups) {
    if (groups == collision_groups) return;
    changes |= ColliderChanges::GROUPS;
    collision_groups = groups;
}

void Collider::set_solver_groups(GroupMembership groups) {
    if (groups == solver_groups) return;
    changes |= ColliderChanges::GROUPS;
    solver_groups = groups;
}

void Collider::set_enabled(bool on) {
    ColliderEnabledState next = enabled;
    if (!on) {
        next = ColliderEnabledState::Disabled;
    } else if (enabled == ColliderEnabledState::Disabled) {
        next = ColliderEnabledState::Enabled;
    }
    if (next == enabled) return;
    changes |= ColliderChanges::ENABLED_OR_DISABLED;
    enabled = next;
}

void Collider::copy_from(const Collider& other) {
    shape = other.shape;
    mass_source = other.mass_source;
    friction = other.friction;
    restitution = other.restitution;
    friction_combine_rule = other.friction_combine_rule;
    restitution_combine_rule = other.restitution_combine_rule;
    user_data = other.user_data;
    collision_groups = other.collision_groups;
    solver_groups = other.solver_groups;
    active_hooks = other.active_hooks;
    active_events = other.active_events;
    active_collision_types = other.active_collision_types;
    enabled = other.enabled;
    contact_skin = other.contact_skin;
    contact_force_event_threshold = other.contact_force_event_threshold;
    is_sensor = other.is_sensor;
    if (!parent) position = other.position;
    changes = ColliderChanges::all();
}

}  // namespace dravik2d
