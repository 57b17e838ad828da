// The matching order: rarest node first, then the node with most links to the placed ones,
// then lower probability, then higher degree; another component starts at its lowest id.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "graph_fixtures.hpp"
#include "graph_matching/node_sorter.hpp"

namespace {

using vf3_fixtures::LabelledGraph;

struct OrderCase {
    const char* name;
    // Test listings show the case by its name rather than its bytes.
    friend void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }
    LabelledGraph pattern;
    LabelledGraph target;
    bool undirected;
    std::vector<uint32_t> order;
};

class MatchingOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(MatchingOrder, IsAsDerived) {
    const OrderCase& c = GetParam();
    const vflib::AttributedGraph pattern = vf3_fixtures::make_graph(c.pattern, c.undirected);
    const vflib::AttributedGraph target = vf3_fixtures::make_graph(c.target, c.undirected);
    const vflib::VF3NodeSorter sorter(std::make_unique<vflib::SubIsoNodeProbability>(target));
    EXPECT_EQ(sorter.sort_nodes(pattern), c.order);
}

// House: square 0-1-2-3 with a roof node 4 on 0 and 1. Nodes 0 and 1 are rarest (degree 3), 0 by
// id; then 1 beats 3 and 4 on probability at equal links; then 4 has four links; then 3 was queued
// before 2.
const LabelledGraph kHouse{{1, 1, 1, 1, 1}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 0}, {4, 1}}};
// Components {1, 2}, {3, 4} and the lone node 0: degree-1 nodes are rarer, 1 first by id.
const LabelledGraph kPieces{{1, 1, 1, 1, 1}, {{3, 4}, {1, 2}}};

INSTANTIATE_TEST_SUITE_P(
    Sorter, MatchingOrder,
    ::testing::Values(
        // Node 1 first; 0 and 2 tie on links, probability and degree, and 0 was queued first.
        OrderCase{"Path", vf3_fixtures::path3(), vf3_fixtures::path3(), true, {1, 0, 2}},
        OrderCase{"AllEqualStartsAtZero",
                  vf3_fixtures::triangle(),
                  vf3_fixtures::triangle(),
                  true,
                  {0, 1, 2}},
        OrderCase{"RareLabelFirst",
                  vf3_fixtures::triangle({1, 1, 2}),
                  vf3_fixtures::triangle({1, 1, 2}),
                  true,
                  {2, 0, 1}},
        OrderCase{"AbsentLabelFirst",
                  {{1, 1, 9}, {{0, 1}, {1, 2}}},
                  vf3_fixtures::path3(),
                  true,
                  {2, 1, 0}},
        OrderCase{"TwoNodesNoEdges", {{2, 1}, {}}, {{1, 2, 2}, {}}, true, {1, 0}},
        OrderCase{"OneNode", {{1}, {}}, {{1}, {}}, true, {0}},
        OrderCase{"NoNodes", {{}, {}}, {{1}, {}}, true, {}},
        OrderCase{"House", kHouse, kHouse, true, {0, 1, 4, 3, 2}},
        OrderCase{"Components", kPieces, kPieces, true, {1, 2, 0, 3, 4}},
        // Directed 0->1, 0->2, 2->1, 3->0: 0 is rarest; of its neighbours 1 has the lowest
        // probability.
        OrderCase{"Directed",
                  {{1, 1, 1, 1}, {{0, 1}, {0, 2}, {2, 1}, {3, 0}}},
                  {{1, 1, 1, 1}, {{0, 1}, {0, 2}, {2, 1}, {3, 0}}},
                  false,
                  {0, 1, 2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
