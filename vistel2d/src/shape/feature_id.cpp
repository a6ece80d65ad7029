/*
 * Writes a FeatureId as "Vertex(i)", "Face(i)" or "Unknown"; a kind value outside the three named
 * ones also prints "Unknown".
 */
#include "vistel2d/src/shape/feature_id.hpp"

namespace vistel2d {

std::ostream& operator<<(std::ostream& os, const FeatureId& f) {
    switch (f.kind) {
        case FeatureId::Kind::Vertex: return os << "Vertex(" << f.index << ")";
        case FeatureId::Kind::Face: return os << "Face(" << f.index << ")";
        case FeatureId::Kind::Unknown: break;
    }
    return os << "Unknown";
}

}  // namespace vistel2d
