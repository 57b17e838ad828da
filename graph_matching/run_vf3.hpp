// The engine's entry point: every induced subgraph isomorphism (or only the first) of a pattern
// graph into a target graph, each as a list of node pairs, in the order the search finds them.
#pragma once

#include <vector>

#include "graph_matching/arg_loader.hpp"
#include "graph_matching/matching_engine.hpp"

namespace vflib {

struct VF3Options {
    // Read by the caller when it builds the loaders, not by run_vf3.
    bool undirected = true;
    // Without it the search runs but the result is empty.
    bool store_solutions = true;
    // False stops at the first solution.
    bool all_solutions = true;
    // Induced matching with look-ahead; false also accepts extra target edges between images.
    bool induced = true;
    // Print the solutions to standard output at the end.
    bool verbose = false;
};

// For callers that take the solutions as they come rather than as one list at the end.
struct SearchHooks {
    // Gets every solution in search order (when options.store_solutions is set).
    SolutionVisitor on_solution;
    // Called every few hundred candidate pairs; may throw to abandon the run, which then frees
    // everything it made and lets the exception through.
    ProgressCheck on_progress;
};

// The loaders' edge cursors move; nothing else of them changes.
std::vector<Solution> run_vf3(const VF3Options& options, ARGLoader& pattern_loader,
                              ARGLoader& target_loader);

// The same run, handing each solution to hooks.on_solution instead of returning it; prints
// nothing, whatever options.verbose says.
void run_vf3(const VF3Options& options, ARGLoader& pattern_loader, ARGLoader& target_loader,
             const SearchHooks& hooks);

}  // namespace vflib
