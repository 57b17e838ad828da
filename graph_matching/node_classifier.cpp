// Assigning class ids to node labels.
#include "graph_matching/node_classifier.hpp"

namespace vflib {

NodeClassifier::NodeClassifier(const AttributedGraph& graph) : graph(&graph) {}

NodeClassifier::NodeClassifier(const AttributedGraph& graph, const NodeClassifier& labels_from)
    : label_classes(labels_from.label_classes), graph(&graph) {}

// On an empty map, labels 6, 1, 6, 8 get 6→0, 1→1, 8→2, because emplace keeps a label's first id.
void NodeClassifier::classify(const AttributedGraph& source) {
    uint32_t counter = 0;
    for (uint32_t x = 0; x < source.num_nodes; ++x) {
        if (label_classes.emplace(source.node_attrs[x], counter).second) {
            ++counter;
        }
    }
}

std::vector<uint32_t> NodeClassifier::get_classes() const {
    std::vector<uint32_t> classes(graph->num_nodes);
    for (uint32_t x = 0; x < graph->num_nodes; ++x) {
        // at() throws std::out_of_range for a label never classified, so classify must run before
        // this.
        classes[x] = label_classes.at(graph->node_attrs[x]);
    }
    return classes;
}

uint32_t NodeClassifier::count_classes() const {
    return static_cast<uint32_t>(label_classes.size());
}

}  // namespace vflib
