// The depth-first walk over VF3 search states that collects the solutions. The walk keeps its
// states in an explicit stack, so graphs of any size are searched without deep recursion.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "graph_matching/vf3_state.hpp"

namespace vflib {

// One pair per pattern node: (pattern node, target node), the pair of pattern node i at index i.
using NodePair = std::pair<uint32_t, uint32_t>;
using Solution = std::vector<NodePair>;

// Receives each solution as the image of every pattern node (the target node of pattern node i at
// index i); the vector is valid only during the call.
using SolutionVisitor = std::function<void(const std::vector<uint32_t>&)>;
// Called regularly during a walk; it may throw to abandon the search, and the exception then
// leaves the engine with every state it made undone and destroyed.
using ProgressCheck = std::function<void()>;

class MatchingEngine {
public:
    // The candidate pairs tried between two calls of the progress check: few enough that a call
    // comes every millisecond or so, many enough that the calls cost nothing next to the tests.
    static constexpr uint32_t candidates_per_progress_check = 256;

    explicit MatchingEngine(bool store_solutions) : store_solutions(store_solutions) {}
    virtual ~MatchingEngine() = default;

    virtual void reset_solutions() { solutions.clear(); }
    // Searches below `state` until the first goal; true when one was found.
    virtual bool find_first_matching(VF3SubState& state) { return explore(state, true); }
    // Explores the whole tree below `state`; always returns false.
    virtual bool find_all_matchings(VF3SubState& state) { return explore(state, false); }

    // With a visitor, solutions go to it as they are found instead of being stored.
    void set_solution_visitor(SolutionVisitor visitor) { on_solution = std::move(visitor); }
    void set_progress_check(ProgressCheck check) { on_progress = std::move(check); }

    const std::vector<Solution>& get_solutions() const { return solutions; }
    // Hands the stored solutions over, leaving none behind.
    std::vector<Solution> take_solutions() { return std::move(solutions); }

private:
    bool explore(VF3SubState& state, bool stop_at_first);
    // A goal or a dead end, which the walk does not descend from; a goal is recorded.
    bool is_leaf(const VF3SubState& state);
    void count_candidate();

    std::vector<Solution> solutions;
    bool store_solutions;
    SolutionVisitor on_solution;
    ProgressCheck on_progress;
    uint32_t candidates_until_check = candidates_per_progress_check;
};

}  // namespace vflib
