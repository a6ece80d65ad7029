#pragma once

#include <optional>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "vistel2d/src/query/contact_manifold.hpp"
#include "vistel2d/src/query/contact_manifolds/contact_manifolds_ball_ball.hpp"
#include "vistel2d/src/query/contact_manifolds/contact_manifolds_capsule_capsule.hpp"
#include "vistel2d/src/query/contact_manifolds/contact_manifolds_composite_shape_composite_shape.hpp"
#include "vistel2d/src/query/contact_manifolds/contact_manifolds_composite_shape_shape.hpp"
#include "vistel2d/src/query/contact_manifolds/contact_manifolds_convex_ball.hpp"
#include "vistel2d/src/query/contact_manifolds/contact_manifolds_cuboid_cuboid.hpp"
#include "vistel2d/src/query/contact_manifolds/contact_manifolds_cuboid_triangle.hpp"
#include "vistel2d/src/query/contact_manifolds/contact_manifolds_halfspace_pfm.hpp"
#include "vistel2d/src/query/contact_manifolds/contact_manifolds_heightfield_composite_shape.hpp"
#include "vistel2d/src/query/contact_manifolds/contact_manifolds_heightfield_shape.hpp"
#include "vistel2d/src/query/contact_manifolds/contact_manifolds_pfm_pfm.hpp"
#include "vistel2d/src/query/contact_manifolds/contact_manifolds_trimesh_shape.hpp"
#include "vistel2d/src/query/contact_manifolds/contact_manifolds_workspace.hpp"
#include "vistel2d/src/query/query_dispatcher.hpp"
#include "vistel2d/src/query/typed_support_map.hpp"
#include "vistel2d/src/shape/normal_constraints.hpp"
#include "vistel2d/src/shape/shape.hpp"
#include "vistel2d/src/utils/result.hpp"

namespace vistel2d {

// The algorithm family that brings a pair's list of manifolds up to date.
enum class ContactManifoldsRoute : std::uint8_t {
    CompositeComposite,
    TriMeshShape,
    HeightFieldShape,
    // The heightfield is shape 1 of the pair.
    HeightFieldComposite,
    // The heightfield is shape 2 of the pair.
    CompositeHeightField,
    // The composite is shape 1 of the pair.
    CompositeShape,
    // The composite is shape 2 of the pair.
    ShapeComposite,
    ConvexConvex,
    // Two heightfields: no algorithm meets a heightfield's segments with another heightfield.
    Unsupported,
};

// The algorithm that brings the manifold of two convex shapes up to date.
enum class ConvexManifoldRoute : std::uint8_t {
    BallBall,
    ConvexBall,
    CuboidCuboid,
    CuboidTriangle,
    CapsuleCapsule,
    // The half-space is shape 1 of the pair.
    HalfSpaceShape,
    // The half-space is shape 2 of the pair.
    ShapeHalfSpace,
    PolygonalFeatureMaps,
};

// First matching rule wins; composite shapes are those that answer `as_composite_shape`.
ContactManifoldsRoute route_contact_manifolds(ShapeType type1, bool composite1, ShapeType type2, bool composite2);
ConvexManifoldRoute route_contact_manifold_convex_convex(ShapeType type1, ShapeType type2);

// The pairwise queries extended with persistent contact manifolds, for one kind of dynamics data
// per manifold and per contact. Virtual functions cannot be templates, hence one interface per
// pair of data types.
template <class ManifoldData, class ContactData>
class PersistentQueryDispatcher : public virtual QueryDispatcher {
public:
    using Manifold = ContactManifold<ManifoldData, ContactData>;

    // Brings the pair's list of manifolds up to date in place.
    virtual Result<void> contact_manifolds(const Iso2& pos12, const Shape& shape1, const Shape& shape2,
                                           Real prediction, std::vector<Manifold>& manifolds,
                                           OptionalWorkspace& workspace) const = 0;
    // Brings the one manifold of two convex shapes up to date in place.
    virtual Result<void> contact_manifold_convex_convex(const Iso2& pos12, const Shape& shape1, const Shape& shape2,
                                                        const NormalConstraints* constraints1,
                                                        const NormalConstraints* constraints2, Real prediction,
                                                        Manifold& manifold) const = 0;

protected:
    PersistentQueryDispatcher() = default;
    PersistentQueryDispatcher(const PersistentQueryDispatcher&) = default;
    PersistentQueryDispatcher& operator=(const PersistentQueryDispatcher&) = default;
};

// The default dispatcher with its manifold part: the pairwise queries are those of
// `DefaultQueryDispatcher`, the manifolds are routed to this library's algorithms.
template <class ManifoldData, class ContactData>
class DefaultPersistentQueryDispatcher final : public DefaultQueryDispatcher,
                                               public PersistentQueryDispatcher<ManifoldData, ContactData> {
public:
    using Manifold = ContactManifold<ManifoldData, ContactData>;

    // Inlined where the caller holds this exact type: a resting box pair, the commonest update of
    // all, is then re-measured in place without a call and its frame.
    [[gnu::always_inline]] Result<void> contact_manifolds(const Iso2& pos12, const Shape& shape1, const Shape& shape2,
                                                          Real prediction, std::vector<Manifold>& manifolds,
                                                          OptionalWorkspace& workspace) const override {
        // Two boxes go straight to their routine: a cuboid is no composite, so the routes would
        // lead there too. `Cuboid` is final, so its type record on both shapes makes a box pair
        // without the two virtual type-code calls. The records' addresses are compared: a full
        // type comparison that fails runs a strcmp for every other pair, and a box pair whose
        // record lies elsewhere still reaches the box routine by the routes.
        static_assert(std::is_final_v<Cuboid>);
        if (&typeid(shape1) == &typeid(Cuboid) && &typeid(shape2) == &typeid(Cuboid)) {
            if (!manifolds.empty() && try_fast_update_contacts(pos12, manifolds[0])) return {};
            recompute_cuboids(pos12, static_cast<const Cuboid&>(shape1), static_cast<const Cuboid&>(shape2),
                              prediction, manifolds);
            return {};
        }
        // Two balls likewise: the routes lead to the same routine through four virtual calls and
        // two route tables.
        static_assert(std::is_final_v<Ball>);
        if (&typeid(shape1) == &typeid(Ball) && &typeid(shape2) == &typeid(Ball)) {
            update_balls(pos12, static_cast<const Ball&>(shape1), static_cast<const Ball&>(shape2), prediction,
                         manifolds);
            return {};
        }
        return routed_contact_manifolds(pos12, shape1, shape1.shape_type(), shape2, shape2.shape_type(), prediction,
                                        manifolds, workspace);
    }

    Result<void> contact_manifold_convex_convex(const Iso2& pos12, const Shape& shape1, const Shape& shape2,
                                                const NormalConstraints* constraints1,
                                                const NormalConstraints* constraints2, Real prediction,
                                                Manifold& manifold) const override {
        return convex_convex_of_types(pos12, shape1, shape1.shape_type(), shape2, shape2.shape_type(), constraints1,
                                      constraints2, prediction, manifold);
    }

private:
    // A convex pair's manifold: the list's first, made when the list is empty. The list is never
    // shortened: manifolds beyond the first are left as they are.
    static Manifold& convex_manifold(std::vector<Manifold>& manifolds) {
        if (manifolds.empty()) manifolds.push_back(Manifold::with_data(0, 0, ManifoldData{}));
        return manifolds[0];
    }

    // The full computation of a box pair whose manifold the fast update could not keep (or that
    // has none yet).
    [[gnu::noinline]] static void recompute_cuboids(const Iso2& pos12, const Cuboid& cuboid1, const Cuboid& cuboid2,
                                                    Real prediction, std::vector<Manifold>& manifolds) {
        recompute_cuboid_cuboid_manifold(pos12, cuboid1, cuboid2, prediction, convex_manifold(manifolds));
    }

    // Two balls, on the manifold the convex route would use.
    [[gnu::noinline]] static void update_balls(const Iso2& pos12, const Ball& ball1, const Ball& ball2,
                                               Real prediction, std::vector<Manifold>& manifolds) {
        contact_manifold_ball_ball(pos12, ball1, ball2, prediction, convex_manifold(manifolds));
    }

    // Every pair but two boxes or two balls, by the route of its type codes.
    [[gnu::noinline]] Result<void> routed_contact_manifolds(const Iso2& pos12, const Shape& shape1, ShapeType type1,
                                                            const Shape& shape2, ShapeType type2, Real prediction,
                                                            std::vector<Manifold>& manifolds,
                                                            OptionalWorkspace& workspace) const {
        const SimdCompositeShape* composite1 = shape1.as_composite_shape();
        const SimdCompositeShape* composite2 = shape2.as_composite_shape();
        const auto route = route_contact_manifolds(type1, composite1 != nullptr, type2, composite2 != nullptr);
        // The composite routes answer success whatever their part pairs answer; a heightfield
        // code on a shape that is not one finds nothing to do.
        switch (route) {
            case ContactManifoldsRoute::ConvexConvex:
                return convex_convex_of_types(pos12, shape1, type1, shape2, type2, nullptr, nullptr, prediction,
                                              convex_manifold(manifolds));
            case ContactManifoldsRoute::CompositeComposite:
                contact_manifolds_composite_shape_composite_shape(*this, pos12, *composite1, *composite2, prediction,
                                                                  manifolds, workspace);
                return {};
            case ContactManifoldsRoute::TriMeshShape:
                contact_manifolds_trimesh_shape_shapes(*this, pos12, shape1, shape2, prediction, manifolds, workspace);
                return {};
            case ContactManifoldsRoute::HeightFieldShape:
                contact_manifolds_heightfield_shape_shapes(*this, pos12, shape1, shape2, prediction, manifolds,
                                                           workspace);
                return {};
            case ContactManifoldsRoute::HeightFieldComposite:
                if (const HeightField* heightfield1 = shape1.as_heightfield()) {
                    contact_manifolds_heightfield_composite_shape(*this, pos12, pos12.inverse(), *heightfield1,
                                                                  *composite2, prediction, manifolds, workspace, false);
                }
                return {};
            case ContactManifoldsRoute::CompositeHeightField:
                if (const HeightField* heightfield2 = shape2.as_heightfield()) {
                    contact_manifolds_heightfield_composite_shape(*this, pos12.inverse(), pos12, *heightfield2,
                                                                  *composite1, prediction, manifolds, workspace, true);
                }
                return {};
            case ContactManifoldsRoute::CompositeShape:
                contact_manifolds_composite_shape_shape(*this, pos12, *composite1, shape2, prediction, manifolds,
                                                        workspace, false);
                return {};
            case ContactManifoldsRoute::ShapeComposite:
                contact_manifolds_composite_shape_shape(*this, pos12.inverse(), *composite2, shape1, prediction,
                                                        manifolds, workspace, true);
                return {};
            case ContactManifoldsRoute::Unsupported:
                break;
        }
        return Unsupported{};
    }

    // The convex routes for shapes whose type codes the caller has read already: every pair asks,
    // and each code is a virtual call.
    Result<void> convex_convex_of_types(const Iso2& pos12, const Shape& shape1, ShapeType type1, const Shape& shape2,
                                        ShapeType type2, const NormalConstraints* constraints1,
                                        const NormalConstraints* constraints2, Real prediction,
                                        Manifold& manifold) const {
        switch (route_contact_manifold_convex_convex(type1, type2)) {
            case ConvexManifoldRoute::BallBall:
                contact_manifold_ball_ball_shapes(pos12, shape1, type1, shape2, type2, prediction, manifold);
                return {};
            case ConvexManifoldRoute::ConvexBall:
                contact_manifold_convex_ball_shapes(pos12, shape1, type1, shape2, type2, constraints1, constraints2,
                                                    prediction, manifold);
                return {};
            case ConvexManifoldRoute::CuboidCuboid:
                contact_manifold_cuboid_cuboid_shapes(pos12, shape1, type1, shape2, type2, prediction, manifold);
                return {};
            case ConvexManifoldRoute::CuboidTriangle:
                contact_manifold_cuboid_triangle_shapes(pos12, shape1, shape2, constraints1, constraints2, prediction,
                                                        manifold);
                return {};
            case ConvexManifoldRoute::CapsuleCapsule:
                contact_manifold_capsule_capsule_shapes(pos12, shape1, shape2, prediction, manifold);
                return {};
            case ConvexManifoldRoute::HalfSpaceShape: {
                const auto pfm2 = shape2.as_polygonal_feature_map();
                if (!pfm2) return Unsupported{};
                if (const HalfSpace* halfspace1 = shape1.as_halfspace()) {
                    contact_manifold_halfspace_pfm(pos12, *halfspace1, *pfm2->map, pfm2->border_radius, prediction,
                                                   manifold, false);
                }
                return {};
            }
            case ConvexManifoldRoute::ShapeHalfSpace: {
                const auto pfm1 = shape1.as_polygonal_feature_map();
                if (!pfm1) return Unsupported{};
                if (const HalfSpace* halfspace2 = shape2.as_halfspace()) {
                    contact_manifold_halfspace_pfm(pos12.inverse(), *halfspace2, *pfm1->map, pfm1->border_radius,
                                                   prediction, manifold, true);
                }
                return {};
            }
            case ConvexManifoldRoute::PolygonalFeatureMaps: {
                const auto pfm1 = shape1.as_polygonal_feature_map();
                const auto pfm2 = shape2.as_polygonal_feature_map();
                if (!pfm1 || !pfm2) return Unsupported{};
                with_typed_feature_map(type1, *pfm1->map, [&](const auto& map1) {
                    with_typed_feature_map(type2, *pfm2->map, [&](const auto& map2) {
                        contact_manifold_pfm_pfm(pos12, map1, pfm1->border_radius, map2, pfm2->border_radius,
                                                 constraints1, constraints2, prediction, manifold);
                    });
                });
                return {};
            }
        }
        return Unsupported{};
    }
};

}  // namespace vistel2d
