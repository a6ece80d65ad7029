#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace vistel2d {

// Max-heap stored as an implicit tree in a list, ordered by `operator>` alone.
// The standard heap functions leave equal entries in no fixed order; this one fixes it,
// so that best-first walks visit equally costly nodes in the same order on every run.
// `Storage` is any list with the operations of `std::vector` used below (a `ScratchVec` keeps a
// per-query heap off the heap).
template <class T, class Storage = std::vector<T>>
class BinaryHeap {
public:
    bool empty() const { return data_.empty(); }
    std::size_t size() const { return data_.size(); }
    void clear() { data_.clear(); }
    void reserve(std::size_t n) { data_.reserve(n); }
    // The greatest entry; the heap must not be empty.
    const T& top() const { return data_.front(); }

    void push(T item) {
        data_.push_back(std::move(item));
        sift_up(data_.size() - 1);
    }

    // Removes the greatest entry. The hole left at the top sinks to the bottom along the greater
    // child (the second one unless the first is strictly greater), then the last entry fills it
    // and rises while strictly greater than its parent.
    std::optional<T> pop() {
        return pop_with([this](T last) {
            const std::size_t end = data_.size();
            std::size_t pos = 0;
            std::size_t child = 1;
            while (child + 1 < end) {
                if (!(data_[child] > data_[child + 1])) ++child;
                data_[pos] = std::move(data_[child]);
                pos = child;
                child = 2 * pos + 1;
            }
            if (child + 1 == end) {
                data_[pos] = std::move(data_[child]);
                pos = child;
            }
            data_[pos] = std::move(last);
            sift_up(pos);
        });
    }

    // Removes the greatest entry the other common way: the last entry takes the top and sinks
    // while a child is strictly greater, toward the second child only when it is strictly greater
    // than the first. Equal entries come out in another order than with `pop`; a caller whose
    // answers depend on that order keeps to one of the two.
    std::optional<T> pop_sinking_last() {
        return pop_with([this](T last) {
            const std::size_t end = data_.size();
            std::size_t pos = 0;
            for (;;) {
                std::size_t child = 2 * pos + 1;
                if (child >= end) break;
                if (child + 1 < end && data_[child + 1] > data_[child]) ++child;
                if (!(data_[child] > last)) break;
                data_[pos] = std::move(data_[child]);
                pos = child;
            }
            data_[pos] = std::move(last);
        });
    }

private:
    // Takes the top and the last entry out; `settle` puts the last back into the remaining ones.
    template <class F>
    std::optional<T> pop_with(F&& settle) {
        if (data_.empty()) return std::nullopt;
        T top = std::move(data_.front());
        T last = std::move(data_.back());
        data_.pop_back();
        if (!data_.empty()) settle(std::move(last));
        return top;
    }

    void sift_up(std::size_t pos) {
        T item = std::move(data_[pos]);
        while (pos > 0) {
            std::size_t parent = (pos - 1) / 2;
            if (!(item > data_[parent])) break;
            data_[pos] = std::move(data_[parent]);
            pos = parent;
        }
        data_[pos] = std::move(item);
    }

    Storage data_;
};

}  // namespace vistel2d
