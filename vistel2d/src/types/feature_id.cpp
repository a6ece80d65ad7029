/*
 * Prints the two feature id forms to a stream: the kind with its index, or the packed 32-bit value
 * in hexadecimal.
 */
#include "vistel2d/src/types/feature_id.hpp"

#include <ios>

namespace vistel2d {

std::ostream& operator<<(std::ostream& os, const FeatureId& f) {
    switch (f.kind) {
        case FeatureId::Kind::Vertex: return os << "Vertex(" << f.index << ")";
        case FeatureId::Kind::Face: return os << "Face(" << f.index << ")";
        case FeatureId::Kind::Unknown: break;
    }
    return os << "Unknown";
}

std::ostream& operator<<(std::ostream& os, const PackedFeatureId& f) {
    // std::hex sticks to the stream, so the flags are saved and put back to keep later integers
    // decimal.
    std::ios_base::fmtflags flags = os.flags();
    os << "PackedFeatureId(0x" << std::hex << f.value << ")";
    os.flags(flags);
    return os;
}

}  // namespace vistel2d
