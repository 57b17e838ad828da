// Makes a bound class take part in Python's cycle collector. Its instances hold Python
// references (an ensemble its graph, a structure handle its ensemble), and users may store those
// instances in the graph: without the collector's help such a cycle is never freed. T names the
// references it owns in `for_each_python_reference`.
#pragma once

#include "store/initialized_instance_caster.hpp"

#include <pybind11/pybind11.h>

namespace molvex {

namespace cycle_collection {

template <class T>
int traverse(PyObject* self, visitproc visit, void* arg) {
    // Instances own a reference to their heap type.
    Py_VISIT(Py_TYPE(self));
    T* value = constructed_value<T>(self);
    if (value == nullptr) return 0;
    int status = 0;
    value->for_each_python_reference([&](pybind11::object& reference) {
        if (status == 0 && reference) status = visit(reference.ptr(), arg);
    });
    return status;
}

// Only instances in unreachable cycles are cleared, and they are freed right after. None
// rather than null keeps every method safe on what remains: an ensemble without a graph, a handle
// whose ensemble fails to cast. Assigning detaches the old reference before releasing it.
template <class T>
int clear(PyObject* self) {
    if (T* value = constructed_value<T>(self))
        value->for_each_python_reference(
            [](pybind11::object& reference) { reference = pybind11::none(); });
    return 0;
}

// The binding layer's deallocator runs the C++ destructor, and with it any Python code that
// releasing the references starts, a collection included; the collector must not meet an object
// that is being destroyed, so it is untracked first.
inline void dealloc(PyObject* self) {
    PyObject_GC_UnTrack(self);
    pybind11::detail::pybind11_object_dealloc(self);
}

}  // namespace cycle_collection

// Gives T's type, before it is made ready, traverse, clear and an untracking dealloc.
template <class T>
void take_part_in_cycle_collection(PyTypeObject* type) {
    type->tp_flags |= Py_TPFLAGS_HAVE_GC;
    type->tp_traverse = cycle_collection::traverse<T>;
    type->tp_clear = cycle_collection::clear<T>;
    type->tp_dealloc = cycle_collection::dealloc;
}

}  // namespace molvex
