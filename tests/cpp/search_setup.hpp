// What the run driver prepares before a search (graphs, classes, matching order), kept in one
// place so tests can build and drive search states directly.
#pragma once

#include <memory>
#include <vector>

#include "graph_fixtures.hpp"
#include "graph_matching/node_classifier.hpp"
#include "graph_matching/node_sorter.hpp"
#include "graph_matching/vf3_state.hpp"

namespace vf3_fixtures {

// Holds one pattern and target pair together with the classes, class count and matching order the
// search needs. Copy is deleted and no move is declared, so a setup is neither copied nor moved.
struct SearchSetup {
    SearchSetup(const LabelledGraph& pattern_graph, const LabelledGraph& target_graph,
                bool undirected = true)
        : pattern(make_graph(pattern_graph, undirected)),
          target(make_graph(target_graph, undirected)) {
        // The target is classified first, and its classifier is then handed to the pattern's. The
        // class count is read from the target classifier only.
        vflib::NodeClassifier target_classifier(target);
        target_classifier.classify(target);
        vflib::NodeClassifier pattern_classifier(pattern, target_classifier);
        pattern_classifier.classify(pattern);
        pattern_classes = pattern_classifier.get_classes();
        target_classes = target_classifier.get_classes();
        num_classes = target_classifier.count_classes();
        // The matching order ranks pattern nodes using probabilities drawn from the target.
        order = vflib::VF3NodeSorter(std::make_unique<vflib::SubIsoNodeProbability>(target))
                    .sort_nodes(pattern);
    }
    SearchSetup(const SearchSetup&) = delete;
    SearchSetup& operator=(const SearchSetup&) = delete;

    // Builds a new root state on each call from the stored members. The induced flag is passed
    // through unchanged.
    std::unique_ptr<vflib::VF3SubState> first_state(bool induced = true) const {
        return std::make_unique<vflib::VF3SubState>(pattern, target, pattern_classes,
                                                    target_classes, num_classes, order, induced);
    }

    vflib::AttributedGraph pattern;
    vflib::AttributedGraph target;
    std::vector<uint32_t> pattern_classes;
    std::vector<uint32_t> target_classes;
    // Stays zero until the constructor reads the target's class count.
    uint32_t num_classes = 0;
    std::vector<uint32_t> order;
};

}  // namespace vf3_fixtures
