// The depth-first walk over VF3 search states that collects the solutions. Each recursion level
// holds one state copy, so the walk is at most the pattern's node count plus one levels deep.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "graph_matching/vf3_state.hpp"

namespace vflib {

// One pair per pattern node: (pattern node, target node), the pair of pattern node i at index i.
using NodePair = std::pair<uint32_t, uint32_t>;
using Solution = std::vector<NodePair>;

class MatchingEngine {
public:
    explicit MatchingEngine(bool store_solutions) : store_solutions(store_solutions) {}
    virtual ~MatchingEngine() = default;

    virtual void reset_solutions() { solutions.clear(); }
    // Searches below `state` until the first goal; true when one was found.
    virtual bool find_first_matching(VF3SubState& state) { return explore(state, true); }
    // Explores the whole tree below `state`; always returns false.
    virtual bool find_all_matchings(VF3SubState& state) { return explore(state, false); }

    const std::vector<Solution>& get_solutions() const { return solutions; }
    // Hands the stored solutions over, leaving none behind.
    std::vector<Solution> take_solutions() { return std::move(solutions); }

private:
    bool explore(VF3SubState& state, bool stop_at_first);

    std::vector<Solution> solutions;
    bool store_solutions;
};

}  // namespace vflib
