#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace vistel2d {

// A vector whose first N elements live in place; beyond N it moves everything to the heap and
// goes on there. Scratch lists of walks use it: most fit in place and allocate nothing, the
// rare long one still works. `clear` returns to the in-place storage, keeping the heap's capacity.
template <class T, std::size_t N>
class SmallVec {
public:
    SmallVec() = default;
    // The in-place storage makes moves as dear as copies; scratch lists are never moved.
    SmallVec(const SmallVec&) = delete;
    SmallVec& operator=(const SmallVec&) = delete;

    bool empty() const { return len_ == 0; }
    std::size_t size() const { return len_; }
    bool spilled() const { return spilled_; }

    void clear() {
        len_ = 0;
        heap_.clear();
        spilled_ = false;
    }

    void push_back(T value) {
        if (!spilled_) {
            if (len_ < N) {
                in_place_[len_++] = std::move(value);
                return;
            }
            heap_.reserve(2 * N);
            heap_.assign(std::make_move_iterator(in_place_.begin()), std::make_move_iterator(in_place_.end()));
            spilled_ = true;
        }
        heap_.push_back(std::move(value));
        len_ = heap_.size();
    }

    // Callers check `empty` first.
    void pop_back() {
        if (spilled_) heap_.pop_back();
        --len_;
    }

    T* data() { return spilled_ ? heap_.data() : in_place_.data(); }
    const T* data() const { return spilled_ ? heap_.data() : in_place_.data(); }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    T& front() { return data()[0]; }
    T& back() { return data()[len_ - 1]; }

private:
    std::array<T, N> in_place_{};
    std::vector<T> heap_;
    std::size_t len_ = 0;
    bool spilled_ = false;
};

}  // namespace vistel2d
