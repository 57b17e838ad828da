// A GoogleTest main that runs the tests inside one embedded interpreter, with the
// package's support modules importable but without loading the compiled module.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

namespace molvex_test {

namespace py = pybind11;

void make_support_modules_importable() {
    // A bare package object whose path is the source folder: its subpackage pyutils
    // is found there, while the package's own __init__ (which imports the compiled
    // module) never runs.
    auto types = py::module_::import("types");
    auto package = types.attr("ModuleType")("molvex");
    package.attr("__path__") = py::make_tuple(std::string(MOLVEX_SOURCE_DIR) + "/molvex");
    py::module_::import("sys").attr("modules")["molvex"] = package;
}

}  // namespace molvex_test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    pybind11::scoped_interpreter interpreter;
    molvex_test::make_support_modules_importable();
    return RUN_ALL_TESTS();
}
