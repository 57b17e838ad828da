// Cutting the atoms of every structure down to a subset in a new order, with the graph,
// charges, node index list and automorphisms following the atoms.
#include "comparison/connectivity.hpp"
#include "comparison/index_list_set.hpp"
#include "store/confpool.hpp"
#include "store/errors.hpp"
#include "store/python_values.hpp"

#include <pybind11/stl.h>

#include <numeric>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace molvex {

namespace {

using IndexMap = std::unordered_map<std::int32_t, std::int32_t>;

// natoms - 1 for the range messages, kept signed so that an ensemble without atoms reads -1.
long long last_atom_index(std::uint32_t natoms) { return static_cast<long long>(natoms) - 1; }

// The order of new_indices defines the new numbering, so it is checked for emptiness, repeats and
// range. Repeats are found by comparing the size of a std::set: {3, 1, 3} gives 3 against 2.
void check_index_list(const std::vector<std::int32_t>& new_indices, std::uint32_t natoms) {
    if (new_indices.empty()) throw_runtime("Provided list is empty");
    const std::set<std::int32_t> distinct(new_indices.begin(), new_indices.end());
    if (distinct.size() != new_indices.size())
        throw_runtime("Provided {} atom indices but only {} of them are unique", new_indices.size(),
                      distinct.size());
    for (const std::int32_t index : new_indices)
        if (!is_atom_index(index, natoms))
            throw_runtime("Indices must be within interval [0, {}]", last_atom_index(natoms));
}

// The subgraph on the kept atoms, renumbered; new objects, so that graphs handed out
// before keep their nodes and numbering.
py::object extracted_graph(const py::object& graph, const py::dict& old_to_new) {
    const py::object networkx = py::module_::import("networkx");
    // Iterating the dict yields its keys, the old indices, so the subgraph holds exactly the kept
    // atoms.
    const py::object subgraph = graph.attr("subgraph")(old_to_new);
    const ComponentList components = graph_connected_components(subgraph);
    // Anything other than one component, including none, is rejected.
    if (components.size() != 1)
        throw_runtime(
            "Can't allow to extract atoms since the topology will become disconnected: {}. Use "
            "p.drop_connectivity() to override.",
            repr_nested_int_vector(components));
    // relabel_nodes gives old atom j the new index from the dict.
    return networkx.attr("relabel_nodes")(subgraph, old_to_new);
}

// Requires strictly increasing entries; two equal neighbours also fail.
void check_sorted(const std::vector<std::uint32_t>& simple_reorder) {
    for (std::size_t p = 1; p < simple_reorder.size(); ++p)
        if (simple_reorder[p] <= simple_reorder[p - 1])
            throw_runtime("simple_reorder of input Confpool is not sorted for some reason: {}",
                          repr_of(py::cast(simple_reorder)));
}

// Automorphisms restricted to the kept positions and renumbered; one that moves a kept atom
// onto a dropped one is no symmetry of the extracted molecule, and restrictions that agree
// are one automorphism.
std::vector<std::vector<std::uint32_t>> restricted_automorphisms(
    const std::vector<std::vector<std::uint32_t>>& isomorphisms,
    const std::vector<std::size_t>& kept_positions, const IndexMap& old_to_new) {
    // Restrictions that come out equal are stored once.
    IndexListSet distinct;
    distinct.max_load_factor(1.0f);
    for (const auto& isomorphism : isomorphisms) {
        IndexList restricted(kept_positions.size());
        bool complete = true;
        // Stops at the first kept position whose image is a dropped atom. For example, with kept
        // atoms {0, 1}, an automorphism sending 1 to a dropped atom 2 is discarded.
        for (std::size_t i = 0; i < kept_positions.size() && complete; ++i) {
            const auto atom = static_cast<std::int32_t>(isomorphism.at(kept_positions[i]));
            const auto found = old_to_new.find(atom);
            complete = found != old_to_new.end();
            if (complete) restricted[i] = found->second;
        }
        if (complete) distinct.insert(std::move(restricted));
    }
    // The result follows the set's iteration order, not the order of the input list.
    std::vector<std::vector<std::uint32_t>> result;
    result.reserve(distinct.size());
    for (const auto& list : distinct) result.emplace_back(list.begin(), list.end());
    return result;
}

}  // namespace

py::object Confpool::extract_atoms(const std::vector<std::int32_t>& new_indices, bool inplace) {
    // The copy is extracted in place and returned, leaving this ensemble as it was.
    if (!inplace) {
        OwnedPool copy = own_copy(*this);
        copy.object.cast<Confpool&>().extract_atoms(new_indices, true);
        return copy.object;
    }

    // Everything is computed on local values; the ensemble changes only at the end.
    check_index_list(new_indices, natoms);
    // The graph operations run Python code, which must not change the atoms checked here.
    const std::uint64_t seen = revision;
    IndexMap old_to_new;
    py::dict old_to_new_dict;
    // For example, new_indices {4, 2} maps old 4 to 0 and old 2 to 1, in both the C++ map and the
    // Python dict.
    for (std::size_t j = 0; j < new_indices.size(); ++j) {
        old_to_new.emplace(new_indices[j], static_cast<std::int32_t>(j));
        old_to_new_dict[py::int_(new_indices[j])] = py::int_(j);
    }

    const bool has_graph = !molgraph.is_none();
    const py::object new_graph = has_graph ? extracted_graph(molgraph, old_to_new_dict) : molgraph;
    // Throws if the Python graph calls changed the ensemble since `seen` was read, before anything
    // is assigned.
    require_unchanged(seen, revision, "extract_atoms");

    check_sorted(simple_reorder);
    std::vector<std::uint32_t> new_simple_reorder;
    std::vector<std::size_t> kept_positions;
    // Keeps the simple_reorder entries of kept atoms as new indices. Their positions are recorded
    // so each automorphism can be cut to the same positions.
    for (std::size_t p = 0; p < simple_reorder.size(); ++p) {
        const auto found = old_to_new.find(static_cast<std::int32_t>(simple_reorder[p]));
        if (found == old_to_new.end()) continue;
        new_simple_reorder.push_back(static_cast<std::uint32_t>(found->second));
        kept_positions.push_back(p);
    }
    auto new_isomorphisms = restricted_automorphisms(isomorphisms, kept_positions, old_to_new);

    std::vector<int> new_charges;
    // Charges are carried over only when the ensemble has them; otherwise they stay empty.
    if (!charges.empty())
        for (const std::int32_t index : new_indices)
            new_charges.push_back(charges.at(static_cast<std::size_t>(index)));
    std::vector<std::string> new_symbols;
    for (const std::int32_t index : new_indices)
        new_symbols.push_back(atom_symbols[static_cast<std::size_t>(index)]);
    std::vector<Coordinates> new_coords;
    new_coords.reserve(coords.size());
    // Each structure gets its rows in the new order.
    for (const auto& structure : coords) {
        Coordinates extracted(new_indices.size());
        for (std::size_t j = 0; j < new_indices.size(); ++j) {
            const double* source = structure.row(new_indices[j]);
            std::copy(source, source + 3, extracted.row(static_cast<int>(j)));
        }
        new_coords.push_back(std::move(extracted));
    }

    // Every member is replaced only after all new values exist, so an exception above leaves the
    // ensemble unchanged.
    atom_symbols = std::move(new_symbols);
    coords = std::move(new_coords);
    molgraph = new_graph;
    simple_reorder = std::move(new_simple_reorder);
    isomorphisms = std::move(new_isomorphisms);
    if (!charges.empty()) charges = std::move(new_charges);
    natoms = static_cast<std::uint32_t>(new_indices.size());
    note_change();
    return py::none();
}

// Key k receives old atom new_order[k], and extract_atoms then makes that atom number k. Each
// value must also be a key, and no value may repeat, so the map permutes its own key set. For
// example, {0:1, 1:0} on three atoms gives order {1, 0, 2}.
py::object Confpool::reorder_atoms(const std::unordered_map<std::int32_t, std::int32_t>& new_order,
                                   bool inplace) {
    std::unordered_set<std::int32_t> keys;
    for (const auto& [key, value] : new_order) keys.insert(key);
    std::unordered_set<std::int32_t> values;
    for (const auto& [key, value] : new_order)
        if (keys.count(value) == 0 || !values.insert(value).second)
            throw_runtime("This is not a correct permutation: {}", repr_of(py::cast(new_order)));
    // The range check comes after the permutation check, so a non-permutation reports that error
    // first.
    for (const auto& [key, value] : new_order)
        if (!is_atom_index(key, natoms) || !is_atom_index(value, natoms))
            throw_runtime("Indices must be within interval [0,{}]", last_atom_index(natoms));

    // Atoms not named as keys keep their own index.
    std::vector<std::int32_t> order(natoms);
    std::iota(order.begin(), order.end(), 0);
    for (const auto& [key, value] : new_order) order[static_cast<std::size_t>(key)] = value;
    return extract_atoms(order, inplace);
}

}  // namespace molvex
