// Python can make an instance of a bound class without running its __init__, as in
// Confpool.__new__(Confpool); such an instance holds no C++ object, and the binding layer would
// hand the method uninitialised memory in its place. Every class of the module loads its
// instances through this caster, which refuses that case with a TypeError.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <typeinfo>

namespace molvex {

// The C++ object of a Python instance of T (or of a subclass), or null while it has none: before
// __init__ has built it, and once the instance is being destroyed. Reads the instance's layout
// only, so it is safe where no Python code may run, such as the cycle collector's callbacks.
template <class T>
T* constructed_value(PyObject* self) {
    auto* instance = reinterpret_cast<pybind11::detail::instance*>(self);
    const auto holder = instance->get_value_and_holder(pybind11::detail::get_type_info(typeid(T)),
                                                       /*throw_if_missing=*/false);
    if (!holder || !holder.holder_constructed()) return nullptr;
    return holder.template value_ptr<T>();
}

template <class T>
class InitializedInstanceCaster : public pybind11::detail::type_caster_base<T> {
public:
    bool load(pybind11::handle source, bool convert) {
        if (pybind11::isinstance<T>(source) && constructed_value<T>(source.ptr()) == nullptr) {
            const auto name =
                pybind11::type::handle_of(source).attr("__name__").cast<std::string>();
            throw pybind11::type_error(name + " object is not initialized: it was made by " + name +
                                       ".__new__ without __init__");
        }
        return pybind11::detail::type_caster_base<T>::load(source, convert);
    }
};

}  // namespace molvex
