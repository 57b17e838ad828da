// The search graph built from a loader: sorted neighbour lists both ways and the nine statistics.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "graph_fixtures.hpp"

namespace {

using vf3_fixtures::LabelledGraph;
using Lists = std::vector<std::vector<uint32_t>>;

// One parameter row: the loader input, the direction flag passed to make_graph, and the expected
// neighbour lists and statistics, each list indexed by node id.
struct GraphCase {
    const char* name;
    // Test listings show the case by its name rather than its bytes.
    friend void PrintTo(const GraphCase& c, std::ostream* os) { *os << c.name; }
    LabelledGraph graph;
    // When true, each input pair is expected in both directions, so out- and in-lists come out
    // equal, as in the undirected rows below.
    bool undirected;
    Lists out_neighbours;
    Lists in_neighbours;
    // num_nodes, num_node_labels, num_edge_labels, degree_sum, num_out_edges, num_in_edges,
    // max_in_degree, max_out_degree, max_degree
    std::vector<uint32_t> statistics;
};

class AttributedGraphCase : public ::testing::TestWithParam<GraphCase> {};

TEST_P(AttributedGraphCase, NeighboursAndStatistics) {
    const GraphCase& c = GetParam();
    const vflib::AttributedGraph g = vf3_fixtures::make_graph(c.graph, c.undirected);
    // Node labels must come through unchanged and in node-id order.
    EXPECT_EQ(g.node_attrs, c.graph.labels);
    EXPECT_EQ(g.out_neighbours, c.out_neighbours);
    EXPECT_EQ(g.in_neighbours, c.in_neighbours);
    // Gathered in the field order of GraphCase::statistics, so one comparison checks all nine and
    // a failure shows the whole vector.
    const std::vector<uint32_t> statistics{g.num_nodes,     g.num_node_labels, g.num_edge_labels,
                                           g.degree_sum,    g.num_out_edges,   g.num_in_edges,
                                           g.max_in_degree, g.max_out_degree,  g.max_degree};
    EXPECT_EQ(statistics, c.statistics);
}

// PathUndirected worked through: each of the two edges is stored both ways, giving 4 out- and 4
// in-entries and degree_sum 8. Node 1 has in 2 and out 2, so max_degree is 4. Labels 6 and 1 make
// two node labels. In InListsSorted, node 1 receives from 3, 0 and 2, so max_in_degree is 3 and
// max_degree is 3 + 1 = 4.
INSTANTIATE_TEST_SUITE_P(
    Graph, AttributedGraphCase,
    ::testing::Values(GraphCase{"PathUndirected",
                                {{6, 6, 1}, {{0, 1}, {1, 2}}},
                                true,
                                {{1}, {0, 2}, {1}},
                                {{1}, {0, 2}, {1}},
                                {3, 2, 1, 8, 4, 4, 2, 2, 4}},
                      GraphCase{"PathDirected",
                                {{6, 6, 1}, {{0, 1}, {1, 2}}},
                                false,
                                {{1}, {2}, {}},
                                {{}, {0}, {1}},
                                {3, 2, 1, 4, 2, 2, 1, 1, 2}},
                      GraphCase{"RepeatedEdgeUndirected",
                                {{1, 1}, {{0, 1}, {1, 0}, {0, 1}}},
                                true,
                                {{1}, {0}},
                                {{1}, {0}},
                                {2, 1, 1, 4, 2, 2, 1, 1, 2}},
                      // In-lists come out ascending even when the edges arrive in another order.
                      GraphCase{"InListsSorted",
                                {{3, 4, 3, 5}, {{3, 1}, {0, 1}, {2, 1}, {1, 0}}},
                                false,
                                {{1}, {0}, {1}, {1}},
                                {{1}, {0, 2, 3}, {}, {}},
                                {4, 3, 1, 8, 4, 4, 3, 1, 4}},
                      GraphCase{"NodesWithoutEdges",
                                {{2, 2, 2}, {}},
                                true,
                                {{}, {}, {}},
                                {{}, {}, {}},
                                {3, 1, 0, 0, 0, 0, 0, 0, 0}},
                      GraphCase{"NoNodes", {{}, {}}, true, {}, {}, {0, 0, 0, 0, 0, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the stored direction counts: 0->2 and 2->1 exist and their reverses do not. Node 1 has no
// out-edges, so every query from it is false.
TEST(AttributedGraph, HasEdgeFollowsDirection) {
    const vflib::AttributedGraph g = vf3_fixtures::make_graph({{0, 0, 0}, {{0, 2}, {2, 1}}}, false);
    EXPECT_TRUE(g.has_edge(0, 2));
    EXPECT_FALSE(g.has_edge(2, 0));
    EXPECT_TRUE(g.has_edge(2, 1));
    EXPECT_FALSE(g.has_edge(1, 0));
    EXPECT_FALSE(g.has_edge(1, 2));
}

}  // namespace
