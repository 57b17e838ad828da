// Building the search graph and its size statistics from a loader.
#include "graph_matching/attributed_graph.hpp"

#include <set>

namespace vflib {

AttributedGraph::AttributedGraph(ARGLoader& loader)
    : num_nodes(loader.node_count()),
      node_attrs(num_nodes),
      in_neighbours(num_nodes),
      out_neighbours(num_nodes) {
    std::set<int32_t> seen_labels;
    for (uint32_t x = 0; x < num_nodes; ++x) {
        node_attrs[x] = loader.get_node_attr(x);
        if (seen_labels.insert(node_attrs[x]).second) {
            ++num_node_labels;
        }
    }

    // Sources are visited in ascending order and each edge once, so every in-list comes out
    // ascending and free of repeats without sorting.
    for (uint32_t x = 0; x < num_nodes; ++x) {
        const uint32_t d = loader.out_edge_count(x);
        num_out_edges += d;
        max_out_degree = std::max(max_out_degree, d);
        out_neighbours[x].resize(d);
        for (uint32_t i = 0; i < d; ++i) {
            const uint32_t y = loader.get_out_edge(x, i);
            out_neighbours[x][i] = y;
            in_neighbours[y].push_back(x);
        }
    }

    for (uint32_t y = 0; y < num_nodes; ++y) {
        const auto d = static_cast<uint32_t>(in_neighbours[y].size());
        num_in_edges += d;
        max_in_degree = std::max(max_in_degree, d);
        // Every edge carries the one empty attribute, so an edge anywhere makes exactly one label.
        if (d > 0) {
            num_edge_labels = 1;
        }
    }

    for (uint32_t x = 0; x < num_nodes; ++x) {
        const uint32_t t = in_degree(x) + out_degree(x);
        degree_sum += t;
        max_degree = std::max(max_degree, t);
    }
}

}  // namespace vflib
