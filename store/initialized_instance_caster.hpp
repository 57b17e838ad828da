// Python can make an instance of a bound class without running its __init__, as in
// Confpool.__new__(Confpool); such an instance holds no C++ object, and the binding layer would
// hand the method uninitialised memory in its place. Every class of the module loads its
// instances through this caster, which refuses that case with a TypeError.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <typeinfo>

namespace molvex {

// Whether the binding layer has a list of the bound classes behind `type`. It makes that list on
// the first use of a class, making Python objects as it goes, which the cycle collector's
// callbacks must not; this lookup never makes it.
inline bool listed_by_binding_layer(PyTypeObject* type) {
    return pybind11::detail::get_internals().registered_types_py.count(type) != 0;
}

// The C++ object of a Python instance of T (or of a subclass), or null while it has none: before
// __init__ has built it, while the first instance of a subclass is being made (the binding layer
// is still listing its class, and a collection can start there), and once the instance is being
// destroyed. Reads the instance's layout only, so it is safe where no Python code may run, such
// as the cycle collector's callbacks.
template <class T>
T* constructed_value(PyObject* self) {
    namespace detail = pybind11::detail;
    auto* instance = reinterpret_cast<detail::instance*>(self);
    const detail::type_info* bound_class = detail::get_type_info(typeid(T));
    detail::value_and_holder holder;
    if (instance->simple_layout) {
        // One value slot, which holds a T: each bound class has an instance layout of its own,
        // so only instances of T's family reach here. This needs no list, as for an instance
        // moved by __class__ to a subclass that has no instance of its own yet.
        holder = detail::value_and_holder(instance, bound_class, 0, 0);
    } else if (listed_by_binding_layer(Py_TYPE(self))) {
        holder = instance->get_value_and_holder(bound_class, /*throw_if_missing=*/false);
    }
    // A lookup that finds nothing (a list still being filled lists nothing), or a layout not
    // allocated yet, has no value slot at all.
    if (holder.vh == nullptr || !holder || !holder.holder_constructed()) return nullptr;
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
