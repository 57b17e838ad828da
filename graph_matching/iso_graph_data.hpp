// The molecular graph in the plain form that the engine's loaders are built from: node ids 0..n-1,
// one element label per node, edges as pairs of node ids, and edge attributes (always empty).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace molvex {

struct IsoGraphData {
    std::vector<uint32_t> node_ids;
    std::vector<int32_t> node_labels;
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    std::vector<int32_t> edge_attrs;
};

}  // namespace molvex
