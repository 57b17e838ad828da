// A probability model of the target graph: how often each label and each in-, out- and total
// degree occurs, giving every pattern node the chance that a random target node could match it.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "graph_matching/attributed_graph.hpp"

namespace vflib {

class NodeProbabilityStrategy {
public:
    explicit NodeProbabilityStrategy(const AttributedGraph& target);
    virtual void init_distributions(const AttributedGraph& graph);
    virtual ~NodeProbabilityStrategy() = default;
    virtual double node_probability(const AttributedGraph& graph, uint32_t node) const = 0;

    // Entry j: the share of target nodes with that degree.
    const std::vector<double>& get_degree_dist() const { return degree_dist; }
    const std::vector<double>& get_out_degree_dist() const { return out_degree_dist; }
    const std::vector<double>& get_in_degree_dist() const { return in_degree_dist; }
    // The share of target nodes carrying the label; 0 for a label the target lacks.
    double label_share(int32_t label) const;

protected:
    // Sized max degree + 1 of the target, each of its own kind.
    std::vector<double> degree_dist;
    std::vector<double> out_degree_dist;
    std::vector<double> in_degree_dist;
    std::map<int32_t, double> label_dist;
};

class SubIsoNodeProbability : public NodeProbabilityStrategy {
public:
    using NodeProbabilityStrategy::NodeProbabilityStrategy;
    // The chance that a target node has the node's label and at least its out-, in- and total
    // degree.
    double node_probability(const AttributedGraph& graph, uint32_t node) const override;
};

}  // namespace vflib
