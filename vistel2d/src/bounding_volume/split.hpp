#pragma once

#include <cstdint>
#include <utility>

namespace vistel2d {

// The result of splitting a piece of geometry by a line.
template <class T>
struct SplitOutcome {
    enum class Kind : std::uint8_t { Pair = 0, Negative = 1, Positive = 2 };

    Kind kind = Kind::Negative;
    // With `Pair`: the negative piece first, then the positive one.
    T negative{};
    T positive{};

    static SplitOutcome pair(T neg, T pos) { return {Kind::Pair, std::move(neg), std::move(pos)}; }
    static SplitOutcome negative_side() { return {Kind::Negative, T{}, T{}}; }
    static SplitOutcome positive_side() { return {Kind::Positive, T{}, T{}}; }

    bool operator==(const SplitOutcome&) const = default;
};

}  // namespace vistel2d
