#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vistel2d/src/math/iso2.hpp"
#include "vistel2d/src/query/contact_manifold.hpp"
#include "vistel2d/src/query/contact_manifolds/contact_manifolds_workspace.hpp"
#include "vistel2d/src/shape/normal_constraints.hpp"
#include "vistel2d/src/shape/shape.hpp"

namespace vistel2d {

// The composite-shape routines call the convex algorithms back through the dispatcher, which in
// turn includes them.
template <class ManifoldData, class ContactData>
class PersistentQueryDispatcher;

inline std::optional<Iso2> optional_pose(const Iso2* pose) {
    return pose != nullptr ? std::optional<Iso2>(*pose) : std::nullopt;
}

// The composite routes name their own part ("own") first; `flipped` says that it is shape 2 of the
// dispatcher's pair. These two put the pair back in the dispatcher's order.

// A new manifold for the part pair, with the parts' poses (null: none).
template <class Manifold>
Manifold flipped_part_manifold(bool flipped, std::uint32_t own_id, const Iso2* own_pose, std::uint32_t other_id,
                               const Iso2* other_pose) {
    Manifold made = flipped ? Manifold::with_data(other_id, own_id, {}) : Manifold::with_data(own_id, other_id, {});
    made.part_pos1 = optional_pose(flipped ? other_pose : own_pose);
    made.part_pos2 = optional_pose(flipped ? own_pose : other_pose);
    return made;
}

// The convex algorithms on the part pair; `pos12` places shape 2 of the dispatcher's pair in the
// frame of its shape 1.
template <class MD, class CD>
void contact_manifold_flipped(const PersistentQueryDispatcher<MD, CD>& dispatcher, bool flipped, const Iso2& pos12,
                              const Shape& own, const NormalConstraints* own_constraints, const Shape& other,
                              const NormalConstraints* other_constraints, Real prediction,
                              ContactManifold<MD, CD>& manifold) {
    if (flipped) {
        dispatcher.contact_manifold_convex_convex(pos12, other, own, other_constraints, own_constraints, prediction,
                                                  manifold);
    } else {
        dispatcher.contact_manifold_convex_convex(pos12, own, other, own_constraints, other_constraints, prediction,
                                                  manifold);
    }
}

// A pair's manifold list rebuilt in place by one call: the old manifolds stay at the front until
// `finish`, so that the list's storage is reused from call to call; each manifold of the new list
// is appended, either carried over from the old list or made afresh.
template <class Manifold>
class ManifoldListRebuild {
public:
    explicit ManifoldListRebuild(std::vector<Manifold>& manifolds)
        : manifolds_(manifolds), old_count_(manifolds.size()) {}
    ManifoldListRebuild(const ManifoldListRebuild&) = delete;
    ManifoldListRebuild& operator=(const ManifoldListRebuild&) = delete;

    std::size_t old_count() const { return old_count_; }
    std::size_t new_count() const { return manifolds_.size() - old_count_; }

    // Moved rather than copied: the old list is dropped at the end of the call anyway.
    Manifold& carry(std::size_t old_id) {
        Manifold& old = manifolds_[old_id];
        Manifold carried = std::move(old);
        old.points.clear();
        manifolds_.push_back(std::move(carried));
        return manifolds_.back();
    }

    Manifold& add(Manifold made) {
        manifolds_.push_back(std::move(made));
        return manifolds_.back();
    }

    void finish() {
        manifolds_.erase(manifolds_.begin(), manifolds_.begin() + static_cast<std::ptrdiff_t>(old_count_));
    }

private:
    std::vector<Manifold>& manifolds_;
    std::size_t old_count_;
};

// One call of a routine that keeps a sub-detector per part pair. Making it flips the workspace's
// timestamp and turns the pair's manifolds into the old list; each part pair found then gets its
// manifold at the end of the list; `finish` drops the sub-detectors and old manifolds not met.
template <class Key, class Manifold>
class SubDetectorPass {
public:
    SubDetectorPass(SubDetectorWorkspace<Key>& workspace, std::vector<Manifold>& manifolds)
        : detectors_(workspace.detectors), list_(manifolds) {
        workspace.timestamp = !workspace.timestamp;
        timestamp_ = workspace.timestamp;
    }
    SubDetectorPass(const SubDetectorPass&) = delete;
    SubDetectorPass& operator=(const SubDetectorPass&) = delete;

    // The manifold of the part pair `key`, valid until the next call: its old manifold carried
    // over, or `make_new`() when the pair has none (or names a manifold the old list lacks).
    template <class MakeNew>
    Manifold& manifold_for(const Key& key, MakeNew&& make_new) {
        const SubDetector stamped{list_.new_count(), timestamp_};
        auto [entry, inserted] = detectors_.try_emplace(key, stamped);
        Manifold& manifold = !inserted && entry->second.manifold_id < list_.old_count()
                                 ? list_.carry(entry->second.manifold_id)
                                 : list_.add(make_new());
        entry->second = stamped;
        return manifold;
    }

    void finish() {
        const bool t = timestamp_;
        std::erase_if(detectors_, [t](const auto& entry) { return entry.second.timestamp != t; });
        list_.finish();
    }

private:
    std::unordered_map<Key, SubDetector, IntHasher>& detectors_;
    ManifoldListRebuild<Manifold> list_;
    bool timestamp_ = false;
};

}  // namespace vistel2d
