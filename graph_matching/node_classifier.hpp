// Dense class ids for node labels: the same id for the same label in pattern and target, so that
// the search can keep its per-label counters in small arrays indexed by class.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "graph_matching/attributed_graph.hpp"

namespace vflib {

class NodeClassifier {
public:
    explicit NodeClassifier(const AttributedGraph& graph);
    // Starts from a copy of `labels_from`'s label map, so shared labels keep their ids.
    NodeClassifier(const AttributedGraph& graph, const NodeClassifier& labels_from);
    virtual ~NodeClassifier() = default;

    // Gives the labels of `graph` not yet known the ids 0, 1, 2, ... in order of first occurrence.
    virtual void classify(const AttributedGraph& graph);
    std::vector<uint32_t> get_classes() const;
    uint32_t count_classes() const;

private:
    std::map<int32_t, uint32_t> label_classes;
    const AttributedGraph* graph;
};

}  // namespace vflib
