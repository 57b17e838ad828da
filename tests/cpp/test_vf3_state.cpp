// The search state: the pattern tables of the first state, candidate order, feasibility,
// the dead-end test, and copies that share the arrays and are undone exactly.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "search_setup.hpp"

namespace {

using vf3_fixtures::LabelledGraph;
using vf3_fixtures::SearchSetup;
using vflib::NULL_NODE;
using vflib::VF3SubState;
using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

Pairs candidates(VF3SubState& state) {
    Pairs found;
    uint32_t p = NULL_NODE;
    uint32_t t = NULL_NODE;
    while (state.next_pair(p, t, p, t)) {
        found.emplace_back(p, t);
    }
    return found;
}

Pairs feasible(VF3SubState& state) {
    Pairs found;
    for (const auto& [p, t] : candidates(state)) {
        if (state.is_feasible_pair(p, t)) {
            found.emplace_back(p, t);
        }
    }
    return found;
}

// The arrays that add_pair changes and backtrack must restore.
auto mutable_arrays(const VF3SubState& state) {
    const vflib::VF3SearchContext& c = state.context();
    return std::make_tuple(c.pattern_to_target, c.target_to_pattern, c.target_in_level,
                           c.target_out_level, c.target_in_by_class, c.target_out_by_class,
                           c.target_both_by_class);
}

TEST(VF3SubState, PathPatternTables) {
    const SearchSetup setup(vf3_fixtures::path3(), vf3_fixtures::path3());
    ASSERT_EQ(setup.order, (std::vector<uint32_t>{1, 0, 2}));
    const auto state = setup.first_state();
    const vflib::VF3SearchContext& c = state->context();
    EXPECT_EQ(c.order_parent, (std::vector<uint32_t>{1, NULL_NODE, 1}));
    EXPECT_EQ(c.parent_direction, (std::vector<uint8_t>{1, 0, 1}));
    const std::vector<uint32_t> levels{0, 3, 3, 3};
    EXPECT_EQ(c.level_in_count, levels);
    EXPECT_EQ(c.level_out_count, levels);
    EXPECT_EQ(c.level_both_count, levels);
    // One class, so each by-class row equals its count.
    EXPECT_EQ(c.level_in_by_class, levels);
    EXPECT_EQ(c.ahead_new_count, (std::vector<uint32_t>{4, 0, 0}));
    EXPECT_EQ(c.ahead_new_by_class, (std::vector<uint32_t>{4, 0, 0}));
    EXPECT_EQ(c.ahead_in_count, (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(c.ahead_out_count, (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(c.pattern_to_target, (std::vector<uint32_t>(3, NULL_NODE)));
    EXPECT_EQ(state->share_count(), 1);
}

TEST(VF3SubState, PathCandidatesAndFeasibility) {
    const SearchSetup setup(vf3_fixtures::path3(), vf3_fixtures::path3());
    auto owner = setup.first_state();
    VF3SubState& state = *owner;
    EXPECT_EQ(candidates(state), (Pairs{{1, 0}, {1, 1}, {1, 2}}));
    // The ends have in-degree 1, below the middle node's 2.
    EXPECT_EQ(feasible(state), (Pairs{{1, 1}}));

    VF3SubState child(state);
    child.add_pair(1, 1);
    EXPECT_EQ(child.get_depth(), 1u);
    EXPECT_FALSE(child.is_dead());
    EXPECT_EQ(candidates(child), (Pairs{{0, 0}, {0, 2}}));
    EXPECT_EQ(feasible(child), (Pairs{{0, 0}, {0, 2}}));
    EXPECT_EQ(child.get_target_in_count(), 3u);
    EXPECT_EQ(child.get_target_both_count(), 3u);
}

// Pattern nodes without order parent scan all target nodes, skipping mapped ones and other classes.
TEST(VF3SubState, UnparentedCandidatesSkipMappedAndOtherClasses) {
    const SearchSetup setup({{1, 1}, {}}, {{1, 2, 1, 1}, {}});
    ASSERT_EQ(setup.order, (std::vector<uint32_t>{0, 1}));
    auto owner = setup.first_state();
    VF3SubState& state = *owner;
    EXPECT_EQ(candidates(state), (Pairs{{0, 0}, {0, 2}, {0, 3}}));
    VF3SubState child(state);
    child.add_pair(0, 2);
    EXPECT_EQ(candidates(child), (Pairs{{1, 0}, {1, 3}}));
    uint32_t p = 0;
    uint32_t t = 0;
    ASSERT_TRUE(child.next_pair(1, 1, p, t));
    EXPECT_EQ(Pairs({{p, t}}), (Pairs{{1, 3}}));
}

// Descends along the first feasible candidate at every depth, keeping every state alive.
std::vector<std::unique_ptr<VF3SubState>> descend(const SearchSetup& setup, uint32_t to_depth) {
    std::vector<std::unique_ptr<VF3SubState>> chain;
    chain.push_back(setup.first_state());
    while (chain.back()->get_depth() < to_depth) {
        const Pairs next = feasible(*chain.back());
        EXPECT_FALSE(next.empty());
        if (next.empty()) {
            break;
        }
        auto child = std::make_unique<VF3SubState>(*chain.back());
        child->add_pair(next.front().first, next.front().second);
        chain.push_back(std::move(child));
    }
    return chain;
}

// The first state and one child per given pair, each copied from the one before.
std::vector<std::unique_ptr<VF3SubState>> chain_of(const SearchSetup& setup, bool induced,
                                                   const Pairs& pairs) {
    std::vector<std::unique_ptr<VF3SubState>> chain;
    chain.push_back(setup.first_state(induced));
    for (const auto& [p, t] : pairs) {
        chain.push_back(std::make_unique<VF3SubState>(*chain.back()));
        chain.back()->add_pair(p, t);
    }
    return chain;
}

// Benzene with its hydrogens: ring 0-5 (label 6), hydrogen 6 + i on ring atom i (label 1).
LabelledGraph benzene() {
    LabelledGraph g{{6, 6, 6, 6, 6, 6, 1, 1, 1, 1, 1, 1}, {}};
    for (uint32_t i = 0; i < 6; ++i) {
        g.edges.emplace_back(i, (i + 1) % 6);
        g.edges.emplace_back(i, i + 6);
    }
    return g;
}

TEST(VF3SubState, CopyAtDepthThreeIsUndoneExactly) {
    const SearchSetup setup(benzene(), benzene());
    auto chain = descend(setup, 3);
    VF3SubState& source = *chain.back();
    ASSERT_EQ(source.get_depth(), 3u);
    const auto before = mutable_arrays(source);
    const auto counts = std::make_tuple(source.get_target_in_count(), source.get_target_out_count(),
                                        source.get_target_both_count());
    const Pairs next = feasible(source);
    ASSERT_FALSE(next.empty());
    {
        VF3SubState child(source);
        EXPECT_EQ(&child.context(), &source.context());
        EXPECT_EQ(source.share_count(), 5);
        child.add_pair(next.front().first, next.front().second);
        EXPECT_EQ(child.get_depth(), 4u);
        EXPECT_NE(mutable_arrays(child), before);
        EXPECT_EQ(child.context().pattern_to_target[next.front().first], next.front().second);
    }
    EXPECT_EQ(source.share_count(), 4);
    EXPECT_EQ(mutable_arrays(source), before);
    EXPECT_EQ(std::make_tuple(source.get_target_in_count(), source.get_target_out_count(),
                              source.get_target_both_count()),
              counts);
    // The source goes on where it was: the same feasible candidates as before the copy.
    EXPECT_EQ(feasible(source), next);
}

TEST(VF3SubState, UnwindingToTheFirstStateRestoresItsArrays) {
    const SearchSetup setup(benzene(), benzene());
    const auto initial = mutable_arrays(*setup.first_state());
    auto chain = descend(setup, 12);
    ASSERT_TRUE(chain.back()->is_goal());
    while (chain.size() > 1) {
        chain.pop_back();
    }
    EXPECT_EQ(chain.front()->share_count(), 1);
    EXPECT_EQ(mutable_arrays(*chain.front()), initial);
}

TEST(VF3SubState, NonInducedAllowsExtraTargetEdges) {
    for (const bool induced : {false, true}) {
        const SearchSetup setup(vf3_fixtures::path3(), vf3_fixtures::triangle());
        ASSERT_EQ(setup.order, (std::vector<uint32_t>{1, 0, 2}));
        auto chain = chain_of(setup, induced, {{1, 0}, {0, 1}});
        ASSERT_EQ(candidates(*chain.back()), (Pairs{{2, 2}}));
        // The images of 0 and 2 are joined in the target but not in the pattern.
        EXPECT_EQ(chain.back()->is_feasible_pair(2, 2), !induced) << "induced " << induced;
    }
}

const LabelledGraph kSquare{{1, 1, 1, 1}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}};

TEST(VF3SubState, NonInducedStillNeedsEveryPatternEdge) {
    const SearchSetup setup(vf3_fixtures::triangle(), kSquare);
    ASSERT_EQ(setup.order, (std::vector<uint32_t>{0, 1, 2}));
    auto chain = chain_of(setup, false, {{0, 0}, {1, 1}});
    ASSERT_EQ(candidates(*chain.back()), (Pairs{{2, 3}}));
    // Pattern edge 1-2 would need target edge 1-3.
    EXPECT_FALSE(chain.back()->is_feasible_pair(2, 3));
}

TEST(VF3SubState, DeadWhenTargetSetsAreTooSmall) {
    const SearchSetup setup(kSquare, vf3_fixtures::triangle());
    ASSERT_EQ(setup.order, (std::vector<uint32_t>{0, 1, 3, 2}));
    auto chain = chain_of(setup, false, {{0, 0}});
    EXPECT_FALSE(chain[0]->is_dead());
    EXPECT_FALSE(chain[1]->is_dead());
    ASSERT_TRUE(chain[1]->is_feasible_pair(1, 1));
    chain = chain_of(setup, false, {{0, 0}, {1, 1}});
    // The square's in-set now holds all four nodes; the triangle has only three.
    EXPECT_EQ(chain[2]->context().level_in_count[2], 4u);
    EXPECT_EQ(chain[2]->get_target_in_count(), 3u);
    EXPECT_TRUE(chain[2]->is_dead());
}

}  // namespace
