// Registration of MolProxy: a handle on one structure, made only by the ensemble.
#include "python/bindings.hpp"

#include "python/docstrings.hpp"
#include "python/type_setup.hpp"
#include "store/mol_proxy.hpp"

#include <pybind11/stl.h>  // the tuple that rmsd returns

#include <memory>

namespace molvex {

namespace py = pybind11;

// Registers MolProxy with no constructor and no class docstring. __getitem__ and __setitem__ carry
// no py::arg names, and every other method gets keyword names. The geometry methods l, v and z
// take two, three and four atom numbers, which their docstrings count from 1, so l(1, 2) measures
// the first two rows of xyz.
void bind_molproxy(py::module_& module) {
    // aligned_with and align_with share their keywords and defaults, with mirror_match and
    // allow_reorder both True, and differ in whether the stored coordinates change. rmsd also
    // defaults mirror_match to True. descr and xyz accept assignment, while molgraph, idx and
    // natoms are read-only, so proxy.idx = 3 raises AttributeError.
    py::class_<MolProxy, std::unique_ptr<MolProxy>>(module, "MolProxy",
                                                    bound_type_setup<MolProxy>())
        .def("__getitem__", &MolProxy::__getitem__)
        .def("__setitem__", &MolProxy::__setitem__)
        .def("l", &MolProxy::l, docs::molproxy_l, py::arg("indexA"), py::arg("indexB"))
        .def("v", &MolProxy::v, docs::molproxy_v, py::arg("indexA"), py::arg("indexB"),
             py::arg("indexC"))
        .def("z", &MolProxy::z, docs::molproxy_z, py::arg("indexA"), py::arg("indexB"),
             py::arg("indexC"), py::arg("indexD"))
        .def("rmsd", &MolProxy::rmsd, docs::molproxy_rmsd, py::arg("other"),
             py::arg("mirror_match") = true)
        .def("centered", &MolProxy::centered, docs::molproxy_centered)
        .def("make_centered", &MolProxy::make_centered, docs::molproxy_make_centered)
        .def("aligned_with", &MolProxy::aligned_with, docs::molproxy_aligned_with, py::arg("other"),
             py::arg("mirror_match") = true, py::arg("allow_reorder") = true)
        .def("align_with", &MolProxy::align_with, docs::molproxy_align_with, py::arg("other"),
             py::arg("mirror_match") = true, py::arg("allow_reorder") = true)
        .def_property("descr", &MolProxy::descr_get, &MolProxy::descr_set, docs::molproxy_descr)
        .def_property("xyz", &MolProxy::xyz_get, &MolProxy::xyz_set, docs::molproxy_xyz)
        .def_property_readonly("molgraph", &MolProxy::molgraph_get, docs::molproxy_molgraph)
        .def_property_readonly("idx", &MolProxy::idx_get, docs::molproxy_idx)
        .def_property_readonly("natoms", &MolProxy::natoms_get, docs::molproxy_natoms);
}

}  // namespace molvex
