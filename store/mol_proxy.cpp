// One structure's key values, description and coordinates, reached through its ensemble.
#include "store/mol_proxy.hpp"

#include "store/confpool.hpp"
#include "store/errors.hpp"
#include "store/numpy_arrays.hpp"
#include "store/python_values.hpp"

namespace molvex {

namespace {

// Only a Python str is accepted as a key name; any other object, such as an int or bytes, raises a
// runtime error that shows its repr instead of being converted.
std::string key_name(const py::object& key) {
    if (!py::isinstance<py::str>(key))
        throw_runtime("Expected string as a key. Got {}", repr_of(key));
    return key.cast<std::string>();
}

}  // namespace

const MolProxy& proxy_argument(const MolProxy* proxy) {
    if (proxy == nullptr)
        throw py::cast_error("Unable to cast None to a reference of C++ type 'molvex::MolProxy'");
    return *proxy;
}

// Every accessor below goes through this cast, so a proxy reads the ensemble's current containers
// rather than a snapshot taken when the proxy was made.
Confpool& MolProxy::ensemble() const { return pool.cast<Confpool&>(); }

py::float_ MolProxy::__getitem__(const py::object& key) const {
    const std::string name = key_name(key);
    const auto& keys = ensemble().keys;
    const auto found = keys.find(name);
    if (found == keys.end()) throw_runtime("Unknown key '{}'", name);
    // at() throws std::out_of_range when idx lies outside the key's column.
    return py::float_(found->second.at(static_cast<std::size_t>(idx)));
}

void MolProxy::__setitem__(const py::object& key, const py::object& value) const {
    const std::string name = key_name(key);
    // Only a Python float passes; an int such as 3 is refused rather than widened.
    if (!py::isinstance<py::float_>(value))
        throw_runtime("Keys must refer to floats. Got {}", repr_of(value));
    Confpool& pool_data = ensemble();
    // Unlike reading, writing a key that is not there yet creates its column, so the first
    // assignment defines the key for the whole ensemble.
    auto& values = pool_data.key_values_or_create(name);
    values.at(static_cast<std::size_t>(idx)) = value.cast<double>();
    pool_data.note_change();
}

unsigned MolProxy::natoms_get() const { return ensemble().natoms; }

py::object MolProxy::molgraph_get() const {
    const py::object& graph = ensemble().molgraph;
    // None means no connectivity has been generated yet.
    if (graph.is_none()) throw_runtime("Need to generate connectivity first");
    return graph;
}

py::str MolProxy::descr_get() const {
    return py::str(ensemble().descriptions.at(static_cast<std::size_t>(idx)));
}

void MolProxy::descr_set(const std::string& value) const {
    Confpool& pool_data = ensemble();
    pool_data.descriptions.at(static_cast<std::size_t>(idx)) = value;
    pool_data.note_change();
}

py::array_t<double> MolProxy::xyz_get() const {
    // The array owns a copy of the coordinates, so edits to it do not reach the ensemble until
    // they are assigned back through xyz.
    return xyz_matrix_to_numpy(ensemble().coords.at(static_cast<std::size_t>(idx)));
}

void MolProxy::xyz_set(const DoubleArray& value) const {
    const auto rows = value.shape(0);
    if (value.ndim() != 2) throw_runtime("numpy.ndarray dims must be 2! Got {}", value.ndim());
    if (value.shape(1) != 3)
        throw_runtime("Second dimension of the matrix is {}. Expected {}", value.shape(1), 3);
    // The rows go into a separate matrix and replace the stored ones only after the atom count
    // matches; for example, with natoms 5, an array of shape (4, 3) throws and leaves the stored
    // coordinates as they were.
    Coordinates replacement = read_xyz_rows(value);
    Confpool& pool_data = ensemble();
    Coordinates& target = pool_data.coords.at(static_cast<std::size_t>(idx));
    if (rows != static_cast<py::ssize_t>(pool_data.natoms))
        throw_runtime("Expected dimensions ({}, {}). Got ({}, {})", pool_data.natoms, 3, rows, 3);
    target = std::move(replacement);
    pool_data.note_change();
}

}  // namespace molvex
