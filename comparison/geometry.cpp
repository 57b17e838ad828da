// Geometry of single structures: bond lengths, valence and dihedral angles, and centring on
// the centroid of all atoms.
#include "comparison/rmsd_calculator.hpp"
#include "store/confpool.hpp"
#include "store/errors.hpp"
#include "store/numpy_arrays.hpp"

#include <cblas.h>

#include <cmath>

namespace molvex {

namespace {

constexpr double degrees_per_radian = 57.29577951308232;

using Vector = std::array<double, 3>;

// The rows of the named atoms (counted from 1), after every index has been checked in
// argument order.
template <std::size_t N>
std::array<const double*, N> atom_rows(const MolProxy& proxy, const std::array<int, N>& atoms) {
    const Confpool& pool = proxy.ensemble();
    for (const int atom : atoms) pool.check_atom_index(atom);
    const Coordinates& structure = pool.coords.at(static_cast<std::size_t>(proxy.idx));
    std::array<const double*, N> rows{};
    for (std::size_t k = 0; k < N; ++k) rows[k] = structure.row(atoms[k] - 1);
    return rows;
}

// from - to, through the BLAS copy and axpy.
Vector blas_difference(const double* from, const double* to) {
    Vector d{};
    cblas_dcopy(3, from, 1, d.data(), 1);
    cblas_daxpy(3, -1.0, to, 1, d.data(), 1);
    return d;
}

Vector difference(const double* from, const double* to) {
    return {from[0] - to[0], from[1] - to[1], from[2] - to[2]};
}

double dot(const Vector& a, const Vector& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The part of d perpendicular to the axis b, where bb = b.b.
Vector perpendicular(const Vector& d, const Vector& b, double bb) {
    const double along = dot(b, d) / bb;
    return {d[0] - along * b[0], d[1] - along * b[1], d[2] - along * b[2]};
}

Vector normalized(const Vector& d) {
    const double norm = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return {d[0] / norm, d[1] / norm, d[2] / norm};
}

}  // namespace

void Confpool::check_atom_index(int index) const {
    if (index <= 0) throw_runtime("Atom index must be greater than 0. Got {}", index);
    if (natoms < static_cast<unsigned>(index))
        throw_runtime("Atom index must be less or equal to number of atoms={}. Got {}", natoms,
                      index);
}

double MolProxy::l(int indexA, int indexB) const {
    const auto [a, b] = atom_rows<2>(*this, {indexA, indexB});
    const Vector d = blas_difference(a, b);
    return cblas_dnrm2(3, d.data(), 1);
}

double MolProxy::v(int indexA, int indexB, int indexC) const {
    const auto [a, b, c] = atom_rows<3>(*this, {indexA, indexB, indexC});
    Vector u = blas_difference(a, b);
    Vector w = blas_difference(c, b);
    cblas_dscal(3, 1.0 / cblas_dnrm2(3, u.data(), 1), u.data(), 1);
    cblas_dscal(3, 1.0 / cblas_dnrm2(3, w.data(), 1), w.data(), 1);
    double cosine = cblas_ddot(3, u.data(), 1, w.data(), 1);
    // Rounding can push the cosine of a straight (or folded) chain just past +-1, where acos
    // is NaN; a NaN from coincident atoms fails both comparisons and stays NaN.
    if (cosine > 1.0)
        cosine = 1.0;
    else if (cosine < -1.0)
        cosine = -1.0;
    return std::acos(cosine) * degrees_per_radian;
}

double MolProxy::z(int indexA, int indexB, int indexC, int indexD) const {
    const auto [a, b, c, d] = atom_rows<4>(*this, {indexA, indexB, indexC, indexD});
    const Vector axis = difference(c, b);
    const double bb = dot(axis, axis);
    const Vector reverse_axis{-axis[0], -axis[1], -axis[2]};
    const Vector p = normalized(perpendicular(difference(a, b), axis, bb));
    const Vector q = normalized(perpendicular(difference(d, c), reverse_axis, bb));
    double x = dot(p, q);
    // Keeps acos finite; exact 0 and 180 degrees move slightly inside.
    if (x >= 1.0)
        x = 0.99999999999;
    else if (x <= -1.0)
        x = -0.99999999999;
    double theta = std::acos(x);
    const Vector p_cross_b{p[1] * axis[2] - p[2] * axis[1], p[2] * axis[0] - p[0] * axis[2],
                           p[0] * axis[1] - p[1] * axis[0]};
    if (dot(p_cross_b, q) < 0.0) theta = -theta;
    return degrees_per_radian * theta;
}

void MolProxy::make_centered() const {
    Confpool& pool_data = ensemble();
    center_columns(pool_data.coords.at(static_cast<std::size_t>(idx)));
    pool_data.note_change();
}

py::array_t<double> MolProxy::centered() const {
    Coordinates copy = ensemble().coords.at(static_cast<std::size_t>(idx));
    center_columns(copy);
    return xyz_matrix_to_numpy(copy);
}

py::object Confpool::make_centered(bool inplace) {
    if (!inplace) {
        OwnedPool copy = own_copy(*this);
        copy.object.cast<Confpool&>().make_centered(true);
        return copy.object;
    }
    for (Coordinates& structure : coords) center_columns(structure);
    note_change();
    return py::none();
}

}  // namespace molvex
