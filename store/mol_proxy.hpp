// A handle on one structure of an ensemble: the owning Python object and the index.
#pragma once

#include "store/coordinates.hpp"
#include "store/initialized_instance_caster.hpp"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>
#include <tuple>

namespace molvex {

namespace py = pybind11;

class Confpool;

// The outcome of one symmetry-aware comparison as Python sees it:
// (rmsd, rotation (3, 3), translation (3,), reorder list).
using RMSDTuple = std::tuple<double, py::array_t<double>, py::array_t<double>, py::list>;

struct MolProxy {
    // Empty in the records an ensemble keeps, so that no ensemble owns itself;
    // an owning reference in every MolProxy handed out.
    py::object pool;
    int idx = 0;

    template <class Visit>
    void for_each_python_reference(Visit&& visit) {
        visit(pool);
    }

    Confpool& ensemble() const;

    py::float_ __getitem__(const py::object& key) const;
    void __setitem__(const py::object& key, const py::object& value) const;

    int idx_get() const { return idx; }
    unsigned natoms_get() const;
    py::object molgraph_get() const;
    py::str descr_get() const;
    void descr_set(const std::string& value) const;
    py::array_t<double> xyz_get() const;
    void xyz_set(const py::array_t<double, py::array::forcecast>& value) const;

    // Geometry of this structure; atoms are counted from 1, angles are in degrees.
    double l(int indexA, int indexB) const;
    double v(int indexA, int indexB, int indexC) const;
    double z(int indexA, int indexB, int indexC, int indexD) const;

    // Centring and symmetry-aware superposition onto another structure of the same ensemble.
    // Proxy arguments are pointers, so that None reaches the method and is refused as a
    // cast error.
    RMSDTuple rmsd(const MolProxy* other, bool mirror_match) const;
    void make_centered() const;
    py::array_t<double> centered() const;
    qantor::BoostXyzContainer<3u> aligned_coordinates(const MolProxy& other, bool mirror_match,
                                                      bool allow_reorder) const;
    py::array_t<double> aligned_with(const MolProxy* other, bool mirror_match,
                                     bool allow_reorder) const;
    void align_with(const MolProxy* other, bool mirror_match, bool allow_reorder) const;
};

// The proxy a pointer argument names; None arrives as null and raises the cast error.
const MolProxy& proxy_argument(const MolProxy* proxy);

}  // namespace molvex

namespace pybind11::detail {

template <>
class type_caster<molvex::MolProxy> : public molvex::InitializedInstanceCaster<molvex::MolProxy> {};

}  // namespace pybind11::detail
