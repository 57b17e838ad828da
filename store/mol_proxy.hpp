// A handle on one structure of an ensemble: the owning Python object and the index.
#pragma once

#include "store/initialized_instance_caster.hpp"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>

namespace molvex {

namespace py = pybind11;

class Confpool;

struct MolProxy {
    // Empty in the records an ensemble keeps, so that no ensemble owns itself;
    // an owning reference in every MolProxy handed out.
    py::object pool;
    int idx = 0;

    Confpool& ensemble() const;

    py::float_ __getitem__(const py::object& key) const;
    void __setitem__(const py::object& key, const py::object& value) const;

    int idx_get() const { return idx; }
    unsigned natoms_get() const;
    py::object molgraph_get() const;
    py::str descr_get() const;
    void descr_set(const std::string& value) const;
    py::array_t<double> xyz_get() const;
    void xyz_set(const py::array_t<double, py::array::forcecast>& value) const;
};

}  // namespace molvex

namespace pybind11::detail {

template <>
class type_caster<molvex::MolProxy> : public molvex::InitializedInstanceCaster<molvex::MolProxy> {};

}  // namespace pybind11::detail
