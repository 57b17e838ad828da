// Filling a loader from plain vectors, with the refusals of malformed graph data.
#include "graph_matching/python_arg_loader.hpp"

#include <algorithm>

#include "graph_matching/fatal_error.hpp"

namespace vflib {

PythonARGLoader::PythonARGLoader(const std::vector<uint32_t>& node_ids,
                                 const std::vector<int32_t>& node_labels,
                                 const std::vector<std::pair<uint32_t, uint32_t>>& edges,
                                 const std::vector<int32_t>& edge_attrs, bool undirected) {
    const auto n = static_cast<uint32_t>(node_ids.size());
    num_nodes = n;
    node_attrs.resize(n);
    out_edges.resize(n);

    if (node_labels.size() != node_ids.size()) {
        fatal_error("Mismatch of sizes 'passed_nodes' and 'passed_node_attrs'");
    }
    for (uint32_t i = 0; i < n; ++i) {
        node_attrs[i] = node_labels[i];
        if (node_ids[i] != i) {
            fatal_error("Cannot add node. Indices must be provided in order 0, ..., N-1 :)");
        }
    }
    if (!edge_attrs.empty()) {
        fatal_error("Cannot accept edge attrs");
    }
    // A repeated edge, or in undirected mode an edge given both ways, leaves one entry per
    // direction.
    for (const auto& [a, b] : edges) {
        if (std::max(a, b) >= n || a == b) {
            fatal_error("Cannot add edge ");
        }
        out_edges[a].emplace(b, Empty{});
        if (undirected) {
            out_edges[b].emplace(a, Empty{});
        }
    }
}

}  // namespace vflib
