// The embedded interpreter of the store tests, the signal check and the XYZ reader's fuzz
// target: started as the interpreter the build is for, with the package's support modules
// importable but without loading the compiled module.
#pragma once

#include <pybind11/embed.h>

#include <stdexcept>
#include <string>

namespace molvex_test {

// Python derives its prefix, and with it the standard library and the site-packages where
// numpy and networkx live, from its executable. An embedded interpreter has none of its own,
// so left alone Python takes the first "python3" on PATH, which an active virtual environment
// or another installation may be. Naming the executable keeps the tests on the packages the
// build was made for; the rest is pybind11's default configuration (no command line, the
// PYTHON* variables read, Python's signal handlers installed).
inline pybind11::scoped_interpreter start_interpreter(const std::string& executable) {
    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    config.isolated = 0;
    config.use_environment = 1;
    config.install_signal_handlers = 1;
    const PyStatus status =
        PyConfig_SetBytesString(&config, &config.executable, executable.c_str());
    if (PyStatus_Exception(status) != 0) {
        PyConfig_Clear(&config);
        throw std::runtime_error("cannot name the interpreter '" + executable +
                                 "': " + (status.err_msg ? status.err_msg : "unknown error"));
    }
    return pybind11::scoped_interpreter(&config);  // it clears the configuration
}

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
