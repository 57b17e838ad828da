// Registration of Confpool, in the order its members appear to Python.
#include "python/bindings.hpp"

#include "python/confpool_slice.hpp"
#include "python/docstrings.hpp"
#include "python/type_setup.hpp"
#include "store/confpool.hpp"

#include <pybind11/stl.h>

#include <memory>

namespace molvex {

namespace py = pybind11;

// Registers Confpool with pybind11 on the given module. The dunder entries plug into Python
// protocols. copy.copy and copy.deepcopy call __copy__ and __deepcopy__, and deepcopy passes its
// memo dict as the argument. Indexing, item assignment and del p[...] go through the three item
// methods, and len(p), repr(p) and for loops use the rest. Dunder entries carry no py::arg names,
// while every named method gets keyword names from py::arg and its docstring from docs::.
// Assigning to size, natoms or simple_reorder raises AttributeError, since they are read-only
// properties. Assigning to descr or atom_symbols calls their setters.
void bind_confpool(py::module_& module) {
    // The unique_ptr holder makes each Python Confpool the sole owner of its C++ ensemble, which
    // is destroyed with the Python object. py::init<>() lets Confpool() build an empty one.
    // Defaults are part of the binding: every inplace keyword defaults to True, so
    // p.sort('Energy') changes p, and inplace=False must be passed to leave p unchanged.
    // p.rmsd_filter(0.2) equals p.rmsd_filter(0.2, inplace=True, energy_threshold=0.0,
    // energy_key='', mirror_match=True, print_status=False, num_threads=1). trivial and raw
    // default to False, so the placeholder automorphism and the raw indexing must be asked for.
    py::class_<Confpool, std::unique_ptr<Confpool>>(module, "Confpool", docs::confpool_class,
                                                    bound_type_setup<Confpool>())
        .def(py::init<>())
        .def("__copy__", &Confpool::__copy__)
        .def("__deepcopy__", &Confpool::__deepcopy__)
        .def("__getitem__", &Confpool::__getitem__)
        .def("__setitem__", &Confpool::__setitem__)
        .def("__delitem__", &Confpool::__delitem__)
        .def("__len__", &Confpool::__len__)
        .def("__repr__", &Confpool::__repr__)
        .def("__iter__", &Confpool::__iter__)
        .def("include_from_file", &Confpool::include_from_file, docs::include_from_file,
             py::arg("filename"))
        .def("include_from_xyz", &Confpool::include_from_xyz, docs::include_from_xyz,
             py::arg("xyz_nparray"), py::arg("description"))
        .def("include_subset", &Confpool::include_subset, docs::include_subset, py::arg("other"),
             py::arg("indices"))
        .def("clone_subset", &Confpool::clone_subset, docs::clone_subset, py::arg("indices"))
        .def("extract_atoms", &Confpool::extract_atoms, docs::extract_atoms, py::arg("new_indices"),
             py::arg("inplace") = true)
        .def("reorder_atoms", &Confpool::reorder_atoms, docs::reorder_atoms, py::arg("new_order"),
             py::arg("inplace") = true)
        .def("float_from_descr", &Confpool::float_from_descr, docs::float_from_descr,
             py::arg("keyname"), py::arg("float_index"))
        .def("filter", &Confpool::filter, docs::filter, py::arg("filter_function"),
             py::arg("inplace") = true)
        .def("count", &Confpool::count, docs::count, py::arg("accept_function"))
        .def("upper_cutoff", &Confpool::upper_cutoff, docs::upper_cutoff, py::arg("keyname"),
             py::arg("cutoff"), py::arg("inplace") = true)
        .def("lower_cutoff", &Confpool::lower_cutoff, docs::lower_cutoff, py::arg("keyname"),
             py::arg("cutoff"), py::arg("inplace") = true)
        .def("make_centered", &Confpool::make_centered, docs::make_centered,
             py::arg("inplace") = true)
        .def("sort", &Confpool::sort, docs::sort, py::arg("keyname"), py::arg("ascending") = true,
             py::arg("inplace") = true)
        .def("generate_connectivity", &Confpool::generate_connectivity, docs::generate_connectivity,
             py::arg("index"))
        .def("drop_connectivity", &Confpool::drop_connectivity, docs::drop_connectivity)
        .def("drop_isomorphisms", &Confpool::drop_isomorphisms, docs::drop_isomorphisms)
        .def("generate_isomorphisms", &Confpool::generate_isomorphisms, docs::generate_isomorphisms,
             py::arg("trivial") = false)
        .def("get_num_isomorphisms", &Confpool::get_num_isomorphisms, docs::get_num_isomorphisms)
        .def("get_isomorphisms_list", &Confpool::get_isomorphisms_list, docs::get_isomorphisms_list,
             py::arg("raw") = false)
        .def("rmsd_filter", &Confpool::rmsd_filter, docs::rmsd_filter, py::arg("rmsd_cutoff"),
             py::arg("inplace") = true, py::arg("energy_threshold") = 0.0,
             py::arg("energy_key") = "", py::arg("mirror_match") = true,
             py::arg("print_status") = false, py::arg("num_threads") = 1)
        .def("get_rmsd_matrix", &Confpool::get_rmsd_matrix, docs::get_rmsd_matrix,
             py::arg("mirror_match") = true, py::arg("print_status") = false,
             py::arg("print_stats") = false)
        .def("get_connectivity", &Confpool::get_connectivity, docs::get_connectivity)
        .def("save_sdf", &Confpool::save_sdf, docs::save_sdf, py::arg("filename"),
             py::arg("molname") = "")
        .def("save_xyz", &Confpool::save_xyz, docs::save_xyz, py::arg("filename"))
        .def("set_charges", &Confpool::set_charges, docs::set_charges, py::arg("charges_list"))
        .def("as_table", &Confpool::as_table, docs::as_table)
        .def("align_all_with", &Confpool::align_all_with, docs::align_all_with, py::arg("ref"),
             py::arg("mirror_match") = true, py::arg("allow_reorder") = true,
             py::arg("inplace") = true)
        .def_property("descr", &Confpool::descr_get, &Confpool::descr_set, docs::confpool_descr)
        .def_property("atom_symbols", &Confpool::atom_symbols_get, &Confpool::atom_symbols_set,
                      docs::atom_symbols)
        .def_property_readonly("size", &Confpool::size_get, docs::size)
        .def_property_readonly("natoms", &Confpool::natoms_get, docs::natoms)
        .def_property_readonly("simple_reorder", &Confpool::simple_reorder_get,
                               docs::simple_reorder);
}

}  // namespace molvex
