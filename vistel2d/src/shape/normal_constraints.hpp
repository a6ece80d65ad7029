#pragma once

#include "vistel2d/src/math/iso2.hpp"

namespace vistel2d {

// A restriction of the contact normals that a part of a composite shape allows.
class NormalConstraints {
public:
    virtual ~NormalConstraints() = default;

    // Bends a unit normal (part frame) into the allowed set; false rejects the contact.
    virtual bool project_local_normal_mut(Vec2& normal) const = 0;
    // The constraint belongs to shape 1 of a pair: normal1 is in frame 1, normal2 in frame 2 and
    // pos12 places shape 2 in frame 1. False rejects the contact.
    virtual bool project_normals_side1(const Iso2& pos12, Vec2& normal1, Vec2& normal2) const = 0;
    // The same when the constraint belongs to shape 2.
    virtual bool project_normals_side2(const Iso2& pos12, Vec2& normal1, Vec2& normal2) const = 0;

protected:
    NormalConstraints() = default;
    NormalConstraints(const NormalConstraints&) = default;
    NormalConstraints& operator=(const NormalConstraints&) = default;
};

// The optional constraints of the two shapes of a pair.
struct NormalConstraintsPair {
    const NormalConstraints* first = nullptr;
    const NormalConstraints* second = nullptr;

    // Absent constraints accept; a refusal of the first stops before the second is asked.
    bool project_local_normals(const Iso2& pos12, Vec2& normal1, Vec2& normal2) const {
        if (first != nullptr && !first->project_normals_side1(pos12, normal1, normal2)) return false;
        if (second != nullptr) return second->project_normals_side2(pos12, normal1, normal2);
        return true;
    }
};

}  // namespace vistel2d
