// The run driver: graphs, pre-check, classes, matching order, first state, search, listing.
#include "graph_matching/run_vf3.hpp"

#include <iostream>
#include <memory>

#include "graph_matching/attributed_graph.hpp"
#include "graph_matching/node_classifier.hpp"
#include "graph_matching/node_sorter.hpp"
#include "graph_matching/probability_strategy.hpp"
#include "graph_matching/vf3_state.hpp"

namespace vflib {

namespace {

// A pattern larger than the target by any of these cannot be embedded, so no search is needed.
bool fits_within(const AttributedGraph& pattern, const AttributedGraph& target) {
    return pattern.num_nodes <= target.num_nodes && pattern.degree_sum <= target.degree_sum &&
           pattern.num_in_edges <= target.num_in_edges &&
           pattern.num_out_edges <= target.num_out_edges &&
           pattern.max_degree <= target.max_degree &&
           pattern.max_out_degree <= target.max_out_degree &&
           pattern.max_in_degree <= target.max_in_degree &&
           pattern.num_node_labels <= target.num_node_labels &&
           pattern.num_edge_labels <= target.num_edge_labels;
}

void search(const VF3Options& options, const AttributedGraph& pattern,
            const AttributedGraph& target, MatchingEngine& engine) {
    NodeClassifier target_classifier(target);
    target_classifier.classify(target);
    NodeClassifier pattern_classifier(pattern, target_classifier);
    pattern_classifier.classify(pattern);
    const std::vector<uint32_t> pattern_classes = pattern_classifier.get_classes();
    const std::vector<uint32_t> target_classes = target_classifier.get_classes();
    const uint32_t num_classes = target_classifier.count_classes();
    engine.reset_solutions();

    // A pattern label that the target lacks matches no target node, so there is no solution; its
    // class id would also fall outside the target's class arrays.
    if (pattern_classifier.count_classes() != num_classes) {
        return;
    }

    const VF3NodeSorter sorter(std::make_unique<SubIsoNodeProbability>(target));
    const std::vector<uint32_t> order = sorter.sort_nodes(pattern);
    VF3SubState state(pattern, target, pattern_classes, target_classes, num_classes, order,
                      options.induced);
    if (options.all_solutions) {
        engine.find_all_matchings(state);
    } else {
        engine.find_first_matching(state);
    }
}

void print_solutions(const std::vector<Solution>& solutions) {
    std::cout << "Solution Found " << solutions.size() << std::endl;
    for (const Solution& solution : solutions) {
        for (const auto& [pattern_node, target_node] : solution) {
            std::cout << target_node << "," << pattern_node << ":";
        }
        std::cout << std::endl;
    }
}

// The graphs live for the run; the engine, which holds the solutions, belongs to the caller.
void run(const VF3Options& options, ARGLoader& pattern_loader, ARGLoader& target_loader,
         MatchingEngine& engine) {
    const AttributedGraph pattern(pattern_loader);
    const AttributedGraph target(target_loader);
    if (fits_within(pattern, target)) {
        search(options, pattern, target, engine);
    }
}

}  // namespace

std::vector<Solution> run_vf3(const VF3Options& options, ARGLoader& pattern_loader,
                              ARGLoader& target_loader) {
    MatchingEngine engine(options.store_solutions);
    run(options, pattern_loader, target_loader, engine);
    std::vector<Solution> result = engine.take_solutions();
    if (options.verbose) {
        print_solutions(result);
    }
    return result;
}

void run_vf3(const VF3Options& options, ARGLoader& pattern_loader, ARGLoader& target_loader,
             const SearchHooks& hooks) {
    MatchingEngine engine(options.store_solutions);
    engine.set_solution_visitor(hooks.on_solution);
    engine.set_progress_check(hooks.on_progress);
    run(options, pattern_loader, target_loader, engine);
}

}  // namespace vflib
