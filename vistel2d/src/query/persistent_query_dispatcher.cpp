/*
 * Picks the manifold algorithm for a shape pair from its type codes and composite flags. Rules are
 * tried in order and the first match wins. route_contact_manifolds chooses the family for a whole
 * pair. For convex pairs, route_contact_manifold_convex_convex then picks the routine.
 */
#include "vistel2d/src/query/persistent_query_dispatcher.hpp"

namespace vistel2d {

ContactManifoldsRoute route_contact_manifolds(ShapeType type1, bool composite1, ShapeType type2, bool composite2) {
    using R = ContactManifoldsRoute;
    // Reported, not answered with an empty success.
    if (type1 == ShapeType::HeightField && type2 == ShapeType::HeightField) return R::Unsupported;
    // Tested before the mesh and heightfield rules, so any two composites take this route.
    if (composite1 && composite2) return R::CompositeComposite;
    // A mesh against a heightfield is a composite against a heightfield: the mesh routine would
    // hand the heightfield to the convex algorithms, which have nothing for it.
    const bool heightfield = type1 == ShapeType::HeightField || type2 == ShapeType::HeightField;
    if ((type1 == ShapeType::TriMesh || type2 == ShapeType::TriMesh) && !heightfield) return R::TriMeshShape;
    if (!composite1) {
        // A heightfield as shape 1 is routed by whether shape 2 is composite.
        if (type1 == ShapeType::HeightField) return composite2 ? R::HeightFieldComposite : R::HeightFieldShape;
        // A plain shape against a heightfield takes the same route in either order.
        if (type2 == ShapeType::HeightField) return R::HeightFieldShape;
        if (composite2) return R::ShapeComposite;
        return R::ConvexConvex;
    }
    if (type1 == ShapeType::HeightField) return R::HeightFieldShape;
    // A composite shape 1 against a heightfield goes to the routine with the heightfield second.
    if (type2 == ShapeType::HeightField) return R::CompositeHeightField;
    return R::CompositeShape;
}

ConvexManifoldRoute route_contact_manifold_convex_convex(ShapeType type1, ShapeType type2) {
    using R = ConvexManifoldRoute;
    using T = ShapeType;
    switch (type1) {
        case T::Ball:
            return type2 == T::Ball ? R::BallBall : R::ConvexBall;
        case T::Cuboid:
            if (type2 == T::Ball) return R::ConvexBall;
            if (type2 == T::Cuboid) return R::CuboidCuboid;
            if (type2 == T::Triangle) return R::CuboidTriangle;
            if (type2 == T::HalfSpace) return R::ShapeHalfSpace;
            // Any other partner falls to the general rules below; a cuboid against a capsule ends
            // in PolygonalFeatureMaps.
            break;
        case T::Capsule:
            if (type2 == T::Ball) return R::ConvexBall;
            if (type2 == T::Capsule) return R::CapsuleCapsule;
            if (type2 == T::HalfSpace) return R::ShapeHalfSpace;
            break;
        default:
            break;
    }
    // Also a half-space against a ball.
    if (type2 == T::Ball) return R::ConvexBall;
    // Checked after the ball rule, so a triangle against a ball has already gone to ConvexBall.
    if (type1 == T::Triangle) {
        if (type2 == T::Cuboid) return R::CuboidTriangle;
        if (type2 == T::HalfSpace) return R::ShapeHalfSpace;
    }
    if (type1 == T::HalfSpace) return R::HalfSpaceShape;
    if (type2 == T::HalfSpace) return R::ShapeHalfSpace;
    // Every remaining pair, including most polygons against each other.
    return R::PolygonalFeatureMaps;
}

}  // namespace vistel2d
