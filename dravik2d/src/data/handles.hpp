#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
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

// An optional handle in the handle's 8 bytes (a `std::optional` takes 12): the last slot, which no
// store reaches, stands for none. Reads like the optional it replaces.
template <class Handle>
class OptionalHandle {
public:
    constexpr OptionalHandle() = default;
    constexpr OptionalHandle(std::nullopt_t) {}
    constexpr OptionalHandle(Handle handle) : handle_(handle) {}
    constexpr OptionalHandle(const std::optional<Handle>& handle) : handle_(handle ? *handle : none()) {}

    constexpr bool has_value() const { return handle_.index.slot != NONE_SLOT; }
    constexpr explicit operator bool() const { return has_value(); }
    // Only when present.
    constexpr Handle operator*() const { return handle_; }
    constexpr std::optional<Handle> get() const {
        return has_value() ? std::optional<Handle>(handle_) : std::nullopt;
    }
    constexpr operator std::optional<Handle>() const { return get(); }
    constexpr void reset() { handle_ = none(); }

    friend constexpr bool operator==(OptionalHandle a, OptionalHandle b) { return a.handle_ == b.handle_; }
    friend std::ostream& operator<<(std::ostream& os, OptionalHandle h) {
        return h.has_value() ? os << *h : os << "None";
    }

private:
    static constexpr std::uint32_t NONE_SLOT = std::numeric_limits<std::uint32_t>::max();
    static constexpr Handle none() { return Handle::from_raw_parts(NONE_SLOT, 0); }

    Handle handle_ = none();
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
