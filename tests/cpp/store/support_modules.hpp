// Makes the package's support modules importable in an embedded interpreter without loading the
// compiled module: shared by the store tests' main and the XYZ reader's fuzz target.
#pragma once

#include <pybind11/embed.h>

#include <string>

namespace molvex_test {

// A bare package object whose path is the source folder: its subpackage pyutils is found
// there, while the package's own __init__ (which imports the compiled module) never runs.
inline void make_support_modules_importable(const std::string& source_dir) {
    namespace py = pybind11;
    auto types = py::module_::import("types");
    auto package = types.attr("ModuleType")("molvex");
    package.attr("__path__") = py::make_tuple(source_dir + "/molvex");
    py::module_::import("sys").attr("modules")["molvex"] = package;
}

}  // namespace molvex_test
