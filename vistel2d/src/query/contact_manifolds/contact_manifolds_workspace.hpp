#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "vistel2d/src/bounding_volume/aabb.hpp"
#include "vistel2d/src/utils/hash.hpp"

namespace vistel2d {

struct TriMeshShapeContactManifoldsWorkspace;
struct HeightFieldShapeContactManifoldsWorkspace;
struct HeightFieldCompositeShapeContactManifoldsWorkspace;
struct CompositeShapeCompositeShapeContactManifoldsWorkspace;
struct CompositeShapeShapeContactManifoldsWorkspace;

// The workspace behind a `WorkspaceData`; the alternative's index is the kind's tag.
using TypedWorkspaceData =
    std::variant<const TriMeshShapeContactManifoldsWorkspace*, const HeightFieldShapeContactManifoldsWorkspace*,
                 const HeightFieldCompositeShapeContactManifoldsWorkspace*,
                 const CompositeShapeCompositeShapeContactManifoldsWorkspace*,
                 const CompositeShapeShapeContactManifoldsWorkspace*>;

// The state that a composite-shape manifold algorithm keeps for one pair between calls. Kinds are
// told apart by their exact type (`typeid`).
class WorkspaceData {
public:
    virtual ~WorkspaceData() = default;
    virtual TypedWorkspaceData as_typed_workspace_data() const = 0;
    virtual std::unique_ptr<WorkspaceData> clone_dyn() const = 0;

protected:
    WorkspaceData() = default;
    WorkspaceData(const WorkspaceData&) = default;
    WorkspaceData& operator=(const WorkspaceData&) = default;
};

// An owned workspace of any kind; copies are deep, through the workspace's own copy.
class ContactManifoldsWorkspace {
public:
    explicit ContactManifoldsWorkspace(std::unique_ptr<WorkspaceData> data) : data_(std::move(data)) {}
    ContactManifoldsWorkspace(const ContactManifoldsWorkspace& o) : data_(o.data_ ? o.data_->clone_dyn() : nullptr) {}
    ContactManifoldsWorkspace& operator=(const ContactManifoldsWorkspace& o) {
        if (this != &o) data_ = o.data_ ? o.data_->clone_dyn() : nullptr;
        return *this;
    }
    ContactManifoldsWorkspace(ContactManifoldsWorkspace&&) noexcept = default;
    ContactManifoldsWorkspace& operator=(ContactManifoldsWorkspace&&) noexcept = default;

    const WorkspaceData* data() const { return data_.get(); }
    WorkspaceData* data_mut() { return data_.get(); }

private:
    std::unique_ptr<WorkspaceData> data_;
};

// A pair's workspace or none, in one pointer: none is a workspace without data. Every contact
// pair holds one, and an optional's flag would pad it to 16 bytes.
class OptionalWorkspace {
public:
    OptionalWorkspace() = default;
    OptionalWorkspace(std::nullopt_t) {}

    bool has_value() const { return workspace_.data() != nullptr; }
    explicit operator bool() const { return has_value(); }
    ContactManifoldsWorkspace& operator*() { return workspace_; }
    const ContactManifoldsWorkspace& operator*() const { return workspace_; }
    ContactManifoldsWorkspace* operator->() { return &workspace_; }
    const ContactManifoldsWorkspace* operator->() const { return &workspace_; }

    ContactManifoldsWorkspace& emplace(std::unique_ptr<WorkspaceData> data) {
        workspace_ = ContactManifoldsWorkspace(std::move(data));
        return workspace_;
    }
    void reset() { workspace_ = ContactManifoldsWorkspace(nullptr); }

private:
    ContactManifoldsWorkspace workspace_{nullptr};
};

// The workspace of kind W held by the pair; any other kind, or none, is replaced by a new one.
template <class W>
W& ensure_workspace_exists(OptionalWorkspace& workspace) {
    if (workspace) {
        WorkspaceData* data = workspace->data_mut();
        if (typeid(*data) == typeid(W)) return static_cast<W&>(*data);
    }
    auto made = std::make_unique<W>();
    W& result = *made;
    workspace.emplace(std::move(made));
    return result;
}

// The triangles met by the other shape's enlarged box, in the order of the manifold list.
struct TriMeshShapeContactManifoldsWorkspace final : WorkspaceData {
    std::vector<std::uint32_t> interferences;
    std::vector<std::uint32_t> old_interferences;
    // The box (mesh frame) for which `interferences` was collected; the invalid box contains none.
    Aabb local_aabb2 = Aabb::new_invalid();

    TypedWorkspaceData as_typed_workspace_data() const override;
    std::unique_ptr<WorkspaceData> clone_dyn() const override;
};

// Which manifold of the pair's list belongs to a pair of parts, and whether the pair was met in
// the call whose timestamp it carries.
struct SubDetector {
    std::size_t manifold_id = 0;
    bool timestamp = false;

    bool operator==(const SubDetector&) const = default;
};

// The layout shared by the workspaces that keep one sub-detector per part pair.
template <class Key>
struct SubDetectorWorkspace : WorkspaceData {
    using KeyType = Key;

    std::unordered_map<Key, SubDetector, IntHasher> detectors;
    // Flipped at every call; sub-detectors not stamped with the new value are dropped.
    bool timestamp = false;
};

// Keyed by segment id.
struct HeightFieldShapeContactManifoldsWorkspace final : SubDetectorWorkspace<std::uint32_t> {
    TypedWorkspaceData as_typed_workspace_data() const override;
    std::unique_ptr<WorkspaceData> clone_dyn() const override;
};

// Keyed by (segment id, part id), whichever side the heightfield is on.
struct HeightFieldCompositeShapeContactManifoldsWorkspace final
    : SubDetectorWorkspace<std::pair<std::uint32_t, std::uint32_t>> {
    TypedWorkspaceData as_typed_workspace_data() const override;
    std::unique_ptr<WorkspaceData> clone_dyn() const override;
};

// Keyed by (part id of shape 1, part id of shape 2).
struct CompositeShapeCompositeShapeContactManifoldsWorkspace final
    : SubDetectorWorkspace<std::pair<std::uint32_t, std::uint32_t>> {
    TypedWorkspaceData as_typed_workspace_data() const override;
    std::unique_ptr<WorkspaceData> clone_dyn() const override;
};

// Keyed by part id.
struct CompositeShapeShapeContactManifoldsWorkspace final : SubDetectorWorkspace<std::uint32_t> {
    TypedWorkspaceData as_typed_workspace_data() const override;
    std::unique_ptr<WorkspaceData> clone_dyn() const override;
};

}  // namespace vistel2d
