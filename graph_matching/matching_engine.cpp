// The depth-first walk of the matching engine, with the states of the open levels kept in the
// search context rather than in nested calls.
#include "graph_matching/matching_engine.hpp"

#include <stdexcept>

namespace vflib {

namespace {

// Destroys the copies pushed since it was made, deepest first, however the walk ends: each
// destruction undoes its pair, so the shared arrays return to the first state's mapping.
class DescendantsGuard {
public:
    explicit DescendantsGuard(std::vector<VF3SubState>& stack) : stack(stack), base(stack.size()) {}
    DescendantsGuard(const DescendantsGuard&) = delete;
    DescendantsGuard& operator=(const DescendantsGuard&) = delete;
    ~DescendantsGuard() {
        while (stack.size() > base) {
            stack.pop_back();
        }
    }

private:
    std::vector<VF3SubState>& stack;
    size_t base;
};

}  // namespace

bool MatchingEngine::is_leaf(const VF3SubState& state) {
    if (state.is_goal()) {
        if (store_solutions) {
            const auto& image = state.context().pattern_to_target;
            if (on_solution) {
                on_solution(image);
            } else {
                Solution solution(image.size());
                for (uint32_t i = 0; i < image.size(); ++i) {
                    solution[i] = {i, image[i]};
                }
                solutions.push_back(std::move(solution));
            }
        }
        return true;
    }
    return state.is_dead();
}

void MatchingEngine::count_candidate() {
    if (--candidates_until_check == 0) {
        candidates_until_check = candidates_per_progress_check;
        if (on_progress) {
            on_progress();
        }
    }
}

// The same visiting order as a recursion that makes one child per feasible pair and descends into
// it at once: candidates in next_pair order at each level, a level resuming after the pair of the
// child just finished. Nothing is allocated here but stored solutions: the children go into room
// made when the first state was built, and a child's destruction undoes the pair it added.
bool MatchingEngine::explore(VF3SubState& state, bool stop_at_first) {
    if (is_leaf(state)) {
        return stop_at_first && state.is_goal();
    }
    std::vector<VF3SubState>& stack = state.descendants();
    const DescendantsGuard guard(stack);
    const size_t base = stack.size();
    const uint32_t remaining = state.context().num_pattern_nodes - state.get_depth();
    if (stack.capacity() - base < remaining) {
        // Only a walk that starts on a copy while others are open lacks the room; growing would
        // move the open copies, so such a walk is not supported.
        if (base != 0) {
            throw std::logic_error("MatchingEngine: nested walks on one search are not supported");
        }
        stack.reserve(remaining);
    }

    VF3SubState* current = &state;
    uint32_t p = NULL_NODE;
    uint32_t t = NULL_NODE;
    while (true) {
        bool descended = false;
        while (current->next_pair(p, t, p, t)) {
            count_candidate();
            if (!current->is_feasible_pair(p, t)) {
                continue;
            }
            VF3SubState& child = stack.emplace_back(*current);
            child.add_pair(p, t);
            if (!is_leaf(child)) {
                current = &child;
                p = NULL_NODE;
                t = NULL_NODE;
                descended = true;
                break;
            }
            if (stop_at_first && child.is_goal()) {
                return true;
            }
            stack.pop_back();
        }
        if (descended) {
            continue;
        }
        if (current == &state) {
            return false;
        }
        // The finished level's own pair is where its parent resumes.
        const VF3SearchContext& c = current->context();
        p = c.match_order[current->get_depth() - 1];
        t = c.pattern_to_target[p];
        stack.pop_back();
        current = stack.size() > base ? &stack.back() : &state;
    }
}

}  // namespace vflib
