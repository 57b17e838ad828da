// Services of the networkx graph that the topology module builds.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace molvex {

using ComponentList = std::vector<std::vector<int>>;

// The connected components of a networkx graph, in the order networkx yields them.
ComponentList graph_connected_components(const pybind11::handle& graph);

// Python's repr of the component list, for messages: [[0, 1], [2]].
std::string repr_nested_int_vector(const ComponentList& components);

}  // namespace molvex
