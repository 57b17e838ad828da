// The recursive search of the matching engine.
#include "graph_matching/matching_engine.hpp"

namespace vflib {

// Nothing is allocated here but stored solutions: a child state lives in this frame and shares
// its parent's arrays, and its destruction undoes the pair it added.
bool MatchingEngine::explore(VF3SubState& state, bool stop_at_first) {
    if (state.is_goal()) {
        if (store_solutions) {
            const auto& image = state.context().pattern_to_target;
            Solution solution(image.size());
            for (uint32_t i = 0; i < image.size(); ++i) {
                solution[i] = {i, image[i]};
            }
            solutions.push_back(std::move(solution));
        }
        return stop_at_first;
    }
    if (state.is_dead()) {
        return false;
    }
    uint32_t p = NULL_NODE;
    uint32_t t = NULL_NODE;
    while (state.next_pair(p, t, p, t)) {
        if (state.is_feasible_pair(p, t)) {
            VF3SubState child(state);
            child.add_pair(p, t);
            if (explore(child, stop_at_first)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace vflib
