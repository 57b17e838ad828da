// What each bound class of the module adds to its Python type before the type is made ready:
// a part in the cycle collector, an instance layout of its own, and a refusal of the pickle
// protocols that cannot reduce it.
#pragma once

#include "python/cycle_collection.hpp"
#include "python/pickle_protocols.hpp"

#include <pybind11/pybind11.h>

namespace molvex {

// The bound classes hold different C++ objects in instances that are alike to CPython, and its
// layout check is all that guards assignments to __class__ and __bases__: without a difference it
// lets an ensemble pass for a structure handle, whose methods and destructor then read the C++
// object as the wrong type. One unused pointer at the end makes each class's instances a layout
// of their own; Python subclasses keep their class's layout, and stay interchangeable as before.
inline void give_own_layout(PyTypeObject* type) { type->tp_basicsize += sizeof(PyObject*); }

// The option for pybind11::class_ that sets up T's type.
template <class T>
pybind11::custom_type_setup bound_type_setup() {
    return pybind11::custom_type_setup([](PyHeapTypeObject* heap_type) {
        take_part_in_cycle_collection<T>(&heap_type->ht_type);
        give_own_layout(&heap_type->ht_type);
        refuse_old_pickle_protocols(&heap_type->ht_type);
    });
}

}  // namespace molvex
