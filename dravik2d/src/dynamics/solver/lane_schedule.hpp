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
// even run side by side; two with a common body must keep their list order. A constraint is
// ready once the constraints before it on its bodies have been placed; constraints ready at
// the same time share no body (of two on one body the later waits for the earlier). Groups of up
// to four ready constraints, taken one group after another, keep every pair that shares a body
// in list order, so the sweep group by group gives every constraint exactly the inputs it has in
// list order.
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
        resize_discarding(waits_, n);
        resize_discarding(next_, 2 * n);
        resize_discarding(body_last_, body_count);
        std::fill(body_last_.begin(), body_last_.end(), NONE);
        // Each constraint's successor on each of its bodies, and how many predecessors it waits for.
        // A body's last constraint is kept as the position of its link to the next one: linking
        // does not read that constraint's bodies again to find which side the body is on.
        for (std::size_t i = 0; i < n; ++i) {
            const auto [a, b] = bodies_of(i);
            if (a >= body_count) vistel2d::fatal_index(a, body_count);
            if (b >= body_count) vistel2d::fatal_index(b, body_count);
            const auto c = static_cast<std::uint32_t>(i);
            std::uint32_t waits = 0;
            for (std::uint32_t side = 0; side < 2; ++side) {
                const std::uint32_t body = side == 0 ? a : b;
                const std::uint32_t before = body_last_[body];
                if (before != NONE) {
                    next_[before] = c;
                    ++waits;
                }
                body_last_[body] = 2 * c + side;
                if (b == a) break;
            }
            next_[2 * i] = NONE;
            next_[2 * i + 1] = NONE;
            waits_[i] = static_cast<std::uint8_t>(waits);
        }
        group(n, classes, class_of);
    }

    // Constraint positions in solving order.
    std::span<const std::uint32_t> order() const { return order_; }
    std::span<const Group> groups() const { return groups_; }

private:
    static constexpr std::uint32_t NONE = UINT32_MAX;

    // Takes groups of ready constraints until all are placed: from a class with four ready when
    // there is one, else from the class with the most; each class's ready constraints in the order
    // they became ready.
    template <class ClassOf>
    void group(std::size_t n, std::uint32_t classes, ClassOf& class_of) {
        if (ready_.size() < classes) ready_.resize(classes);
        if (ready_head_.size() < classes) ready_head_.resize(classes);
        for (std::uint32_t k = 0; k < classes; ++k) {
            ready_[k].clear();
            ready_head_[k] = 0;
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (waits_[i] == 0) ready_[class_of(i)].push_back(static_cast<std::uint32_t>(i));
        }
        resize_discarding(order_, n);
        groups_.clear();
        std::size_t placed = 0;
        while (placed < n) {
            std::uint32_t pick = 0;
            std::size_t most = 0;
            for (std::uint32_t k = 0; k < classes; ++k) {
                const std::size_t waiting = ready_[k].size() - ready_head_[k];
                if (waiting > most) {
                    pick = k;
                    most = waiting;
                    if (most >= static_cast<std::size_t>(LANES)) break;
                }
            }
            VISTEL2D_DEBUG_ASSERT(most > 0, "a constraint waits for one that is never placed");
            const std::size_t count = std::min(most, static_cast<std::size_t>(LANES));
            const std::size_t first = placed;
            // The group's constraints first, then those they make ready: those must not join it.
            for (std::size_t j = 0; j < count; ++j) order_[placed++] = ready_[pick][ready_head_[pick]++];
            for (std::size_t j = first; j < placed; ++j) {
                const std::uint32_t c = order_[j];
                for (int side = 0; side < 2; ++side) {
                    const std::uint32_t after = next_[2 * std::size_t{c} + static_cast<std::size_t>(side)];
                    if (after != NONE && --waits_[after] == 0) ready_[class_of(after)].push_back(after);
                }
            }
            groups_.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(count)});
        }
    }

    // Per constraint: how many of its predecessors are not yet placed.
    std::vector<std::uint8_t> waits_;
    // Per constraint: its successors on its first and second body (NONE: none).
    std::vector<std::uint32_t> next_;
    std::vector<std::uint32_t> body_last_;
    std::vector<std::vector<std::uint32_t>> ready_;
    std::vector<std::size_t> ready_head_;
    std::vector<std::uint32_t> order_;
    std::vector<Group> groups_;
};

}  // namespace dravik2d
