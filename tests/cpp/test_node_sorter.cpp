// The matching order: rarest node first, then the node with most links to the placed ones,
// then lower probability, then higher degree; another component starts at its lowest id.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <tuple>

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

// The order rule read literally: rescan the whole frontier list for every node placed. The sorter
// must pick the same node every time, whatever bookkeeping makes it faster.
std::vector<uint32_t> order_by_frontier_scan(const vflib::AttributedGraph& pattern,
                                             const vflib::NodeProbabilityStrategy& model) {
    const uint32_t n = pattern.num_nodes;
    std::vector<double> probability(n);
    std::vector<uint32_t> degree(n), links(n, 0);
    std::vector<bool> ordered(n, false), queued(n, false);
    for (uint32_t x = 0; x < n; ++x) {
        probability[x] = model.node_probability(pattern, x);
        degree[x] = pattern.in_degree(x) + pattern.out_degree(x);
    }
    std::vector<uint32_t> order, frontier;
    const auto place = [&](uint32_t u) {
        order.push_back(u);
        ordered[u] = queued[u] = true;
        links[u] = 0;
        for (const auto* neighbours : {&pattern.in_neighbours[u], &pattern.out_neighbours[u]}) {
            for (const uint32_t v : *neighbours) {
                links[v] += ordered[v] ? 0 : 1;
                if (!queued[v]) {
                    queued[v] = true;
                    frontier.push_back(v);
                }
            }
        }
    };
    uint32_t first = 0;
    for (uint32_t x = 1; x < n; ++x) {
        if (probability[x] < probability[first] ||
            (probability[x] == probability[first] && degree[x] > degree[first])) {
            first = x;
        }
    }
    if (n > 0) {
        place(first);
    }
    while (order.size() < n) {
        bool found = false;
        uint32_t best = 0;
        for (const uint32_t x : frontier) {
            const auto key = [&](uint32_t y) {
                return std::make_tuple(links[y], -probability[y], degree[y]);
            };
            if (!found || key(x) > key(best)) {
                best = x;
                found = true;
            }
        }
        if (!found || ordered[best]) {
            best = 0;
            while (ordered[best]) {
                ++best;
            }
        }
        place(best);
    }
    return order;
}

TEST(MatchingOrder, PicksWhatAFullFrontierScanPicks) {
    std::mt19937 rng(7);
    for (int round = 0; round < 400; ++round) {
        const bool undirected = round % 2 == 0;
        const uint32_t n = 1 + rng() % 40;
        // From a few edges (many components, long paths) to dense graphs with many ties.
        const uint32_t edges = rng() % (3 * n);
        LabelledGraph g;
        for (uint32_t x = 0; x < n; ++x) {
            g.labels.push_back(static_cast<int32_t>(rng() % 3));
        }
        for (uint32_t e = 0; e < edges; ++e) {
            const uint32_t a = rng() % n;
            const uint32_t b = rng() % n;
            if (a != b) {
                g.edges.emplace_back(a, b);
            }
        }
        const vflib::AttributedGraph pattern = vf3_fixtures::make_graph(g, undirected);
        const vflib::SubIsoNodeProbability model(pattern);
        const vflib::VF3NodeSorter sorter(std::make_unique<vflib::SubIsoNodeProbability>(pattern));
        ASSERT_EQ(sorter.sort_nodes(pattern), order_by_frontier_scan(pattern, model))
            << "round " << round;
    }
}

}  // namespace
