// The ensemble: structures of one molecule with their descriptions, float keys,
// and the atom data, molecular graph and automorphisms they share.
#pragma once

#include "store/coordinates.hpp"
#include "store/initialized_instance_caster.hpp"
#include "store/mol_proxy.hpp"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>  // every unit converts key vectors and index lists alike

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace molvex {

namespace py = pybind11;

class ConfpoolIterator;

// A new ensemble already owned by its Python object. It is handed back to Python as
// that object, and signatures show it as a Confpool.
struct OwnedPool {
    py::object object;
};

// Whether `index` numbers an atom (from 0) of an ensemble with `natoms` atoms.
inline bool is_atom_index(std::int32_t index, std::uint32_t natoms) {
    return index >= 0 && static_cast<std::uint32_t>(index) < natoms;
}

using Coordinates = qantor::BoostXyzContainer<3u>;
using KeyTable = std::unordered_map<std::string, std::vector<double>>;

class Confpool {
public:
    std::vector<std::string> atom_symbols;
    std::vector<Coordinates> coords;
    std::vector<std::string> descriptions;
    KeyTable keys;
    std::vector<MolProxy> proxies;
    std::vector<std::vector<std::uint32_t>> isomorphisms;
    std::vector<std::uint32_t> simple_reorder;
    std::uint32_t natoms = 0;
    py::object molgraph;
    std::vector<int> charges;
    py::object moltopology_module;
    py::object utils_module;
    // Change counters. Python code that an operation runs half-way (a callable, a printing hook,
    // a signal handler, another thread) may edit the ensemble; an operation compares a counter
    // read before that code ran, so it never acts on structures that moved under it.
    // `revision` counts every change of structures, their order, coordinates, descriptions,
    // keys, atoms, charges, graph or automorphisms; `order_revision` only the changes that move
    // a structure to another position (a sort, a removal before the last structure).
    std::uint64_t revision = 0;
    std::uint64_t order_revision = 0;

    // Every Python reference the ensemble owns, for the cycle collector. The records in
    // `proxies` own none.
    template <class Visit>
    void for_each_python_reference(Visit&& visit) {
        visit(molgraph);
        visit(moltopology_module);
        visit(utils_module);
    }

    Confpool();
    Confpool(const Confpool& other);
    Confpool(Confpool&& other) noexcept;
    Confpool& operator=(const Confpool&) = delete;
    Confpool& operator=(Confpool&&) = delete;
    ~Confpool() = default;

    // Size bookkeeping.
    void sync_containers();
    void refresh_proxies();
    void remove_structure(int index);
    void remove_by_mask(const std::vector<bool>& keep);
    int size() const { return static_cast<int>(coords.size()); }
    void note_change() { ++revision; }
    void note_reorder() {
        ++revision;
        ++order_revision;
    }
    // RuntimeError "The ensemble changed during the call to {operation}" unless the counter
    // still holds the value the operation read.
    static void require_unchanged(std::uint64_t seen, std::uint64_t now, const char* operation);
    // The atom count is fixed by the first structure or symbol list.
    bool atom_count_fixed() const { return natoms != 0 || !coords.empty(); }

    // Ownership: the Python object that owns this ensemble, and new owned ensembles.
    py::object self_object() const;
    static py::object own(std::unique_ptr<Confpool> ensemble);
    // A copy of this ensemble, owned by a new Python object from the start.
    static OwnedPool own_copy(const Confpool& source);
    MolProxy hand_out(int index) const;
    MolProxy hand_out(int index, const py::object& owner) const;

    int __len__() const { return size(); }
    std::string __repr__() const;
    int size_get() const { return size(); }
    unsigned natoms_get() const { return natoms; }

    // XYZ files.
    int parse_xyz_file(const std::string& filename);
    int include_from_file(const std::string& filename);
    void save_xyz(const std::string& filename) const;

    // SDF files.
    void save_sdf(const std::string& filename, const std::string& molname) const;

    // Atom extraction and reordering: atoms, graph, charges and automorphisms move together.
    py::object extract_atoms(const std::vector<std::int32_t>& new_indices, bool inplace);
    py::object reorder_atoms(const std::unordered_map<std::int32_t, std::int32_t>& new_order,
                             bool inplace);

    // Indexing, deletion, subsets and copies.
    py::object __getitem__(const py::object& key);
    void __delitem__(const py::object& key);
    OwnedPool __copy__() const;
    OwnedPool __deepcopy__(const py::dict& memo) const;
    // A pointer, so that None reaches the method and is refused as a cast error.
    void include_subset(const Confpool* other, const std::vector<int>& indices);
    OwnedPool clone_subset(const std::vector<int>& indices) const;
    void include_from_xyz(const py::array_t<double, py::array::forcecast>& xyz_nparray,
                          const py::str& description);
    py::list atom_symbols_get() const;
    void atom_symbols_set(const py::list& value);

    // Keys and descriptions.
    void __setitem__(const py::object& key, const py::object& value);
    void float_from_descr(const py::str& keyname, const py::int_& float_index);
    py::object upper_cutoff(const py::str& keyname, const py::float_& cutoff, bool inplace);
    py::object lower_cutoff(const py::str& keyname, const py::float_& cutoff, bool inplace);
    py::object filter(const py::function& filter_function, bool inplace);
    py::int_ count(const py::function& accept_function) const;
    py::object sort(const py::str& keyname, bool ascending, bool inplace);
    py::dict as_table() const;
    py::list descr_get() const;
    void descr_set(const py::function& value);
    // Reading a key the ensemble does not hold raises the map lookup's out-of-range error
    // with its fixed text "_Map_base::at", whatever standard library the module was built with.
    std::vector<double>& key_values(const std::string& keyname);
    // Zero-filled creation: a key written before it exists starts with one 0.0 per structure.
    std::vector<double>& key_values_or_create(const std::string& keyname);

    // Iteration.
    ConfpoolIterator __iter__() const;

    // Molecular graph and charges.
    void generate_connectivity(int index, const py::kwargs& kwargs);
    py::object get_connectivity() const;
    void drop_connectivity();
    void set_charges(const std::vector<int>& charges_list);

    // Automorphisms of the molecular graph.
    int generate_isomorphisms(bool trivial);
    py::list get_isomorphisms_list(bool raw) const;
    int get_num_isomorphisms() const;
    void drop_isomorphisms();
    py::list simple_reorder_get() const;
    // The permutation of all atoms that one stored automorphism induces.
    std::vector<int> expand_isomorphism(const std::vector<std::uint32_t>& isomorphism) const;

    // Symmetry-aware comparison, alignment, centring and the atom index rule of geometry.
    RMSDTuple pair_rmsd(int a, int b, bool mirror_match) const;
    py::object align_all_with(const MolProxy* ref, bool mirror_match, bool allow_reorder,
                              bool inplace);
    py::object make_centered(bool inplace);
    void check_atom_index(int index) const;
    // Raises the error every RMSD operation gives before the automorphisms exist.
    void require_isomorphisms() const;

    // The RMSD matrix of all pairs, and removal of near-duplicates by RMSD.
    py::array_t<double> get_rmsd_matrix(bool mirror_match, bool print_status,
                                        bool print_stats) const;
    py::dict rmsd_filter(double rmsd_cutoff, bool inplace, double energy_threshold,
                         std::string energy_key, bool mirror_match, bool print_status,
                         int num_threads, const py::kwargs& kwargs);
};

// Python's repr of a list of strings, for messages.
std::string repr_string_vector(const std::vector<std::string>& strings);

}  // namespace molvex

namespace pybind11::detail {

template <>
class type_caster<molvex::Confpool> : public molvex::InitializedInstanceCaster<molvex::Confpool> {};

template <>
struct type_caster<molvex::OwnedPool> {
    PYBIND11_TYPE_CASTER(molvex::OwnedPool, const_name<molvex::Confpool>());
    static handle cast(molvex::OwnedPool pool, return_value_policy, handle) {
        return pool.object.release();
    }
    bool load(handle, bool) { return false; }
};

}  // namespace pybind11::detail
