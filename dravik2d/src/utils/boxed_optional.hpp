#pragma once

#include <memory>
#include <optional>

namespace dravik2d {

// An optional value kept on the heap, for a large record that seldom holds one: the record pays a
// pointer, not the value's size. Read and written as a std::optional of T; copies copy the value.
template <class T>
class BoxedOptional {
public:
    BoxedOptional() = default;
    BoxedOptional(std::nullopt_t) {}
    BoxedOptional(const T& value) : box_(std::make_unique<T>(value)) {}
    BoxedOptional(const BoxedOptional& other) : box_(other.box_ ? std::make_unique<T>(*other.box_) : nullptr) {}
    BoxedOptional(BoxedOptional&&) noexcept = default;
    BoxedOptional& operator=(const BoxedOptional& other) {
        if (!other.box_) {
            box_.reset();
        } else if (this != &other) {
            *this = *other.box_;
        }
        return *this;
    }
    BoxedOptional& operator=(BoxedOptional&&) noexcept = default;
    BoxedOptional& operator=(const T& value) {
        if (box_) {
            *box_ = value;
        } else {
            box_ = std::make_unique<T>(value);
        }
        return *this;
    }
    BoxedOptional& operator=(std::nullopt_t) {
        box_.reset();
        return *this;
    }

    bool has_value() const { return box_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const T& operator*() const { return *box_; }
    T& operator*() { return *box_; }
    const T* operator->() const { return box_.get(); }
    T* operator->() { return box_.get(); }
    void reset() { box_.reset(); }

    friend bool operator==(const BoxedOptional& a, const BoxedOptional& b) {
        return a.has_value() ? b.has_value() && *a == *b : !b.has_value();
    }
    friend bool operator==(const BoxedOptional& a, const T& value) { return a.has_value() && *a == value; }

private:
    std::unique_ptr<T> box_;
};

}  // namespace dravik2d
