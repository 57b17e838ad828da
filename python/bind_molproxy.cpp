// Registration of MolProxy: a handle on one structure, made only by the ensemble.
#include "python/bindings.hpp"

#include "python/docstrings.hpp"
#include "store/mol_proxy.hpp"

#include <memory>

namespace molvex {

namespace py = pybind11;

void bind_molproxy(py::module_& module) {
    py::class_<MolProxy, std::unique_ptr<MolProxy>>(module, "MolProxy")
        .def("__getitem__", &MolProxy::__getitem__)
        .def("__setitem__", &MolProxy::__setitem__)
        .def_property("descr", &MolProxy::descr_get, &MolProxy::descr_set, docs::molproxy_descr)
        .def_property("xyz", &MolProxy::xyz_get, &MolProxy::xyz_set, docs::molproxy_xyz)
        .def_property_readonly("molgraph", &MolProxy::molgraph_get, docs::molproxy_molgraph)
        .def_property_readonly("idx", &MolProxy::idx_get, docs::molproxy_idx)
        .def_property_readonly("natoms", &MolProxy::natoms_get, docs::molproxy_natoms);
}

}  // namespace molvex
