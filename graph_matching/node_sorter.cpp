// Building the matching order from node probabilities and links to the nodes already placed.
#include "graph_matching/node_sorter.hpp"

#include <queue>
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
    // The frontier in append order, as a heap of candidates: the entry with most links comes
    // first, then the smaller probability, the larger degree, and the earlier append. A node's
    // links only grow until it is placed, so each rise pushes it again and the older copies,
    // whose links no longer match, are dropped when they surface. That picks the node a scan of
    // the frontier list would, in O(E log E) instead of O(n^2) for a long chain.
    struct Candidate {
        uint32_t links;
        uint32_t append_position;
        uint32_t id;
    };
    std::vector<uint32_t> append_position(n, 0);
    uint32_t appended = 0;
    const auto comes_later = [&entries](const Candidate& a, const Candidate& b) {
        if (a.links != b.links) {
            return a.links < b.links;
        }
        const NodeEntry& x = entries[a.id];
        const NodeEntry& y = entries[b.id];
        if (x.probability != y.probability) {
            return x.probability > y.probability;
        }
        if (x.degree != y.degree) {
            return x.degree < y.degree;
        }
        return a.append_position > b.append_position;
    };
    std::priority_queue<Candidate, std::vector<Candidate>, decltype(comes_later)> frontier(
        comes_later);

    const auto place = [&](uint32_t u) {
        order.push_back(u);
        entries[u].in_order = true;
        entries[u].in_frontier = true;
        entries[u].links = 0;
        // A node that is both an in- and an out-neighbour of u gains two links from u.
        for (const auto* neighbours : {&graph.in_neighbours[u], &graph.out_neighbours[u]}) {
            for (const uint32_t v : *neighbours) {
                if (entries[v].in_order) {
                    continue;
                }
                ++entries[v].links;
                if (!entries[v].in_frontier) {
                    entries[v].in_frontier = true;
                    append_position[v] = appended++;
                }
                frontier.push(Candidate{entries[v].links, append_position[v], v});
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
        while (!frontier.empty() && (entries[frontier.top().id].in_order ||
                                     frontier.top().links != entries[frontier.top().id].links)) {
            frontier.pop();
        }
        uint32_t best = 0;
        if (!frontier.empty()) {
            best = frontier.top().id;
            frontier.pop();
        } else {
            // The component is exhausted: continue with the lowest id not yet ordered.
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
