// The label and degree distributions of the target and the probability of a pattern node under
// them.
#include "graph_matching/probability_strategy.hpp"

namespace vflib {

namespace {

// Summed in ascending j so the result is the same to the last bit on every run.
double tail_sum(const std::vector<double>& dist, uint32_t from) {
    double sum = 0.0;
    for (auto j = static_cast<size_t>(from); j < dist.size(); ++j) {
        sum += dist[j];
    }
    return sum;
}

}  // namespace

NodeProbabilityStrategy::NodeProbabilityStrategy(const AttributedGraph& target) {
    NodeProbabilityStrategy::init_distributions(target);
}

void NodeProbabilityStrategy::init_distributions(const AttributedGraph& graph) {
    const uint32_t n = graph.num_nodes;
    std::vector<uint32_t> degree_counts(graph.max_degree + 1, 0);
    std::vector<uint32_t> out_counts(graph.max_out_degree + 1, 0);
    std::vector<uint32_t> in_counts(graph.max_in_degree + 1, 0);
    std::map<int32_t, uint32_t> label_counts;
    for (uint32_t x = 0; x < n; ++x) {
        ++out_counts[graph.out_degree(x)];
        ++in_counts[graph.in_degree(x)];
        ++degree_counts[graph.in_degree(x) + graph.out_degree(x)];
        ++label_counts[graph.node_attrs[x]];
    }
    // An empty target has no shares to take; its distributions stay at zero.
    const double divisor = n == 0 ? 1.0 : static_cast<double>(n);
    const auto to_shares = [divisor](const std::vector<uint32_t>& counts) {
        std::vector<double> shares(counts.size());
        for (size_t j = 0; j < counts.size(); ++j) {
            shares[j] = static_cast<double>(counts[j]) / divisor;
        }
        return shares;
    };
    degree_dist = to_shares(degree_counts);
    out_degree_dist = to_shares(out_counts);
    in_degree_dist = to_shares(in_counts);
    for (const auto& [label, count] : label_counts) {
        label_dist[label] = static_cast<double>(count) / divisor;
    }
}

double NodeProbabilityStrategy::label_share(int32_t label) const {
    const auto found = label_dist.find(label);
    return found == label_dist.end() ? 0.0 : found->second;
}

double SubIsoNodeProbability::node_probability(const AttributedGraph& graph, uint32_t node) const {
    const uint32_t d_in = graph.in_degree(node);
    const uint32_t d_out = graph.out_degree(node);
    const double p_out = tail_sum(out_degree_dist, d_out);
    const double p_in = tail_sum(in_degree_dist, d_in);
    const double p_deg = tail_sum(degree_dist, d_in + d_out);
    const double p_label = label_share(graph.node_attrs[node]);
    return ((p_out * p_in) * p_deg) * p_label;
}

}  // namespace vflib
