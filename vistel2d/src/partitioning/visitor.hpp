#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <utility>

#include "vistel2d/src/bounding_volume/simd_aabb.hpp"
#include "vistel2d/src/math/simd_real.hpp"

namespace vistel2d {

// What a walk shows a visitor of a leaf: lane k points at the datum of child k, or is null for an
// empty lane. Internal nodes are visited with no view at all (a null pointer).
template <class T>
using LeafDataView = std::array<const T*, 4>;

// Answer of a depth-first visitor.
struct SimdVisitOutcome {
    enum class Kind : std::uint8_t { Continue = 0, Stop = 1 };

    Kind kind = Kind::Continue;
    // With `Continue` at an internal node: the lanes whose child the walk enters.
    SimdBool lane_mask = SimdBool::splat(false);

    static SimdVisitOutcome continue_with(SimdBool mask) { return {Kind::Continue, mask}; }
    static SimdVisitOutcome stop() { return {Kind::Stop, SimdBool::splat(false)}; }

    bool is_stop() const { return kind == Kind::Stop; }
};

// Answer of a best-first visitor whose result type is R.
template <class R>
struct SimdBestFirstVisitOutcome {
    enum class Kind : std::uint8_t { Continue = 0, Stop = 1 };

    Kind kind = Kind::Continue;
    // With `Continue`: at an internal node, lane k (mask set) is queued at cost `lane_weights` k;
    // at a leaf, lane k (mask set) offers `lane_results` k at that cost.
    SimdReal lane_weights = SimdReal::zero();
    SimdBool lane_mask = SimdBool::splat(false);
    std::array<std::optional<R>, 4> lane_results{};
    // With `Stop`: the walk's answer, if any.
    std::optional<R> stop_result{};

    static SimdBestFirstVisitOutcome continue_with(SimdReal weights, SimdBool mask,
                                                   std::array<std::optional<R>, 4> results = {}) {
        return {Kind::Continue, weights, mask, std::move(results), std::nullopt};
    }
    static SimdBestFirstVisitOutcome stop(std::optional<R> result) {
        return {Kind::Stop, SimdReal::zero(), SimdBool::splat(false), {}, std::move(result)};
    }

    bool is_stop() const { return kind == Kind::Stop; }
};

// Visitor of the depth-first walks over a tree of T: judges the four lanes of a node at once.
template <class V, class T>
concept SimdVisitor = requires(V& v, const SimdAabb& bv, const LeafDataView<T>* data) {
    { v.visit(bv, data) } -> std::same_as<SimdVisitOutcome>;
};

// Visitor of the best-first walk over a tree of T; `best_cost` lets it skip leaf work that cannot
// beat the best result found so far.
template <class V, class T>
concept SimdBestFirstVisitor = requires(V& v, Real best_cost, const SimdAabb& bv, const LeafDataView<T>* data) {
    typename V::Result;
    { v.visit(best_cost, bv, data) } -> std::same_as<SimdBestFirstVisitOutcome<typename V::Result>>;
};

}  // namespace vistel2d
