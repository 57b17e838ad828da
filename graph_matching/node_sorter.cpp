// Building the matching order from node probabilities and links to the nodes already placed.
#include "graph_matching/node_sorter.hpp"

#include <utility>

namespace vflib {

VF3NodeSorter::VF3NodeSorter(std::unique_ptr<NodeProbabilityStrategy> probability_model)
    : probability_model(std::move(probability_model)) {}

std::vector<uint32_t> VF3NodeSorter::sort_nodes(const AttributedGraph& graph) const {
    const uint32_t n = graph.num_nodes;
    std::vector<uint32_t> order;
    if (n == 0) {
        return order;
    }
    order.reserve(n);

    std::vector<NodeEntry> entries(n);
    for (uint32_t x = 0; x < n; ++x) {
        entries[x] = NodeEntry{x,     graph.in_degree(x) + graph.out_degree(x),      false,
                               false, probability_model->node_probability(graph, x), 0};
    }
    std::vector<uint32_t> frontier;
    frontier.reserve(n);

    const auto place = [&](uint32_t u) {
        order.push_back(u);
        entries[u].in_order = true;
        entries[u].in_frontier = true;
        entries[u].links = 0;
        // A node that is both an in- and an out-neighbour of u gains two links from it.
        for (const auto* neighbours : {&graph.in_neighbours[u], &graph.out_neighbours[u]}) {
            for (const uint32_t v : *neighbours) {
                if (!entries[v].in_order) {
                    ++entries[v].links;
                }
                if (!entries[v].in_frontier) {
                    entries[v].in_frontier = true;
                    frontier.push_back(v);
                }
            }
        }
    };

    uint32_t first = 0;
    for (uint32_t x = 1; x < n; ++x) {
        const NodeEntry& e = entries[x];
        const NodeEntry& best = entries[first];
        if (e.probability < best.probability ||
            (e.probability == best.probability && e.degree > best.degree)) {
            first = x;
        }
    }
    place(first);

    uint32_t lowest_unordered = 0;
    while (order.size() < n) {
        bool found = false;
        uint32_t best = 0;
        for (const uint32_t x : frontier) {
            const NodeEntry& e = entries[x];
            const NodeEntry& b = entries[best];
            if (!found || e.links > b.links ||
                (e.links == b.links && e.probability < b.probability) ||
                (e.links == b.links && e.probability == b.probability && e.degree > b.degree)) {
                best = x;
                found = true;
            }
        }
        // Ordered entries have no links left, so an ordered best means the component is exhausted.
        if (!found || entries[best].in_order) {
            while (entries[lowest_unordered].in_order) {
                ++lowest_unordered;
            }
            best = lowest_unordered;
        }
        place(best);
    }
    return order;
}

}  // namespace vflib
