#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
        hold(order_, n);
        order_count_ = n;
        build(n, body_count, classes, bodies_of, class_of, order_.data());
    }

    // As above, the order written to order[0, n) instead of kept: `order()` is not that of this
    // build.
    template <class BodiesOf, class ClassOf>
    void build(std::size_t n, std::size_t body_count, std::uint32_t classes, BodiesOf&& bodies_of, ClassOf&& class_of,
               std::uint32_t* order) {
        VISTEL2D_DEBUG_ASSERT(classes <= CLASS_MASK, "a class must fit beside the stand-in's");
        // Links with no successor lead to a stand-in constraint n, of a class of its own, and a
        // body's first constraint links after a spare link 2n: the passes below need no test for
        // either.
        const auto none = static_cast<std::uint32_t>(n);
        const std::uint32_t unlinked = 2 * none;
        hold(state_, n + 1);
        hold(next_, 2 * n + 1);
        hold(body_last_, body_count);
        hold(queue_, n + LANES);
        if (heads_.size() < classes + 1) {
            heads_.resize(classes + 1);
            tails_.resize(classes + 1);
        }
        std::uint32_t* const __restrict next = next_.data();
        std::uint32_t* const __restrict body_last = body_last_.data();
        State* const __restrict state = state_.data();
        std::uint32_t* const __restrict counts = tails_.data();
        std::fill_n(body_last, body_count, unlinked);
        std::fill_n(counts, classes + 1, 0);
        // Each constraint's successor on each of its bodies, how many predecessors it waits for,
        // and its class, read here in list order rather than later in solving order. A body's last
        // constraint is kept as the position of its link to the next one: linking does not read
        // that constraint's bodies again to find which side the body is on. The constraints ready
        // from the start are noted in the order, which is written only once they are queued.
        std::uint32_t ready = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const auto [a, b] = bodies_of(i);
            if (a >= body_count) vistel2d::fatal_index(a, body_count);
            if (b >= body_count) vistel2d::fatal_index(b, body_count);
            const std::uint32_t cls = class_of(i);
            VISTEL2D_DEBUG_ASSERT(cls < classes, "a class beyond the count");
            const auto c = static_cast<std::uint32_t>(i);
            std::uint32_t before = body_last[a];
            next[before] = c;
            State waits = before != unlinked ? ONE_WAIT : 0;
            body_last[a] = 2 * c;
            if (b != a) {
                before = body_last[b];
                next[before] = c;
                waits += before != unlinked ? ONE_WAIT : 0;
                body_last[b] = 2 * c + 1;
            }
            next[2 * i] = none;
            next[2 * i + 1] = none;
            state[i] = waits | cls;
            ++counts[cls];
            order[ready] = c;
            ready += waits == 0 ? 1 : 0;
        }
        group(n, classes, ready, next, state, queue_.data(), order);
    }

    // Constraint positions in solving order.
    std::span<const std::uint32_t> order() const { return {order_.data(), order_count_}; }
    std::span<const Group> groups() const { return groups_; }

private:
    // Per constraint: how many of its predecessors are not yet placed, in ONE_WAITs, and its class
    // in the bits below. Not bytes: byte stores may alias any list, which would have every pass
    // read its other lists again after each one.
    using State = std::uint32_t;
    static constexpr State CLASS_MASK = 0xFF;
    static constexpr State ONE_WAIT = CLASS_MASK + 1;
    // Far more than the decrements of one group: the stand-in is never ready.
    static constexpr State STAND_IN_WAITS = 0xFFFF * ONE_WAIT;

    // Takes groups of ready constraints until all are placed: from a class with four ready when
    // there is one, else from the class with the most; each class's ready constraints in the order
    // they became ready. The first `ready` of `order` are those ready from the start.
    void group(std::size_t n, std::uint32_t classes, std::uint32_t ready, const std::uint32_t* __restrict next,
               State* __restrict state, std::uint32_t* __restrict queue, std::uint32_t* __restrict order) {
        std::uint32_t* const __restrict heads = heads_.data();
        std::uint32_t* const __restrict tails = tails_.data();
        // Class k's ready constraints are queue[heads[k], tails[k]): one queue per class in one
        // list, each with room for all of its class, the stand-in's after them.
        std::uint32_t end = 0;
        for (std::uint32_t k = 0; k < classes; ++k) {
            const std::uint32_t count = tails[k];
            heads[k] = end;
            tails[k] = end;
            end += count;
        }
        heads[classes] = end;
        tails[classes] = end;
        state[n] = STAND_IN_WAITS | classes;
        for (std::uint32_t j = 0; j < ready; ++j) {
            const std::uint32_t c = order[j];
            queue[tails[state[c] & CLASS_MASK]++] = c;
        }
        groups_.clear();
        std::size_t placed = 0;
        while (placed < n) {
            std::uint32_t pick = 0;
            std::uint32_t most = 0;
            for (std::uint32_t k = 0; k < classes; ++k) {
                const std::uint32_t waiting = tails[k] - heads[k];
                if (waiting > most) {
                    pick = k;
                    most = waiting;
                    if (most >= static_cast<std::uint32_t>(LANES)) break;
                }
            }
            VISTEL2D_DEBUG_ASSERT(most > 0, "a constraint waits for one that is never placed");
            const std::uint32_t count = std::min(most, static_cast<std::uint32_t>(LANES));
            // The group's constraints first, then those they make ready: those must not join it.
            const std::uint32_t* taken = queue + heads[pick];
            heads[pick] += count;
            // Four at once where the order has room: a shorter group's spare entries are written
            // over by the next one.
            if (placed + LANES <= n) {
                std::memcpy(order + placed, taken, LANES * sizeof(std::uint32_t));
            } else {
                for (std::uint32_t j = 0; j < count; ++j) order[placed + j] = taken[j];
            }
            // A successor is written at its class's tail whether or not it is ready, which moves
            // on only if it is: the slot is free, as the queue has room for every constraint of
            // its class not yet taken in.
            for (std::uint32_t j = 0; j < count; ++j) {
                const std::uint32_t c = taken[j];
                for (std::uint32_t side = 0; side < 2; ++side) {
                    const std::uint32_t after = next[2 * std::size_t{c} + side];
                    const State s = state[after] - ONE_WAIT;
                    state[after] = s;
                    const std::uint32_t k = s & CLASS_MASK;
                    const std::uint32_t tail = tails[k];
                    queue[tail] = after;
                    tails[k] = tail + (s < ONE_WAIT ? 1 : 0);
                }
            }
            state[n] = STAND_IN_WAITS | classes;
            groups_.push_back({static_cast<std::uint32_t>(placed), count});
            placed += count;
        }
    }

    // The lists below serve builds of any size: they grow, and are never cut to a smaller build
    // only to be filled again for a larger one.
    template <class T>
    static void hold(std::vector<T>& list, std::size_t n) {
        if (list.size() < n) resize_discarding(list, n);
    }

    // Per constraint, and the stand-in's.
    std::vector<State> state_;
    // Per constraint: its successors on its first and second body (the stand-in: none); then the
    // spare link.
    std::vector<std::uint32_t> next_;
    std::vector<std::uint32_t> body_last_;
    // Per class, and the stand-in's; while linking, the tails count the constraints of the class.
    std::vector<std::uint32_t> heads_;
    std::vector<std::uint32_t> tails_;
    std::vector<std::uint32_t> queue_;
    std::vector<std::uint32_t> order_;
    std::size_t order_count_ = 0;
    std::vector<Group> groups_;
};

}  // namespace dravik2d
