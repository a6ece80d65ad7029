#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "vistel2d/src/math/iso2.hpp"
#include "vistel2d/src/types/feature_id.hpp"
#include "vistel2d/src/utils/inline_vec.hpp"

namespace vistel2d {

// What the collision code needs of the dynamics data carried by manifolds and contacts: a default
// value for new ones and copying. It never reads or changes the fields.
template <class T>
concept ContactUserData = std::semiregular<T>;

// A part's pose in its composite shape, or none, in the 16 bytes of the pose: none is a rotation
// whose cosine holds a signalling NaN of its own payload, which no arithmetic makes. Every contact
// pair keeps a manifold with two of these; an optional's flag and padding would take 8 bytes more.
class OptionalIso2 {
public:
    constexpr OptionalIso2() = default;
    constexpr OptionalIso2(std::nullopt_t) {}
    constexpr OptionalIso2(const Iso2& pose) : pose_(pose) {}
    constexpr OptionalIso2(const std::optional<Iso2>& pose) : pose_(pose ? *pose : none()) {}

    constexpr bool has_value() const { return std::bit_cast<std::uint32_t>(pose_.rotation.c) != NONE_BITS; }
    constexpr explicit operator bool() const { return has_value(); }
    constexpr const Iso2& operator*() const { return pose_; }
    constexpr const Iso2* operator->() const { return &pose_; }
    constexpr operator std::optional<Iso2>() const { return has_value() ? std::optional<Iso2>(pose_) : std::nullopt; }

    // As optionals compare: both none, or equal poses.
    constexpr bool operator==(const OptionalIso2& o) const {
        return has_value() == o.has_value() && (!has_value() || pose_ == o.pose_);
    }

private:
    static constexpr std::uint32_t NONE_BITS = 0x7f80'0d1eu;
    static constexpr Iso2 none() { return {{std::bit_cast<Real>(NONE_BITS), 0.0f}, {}}; }

    Iso2 pose_ = none();
};

// One contact point of a manifold, with the per-contact data of the dynamics layer. The features,
// which only a full computation reads, lead; the data, which the solver writes back, ends it, so
// that the data of a manifold's two points lie together.
template <ContactUserData ContactData>
struct TrackedContact {
    PackedFeatureId feature1{};
    PackedFeatureId feature2{};
    Vec2 local_point1{};
    Vec2 local_point2{};
    // Along the manifold's normal; negative when the shapes penetrate.
    Real distance = 0.0f;
    ContactData data{};

    static TrackedContact new_(Vec2 local_point1, Vec2 local_point2, PackedFeatureId feature1,
                               PackedFeatureId feature2, Real distance) {
        return {feature1, feature2, local_point1, local_point2, distance, ContactData{}};
    }

    // For algorithms that computed the pair in the opposite order: point 1 and feature 1 must
    // belong to shape 1.
    static TrackedContact flipped(Vec2 local_point1, Vec2 local_point2, PackedFeatureId feature1,
                                  PackedFeatureId feature2, Real distance, bool flipped) {
        if (flipped) return new_(local_point2, local_point1, feature2, feature1, distance);
        return new_(local_point1, local_point2, feature1, feature2, distance);
    }

    // Defined only when the contact data can be compared.
    bool operator==(const TrackedContact&) const = default;
};

// The contacts of one pair of convex parts sharing one normal. Points and normals are in the frames
// of the parts; `part_pos1`/`part_pos2` place those frames in composite shapes.
template <ContactUserData ManifoldData, ContactUserData ContactData>
struct ContactManifold {
    using Contact = TrackedContact<ContactData>;
    using Points = InlineVec<Contact, 2>;

    // In the order that lets a resting convex pair's update skip the first and last bytes, which
    // it does not read (the part ids, the first point's features, the second part pose's tail),
    // and that keeps the points' data, which the solver writes back, next to the dynamics data.
    std::uint32_t part_id1 = 0;
    std::uint32_t part_id2 = 0;
    Points points{};
    [[no_unique_address]] ManifoldData data{};
    // From shape 1 toward shape 2, in shape 1's frame.
    Vec2 local_normal1{};
    // From shape 2 toward shape 1, in shape 2's frame.
    Vec2 local_normal2{};
    OptionalIso2 part_pos1{};
    OptionalIso2 part_pos2{};

    static ContactManifold with_data(std::uint32_t part_id1, std::uint32_t part_id2, ManifoldData data) {
        ContactManifold m;
        m.part_id1 = part_id1;
        m.part_id2 = part_id2;
        m.data = std::move(data);
        return m;
    }

    // Moves the points out into a new manifold that also gets copies of everything else; this
    // manifold keeps its normals, ids, poses and data.
    ContactManifold take() {
        Points taken = std::move(points);
        points.clear();
        ContactManifold m = *this;
        m.points = std::move(taken);
        return m;
    }

    // Each point takes the data of the old contacts on the same pair of features; when several
    // match, the last one wins.
    void match_contacts(std::span<const Contact> old_contacts) {
        for (Contact& point : points) {
            for (const Contact& old : old_contacts) {
                if (old.feature1 == point.feature1 && old.feature2 == point.feature2) point.data = old.data;
            }
        }
    }
};

}  // namespace vistel2d
