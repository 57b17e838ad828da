// The map-backed graph loader and its edge cursor.
#include "graph_matching/arg_loader.hpp"

namespace vflib {

FastStreamARGLoader::FastStreamARGLoader(const FastStreamARGLoader& other)
    : ARGLoader(other),
      num_nodes(other.num_nodes),
      node_attrs(other.node_attrs),
      out_edges(other.out_edges) {}

FastStreamARGLoader& FastStreamARGLoader::operator=(const FastStreamARGLoader& other) {
    if (this != &other) {
        num_nodes = other.num_nodes;
        node_attrs = other.node_attrs;
        out_edges = other.out_edges;
        // Resetting to -1 makes the next get_out_edge take a fresh iterator from this object's own
        // maps, because the old cached_edge points into the maps just replaced.
        cached_node = -1;
        cached_position = 0;
    }
    return *this;
}

uint32_t FastStreamARGLoader::node_count() const { return num_nodes; }

int32_t FastStreamARGLoader::get_node_attr(uint32_t node) const { return node_attrs[node]; }

uint32_t FastStreamARGLoader::out_edge_count(uint32_t node) const {
    return static_cast<uint32_t>(out_edges[node].size());
}

// Reading a node's neighbours with i = 0, 1, 2, ... costs one cursor step per call.
uint32_t FastStreamARGLoader::get_out_edge(uint32_t node, uint32_t i) {
    // A different node restarts the cursor at its smallest neighbour; a repeated node keeps the
    // position, so asking for i = 3 after i = 2 costs a single step.
    if (static_cast<int32_t>(node) != cached_node) {
        cached_edge = out_edges[node].cbegin();
        cached_node = static_cast<int32_t>(node);
        cached_position = 0;
    }
    // The cursor walks in whichever direction i lies, and i must stay below out_edge_count(node).
    while (cached_position < i) {
        ++cached_edge;
        ++cached_position;
    }
    while (cached_position > i) {
        --cached_edge;
        --cached_position;
    }
    return cached_edge->first;
}

}  // namespace vflib
