#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string_view>
#include <utility>

#include "dravik2d/src/data/index.hpp"

namespace dravik2d {

// A store's handle: one arena `Index`. Each store has its own handle type, so a handle of one
// store cannot be passed to another; `Derived` is that type.
template <class Derived>
struct ArenaHandle {
    Index index{};

    constexpr ArenaHandle() = default;
    explicit constexpr ArenaHandle(Index i) : index(i) {}

    static constexpr Derived from_raw_parts(std::uint32_t slot, std::uint32_t generation) {
        return Derived(Index{slot, generation});
    }
    constexpr std::pair<std::uint32_t, std::uint32_t> into_raw_parts() const { return index.into_raw_parts(); }

    friend constexpr bool operator==(Derived a, Derived b) { return a.index == b.index; }
    friend constexpr auto operator<=>(Derived a, Derived b) { return a.index <=> b.index; }
    friend std::ostream& operator<<(std::ostream& os, Derived h) {
        return os << Derived::NAME << "(" << h.index.slot << ", " << h.index.generation << ")";
    }
};

// A body of `RigidBodySet`.
struct RigidBodyHandle : ArenaHandle<RigidBodyHandle> {
    using ArenaHandle::ArenaHandle;
    static constexpr std::string_view NAME = "RigidBodyHandle";
};

// A collider of `ColliderSet`; also the item of the collider trees.
struct ColliderHandle : ArenaHandle<ColliderHandle> {
    using ArenaHandle::ArenaHandle;
    static constexpr std::string_view NAME = "ColliderHandle";
};

// A joint of `ImpulseJointSet`.
struct ImpulseJointHandle : ArenaHandle<ImpulseJointHandle> {
    using ArenaHandle::ArenaHandle;
    static constexpr std::string_view NAME = "ImpulseJointHandle";
};

// A joint of `MultibodyJointSet`.
struct MultibodyJointHandle : ArenaHandle<MultibodyJointHandle> {
    using ArenaHandle::ArenaHandle;
    static constexpr std::string_view NAME = "MultibodyJointHandle";
};

// The element of a pair that is not h: the second when the first is h, else the first.
template <class Handle>
constexpr Handle select_other(std::pair<Handle, Handle> pair, Handle h) {
    return pair.first == h ? pair.second : pair.first;
}

// A handle hashes as its index.
template <class Handle>
struct HandleHash {
    std::size_t operator()(Handle h) const noexcept { return std::hash<Index>{}(h.index); }
};

}  // namespace dravik2d

template <>
struct std::hash<dravik2d::RigidBodyHandle> : dravik2d::HandleHash<dravik2d::RigidBodyHandle> {};
template <>
struct std::hash<dravik2d::ColliderHandle> : dravik2d::HandleHash<dravik2d::ColliderHandle> {};
template <>
struct std::hash<dravik2d::ImpulseJointHandle> : dravik2d::HandleHash<dravik2d::ImpulseJointHandle> {};
template <>
struct std::hash<dravik2d::MultibodyJointHandle> : dravik2d::HandleHash<dravik2d::MultibodyJointHandle> {};
