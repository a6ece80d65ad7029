#include "vistel2d/src/query/core_contact.hpp"

#include <cmath>
#include <initializer_list>
#include <typeinfo>

#include "vistel2d/src/query/gjk.hpp"
#include "vistel2d/src/shape/ball.hpp"
#include "vistel2d/src/shape/capsule.hpp"
#include "vistel2d/src/shape/convex_polygon.hpp"
#include "vistel2d/src/shape/cuboid.hpp"
#include "vistel2d/src/shape/round_shape.hpp"
#include "vistel2d/src/shape/segment.hpp"
#include "vistel2d/src/shape/triangle.hpp"

namespace vistel2d {

std::optional<ShapeCore> ShapeCore::of(const SupportMap& g) {
    ShapeCore c;
    const std::type_info& type = typeid(g);
    auto points = [&c](std::initializer_list<Vec2> list) {
        for (const Vec2 p : list) c.own_[c.count_++] = p;
        return c;
    };
    auto rounded = [](const SupportMap& inner, Real radius) {
        std::optional<ShapeCore> core = of(inner);
        if (core) core->radius_ += radius;
        return core;
    };
    if (type == typeid(Ball)) {
        c.radius_ = static_cast<const Ball&>(g).radius;
        return points({Vec2::zeros()});
    }
    if (type == typeid(Cuboid)) {
        const Vec2 h = static_cast<const Cuboid&>(g).half_extents.abs();
        return points({{-h.x, -h.y}, {h.x, -h.y}, {h.x, h.y}, {-h.x, h.y}});
    }
    if (type == typeid(Capsule)) {
        const Capsule& capsule = static_cast<const Capsule&>(g);
        c.radius_ = capsule.radius;
        return points({capsule.segment.a, capsule.segment.b});
    }
    if (type == typeid(Segment)) {
        const Segment& s = static_cast<const Segment&>(g);
        return points({s.a, s.b});
    }
    if (type == typeid(Triangle)) {
        const Triangle& t = static_cast<const Triangle&>(g);
        return points({t.a, t.b, t.c});
    }
    if (type == typeid(ConvexPolygon)) {
        const std::vector<Vec2>& list = static_cast<const ConvexPolygon&>(g).points();
        c.shared_ = list.data();
        c.count_ = list.size();
        return c;
    }
    if (type == typeid(RoundCuboid)) {
        const RoundCuboid& r = static_cast<const RoundCuboid&>(g);
        return rounded(r.inner_shape, r.border_radius);
    }
    if (type == typeid(RoundTriangle)) {
        const RoundTriangle& r = static_cast<const RoundTriangle&>(g);
        return rounded(r.inner_shape, r.border_radius);
    }
    if (type == typeid(RoundConvexPolygon)) {
        const RoundConvexPolygon& r = static_cast<const RoundConvexPolygon&>(g);
        return rounded(r.inner_shape, r.border_radius);
    }
    if (type == typeid(RoundShapeRef)) {
        const RoundShapeRef& r = static_cast<const RoundShapeRef&>(g);
        return rounded(*r.inner_shape, r.border_radius);
    }
    if (type == typeid(ScaledSupportMap)) {
        const ScaledSupportMap& s = static_cast<const ScaledSupportMap&>(g);
        std::optional<ShapeCore> core = of(s.inner());
        if (core) {
            core->scale_ *= s.scale();
            core->radius_ *= s.scale();
        }
        return core;
    }
    if (type == typeid(ConstantOrigin)) return points({Vec2::zeros()});
    if (type == typeid(ConstantPoint)) return points({static_cast<const ConstantPoint&>(g).point});
    return std::nullopt;
}

namespace {

// A core's points in frame 1, placed once when they are few (as they are but for large polygons).
class PlacedCore {
public:
    PlacedCore(const ShapeCore& core, const Iso2& pose) : core_(core), pose_(pose) {
        if (core.size() <= placed_.size())
            for (std::size_t i = 0; i < core.size(); ++i) placed_[i] = pose.transform_point(core.point(i));
    }
    std::size_t size() const { return core_.size(); }
    Vec2 at(std::size_t i) const {
        return size() <= placed_.size() ? placed_[i] : pose_.transform_point(core_.point(i));
    }
    // Sides: a polygon's, closing back to the first point; a segment's one; none for a point.
    std::size_t sides() const { return size() >= 3 ? size() : size() - 1; }
    Vec2 side_start(std::size_t i) const { return at(i); }
    Vec2 side_end(std::size_t i) const { return at(i + 1 == size() ? 0 : i + 1); }
    // +1 for a counter-clockwise polygon, −1 for a clockwise one: (e.y, −e.x) times it points out.
    Real orientation() const {
        Real area = 0.0f;
        for (std::size_t i = 0; i < sides(); ++i) area += side_start(i).perp(side_end(i));
        return area < 0.0f ? -1.0f : 1.0f;
    }

private:
    const ShapeCore& core_;
    Iso2 pose_;
    std::array<Vec2, 16> placed_{};
};

// How far core b lies beyond core a along the unit direction m (negative: by how much they overlap).
Real separation(const PlacedCore& a, const PlacedCore& b, Vec2 m) {
    Real far_a = -REAL_MAX;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const Real d = m.dot(a.at(i));
        if (d > far_a) far_a = d;
    }
    Real near_b = REAL_MAX;
    for (std::size_t j = 0; j < b.size(); ++j) {
        const Real d = m.dot(b.at(j));
        if (d < near_b) near_b = d;
    }
    return near_b - far_a;
}

// The best separating direction (from core 1 toward core 2) among the cores' outward side
// normals, both normals of a segment and its own direction (where a segment ends), with the core
// whose side gave it. Cores that lie apart are separated along one of them; the search ends at
// the first that separates, as their nearest points decide the rest.
struct Axis {
    Real separation = -REAL_MAX;
    Vec2 normal = Vec2::y_axis();
    bool of_core1 = true;
};

Axis best_axis(const PlacedCore& c1, const PlacedCore& c2) {
    Axis best;
    bool any_side = false;
    for (const bool first : {true, false}) {
        const PlacedCore& c = first ? c1 : c2;
        // Negated, core 2's outward normals point from core 1 toward core 2 as well.
        const Real out = (c.size() >= 3 ? c.orientation() : 1.0f) * (first ? 1.0f : -1.0f);
        for (std::size_t i = 0; i < c.sides(); ++i) {
            const Vec2 e = c.side_end(i) - c.side_start(i);
            const Real len2 = e.norm_squared();
            if (!(len2 > 0.0f)) continue;
            any_side = true;
            const Vec2 u = e / std::sqrt(len2);
            const Vec2 normal = Vec2{u.y, -u.x} * out;
            const Vec2 candidates[4] = {normal, -normal, u, -u};
            // A polygon's side has one outward normal; a segment's both normals and its ends count.
            for (std::size_t k = 0; k < (c.size() == 2 ? 4u : 1u); ++k) {
                const Real sep = separation(c1, c2, candidates[k]);
                if (sep > best.separation) best = {sep, candidates[k], first};
                if (best.separation > 0.0f) return best;
            }
        }
    }
    if (!any_side) {
        // Two points: the direction between them, any when they coincide.
        const Vec2 d = c2.at(0) - c1.at(0);
        const Real len2 = d.norm_squared();
        const Vec2 m = len2 > 0.0f ? d / std::sqrt(len2) : Vec2::y_axis();
        best = {separation(c1, c2, m), m, true};
    }
    return best;
}

// The nearest points of two cores that `axis` separates, and the unit direction from the first to
// the second: a side's own normal where one of the points lies inside a side (exact to the
// rounding of the side's ends), else the direction between the two corners, or the axis where
// they lie too close for their difference to give one.
struct NearestPoints {
    Vec2 point1, point2, normal;
    Real dist;
};

NearestPoints nearest_points(const PlacedCore& c1, const PlacedCore& c2, const Axis& axis) {
    // Along the separating axis the nearest points lie within the slab that the support points'
    // own distance leaves: a corner farther behind its support line than that slack is no nearer.
    const Vec2 m = axis.normal;
    Real far1 = -REAL_MAX, near2 = REAL_MAX;
    std::size_t i1 = 0, i2 = 0;
    for (std::size_t i = 0; i < c1.size(); ++i)
        if (m.dot(c1.at(i)) > far1) far1 = m.dot(c1.at(i)), i1 = i;
    for (std::size_t j = 0; j < c2.size(); ++j)
        if (m.dot(c2.at(j)) < near2) near2 = m.dot(c2.at(j)), i2 = j;
    const Real apart = (c2.at(i2) - c1.at(i1)).norm();
    const Real slack = apart - axis.separation + GJK_ROUNDING * (std::fabs(far1) + std::fabs(near2) + apart);
    auto in_slab = [&](Vec2 p, bool of_core1) {
        return of_core1 ? !(m.dot(p) < far1 - slack) : !(m.dot(p) > near2 + slack);
    };

    Real best_sq = REAL_MAX;
    NearestPoints best{c1.at(i1), c2.at(i2), axis.normal, 0.0f};
    bool on_side = false;
    Real largest = 0.0f;
    auto against = [&](Vec2 p, const PlacedCore& other, bool p_on_core1) {
        largest = max_ignoring_nan(largest, p.max_abs_component());
        if (!in_slab(p, p_on_core1)) return;
        for (std::size_t i = 0; i < std::max<std::size_t>(other.sides(), 1); ++i) {
            if (other.sides() > 0 && !in_slab(other.side_start(i), !p_on_core1) &&
                !in_slab(other.side_end(i), !p_on_core1))
                continue;
            Vec2 q = other.at(0);
            bool inside = false;
            Vec2 e{};
            if (other.sides() > 0) {
                const Vec2 s = other.side_start(i);
                e = other.side_end(i) - s;
                const Real len2 = e.norm_squared();
                const Real t = len2 > 0.0f ? (p - s).dot(e) / len2 : 0.0f;
                inside = t > 0.0f && t < 1.0f;
                q = t <= 0.0f ? s : t >= 1.0f ? other.side_end(i) : s + e * t;
            }
            // A corner next to a side's end is as near as the side to the rounding of their
            // squares; the side's own normal is then the exact one.
            const Real sq = (q - p).norm_squared();
            const Real tie = 8.0f * EPSILON * best_sq;
            const bool nearer = inside == on_side ? sq < best_sq : inside ? sq <= best_sq + tie : sq < best_sq - tie;
            if (!nearer) continue;
            best_sq = sq;
            best.point1 = p_on_core1 ? p : q;
            best.point2 = p_on_core1 ? q : p;
            on_side = inside;
            if (inside) {
                const Vec2 n = Vec2{e.y, -e.x} / e.norm();
                best.normal = n.dot(best.point2 - best.point1) < 0.0f ? -n : n;
            }
        }
    };
    for (std::size_t i = 0; i < c1.size(); ++i) against(c1.at(i), c2, true);
    for (std::size_t j = 0; j < c2.size(); ++j) against(c2.at(j), c1, false);
    best.dist = std::sqrt(best_sq);
    if (!on_side) best.normal = best.dist > GJK_ROUNDING * largest ? (best.point2 - best.point1) / best.dist : m;
    return best;
}

}  // namespace

std::optional<CoreContact> core_contact(const Iso2& pos12, const ShapeCore& core1, const ShapeCore& core2) {
    const PlacedCore c1{core1, Iso2::identity()};
    const PlacedCore c2{core2, pos12};
    // Squared lengths of sides and gaps must stay finite; a NaN is out of range too.
    Real largest = std::fabs(core1.radius()) + std::fabs(core2.radius());
    auto widen = [&largest](Real v) {
        if (!(v <= largest)) largest = v;
    };
    for (std::size_t i = 0; i < c1.size(); ++i) widen(c1.at(i).max_abs_component());
    for (std::size_t j = 0; j < c2.size(); ++j) widen(c2.at(j).max_abs_component());
    if (!(largest <= 0x1p60f)) return std::nullopt;

    const Real radii = core1.radius() + core2.radius();
    const Axis axis = best_axis(c1, c2);
    if (axis.separation > 0.0f) {
        // Apart: the nearest points are a corner of one core and a side (or corner) of the other.
        const NearestPoints q = nearest_points(c1, c2, axis);
        return CoreContact{q.point1 + q.normal * core1.radius(), q.point2 - q.normal * core2.radius(), q.normal,
                           q.dist - radii};
    }

    // Overlapping: the axis of least overlap. The witness on the side's own core is the other
    // core's deepest point moved back across the overlap.
    const Vec2 n = axis.normal;
    const Real dist = axis.separation - radii;
    if (axis.of_core1) {
        Vec2 deepest2 = c2.at(0);
        for (std::size_t j = 1; j < c2.size(); ++j)
            if (n.dot(c2.at(j)) < n.dot(deepest2)) deepest2 = c2.at(j);
        const Vec2 p2 = deepest2 - n * core2.radius();
        return CoreContact{p2 - n * dist, p2, n, dist};
    }
    Vec2 deepest1 = c1.at(0);
    for (std::size_t i = 1; i < c1.size(); ++i)
        if (n.dot(c1.at(i)) > n.dot(deepest1)) deepest1 = c1.at(i);
    const Vec2 p1 = deepest1 + n * core1.radius();
    return CoreContact{p1, p1 + n * dist, n, dist};
}

std::optional<CoreContact> core_contact(const Iso2& pos12, const SupportMap& g1, const SupportMap& g2) {
    const std::optional<ShapeCore> core1 = ShapeCore::of(g1);
    if (!core1 || core1->size() == 0) return std::nullopt;
    const std::optional<ShapeCore> core2 = ShapeCore::of(g2);
    if (!core2 || core2->size() == 0) return std::nullopt;
    return core_contact(pos12, *core1, *core2);
}

}  // namespace vistel2d
