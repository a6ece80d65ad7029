#pragma once

// The four-way bounding-volume tree: records, full build, walks and incremental update.
#include "vistel2d/src/partitioning/bounding_volume_intersections_visitor.hpp"
#include "vistel2d/src/partitioning/qbvh/build.hpp"
#include "vistel2d/src/partitioning/qbvh/qbvh.hpp"
#include "vistel2d/src/partitioning/qbvh/traversal.hpp"
#include "vistel2d/src/partitioning/qbvh/update.hpp"
#include "vistel2d/src/partitioning/visitor.hpp"
