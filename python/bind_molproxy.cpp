// Registration of MolProxy: a handle on one structure, made only by the ensemble.
#include "python/bindings.hpp"

#include "store/mol_proxy.hpp"

#include <memory>

namespace molvex {

namespace py = pybind11;

void bind_molproxy(py::module_& module) {
    py::class_<MolProxy, std::unique_ptr<MolProxy>>(module, "MolProxy");
}

}  // namespace molvex
