// Registration of the iterator and slice classes, which only the ensemble creates.
#include "python/bindings.hpp"

#include "python/confpool_slice.hpp"
#include "python/docstrings.hpp"
#include "python/type_setup.hpp"

#include <memory>

namespace molvex {

namespace py = pybind11;

// Neither class gets py::init, so calling ConfpoolIterator() or ConfpoolSlice() from Python raises
// TypeError.
void bind_iteration(py::module_& module) {
    // __iter__ returning the iterator itself plus __next__ make it a Python iterator, usable in
    // for loops and zip.
    py::class_<ConfpoolIterator, std::unique_ptr<ConfpoolIterator>>(
        module, "ConfpoolIterator", docs::iterator_class, bound_type_setup<ConfpoolIterator>())
        .def("__iter__", &ConfpoolIterator::__iter__)
        .def("__next__", &ConfpoolIterator::__next__);
    // A slice binds __iter__ but no __len__ or __getitem__.
    py::class_<ConfpoolSlice, std::unique_ptr<ConfpoolSlice>>(
        module, "ConfpoolSlice", docs::slice_class, bound_type_setup<ConfpoolSlice>())
        .def("__repr__", &ConfpoolSlice::__repr__)
        .def("__iter__", &ConfpoolSlice::__iter__)
        .def("_get_index_list", &ConfpoolSlice::_get_index_list)
        .def("_expose_parent", &ConfpoolSlice::_expose_parent);
}

}  // namespace molvex
