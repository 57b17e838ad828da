// The engine's walk: depth unbounded by the call stack, solutions handed over as they are found,
// and a progress check that can abandon the search without leaving anything behind.
#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

#include "graph_matching/matching_engine.hpp"
#include "search_setup.hpp"

namespace {

using vf3_fixtures::LabelledGraph;

// A chain whose two ends carry their own label, like the methyl ends of an alkane: only the ends
// can start the walk. (With equal labels throughout, every start is feasible and each one runs
// almost the whole length before it fails, which costs n^2 steps for any VF3 search.)
LabelledGraph chain(uint32_t n) {
    LabelledGraph g{std::vector<int32_t>(n, 1), {}};
    g.labels.front() = g.labels.back() = 2;
    for (uint32_t x = 0; x + 1 < n; ++x) {
        g.edges.emplace_back(x, x + 1);
    }
    return g;
}

// Runs `work` on a thread whose whole stack is `stack_bytes`: a walk that recursed once per node
// would overflow it within a few thousand nodes and kill the test binary.
template <class Work>
void run_on_small_stack(size_t stack_bytes, Work& work) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack_bytes), 0);
    pthread_t thread;
    const auto body = [](void* argument) -> void* {
        (*static_cast<Work*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body, &work), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attributes);
}

TEST(MatchingEngine, LongChainOnASmallStack) {
    constexpr uint32_t n = 300000;
    const LabelledGraph g = chain(n);
    std::vector<vflib::Solution> solutions;
    auto work = [&] { solutions = vf3_fixtures::run(g, g, vf3_fixtures::automorphism_options()); };
    run_on_small_stack(128 * 1024, work);

    // The identity and the reversal, in this order: the walk starts at end 0 and maps it onto
    // itself before onto the other end.
    ASSERT_EQ(solutions.size(), 2u);
    for (uint32_t x = 0; x < n; ++x) {
        ASSERT_EQ(solutions[0][x], vflib::NodePair(x, x));
        ASSERT_EQ(solutions[1][x], vflib::NodePair(x, n - 1 - x));
    }
}

TEST(MatchingEngine, FirstMatchingOnALongChainUnwindsEveryLevel) {
    constexpr uint32_t n = 200000;
    const vf3_fixtures::SearchSetup setup(chain(n), chain(n));
    auto state = setup.first_state();
    vflib::MatchingEngine engine(true);
    bool found = false;
    auto work = [&] { found = engine.find_first_matching(*state); };
    run_on_small_stack(128 * 1024, work);
    EXPECT_TRUE(found);
    ASSERT_EQ(engine.get_solutions().size(), 1u);
    EXPECT_EQ(state->share_count(), 1);
    EXPECT_EQ(state->context().pattern_to_target, std::vector<uint32_t>(n, vflib::NULL_NODE));
    EXPECT_EQ(state->context().target_in_level, std::vector<uint32_t>(n, 0));
}

TEST(MatchingEngine, VisitorSeesTheStoredSolutionsInTheirOrder) {
    const LabelledGraph g = vf3_fixtures::neopentane();
    const std::vector<vflib::Solution> stored =
        vf3_fixtures::run(g, g, vf3_fixtures::automorphism_options());
    ASSERT_EQ(stored.size(), 24u * 6 * 6 * 6 * 6);

    std::vector<vflib::Solution> visited;
    vflib::SearchHooks hooks;
    hooks.on_solution = [&visited](const std::vector<uint32_t>& image) {
        vflib::Solution solution;
        for (uint32_t i = 0; i < image.size(); ++i) {
            solution.emplace_back(i, image[i]);
        }
        visited.push_back(solution);
    };
    vflib::PythonARGLoader pattern = vf3_fixtures::make_loader(g);
    vflib::PythonARGLoader target = vf3_fixtures::make_loader(g);
    vflib::run_vf3(vf3_fixtures::automorphism_options(), pattern, target, hooks);
    EXPECT_EQ(visited, stored);
}

TEST(MatchingEngine, ProgressCheckThatThrowsAbandonsTheSearchCleanly) {
    const vf3_fixtures::SearchSetup setup(vf3_fixtures::neopentane(), vf3_fixtures::neopentane());
    auto state = setup.first_state();
    vflib::MatchingEngine engine(true);
    int checks = 0;
    engine.set_progress_check([&checks] {
        if (++checks == 10) {
            throw std::runtime_error("stop");
        }
    });
    EXPECT_THROW(engine.find_all_matchings(*state), std::runtime_error);
    EXPECT_EQ(checks, 10);
    // Stopped part way: some solutions, not all of them.
    EXPECT_GT(engine.get_solutions().size(), 0u);
    EXPECT_LT(engine.get_solutions().size(), 24u * 6 * 6 * 6 * 6);
    // Every copy was destroyed, deepest first, so the shared arrays are those of depth 0.
    EXPECT_EQ(state->share_count(), 1);
    EXPECT_TRUE(state->descendants().empty());
    EXPECT_EQ(state->context().pattern_to_target, std::vector<uint32_t>(17, vflib::NULL_NODE));
    EXPECT_EQ(state->context().target_to_pattern, std::vector<uint32_t>(17, vflib::NULL_NODE));
    EXPECT_EQ(state->context().target_in_level, std::vector<uint32_t>(17, 0));
    EXPECT_EQ(state->context().target_out_level, std::vector<uint32_t>(17, 0));
    EXPECT_EQ(state->context().target_in_by_class, std::vector<uint32_t>(2, 0));

    // The same state searches again from the start, to the full count.
    vflib::MatchingEngine again(true);
    again.find_all_matchings(*state);
    EXPECT_EQ(again.get_solutions().size(), 24u * 6 * 6 * 6 * 6);
}

TEST(MatchingEngine, ProgressCheckComesEveryFewHundredCandidates) {
    const vf3_fixtures::SearchSetup setup(vf3_fixtures::neopentane(), vf3_fixtures::neopentane());
    auto state = setup.first_state();
    vflib::MatchingEngine engine(false);
    size_t checks = 0;
    engine.set_progress_check([&checks] { ++checks; });
    engine.find_all_matchings(*state);
    // At least one candidate per automorphism, so at least that many candidates were tried.
    EXPECT_GE(checks, 24u * 6 * 6 * 6 * 6 / vflib::MatchingEngine::candidates_per_progress_check);
}

}  // namespace
