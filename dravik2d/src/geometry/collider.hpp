#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "dravik2d/src/geometry/active_collision_types.hpp"
#include "dravik2d/src/geometry/active_events.hpp"
#include "dravik2d/src/geometry/active_hooks.hpp"
#include "dravik2d/src/geometry/collider_changes.hpp"
#include "dravik2d/src/geometry/collider_components.hpp"
#include "dravik2d/src/geometry/collider_mass_props.hpp"
#include "dravik2d/src/geometry/combine_rule.hpp"
#include "dravik2d/src/geometry/group_membership.hpp"
#include "dravik2d/src/utils/user_data.hpp"
#include "vistel2d/src/bounding_volume/aabb.hpp"
#include "vistel2d/src/shape/shared_shape.hpp"

namespace dravik2d {

using vistel2d::Aabb;
using vistel2d::SharedShape;

struct ColliderBuilder;

// Gives a rigid body (or, without a parent, the world) a shape, a material, collision filters
// and event requests. The broad and narrow phases, continuous collision detection and the scene
// queries read the fields directly; what they read on every pass comes first.
//
// The setters add the change flag the step reacts to; a plain write through the set's tracked
// access marks the collider modified but tells the step nothing about what changed.
struct Collider {
    // With the store's slot header, the fields the step's pose update reads and writes (the pose,
    // the change flags, the parent) fill one cache line of a slot that starts one.
    ColliderPosition position = ColliderPosition::identity();
    ColliderChanges changes = ColliderChanges::all();
    // Beside the 16-bit change flags: no padding between them.
    ActiveCollisionTypes active_collision_types = ActiveCollisionTypes::default_();
    std::optional<ColliderParent> parent;
    SharedShape shape;
    // The broad-phase proxy; NO_PROXY when it has none.
    std::uint32_t proxy_index = NO_PROXY;
    // Extra margin around the shape for contacts and broad-phase boxes.
    Real contact_skin = 0.0f;
    ColliderEnabledState enabled = ColliderEnabledState::Enabled;
    // Reports intersections only, never contacts.
    bool is_sensor = false;
    CombineRule friction_combine_rule = CombineRule::Mean;
    CombineRule restitution_combine_rule = CombineRule::Mean;
    // Whether contacts or intersections with another collider are computed at all.
    GroupMembership collision_groups{};
    // Whether computed contacts push the bodies apart.
    GroupMembership solver_groups{};
    ActiveHooks active_hooks{};
    ActiveEvents active_events{};
    Real friction = 0.5f;
    Real restitution = 0.0f;
    // Total contact force above which a contact-force event is raised.
    Real contact_force_event_threshold = 0.0f;
    ColliderMassProps mass_source{};
    UserData user_data = 0;

    static constexpr std::uint32_t NO_PROXY = 0xFFFFFFFFu;

    explicit Collider(SharedShape s) : shape(std::move(s)) {}

    // The collider described by the builder, which is then released.
    static Collider from(ColliderBuilder builder);

    bool is_enabled() const { return enabled == ColliderEnabledState::Enabled; }

    // Mass properties in the collider's own frame, from its mass choice.
    MassProperties mass_properties() const { return mass_source.mass_properties(*shape); }
    Real mass() const;
    // The mass at density 1.
    Real volume() const;
    Real density() const;

    // Each changes the mass choice and flags LOCAL_MASS_PROPERTIES, unless the choice is already
    // exactly this one.
    void set_density(Real density);
    void set_mass(Real mass);
    void set_mass_properties(const MassProperties& props);

    // Flags SHAPE and releases the old shape.
    void set_shape(SharedShape shape);
    // Flags SHAPE; the shape is copied first when another handle shares it.
    vistel2d::Shape& shape_mut();

    // Each flags its change when the value differs: TYPE, GROUPS, GROUPS, ENABLED_OR_DISABLED.
    void set_sensor(bool is_sensor);
    void set_collision_groups(GroupMembership groups);
    void set_solver_groups(GroupMembership groups);
    // A collider switched off by the user is Disabled; switching it on makes it Enabled again.
    // One switched off by its parent stays so until the parent is enabled.
    void set_enabled(bool enabled);

    // Takes over everything of `other` but the parent, the proxy and, when this collider has a
    // parent, the pose; every change flag is set. The set's modified list is not touched.
    void copy_from(const Collider& other);

    Aabb compute_aabb() const { return shape->compute_aabb(position); }
    // The box covering the shape from its pose to `next_position`.
    Aabb compute_swept_aabb(const Iso2& next_position) const {
        return shape->compute_swept_aabb(position, next_position);
    }
    // The box grown by the prediction and the contact skin; a negative or NaN total is fatal.
    Aabb compute_collision_aabb(Real prediction) const { return compute_aabb().loosened(prediction + contact_skin); }
};

// 144 bytes: with the store's two words of bookkeeping and the user data's alignment, a slot takes
// 160; one more byte would take 176.
static_assert(sizeof(Collider) <= 144, "every collider store slot holds this record: keep it small");
static_assert(offsetof(Collider, shape) == 48, "the pose update's fields fill the 48 bytes after the slot header");

}  // namespace dravik2d
