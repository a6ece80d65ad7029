#pragma once

#include <memory>
#include <utility>

namespace vistel2d {

// The state that a composite-shape manifold algorithm keeps for one pair between calls.
class WorkspaceData {
public:
    virtual ~WorkspaceData() = default;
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

}  // namespace vistel2d
