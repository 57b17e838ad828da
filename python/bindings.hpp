// One registration function per bound class, called by the module in this order.
#pragma once

#include <pybind11/pybind11.h>

namespace molvex {

void bind_confpool(pybind11::module_& module);
void bind_molproxy(pybind11::module_& module);
void bind_iteration(pybind11::module_& module);

}  // namespace molvex
