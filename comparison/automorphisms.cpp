// Automorphisms of the molecular graph, enumerated by the VF3 engine with the graph as
// both pattern and target, and the lists that the RMSD code reads.
#include "comparison/signal_check.hpp"
#include "graph_matching/iso_graph_data.hpp"
#include "graph_matching/python_arg_loader.hpp"
#include "graph_matching/run_vf3.hpp"
#include "store/confpool.hpp"
#include "store/errors.hpp"
#include "store/python_values.hpp"

#include <pybind11/stl.h>

#include <map>
#include <numeric>
#include <set>

namespace molvex {

namespace {

// Element labels are ranks of the symbols in byte order, so equal elements match.
std::vector<std::int32_t> element_labels(const std::vector<std::string>& atom_symbols,
                                         const std::vector<std::uint32_t>& nodes) {
    std::vector<std::string> symbols;
    symbols.reserve(nodes.size());
    for (const std::uint32_t node : nodes) symbols.push_back(atom_symbols.at(node));
    const std::set<std::string> distinct(symbols.begin(), symbols.end());
    std::map<std::string, std::int32_t> rank;
    for (const auto& symbol : distinct)
        rank.emplace(symbol, static_cast<std::int32_t>(rank.size()));
    std::vector<std::int32_t> labels;
    labels.reserve(nodes.size());
    for (const auto& symbol : symbols) labels.push_back(rank.at(symbol));
    return labels;
}

IsoGraphData graph_data(const py::object& graph, const std::vector<std::uint32_t>& nodes,
                        const std::vector<std::string>& atom_symbols) {
    std::map<std::uint32_t, std::uint32_t> position;
    for (std::uint32_t k = 0; k < nodes.size(); ++k) position.emplace(nodes[k], k);

    IsoGraphData data;
    data.node_ids.resize(nodes.size());
    std::iota(data.node_ids.begin(), data.node_ids.end(), 0u);
    data.node_labels = element_labels(atom_symbols, nodes);
    data.edges.reserve(graph.attr("number_of_edges")().cast<std::size_t>());
    for (const auto& edge : graph.attr("edges")()) {
        const auto [a, b] = edge.cast<std::pair<std::uint32_t, std::uint32_t>>();
        data.edges.emplace_back(position.at(a), position.at(b));
    }
    return data;
}

}  // namespace

int Confpool::generate_isomorphisms(bool trivial) {
    if (trivial) {
        std::vector<std::uint32_t> identity(natoms);
        std::iota(identity.begin(), identity.end(), 0u);
        isomorphisms = {identity};
        simple_reorder = std::move(identity);
        note_change();
        return 1;
    }
    if (molgraph.is_none())
        throw_runtime(
            "No connectivity graph has been generated. Use ``generate_connectivity`` first. To "
            "override this error and ignore symmetry altogether, pass trivial=True.");

    // Everything is computed on local values; the ensemble changes only at the end, and only
    // when the graph calls and signal handlers have left its atoms as they were read.
    const std::uint64_t seen = revision;
    const py::object node_view = molgraph.attr("nodes")();
    py::list node_list = as_list(node_view);
    node_list.attr("sort")();
    const auto nodes = node_list.cast<std::vector<std::uint32_t>>();

    const IsoGraphData pattern_data = graph_data(molgraph, nodes, atom_symbols);
    const IsoGraphData target_data = pattern_data;
    vflib::VF3Options options;
    options.undirected = true;
    options.store_solutions = true;
    options.all_solutions = true;
    options.induced = true;
    options.verbose = false;
    vflib::PythonARGLoader pattern(pattern_data.node_ids, pattern_data.node_labels,
                                   pattern_data.edges, pattern_data.edge_attrs, options.undirected);
    vflib::PythonARGLoader target(target_data.node_ids, target_data.node_labels, target_data.edges,
                                  target_data.edge_attrs, options.undirected);

    // Each solution becomes its automorphism as soon as it is found, so the list is held once,
    // not also as node pairs; Ctrl-C stops the search, and the ensemble then keeps its lists.
    std::vector<std::vector<std::uint32_t>> found;
    std::vector<std::uint32_t> automorphism(nodes.size());
    SignalCheck signals;
    vflib::SearchHooks hooks;
    hooks.on_solution = [&](const std::vector<std::uint32_t>& image) {
        for (std::size_t k = 0; k < nodes.size(); ++k) automorphism[k] = nodes.at(image.at(k));
        found.push_back(automorphism);
    };
    hooks.on_progress = [&signals] { signals.poll(); };
    vflib::run_vf3(options, pattern, target, hooks);
    require_unchanged(seen, revision, "generate_isomorphisms");
    simple_reorder = nodes;
    isomorphisms = std::move(found);
    note_change();
    return static_cast<int>(isomorphisms.size());
}

std::vector<int> Confpool::expand_isomorphism(const std::vector<std::uint32_t>& isomorphism) const {
    std::vector<int> permutation(natoms);
    std::iota(permutation.begin(), permutation.end(), 0);
    for (std::size_t k = 0; k < isomorphism.size(); ++k)
        permutation.at(simple_reorder.at(k)) = static_cast<int>(isomorphism[k]);
    return permutation;
}

void Confpool::require_isomorphisms() const {
    if (isomorphisms.empty())
        throw_runtime(
            "No isomorphisms were generated yet. Run generate_connectivity and "
            "generate_isomorphisms");
}

py::list Confpool::get_isomorphisms_list(bool raw) const {
    require_isomorphisms();
    py::list result;
    for (const auto& isomorphism : isomorphisms)
        result.append(raw ? py::cast(isomorphism) : py::cast(expand_isomorphism(isomorphism)));
    return result;
}

int Confpool::get_num_isomorphisms() const {
    if (isomorphisms.empty()) throw_runtime("Molgraph isomorphisms haven't yet been generated");
    return static_cast<int>(isomorphisms.size());
}

void Confpool::drop_isomorphisms() {
    isomorphisms.clear();
    note_change();
}

py::list Confpool::simple_reorder_get() const {
    require_isomorphisms();
    return py::cast(simple_reorder);
}

}  // namespace molvex
