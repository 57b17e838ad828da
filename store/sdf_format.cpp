// Writing an ensemble as an SD file: one MOL V2000 connection table per structure, with the
// bonds of the molecular graph and the atomic charges.
#include "store/confpool.hpp"
#include "store/errors.hpp"
#include "store/file_writer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace molvex {

namespace {

constexpr std::string_view sdf_format = "SDF";
constexpr std::size_t charges_per_line = 8;
// What the V2000 fields hold: a wider charge or bond order is read back as something else.
constexpr int lowest_charge = -15;
constexpr int highest_charge = 15;
constexpr int lowest_bond_order = 1;
constexpr int highest_bond_order = 8;

// The binding library's conversion with conversion enabled (so floats are refused), and its
// detailed message, which names the Python type, whatever the build flags.
template <class T>
T cast_value(const py::handle& value) {
    py::detail::make_caster<T> caster;
    if (!caster.load(value, true))
        throw py::cast_error("Unable to cast Python instance of type " +
                             py::str(py::type::handle_of(value)).cast<std::string>() +
                             " to C++ type '" + py::type_id<T>() + "'");
    return py::detail::cast_op<T>(std::move(caster));
}

void append_line(std::string& text, std::string_view line) {
    text += line;
    text += '\n';
}

// The lines after the atom block, the same in every structure: bonds, charges, the end.
std::string connection_table_tail(const py::object& graph, const std::vector<int>& charges,
                                  std::uint32_t natoms) {
    std::string tail;
    auto out = std::back_inserter(tail);
    for (const auto& edge : graph.attr("edges")()) {
        const auto [a, b] = cast_value<std::pair<int, int>>(edge);
        // The graph answers first: a node it does not hold fails with the graph's own error.
        py::object attributes = graph[py::int_(a)][py::int_(b)];
        if (!py::isinstance<py::dict>(attributes)) attributes = py::dict(attributes);
        const py::dict mapping = attributes;
        const int order = mapping.contains("type") ? cast_value<int>(mapping["type"]) : 1;
        // The graph is the caller's to edit: an edge it holds to a node that is no atom, or a
        // loop, would be written as a bond that readers refuse.
        if (!is_atom_index(a, natoms) || !is_atom_index(b, natoms) || a == b)
            throw_runtime(
                "The bond between atoms {} and {} (atoms counted from 0) does not join two "
                "different atoms of the {} atoms of the ensemble",
                a, b, natoms);
        if (order < lowest_bond_order || order > highest_bond_order)
            throw_runtime(
                "The bond order {} of the bond between atoms {} and {} (atoms counted from 0) "
                "does not fit an SDF file, which holds bond orders from {} to {}",
                order, a, b, lowest_bond_order, highest_bond_order);
        fmt::format_to(out, "{:3}{:3}{:3}  0  0  0\n", a + 1, b + 1, order);
    }

    if (!charges.empty() && charges.size() != natoms)
        throw_runtime("Empty charge list while saving as SDF");
    std::vector<std::size_t> charged;
    for (std::size_t i = 0; i < charges.size(); ++i) {
        if (charges[i] < lowest_charge || charges[i] > highest_charge)
            throw_runtime(
                "The charge {} of atom {} (atoms counted from 0) does not fit an SDF file, which "
                "holds charges from {} to {}",
                charges[i], i, lowest_charge, highest_charge);
        if (charges[i] != 0) charged.push_back(i);
    }
    for (std::size_t first = 0; first < charged.size(); first += charges_per_line) {
        const std::size_t last = std::min(first + charges_per_line, charged.size());
        fmt::format_to(out, "M  CHG{:3}", last - first);
        for (std::size_t k = first; k < last; ++k)
            fmt::format_to(out, "{:4}{:4}", charged[k] + 1, charges[charged[k]]);
        tail += '\n';
    }
    append_line(tail, "M  END");
    append_line(tail, "");
    return tail;
}

// Spellings the topology module takes for an element ('c', 'CL', '17') are written as the
// element's symbol, the only form SDF readers accept; any other symbol as it is.
// The symbols are a copy: the lookup is Python code, which may replace the ensemble's own.
std::vector<std::string> element_symbols(const py::object& moltopology,
                                         std::vector<std::string> symbols) {
    std::vector<std::string> written;
    written.reserve(symbols.size());
    for (const std::string& symbol : symbols) {
        // No element is spelled outside ASCII, and such bytes need not make a Python str.
        const bool ascii = std::all_of(symbol.begin(), symbol.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        const py::object element =
            ascii ? moltopology.attr("element_symbol")(symbol) : py::object(py::none());
        written.push_back(element.is_none() ? symbol : element.cast<std::string>());
    }
    return written;
}

}  // namespace

void Confpool::save_sdf(const std::string& filename, const std::string& molname) const {
    refuse_embedded_null(filename);
    refuse_line_break(molname, "The molecule name", sdf_format);
    // The graph's methods and the symbol lookup run Python code, which may edit the ensemble;
    // the text is built only when they left it as it was.
    const std::uint64_t seen = revision;

    const int nodes = cast_value<int>(molgraph.attr("number_of_nodes")());
    const int edges = cast_value<int>(molgraph.attr("number_of_edges")());
    if (nodes < 0 || static_cast<std::uint32_t>(nodes) != natoms)
        throw_runtime(
            "Molecular topology graph does not represent the entire molecule. NNodes={}, "
            "NAtoms={}",
            nodes, natoms);
    const std::string header = molname + "\n                    3D\n";
    const std::string counts =
        fmt::format("{:3}{:3}  0  0  0  0  0  0  0  0999 V2000\n", nodes, edges);
    const std::string tail = connection_table_tail(molgraph, charges, natoms);
    std::vector<std::string> symbols;
    if (!coords.empty()) {
        for (std::uint32_t i = 0; i < natoms; ++i)
            refuse_line_break(atom_symbols[i], fmt::format("The symbol of atom {}", i), sdf_format);
        symbols = element_symbols(moltopology_module, atom_symbols);
    }
    require_unchanged(seen, revision, "save_sdf");

    std::string text;
    auto out = std::back_inserter(text);
    for (std::size_t s = 0; s < coords.size(); ++s) {
        refuse_line_break(descriptions[s], fmt::format("The description of structure {}", s),
                          sdf_format);
        text += header;
        append_line(text, descriptions[s]);
        text += counts;
        for (std::uint32_t i = 0; i < natoms; ++i) {
            const double* row = coords[s].row(static_cast<int>(i));
            // Explicitly right-aligned: fmt puts nan and inf at the left of a field otherwise.
            fmt::format_to(out,
                           "{:>10.4f}{:>10.4f}{:>10.4f}{:>3}  0  0  0  0  0  0  0  0  0  0  0  0\n",
                           row[0], row[1], row[2], symbols[i]);
        }
        text += tail;
        text += "$$$$";
        // Lines are joined by line feeds and one more follows the last line.
        text += '\n';
    }
    if (coords.empty()) text += '\n';

    // Every check and every call into Python is behind us: only now is the file touched.
    write_file_safely(filename, text, sdf_format);
}

}  // namespace molvex
