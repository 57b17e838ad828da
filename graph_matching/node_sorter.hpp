// The matching order: the sequence in which the search maps the pattern nodes. It starts with the
// rarest node and then follows the node most tied to those already placed, so mismatches show
// early.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graph_matching/attributed_graph.hpp"
#include "graph_matching/probability_strategy.hpp"

namespace vflib {

class NodeSorter {
public:
    virtual std::vector<uint32_t> sort_nodes(const AttributedGraph& graph) const = 0;

protected:
    ~NodeSorter() = default;
};

class VF3NodeSorter final : NodeSorter {
public:
    explicit VF3NodeSorter(std::unique_ptr<NodeProbabilityStrategy> probability_model);
    // A permutation of the pattern's nodes; empty for a pattern without nodes.
    std::vector<uint32_t> sort_nodes(const AttributedGraph& graph) const override;

private:
    struct NodeEntry {
        uint32_t id;
        uint32_t degree;
        bool in_order;
        bool in_frontier;
        double probability;
        uint32_t links;
    };

    std::unique_ptr<NodeProbabilityStrategy> probability_model;
};

}  // namespace vflib
