#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dravik2d/src/dynamics/solver/lanes.hpp"
#include "dravik2d/src/utils/growing_list.hpp"
#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

// An order of one constraint list in which constraints go four at a time into lanes without
// changing a result.
//
// In a Gauss-Seidel sweep a constraint reads and writes only its own data and the velocities of
// its (at most two) bodies. Two constraints without a common body therefore commute, and may
// even run side by side; two with a common body must keep their list order. Each constraint gets
// a level one above the highest level of the earlier constraints on its bodies: constraints of
// one level share no body, and levels taken in increasing order keep every pair that shares a
// body in list order. So the sweep in levels, each level in groups of up to four constraints,
// gives every constraint exactly the inputs it has in list order.
//
// Only constraints of one class (a point count, say) share a group, so that lanes run the same
// code. The buffers keep their storage from one build to the next.
class LaneSchedule {
public:
    // Up to four constraints solved side by side: positions [first, first + count) of `order`.
    struct Group {
        std::uint32_t first;
        std::uint32_t count;

        // The position in the group that lane i takes its constraint from: unused lanes repeat
        // the first.
        std::uint32_t source_of_lane(int i) const {
            return i < static_cast<int>(count) ? static_cast<std::uint32_t>(i) : 0;
        }
    };

    // Schedules constraints 0 … n−1, where bodies_of(i) gives the two bodies of constraint i (the
    // same one twice for a one-body constraint) and class_of(i) its class, below `classes`. A body
    // at or beyond `body_count` is fatal, as it would be for the sweep.
    template <class BodiesOf, class ClassOf>
    void build(std::size_t n, std::size_t body_count, std::uint32_t classes, BodiesOf&& bodies_of, ClassOf&& class_of) {
        resize_discarding(keys_, n);
        resize_discarding(body_level_, body_count);
        std::fill(body_level_.begin(), body_level_.end(), 0);
        std::uint32_t depth = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const auto [a, b] = bodies_of(i);
            if (a >= body_count) vistel2d::fatal_index(a, body_count);
            if (b >= body_count) vistel2d::fatal_index(b, body_count);
            const std::uint32_t level = std::max(body_level_[a], body_level_[b]) + 1;
            body_level_[a] = level;
            body_level_[b] = level;
            if (level > depth) depth = level;
            keys_[i] = (level - 1) * classes + class_of(i);
        }
        group(depth * classes);
    }

    // Constraint positions in solving order.
    std::span<const std::uint32_t> order() const { return order_; }
    std::span<const Group> groups() const { return groups_; }

private:
    // Sorts the constraints by key (stable) and cuts each key's run into groups of four.
    void group(std::size_t key_count);

    std::vector<std::uint32_t> body_level_;
    std::vector<std::uint32_t> keys_;
    std::vector<std::uint32_t> key_start_;
    std::vector<std::uint32_t> order_;
    std::vector<Group> groups_;
};

}  // namespace dravik2d
