// An ensemble seen through a Python slice, and the iterator over an ensemble or a slice.
#pragma once

#include "store/initialized_instance_caster.hpp"
#include "store/mol_proxy.hpp"

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace molvex {

namespace py = pybind11;

class ConfpoolIterator;

class ConfpoolSlice {
public:
    // The slice is applied to the ensemble's size at the time an index list is needed.
    py::object selector;
    py::object parent;

    template <class Visit>
    void for_each_python_reference(Visit&& visit) {
        visit(selector);
        visit(parent);
    }

    py::list _get_index_list() const;
    ConfpoolIterator __iter__() const;
    py::object _expose_parent() const { return parent; }
    std::string __repr__() const;
};

class ConfpoolIterator {
public:
    int expected_size = 0;
    std::vector<int> indices;
    int count = 0;
    int position = 0;
    py::object pool;

    template <class Visit>
    void for_each_python_reference(Visit&& visit) {
        visit(pool);
    }

    ConfpoolIterator& __iter__() { return *this; }
    MolProxy __next__();
};

}  // namespace molvex

namespace pybind11::detail {

template <>
class type_caster<molvex::ConfpoolSlice>
    : public molvex::InitializedInstanceCaster<molvex::ConfpoolSlice> {};
template <>
class type_caster<molvex::ConfpoolIterator>
    : public molvex::InitializedInstanceCaster<molvex::ConfpoolIterator> {};

}  // namespace pybind11::detail
