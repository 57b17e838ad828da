// Small conversions of Python values used throughout the ensemble's code.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace molvex {

// Python's repr of a value, for messages.
inline std::string repr_of(const pybind11::handle& object) {
    return pybind11::repr(object).cast<std::string>();
}

// The value itself when it already is a list, otherwise list(value).
inline pybind11::list as_list(const pybind11::handle& value) {
    if (pybind11::isinstance<pybind11::list>(value))
        return pybind11::reinterpret_borrow<pybind11::list>(value);
    return pybind11::list(pybind11::reinterpret_borrow<pybind11::object>(value));
}

}  // namespace molvex
