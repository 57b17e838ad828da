// The graph the search works on: node labels, ascending in- and out-neighbour lists, and the size
// statistics that the run driver compares before any search. Built once from a loader, then only
// read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "graph_matching/arg_loader.hpp"

namespace vflib {

class AttributedGraph {
public:
    explicit AttributedGraph(ARGLoader& loader);

    uint32_t in_degree(uint32_t node) const {
        return static_cast<uint32_t>(in_neighbours[node].size());
    }
    uint32_t out_degree(uint32_t node) const {
        return static_cast<uint32_t>(out_neighbours[node].size());
    }
    // Binary search: the neighbour lists are ascending.
    bool has_edge(uint32_t from, uint32_t to) const {
        const auto& list = out_neighbours[from];
        return std::binary_search(list.begin(), list.end(), to);
    }

    uint32_t num_nodes = 0;
    uint32_t num_node_labels = 0;
    uint32_t num_edge_labels = 0;
    uint32_t degree_sum = 0;
    uint32_t num_out_edges = 0;
    uint32_t num_in_edges = 0;
    uint32_t max_in_degree = 0;
    uint32_t max_out_degree = 0;
    uint32_t max_degree = 0;
    std::vector<int32_t> node_attrs;
    std::vector<std::vector<uint32_t>> in_neighbours;
    std::vector<std::vector<uint32_t>> out_neighbours;
};

}  // namespace vflib
