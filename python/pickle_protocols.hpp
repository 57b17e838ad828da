// The bound classes' __reduce_ex__: the default reduction, except that protocols 0 and 1 refuse
// an instance whose class defines no reduction of its own, as protocols 2 and above already do.
#pragma once

#include <Python.h>

namespace molvex {

namespace pickle_protocols {

// The attribute of the base of all classes (a new reference), or null with the error set.
inline PyObject* object_attribute(const char* name) {
    return PyObject_GetAttrString(reinterpret_cast<PyObject*>(&PyBaseObject_Type), name);
}

// 1 if the instance's class has a __reduce__ other than object's, 0 if not, -1 on an error.
inline int has_own_reduce(PyObject* self) {
    PyObject* object_reduce = object_attribute("__reduce__");
    if (object_reduce == nullptr) return -1;
    PyObject* class_reduce =
        PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(self)), "__reduce__");
    const int own = class_reduce == nullptr ? -1 : class_reduce != object_reduce;
    Py_XDECREF(class_reduce);
    Py_DECREF(object_reduce);
    return own;
}

// Protocols below 2 copy an instance's C-level state by calling the first base class whose
// __new__ is its own with the instance. For the bound classes that base is the binding layer's
// own, which binds no C++ type: making an instance of it throws through C code and ends the
// process. No reduction at these protocols could carry their C++ state, so they are refused,
// whatever __getstate__ the class has, with the message protocol 2 gives an instance it refuses.
inline PyObject* reduce_ex(PyObject* self, PyObject* protocol_argument) {
    const int protocol = _PyLong_AsInt(protocol_argument);
    if (protocol == -1 && PyErr_Occurred()) return nullptr;
    if (protocol < 2) {
        const int own = has_own_reduce(self);
        if (own < 0) return nullptr;
        if (own == 0) {
            PyErr_Format(PyExc_TypeError, "cannot pickle '%.200s' object", Py_TYPE(self)->tp_name);
            return nullptr;
        }
    }
    // Everything else is the default reduction's: a subclass's own __reduce__ at every protocol,
    // and at protocols 2 and above its own __getstate__, or the refusal.
    PyObject* object_reduce_ex = object_attribute("__reduce_ex__");
    if (object_reduce_ex == nullptr) return nullptr;
    PyObject* reduction = PyObject_CallFunction(object_reduce_ex, "Oi", self, protocol);
    Py_DECREF(object_reduce_ex);
    return reduction;
}

// The signature and text are the default reduction's, so introspection shows what it showed.
inline PyMethodDef methods[] = {
    {"__reduce_ex__", reduce_ex, METH_O,
     "__reduce_ex__($self, protocol, /)\n--\n\nHelper for pickle."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace pickle_protocols

// Gives the type, before it is made ready, the __reduce_ex__ above.
inline void refuse_old_pickle_protocols(PyTypeObject* type) {
    type->tp_methods = pickle_protocols::methods;
}

}  // namespace molvex
