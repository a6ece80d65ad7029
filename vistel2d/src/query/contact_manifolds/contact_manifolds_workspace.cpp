/*
 * Gives each of the five workspace kinds its two overrides. The typed view wraps `this`, so the
 * variant picks its alternative, and thus the kind's tag, from the pointer's static type. The copy
 * goes through the kind's own copy constructor, which is what makes `ContactManifoldsWorkspace`
 * copies deep.
 */
#include "vistel2d/src/query/contact_manifolds/contact_manifolds_workspace.hpp"

namespace vistel2d {

TypedWorkspaceData TriMeshShapeContactManifoldsWorkspace::as_typed_workspace_data() const { return this; }
std::unique_ptr<WorkspaceData> TriMeshShapeContactManifoldsWorkspace::clone_dyn() const {
    // Copies both id lists and the box, so a copied pair reuses the cached triangles until its box
    // leaves `local_aabb2`.
    return std::make_unique<TriMeshShapeContactManifoldsWorkspace>(*this);
}

TypedWorkspaceData HeightFieldShapeContactManifoldsWorkspace::as_typed_workspace_data() const { return this; }
std::unique_ptr<WorkspaceData> HeightFieldShapeContactManifoldsWorkspace::clone_dyn() const {
    // The sub-detector map is copied with its timestamp, so the copy's next pass flips from the
    // same value.
    return std::make_unique<HeightFieldShapeContactManifoldsWorkspace>(*this);
}

TypedWorkspaceData HeightFieldCompositeShapeContactManifoldsWorkspace::as_typed_workspace_data() const {
    return this;
}
std::unique_ptr<WorkspaceData> HeightFieldCompositeShapeContactManifoldsWorkspace::clone_dyn() const {
    return std::make_unique<HeightFieldCompositeShapeContactManifoldsWorkspace>(*this);
}

TypedWorkspaceData CompositeShapeCompositeShapeContactManifoldsWorkspace::as_typed_workspace_data() const {
    return this;
}
std::unique_ptr<WorkspaceData> CompositeShapeCompositeShapeContactManifoldsWorkspace::clone_dyn() const {
    return std::make_unique<CompositeShapeCompositeShapeContactManifoldsWorkspace>(*this);
}

TypedWorkspaceData CompositeShapeShapeContactManifoldsWorkspace::as_typed_workspace_data() const { return this; }
std::unique_ptr<WorkspaceData> CompositeShapeShapeContactManifoldsWorkspace::clone_dyn() const {
    return std::make_unique<CompositeShapeShapeContactManifoldsWorkspace>(*this);
}

}  // namespace vistel2d
