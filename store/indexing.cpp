// Indexing, deletion, copies, subsets and appending structures from numpy arrays.
#include "store/confpool.hpp"

#include "python/confpool_slice.hpp"
#include "store/errors.hpp"
#include "store/numpy_arrays.hpp"
#include "store/python_values.hpp"

#include <pybind11/stl.h>

#include <string>
#include <utility>

namespace molvex {

namespace {

// Negative indices are not wrapped as in Python: with size 5, index -1 throws just as 5 does. The
// callers run this check before copying anything, so one bad index leaves both ensembles as they
// were. Duplicate indices pass and copy that structure twice.
void check_indices(const std::vector<int>& indices, int size) {
    for (const int index : indices)
        if (index < 0 || index >= size)
            throw_runtime("Index {} is out of range. Confpool has {} conformations.", index, size);
}

// Same range test for a single index in __getitem__ and __delitem__, so pool[-1] raises rather
// than reaching the last structure.
void check_structure_index(int index, int size) {
    if (index < 0 || index >= size)
        throw_runtime("Index {} is invalid. Size of the pool is {}", index, size);
}

}  // namespace

// The strings are shown as Python would show a list of str, e.g. ['C', 'H'], so the
// incompatibility errors read like Python values.
std::string repr_string_vector(const std::vector<std::string>& strings) {
    py::list items;
    for (const auto& text : strings) items.append(py::str(text));
    return repr_of(items);
}

// Chooses by the key's type: an int hands out one structure, a str returns that key's values (an
// unknown name raises std::out_of_range from key_values), and a slice gives a view bound to this
// ensemble's own Python object.
py::object Confpool::__getitem__(const py::object& key) {
    if (py::isinstance<py::int_>(key)) {
        const int index = key.cast<int>();
        check_structure_index(index, size());
        return py::cast(hand_out(index));
    }
    if (py::isinstance<py::str>(key)) return py::cast(key_values(key.cast<std::string>()));
    if (Py_TYPE(key.ptr()) == &PySlice_Type) return py::cast(ConfpoolSlice{key, self_object()});
    throw_runtime("Expected either an integer (conformer index) or a string (a key). Got a {}",
                  repr_of(key));
}

// A str removes a float key; a name that is not there is ignored, and the change is only noted
// when something was erased.
void Confpool::__delitem__(const py::object& key) {
    if (py::isinstance<py::int_>(key)) {
        const int index = key.cast<int>();
        check_structure_index(index, size());
        remove_structure(index);
        sync_containers();
    } else if (py::isinstance<py::str>(key)) {
        if (keys.erase(key.cast<std::string>()) != 0) note_change();
    } else {
        throw_runtime("Expected either keyname or structure index for deletion. Got {}",
                      repr_of(key));
    }
}

OwnedPool Confpool::__copy__() const { return own_copy(*this); }

// The memo is keyed by id(self), following Python's copy protocol, so an ensemble reached twice in
// one deepcopy yields one shared copy.
OwnedPool Confpool::__deepcopy__(const py::dict& memo) const {
    const py::object memo_key = py::module_::import("builtins").attr("id")(self_object());
    if (memo.contains(memo_key)) {
        py::object earlier = memo[memo_key];
        // Only an ensemble may stand there. Tested here rather than by a reference cast,
        // which would let None through to a reference-cast error that the dispatcher
        // reports as an argument mismatch.
        if (!py::isinstance<Confpool>(earlier))
            throw py::cast_error("Unable to cast Python instance of type " +
                                 py::str(py::type::handle_of(earlier)).cast<std::string>() +
                                 " to C++ type 'molvex::Confpool'");
        // The copy already made for this ensemble is returned as it is, not copied again.
        return OwnedPool{earlier};
    }
    OwnedPool copy = own_copy(*this);
    Confpool& target = copy.object.cast<Confpool&>();
    // The graph is deep-copied through the same memo, so objects it shares with others already
    // copied stay shared.
    target.molgraph = py::module_::import("copy").attr("deepcopy")(molgraph, memo);
    memo[memo_key] = copy.object;
    return copy;
}

// None arrives as a null pointer and is refused with the same message a reference cast gives.
void Confpool::include_subset(const Confpool* other_pool, const std::vector<int>& indices) {
    if (other_pool == nullptr)
        throw py::cast_error("Unable to cast None to a reference of C++ type 'molvex::Confpool'");
    const Confpool& other = *other_pool;
    check_indices(indices, other.size());
    // Once the atom count is fixed, the other ensemble must match it in both atom count and
    // symbols. Before that, this ensemble simply takes the other's count and symbols.
    if (atom_count_fixed()) {
        if (natoms != other.natoms)
            throw_runtime(
                "Ensembles are incompatible in terms of number of atoms: this={}, other={}", natoms,
                other.natoms);
        if (atom_symbols != other.atom_symbols)
            throw_runtime(
                "Ensembles are incompatible in terms of element symbols: this={}, other={}",
                repr_string_vector(atom_symbols), repr_string_vector(other.atom_symbols));
    } else {
        natoms = other.natoms;
        atom_symbols = other.atom_symbols;
    }
    note_change();

    // Everything is gathered before anything is appended, because other may be this
    // ensemble and its indices refer to the structures as they were.
    std::vector<Coordinates> new_coords;
    std::vector<std::string> new_descriptions;
    std::vector<std::pair<std::string, std::vector<double>>> new_values;
    for (const int index : indices) {
        new_coords.push_back(other.coords[static_cast<std::size_t>(index)]);
        new_descriptions.push_back(other.descriptions[static_cast<std::size_t>(index)]);
    }
    for (const auto& [name, values] : other.keys) {
        std::vector<double> chosen;
        for (const int index : indices) chosen.push_back(values[static_cast<std::size_t>(index)]);
        new_values.emplace_back(name, std::move(chosen));
    }

    // Missing keys are created before any structure is appended, so they are filled with zeros for
    // the existing structures only. Example: this ensemble holds 3 structures, the other has key
    // "E" and indices are {0, 2}: "E" becomes [0, 0, 0], then [0, 0, 0, E0, E2].
    for (const auto& [name, values] : other.keys) key_values_or_create(name);
    for (auto& matrix : new_coords) coords.push_back(std::move(matrix));
    for (auto& text : new_descriptions) descriptions.push_back(std::move(text));
    for (auto& [name, chosen] : new_values) {
        auto& values = keys.at(name);
        values.insert(values.end(), chosen.begin(), chosen.end());
    }
    sync_containers();
}

// The clone shares this ensemble's settings and holds only the chosen structures, in the order
// given: indices {2, 0} put structure 2 first. Each key is cut down the same way.
OwnedPool Confpool::clone_subset(const std::vector<int>& indices) const {
    check_indices(indices, size());
    OwnedPool clone{own(std::make_unique<Confpool>())};
    Confpool& target = clone.object.cast<Confpool&>();
    target.atom_symbols = atom_symbols;
    target.isomorphisms = isomorphisms;
    target.simple_reorder = simple_reorder;
    target.natoms = natoms;
    target.charges = charges;
    target.molgraph = molgraph;
    target.moltopology_module = moltopology_module;
    target.utils_module = utils_module;
    for (const int index : indices) {
        target.coords.push_back(coords[static_cast<std::size_t>(index)]);
        target.descriptions.push_back(descriptions[static_cast<std::size_t>(index)]);
    }
    for (const auto& [name, values] : keys) {
        auto& chosen = target.keys[name];
        for (const int index : indices) chosen.push_back(values[static_cast<std::size_t>(index)]);
    }
    // Runs only after every structure and key is in place.
    target.refresh_proxies();
    return clone;
}

void Confpool::include_from_xyz(const DoubleArray& xyz_nparray, const py::str& description) {
    if (xyz_nparray.ndim() != 2) throw_runtime("numpy.ndarray dims must be 2!");
    const auto rows = xyz_nparray.shape(0);
    const auto cols = xyz_nparray.shape(1);
    // The first array added to an ensemble with no fixed atom count sets that count to its row
    // count and gives every atom an empty symbol.
    if (!atom_count_fixed()) {
        natoms = static_cast<std::uint32_t>(rows);
        atom_symbols.assign(natoms, std::string());
        note_change();
        utils_module.attr("py_print")(py::str(fmt::format(
            "The object is initialized with {} atoms and empty element symbols.", natoms)));
    }
    // Every array must be natoms by 3, e.g. (12, 3) for 12 atoms.
    if (cols != 3 || rows != static_cast<py::ssize_t>(natoms))
        throw_runtime("Expected dimensions ({}, {}). Got ({}, {})", natoms, 3, rows, cols);
    // Both values are made before either is appended: a str the conversion refuses (one holding
    // a lone surrogate) must leave no structure without a description.
    Coordinates matrix = read_xyz_rows(xyz_nparray);
    std::string text = description.cast<std::string>();
    coords.push_back(std::move(matrix));
    descriptions.push_back(std::move(text));
    note_change();
    sync_containers();
}

py::list Confpool::atom_symbols_get() const {
    py::list symbols;
    for (const auto& symbol : atom_symbols) symbols.append(py::str(symbol));
    return symbols;
}

void Confpool::atom_symbols_set(const py::list& value) {
    // The whole list is converted before anything changes, so a non-str item leaves the symbols
    // untouched.
    auto symbols = value.cast<std::vector<std::string>>();
    // Without a fixed atom count, the list's length becomes natoms. Otherwise the length must
    // match natoms.
    if (!atom_count_fixed()) {
        natoms = static_cast<std::uint32_t>(symbols.size());
    } else if (symbols.size() != natoms) {
        throw_runtime("Mismatch between natoms and symbols.size()");
    }
    atom_symbols = std::move(symbols);
    note_change();
}

}  // namespace molvex
