// The loader that the automorphism generation fills from plain vectors (molvex::IsoGraphData):
// node ids 0..n-1, one label per node, edges as pairs, and edge attributes, which must be absent.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "graph_matching/arg_loader.hpp"

namespace vflib {

class PythonARGLoader : public FastStreamARGLoader {
public:
    // Refuses malformed data by throwing std::runtime_error (through fatal_error).
    // With `undirected` every edge is entered in both directions.
    PythonARGLoader(const std::vector<uint32_t>& node_ids, const std::vector<int32_t>& node_labels,
                    const std::vector<std::pair<uint32_t, uint32_t>>& edges,
                    const std::vector<int32_t>& edge_attrs, bool undirected);
};

}  // namespace vflib
