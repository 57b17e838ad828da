// The target's label and degree distributions and the probability of a pattern node under them.
#include <gtest/gtest.h>

#include "graph_fixtures.hpp"
#include "graph_matching/probability_strategy.hpp"

namespace {

// Stops at once on a length mismatch, so the loop never indexes past either vector. Entries are
// compared with EXPECT_DOUBLE_EQ, which allows rounding within a few ULPs.
void expect_dist(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t j = 0; j < expected.size(); ++j) {
        EXPECT_DOUBLE_EQ(actual[j], expected[j]) << "entry " << j;
    }
}

TEST(SubIsoNodeProbability, PathDistributionsAndProbabilities) {
    const vflib::AttributedGraph path = vf3_fixtures::make_graph(vf3_fixtures::path3());
    const vflib::SubIsoNodeProbability model(path);
    // Index j holds the share of nodes with degree j: two ends of degree 1 and one middle of
    // degree 2. Totals are in plus out, so 2 and 4.
    expect_dist(model.get_out_degree_dist(), {0.0, 2.0 / 3, 1.0 / 3});
    expect_dist(model.get_in_degree_dist(), {0.0, 2.0 / 3, 1.0 / 3});
    expect_dist(model.get_degree_dist(), {0.0, 0.0, 2.0 / 3, 0.0, 1.0 / 3});
    EXPECT_DOUBLE_EQ(model.node_probability(path, 0), 1.0);
    // The middle node needs out-degree at least 2, in-degree at least 2 and total at least 4. Each
    // of these holds for 1/3 of the target, giving 1/27.
    EXPECT_DOUBLE_EQ(model.node_probability(path, 1), 1.0 / 27);
    EXPECT_DOUBLE_EQ(model.node_probability(path, 2), 1.0);
}

// Directed target 0->1, 0->2, 2->1, 3->0: the out-, in- and total degrees enter separately.
TEST(SubIsoNodeProbability, DirectedDegreesCountSeparately) {
    const vflib::AttributedGraph g =
        vf3_fixtures::make_graph({{1, 1, 1, 1}, {{0, 1}, {0, 2}, {2, 1}, {3, 0}}}, false);
    const vflib::SubIsoNodeProbability model(g);
    expect_dist(model.get_out_degree_dist(), {0.25, 0.5, 0.25});
    expect_dist(model.get_in_degree_dist(), {0.25, 0.5, 0.25});
    expect_dist(model.get_degree_dist(), {0.0, 0.25, 0.5, 0.25});
    // Each factor is the share of target nodes reaching this node's degree: node 0 has out 2
    // (0.25), in 1 (0.75) and total 3 (0.25).
    EXPECT_DOUBLE_EQ(model.node_probability(g, 0), 0.25 * 0.75 * 0.25);
    EXPECT_DOUBLE_EQ(model.node_probability(g, 1), 1.0 * 0.25 * 0.75);
    EXPECT_DOUBLE_EQ(model.node_probability(g, 2), 0.75 * 0.75 * 0.75);
    EXPECT_DOUBLE_EQ(model.node_probability(g, 3), 0.75 * 1.0 * 1.0);
}

TEST(SubIsoNodeProbability, LabelShareAndAbsentLabel) {
    // The target has no edges, so every degree factor is 1 and only the label share remains: label
    // 2 is on 1 of 4 nodes and label 4 on 3.
    const vflib::AttributedGraph target = vf3_fixtures::make_graph({{4, 4, 4, 2}, {}});
    const vflib::AttributedGraph pattern = vf3_fixtures::make_graph({{2, 4, 9}, {}});
    const vflib::SubIsoNodeProbability model(target);
    EXPECT_DOUBLE_EQ(model.node_probability(pattern, 0), 0.25);
    EXPECT_DOUBLE_EQ(model.node_probability(pattern, 1), 0.75);
    EXPECT_EQ(model.node_probability(pattern, 2), 0.0);
    // Degrees beyond the target's largest give zero as well.
    const vflib::AttributedGraph busy = vf3_fixtures::make_graph({{4, 4}, {{0, 1}}});
    EXPECT_EQ(model.node_probability(busy, 0), 0.0);
}

}  // namespace
