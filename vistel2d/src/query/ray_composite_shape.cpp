#include "vistel2d/src/query/visitors/ray_composite_shape_best_first_visitors.hpp"
#include "vistel2d/src/shape/compound.hpp"
#include "vistel2d/src/shape/polyline.hpp"
#include "vistel2d/src/shape/trimesh.hpp"

// Ray casts of the composite shapes: they walk the tree best-first and ask the parts (at their
// poses, for a compound). The classes are declared with the shapes; the casts live here, beside
// the visitors they use.

namespace vistel2d {

namespace {

template <class S>
std::optional<Real> first_hit_time(const S& shape, const Ray& ray, Real max_time_of_impact, bool solid) {
    auto best = best_first_on_composite(
        shape, RayCompositeShapeToiBestFirstVisitor<S>(shape, ray, max_time_of_impact, solid));
    if (!best) return std::nullopt;
    return best->second;
}

// The part's id and its hit as it comes: the part's own feature, its normal already in the
// composite shape's frame.
template <class S>
auto first_hit(const S& shape, const Ray& ray, Real max_time_of_impact, bool solid) {
    return best_first_on_composite(
        shape, RayCompositeShapeToiAndNormalBestFirstVisitor<S>(shape, ray, max_time_of_impact, solid));
}

}  // namespace

std::optional<Real> Compound::cast_local_ray(const Ray& ray, Real max_time_of_impact, bool solid) const {
    return first_hit_time(*this, ray, max_time_of_impact, solid);
}

std::optional<RayHit> Compound::cast_local_ray_and_get_normal(const Ray& ray, Real max_time_of_impact,
                                                              bool solid) const {
    auto best = first_hit(*this, ray, max_time_of_impact, solid);
    if (!best) return std::nullopt;
    return best->second;
}

std::optional<Real> Polyline::cast_local_ray(const Ray& ray, Real max_time_of_impact, bool solid) const {
    return first_hit_time(*this, ray, max_time_of_impact, solid);
}

std::optional<RayHit> Polyline::cast_local_ray_and_get_normal(const Ray& ray, Real max_time_of_impact,
                                                              bool solid) const {
    auto best = first_hit(*this, ray, max_time_of_impact, solid);
    if (!best) return std::nullopt;
    return best->second;
}

std::optional<Real> TriMesh::cast_local_ray(const Ray& ray, Real max_time_of_impact, bool solid) const {
    return first_hit_time(*this, ray, max_time_of_impact, solid);
}

std::optional<RayHit> TriMesh::cast_local_ray_and_get_normal(const Ray& ray, Real max_time_of_impact,
                                                             bool solid) const {
    auto best = first_hit(*this, ray, max_time_of_impact, solid);
    if (!best) return std::nullopt;
    auto [i, hit] = *best;
    // The back of an edge gets its own id past the front faces.
    hit.feature = hit.feature == FeatureId::face(1) ? FeatureId::face(i + num_triangles()) : FeatureId::face(i);
    return hit;
}

}  // namespace vistel2d
