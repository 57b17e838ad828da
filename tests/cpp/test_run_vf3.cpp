// The run driver end to end: worked examples with their solutions in search order, the pre-check,
// the option switches and the solution listing on standard output.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "graph_fixtures.hpp"

namespace {

using vf3_fixtures::LabelledGraph;
using vflib::Solution;
using vflib::VF3Options;

struct ExampleCase {
    const char* name;
    // Test listings show the case by its name rather than its bytes.
    friend void PrintTo(const ExampleCase& c, std::ostream* os) { *os << c.name; }
    LabelledGraph pattern;
    LabelledGraph target;
    bool induced;
    std::vector<Solution> solutions;
};

class WorkedExample : public ::testing::TestWithParam<ExampleCase> {};

TEST_P(WorkedExample, SolutionsInSearchOrder) {
    const ExampleCase& c = GetParam();
    VF3Options options = vf3_fixtures::automorphism_options();
    options.induced = c.induced;
    EXPECT_EQ(vf3_fixtures::run(c.pattern, c.target, options), c.solutions);
}

// Solutions come out in ascending order of the targets along the matching order: candidates
// at every depth are taken in ascending target id.
INSTANTIATE_TEST_SUITE_P(
    RunVF3, WorkedExample,
    ::testing::Values(
        // Order [1, 0, 2]: node 1 stays, the ends swap.
        ExampleCase{"Path",
                    vf3_fixtures::path3(),
                    vf3_fixtures::path3(),
                    true,
                    {{{0, 0}, {1, 1}, {2, 2}}, {{0, 2}, {1, 1}, {2, 0}}}},
        // Order [0, 1, 2]: all six permutations, lexicographic.
        ExampleCase{"TriangleEqualLabels",
                    vf3_fixtures::triangle(),
                    vf3_fixtures::triangle(),
                    true,
                    {{{0, 0}, {1, 1}, {2, 2}},
                     {{0, 0}, {1, 2}, {2, 1}},
                     {{0, 1}, {1, 0}, {2, 2}},
                     {{0, 1}, {1, 2}, {2, 0}},
                     {{0, 2}, {1, 0}, {2, 1}},
                     {{0, 2}, {1, 1}, {2, 0}}}},
        // Order [2, 0, 1]: node 2 is fixed, the two nodes labelled 1 swap.
        ExampleCase{"TriangleMixedLabels",
                    vf3_fixtures::triangle({1, 1, 2}),
                    vf3_fixtures::triangle({1, 1, 2}),
                    true,
                    {{{0, 0}, {1, 1}, {2, 2}}, {{0, 1}, {1, 0}, {2, 2}}}},
        // Order [1, 0, 2]: every placement of the path on the triangle, by the image of node 1.
        ExampleCase{"PathIntoTriangleNotInduced",
                    vf3_fixtures::path3(),
                    vf3_fixtures::triangle(),
                    false,
                    {{{0, 1}, {1, 0}, {2, 2}},
                     {{0, 2}, {1, 0}, {2, 1}},
                     {{0, 0}, {1, 1}, {2, 2}},
                     {{0, 2}, {1, 1}, {2, 0}},
                     {{0, 0}, {1, 2}, {2, 1}},
                     {{0, 1}, {1, 2}, {2, 0}}}},
        // The target always joins the images of 0 and 2.
        ExampleCase{
            "PathIntoTriangleInduced", vf3_fixtures::path3(), vf3_fixtures::triangle(), true, {}},
        ExampleCase{"OneNode", {{4}, {}}, {{4}, {}}, true, {{{0, 0}}}},
        // The empty mapping is the one embedding of an empty pattern.
        ExampleCase{"EmptyPattern", {{}, {}}, {{1, 1}, {{0, 1}}}, true, {Solution{}}},
        // A label the target lacks matches nothing.
        ExampleCase{"PatternLabelAbsentFromTarget",
                    {{1, 9}, {{0, 1}}},
                    {{1, 1, 1}, {{0, 1}, {1, 2}}},
                    true,
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Directed 3-cycle 0->1->2->0: its rotations only, by the image of node 0 (order [0, 2, 1]).
TEST(RunVF3, DirectedCycleHasOnlyRotations) {
    VF3Options options = vf3_fixtures::automorphism_options();
    options.undirected = false;
    const LabelledGraph cycle{{1, 1, 1}, {{0, 1}, {1, 2}, {2, 0}}};
    const std::vector<Solution> expected{
        {{0, 0}, {1, 1}, {2, 2}}, {{0, 1}, {1, 2}, {2, 0}}, {{0, 2}, {1, 0}, {2, 1}}};
    EXPECT_EQ(vf3_fixtures::run(cycle, cycle, options), expected);
}

TEST(RunVF3, VerboseListsTargetCommaPatternPerPair) {
    VF3Options options = vf3_fixtures::automorphism_options();
    options.verbose = true;
    ::testing::internal::CaptureStdout();
    const auto solutions = vf3_fixtures::run(vf3_fixtures::path3(), vf3_fixtures::path3(), options);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Solution Found 2\n0,0:1,1:2,2:\n2,0:1,1:0,2:\n");
    EXPECT_EQ(solutions.size(), 2u);
}

TEST(RunVF3, SilentWithoutVerbose) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    vf3_fixtures::run(vf3_fixtures::triangle(), vf3_fixtures::triangle(),
                      vf3_fixtures::automorphism_options());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

struct PrecheckCase {
    const char* name;
    // Test listings show the case by its name rather than its bytes.
    friend void PrintTo(const PrecheckCase& c, std::ostream* os) { *os << c.name; }
    LabelledGraph pattern;
    LabelledGraph target;
};

class Precheck : public ::testing::TestWithParam<PrecheckCase> {};

TEST_P(Precheck, LargerPatternGivesNoSolution) {
    const PrecheckCase& c = GetParam();
    VF3Options options = vf3_fixtures::automorphism_options();
    options.verbose = true;
    ::testing::internal::CaptureStdout();
    const auto solutions = vf3_fixtures::run(c.pattern, c.target, options);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Solution Found 0\n");
    EXPECT_TRUE(solutions.empty());
}

INSTANTIATE_TEST_SUITE_P(
    RunVF3, Precheck,
    ::testing::Values(PrecheckCase{"MoreNodes", {{1, 1, 1}, {}}, {{1, 1}, {}}},
                      PrecheckCase{
                          "MoreEdges", vf3_fixtures::triangle(), {{1, 1, 1, 1}, {{0, 1}, {2, 3}}}},
                      // A star of three leaves against a path of five nodes: fewer nodes and edges,
                      // larger degree.
                      PrecheckCase{"HigherMaxDegree",
                                   {{1, 1, 1, 1}, {{0, 1}, {0, 2}, {0, 3}}},
                                   {{1, 1, 1, 1, 1}, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}}},
                      PrecheckCase{"MoreLabels", {{1, 2}, {}}, {{1, 1, 1}, {}}},
                      PrecheckCase{"EdgesIntoEdgelessTarget", {{1, 1}, {{0, 1}}}, {{1, 1, 1}, {}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunVF3, WithoutStoringTheResultIsEmpty) {
    VF3Options options = vf3_fixtures::automorphism_options();
    options.store_solutions = false;
    options.verbose = true;
    ::testing::internal::CaptureStdout();
    const auto solutions =
        vf3_fixtures::run(vf3_fixtures::triangle(), vf3_fixtures::triangle(), options);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Solution Found 0\n");
    EXPECT_TRUE(solutions.empty());
}

TEST(RunVF3, FirstSolutionModeStopsAtTheFirstInSearchOrder) {
    VF3Options options = vf3_fixtures::automorphism_options();
    options.all_solutions = false;
    const std::vector<Solution> expected{{{0, 1}, {1, 0}, {2, 2}}};
    options.induced = false;
    EXPECT_EQ(vf3_fixtures::run(vf3_fixtures::path3(), vf3_fixtures::triangle(), options),
              expected);
    options.induced = true;
    EXPECT_TRUE(
        vf3_fixtures::run(vf3_fixtures::path3(), vf3_fixtures::triangle(), options).empty());
}

TEST(RunVF3, LoadersCanBeRunAgain) {
    vflib::PythonARGLoader pattern = vf3_fixtures::make_loader(vf3_fixtures::triangle({1, 1, 2}));
    vflib::PythonARGLoader target = vf3_fixtures::make_loader(vf3_fixtures::triangle({1, 1, 2}));
    const VF3Options options = vf3_fixtures::automorphism_options();
    const auto first = vflib::run_vf3(options, pattern, target);
    EXPECT_EQ(vflib::run_vf3(options, pattern, target), first);
    // One loader may serve as pattern and target at once.
    EXPECT_EQ(vflib::run_vf3(options, pattern, pattern), first);
}

}  // namespace
