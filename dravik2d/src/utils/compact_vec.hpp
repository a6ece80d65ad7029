#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>

#include "vistel2d/src/base/fatal.hpp"

namespace dravik2d {

// A list of trivially copyable entries kept in place up to N of them and on the heap beyond: a
// contact manifold's one or two solver contacts then take no heap block of their own (a block of
// two takes 96 bytes of heap for 80 of entries, and a pointer, a length and a capacity besides).
// Once on the heap it stays there, keeping its capacity as a vector does. The heap list's
// pointer, length and capacity sit in the in-place room, and one byte tells which is in use: the
// fields after a `[[no_unique_address]]` list fill its tail padding. Unlike the geometry layer's
// `ScratchVec`, the scratch of one query, it is copied with the record that holds it and checks
// its indices.
template <class T, std::size_t N>
class CompactVec {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    static_assert(N >= 1 && N < 255);

    struct Heap {
        T* items;
        std::uint32_t size;
        std::uint32_t capacity;
    };
    static_assert(sizeof(Heap) <= N * sizeof(T), "the in-place room holds the heap list's fields");
    static constexpr std::uint8_t ON_HEAP = 255;

public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;

    CompactVec() = default;
    CompactVec(std::initializer_list<T> init) {
        reserve(init.size());
        for (const T& v : init) push_back(v);
    }
    CompactVec(const CompactVec& other) { assign_from(other); }
    CompactVec(CompactVec&& other) noexcept { take(other); }
    CompactVec& operator=(const CompactVec& other) {
        if (this != &other) {
            clear();
            assign_from(other);
        }
        return *this;
    }
    // The heap list changes hands; an in-place one is copied.
    CompactVec& operator=(CompactVec&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~CompactVec() { release(); }

    std::size_t size() const { return on_heap() ? heap().size : tag_; }
    bool empty() const { return size() == 0; }
    std::size_t capacity() const { return on_heap() ? heap().capacity : N; }
    T* data() { return on_heap() ? heap().items : local(); }
    const T* data() const { return on_heap() ? heap().items : local(); }
    T* begin() { return data(); }
    T* end() { return data() + size(); }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size(); }

    T& operator[](std::size_t i) {
        if (i >= size()) vistel2d::fatal_index(i, size());
        return data()[i];
    }
    const T& operator[](std::size_t i) const {
        if (i >= size()) vistel2d::fatal_index(i, size());
        return data()[i];
    }
    T& front() { return (*this)[0]; }
    const T& front() const { return (*this)[0]; }
    T& back() { return (*this)[size() - 1]; }
    const T& back() const { return (*this)[size() - 1]; }

    void reserve(std::size_t n) {
        if (n > capacity()) grow_to(n);
    }
    void push_back(const T& v) {
        if (tag_ < N) {
            local()[tag_++] = v;
        } else {
            push_back_beyond_room(v);
        }
    }
    void pop_back() {
        if (empty()) vistel2d::fatal_index(0, 0);
        set_size(size() - 1);
    }
    void clear() {
        if (on_heap()) {
            set_size(0);
        } else {
            tag_ = 0;
        }
    }
    // New entries are value-initialized (or copies of `fill`).
    void resize(std::size_t n, const T& fill = T{}) {
        reserve(n);
        for (std::size_t i = size(); i < n; ++i) data()[i] = fill;
        set_size(n);
    }
    void assign(std::size_t n, const T& fill) {
        clear();
        resize(n, fill);
    }

    bool operator==(const CompactVec& o) const {
        if (size() != o.size()) return false;
        for (std::size_t i = 0; i < size(); ++i)
            if (!(data()[i] == o.data()[i])) return false;
        return true;
    }

private:
    bool on_heap() const { return tag_ == ON_HEAP; }
    T* local() { return std::launder(reinterpret_cast<T*>(room_)); }
    const T* local() const { return std::launder(reinterpret_cast<const T*>(room_)); }
    Heap heap() const {
        Heap h;
        std::memcpy(&h, room_, sizeof h);
        return h;
    }
    void set_heap(const Heap& h) { std::memcpy(room_, &h, sizeof h); }
    void set_size(std::size_t n) {
        if (on_heap()) {
            Heap h = heap();
            h.size = static_cast<std::uint32_t>(n);
            set_heap(h);
        } else {
            tag_ = static_cast<std::uint8_t>(n);
        }
    }

    // push_back on a full in-place list or a heap one.
    void push_back_beyond_room(const T& v) {
        const std::size_t n = size();
        if (n == capacity()) {
            // `v` may be one of the entries: keep a copy before the storage moves.
            const T copy = v;
            grow_to(n + n / 2 + 1);
            data()[n] = copy;
        } else {
            data()[n] = v;
        }
        set_size(n + 1);
    }

    void grow_to(std::size_t n) {
        if (n > UINT32_MAX) vistel2d::fatal("a small list cannot hold more than 4294967295 entries");
        T* items = static_cast<T*>(::operator new(n * sizeof(T)));
        const std::size_t count = size();
        if (count != 0) std::memcpy(static_cast<void*>(items), data(), count * sizeof(T));
        release();
        tag_ = ON_HEAP;
        set_heap({items, static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(n)});
    }
    void release() {
        if (on_heap()) ::operator delete(heap().items);
        tag_ = 0;
    }
    void assign_from(const CompactVec& other) {
        reserve(other.size());
        if (!other.empty()) std::memcpy(static_cast<void*>(data()), other.data(), other.size() * sizeof(T));
        set_size(other.size());
    }
    // Takes `other`'s entries, leaving it empty and in place; this list holds nothing.
    void take(CompactVec& other) {
        std::memcpy(room_, other.room_, sizeof room_);
        tag_ = other.tag_;
        other.tag_ = 0;
    }

    alignas(T) unsigned char room_[N * sizeof(T)]{};
    std::uint8_t tag_ = 0;  // the in-place length, or ON_HEAP
};

}  // namespace dravik2d
