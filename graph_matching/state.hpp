// The interface of one node of a depth-first matching search, as the matching engine drives it.
#pragma once

#include <cstdint>

namespace vflib {

class State {
public:
    // Undoes the pair added on this state.
    virtual void backtrack() = 0;
    virtual ~State() = default;
    // The candidate after (prev_pattern_node, prev_target_node); pass NULL_NODE twice for the
    // first.
    virtual bool next_pair(uint32_t prev_pattern_node, uint32_t prev_target_node,
                           uint32_t& pattern_node, uint32_t& target_node) = 0;
    virtual bool is_feasible_pair(uint32_t pattern_node, uint32_t target_node) = 0;
    virtual void add_pair(uint32_t pattern_node, uint32_t target_node) = 0;
    virtual bool is_goal() const = 0;
    // No completion of this state can exist.
    virtual bool is_dead() const = 0;

protected:
    State() = default;
    State(const State&) = default;
    State& operator=(const State&) = default;
};

// "No node": the unmapped entry of the mapping arrays and the previous pair before the first
// candidate.
inline constexpr uint32_t NULL_NODE = 0xFFFFFFFFu;

}  // namespace vflib
