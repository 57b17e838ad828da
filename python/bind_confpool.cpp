// Registration of Confpool, in the order its members appear to Python.
#include "python/bindings.hpp"

#include "python/docstrings.hpp"
#include "store/confpool.hpp"

#include <pybind11/stl.h>

#include <memory>

namespace molvex {

namespace py = pybind11;

void bind_confpool(py::module_& module) {
    py::class_<Confpool, std::unique_ptr<Confpool>>(module, "Confpool", docs::confpool_class)
        .def(py::init<>())
        .def("__len__", &Confpool::__len__)
        .def("__repr__", &Confpool::__repr__)
        .def("include_from_file", &Confpool::include_from_file, docs::include_from_file,
             py::arg("filename"))
        .def("save_xyz", &Confpool::save_xyz, docs::save_xyz, py::arg("filename"))
        .def_property_readonly("size", &Confpool::size_get, docs::size)
        .def_property_readonly("natoms", &Confpool::natoms_get, docs::natoms);
}

}  // namespace molvex
