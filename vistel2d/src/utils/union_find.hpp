#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "vistel2d/src/base/fatal.hpp"

namespace vistel2d {

// A key of a union-find structure: keys are numbered 0, 1, 2, ... in creation order.
struct IntKey {
    std::uint32_t value = 0;

    static constexpr IntKey from_index(std::uint32_t i) { return {i}; }
    constexpr std::uint32_t index() const { return value; }

    constexpr bool operator==(const IntKey&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, IntKey k) { return os << "IntKey(" << k.value << ")"; }

// Disjoint sets over keys K (any type with `index()` and `from_index(u32)`), by rank with path
// compression. A key the structure did not create is a fatal index error.
template <class K = IntKey>
class UnionFind {
public:
    std::uint32_t len() const { return static_cast<std::uint32_t>(parent_.size()); }
    bool is_empty() const { return parent_.empty(); }
    void reserve(std::size_t n) {
        parent_.reserve(n);
        rank_.reserve(n);
    }

    // A new key, alone in its set.
    K new_key() {
        const auto i = static_cast<std::uint32_t>(parent_.size());
        parent_.push_back(i);
        rank_.push_back(0);
        return K::from_index(i);
    }

    // The key that stands for the set of `key`.
    K find(K key) {
        std::uint32_t root = key.index();
        while (checked_at(parent_, root) != root) root = parent_[root];
        // Point the whole path at the root so later searches are short.
        std::uint32_t i = key.index();
        while (parent_[i] != root) {
            const std::uint32_t next = parent_[i];
            parent_[i] = root;
            i = next;
        }
        return K::from_index(root);
    }

    // Joins the sets of `a` and `b`; the root of the lower-ranked set goes under the other,
    // `a`'s root staying on equal ranks.
    void union_keys(K a, K b) {
        const std::uint32_t ra = find(a).index();
        const std::uint32_t rb = find(b).index();
        if (ra == rb) return;
        if (rank_[ra] < rank_[rb]) {
            parent_[ra] = rb;
        } else {
            parent_[rb] = ra;
            if (rank_[ra] == rank_[rb]) ++rank_[ra];
        }
    }

    bool unioned(K a, K b) { return find(a) == find(b); }

private:
    std::vector<std::uint32_t> parent_;
    std::vector<std::uint32_t> rank_;
};

}  // namespace vistel2d
