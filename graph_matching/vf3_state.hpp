// One node of the VF3 search: a partial mapping of pattern nodes onto target nodes, one pattern
// node per depth of the matching order. Copies share every array, so a copy costs a few words.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graph_matching/attributed_graph.hpp"
#include "graph_matching/state.hpp"

namespace vflib {

class VF3SubState;

// What all states of one search use in common. "In-set" is the mapped nodes plus every node with
// an edge into one, "out-set" likewise with an edge from one, "both" the nodes in the two sets.
// By-class tables are rows of num_classes entries; row d of a level table describes depth d.
struct VF3SearchContext {
    // The run driver's data, which outlives every state.
    const AttributedGraph* pattern = nullptr;
    const AttributedGraph* target = nullptr;
    const uint32_t* match_order = nullptr;
    const uint32_t* pattern_classes = nullptr;
    const uint32_t* target_classes = nullptr;
    uint32_t num_pattern_nodes = 0;
    uint32_t num_target_nodes = 0;
    uint32_t num_classes = 0;
    bool induced = false;

    // The mapping, NULL_NODE where unmapped.
    std::vector<uint32_t> pattern_to_target;
    std::vector<uint32_t> target_to_pattern;

    // Pattern tables, filled when the first state is built and only read afterwards.
    // parent_direction: 0 no order parent, 1 reached as its in-neighbour, 2 as its out-neighbour.
    std::vector<uint8_t> parent_direction;
    std::vector<uint32_t> order_parent;
    std::vector<uint32_t> level_in_count, level_both_count, level_out_count;
    std::vector<uint32_t> level_both_by_class, level_in_by_class, level_out_by_class;
    // Row d: the unmapped neighbours of match_order[d] in the pattern's out-set, in-set and
    // neither, at depth d.
    std::vector<uint32_t> ahead_out_by_class, ahead_in_by_class, ahead_new_by_class;
    std::vector<uint32_t> ahead_in_count, ahead_out_count, ahead_new_count;

    // Target side, kept current by add_pair and restored exactly by backtrack.
    std::vector<uint32_t> target_both_by_class, target_in_by_class, target_out_by_class;
    // The depth at which each target node entered the in-set or out-set, 0 while outside.
    std::vector<uint32_t> target_in_level, target_out_level;

    // Work arrays of is_feasible_pair.
    std::vector<uint32_t> scratch_out_by_class, scratch_in_by_class, scratch_new_by_class;

    // The live copies of the search below the first state, the deepest last: the engine's walk
    // keeps them here instead of on the call stack, so its depth is not bounded by the thread's
    // stack. Room for one per depth is made with the first state, so the walk allocates nothing;
    // entries are never moved, since destroying a copy undoes its pair.
    std::vector<VF3SubState> descendants;
};

class VF3SubState final : public State {
public:
    // The first state, at depth 0; allocates the shared arrays and fills the pattern tables.
    // Class ids must lie below num_classes on both sides.
    VF3SubState(const AttributedGraph& pattern, const AttributedGraph& target,
                const std::vector<uint32_t>& pattern_classes,
                const std::vector<uint32_t>& target_classes, uint32_t num_classes,
                const std::vector<uint32_t>& match_order, bool induced);
    // A child: shares the arrays; the pair it adds is undone when it is destroyed.
    VF3SubState(const VF3SubState& other);
    VF3SubState& operator=(const VF3SubState&) = delete;
    ~VF3SubState() override;

    bool next_pair(uint32_t prev_pattern_node, uint32_t prev_target_node, uint32_t& pattern_node,
                   uint32_t& target_node) override;
    bool is_feasible_pair(uint32_t pattern_node, uint32_t target_node) override;
    void add_pair(uint32_t pattern_node, uint32_t target_node) override;
    void backtrack() override;
    bool is_goal() const override { return depth == shared->num_pattern_nodes; }
    bool is_dead() const override;

    uint32_t get_depth() const { return depth; }
    uint32_t get_target_in_count() const { return target_in_count; }
    uint32_t get_target_both_count() const { return target_both_count; }
    uint32_t get_target_out_count() const { return target_out_count; }
    const VF3SearchContext& context() const { return *shared; }
    std::vector<VF3SubState>& descendants() { return shared->descendants; }
    // The number of live states using the shared arrays.
    long share_count() const { return shared.use_count(); }

private:
    enum class TargetSet { In, Out };

    void build_pattern_tables();
    // A node joins a set at the depth of the pair that brought it in, and leaves it when that pair
    // is undone.
    void enter_target_set(TargetSet set, uint32_t node, uint32_t level);
    void leave_target_set(TargetSet set, uint32_t node, uint32_t level);

    std::shared_ptr<VF3SearchContext> shared;
    uint32_t depth = 0;
    uint32_t parent_depth = 0;
    uint32_t last_pattern_node = NULL_NODE;
    // Per state: a child raises them, and is discarded before its parent reads them again.
    uint32_t target_in_count = 0;
    uint32_t target_both_count = 0;
    uint32_t target_out_count = 0;
    int64_t candidate_cursor = 0;
};

}  // namespace vflib
