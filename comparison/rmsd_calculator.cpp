// The Kabsch step and the scan over automorphisms. This is the innermost loop of the RMSD
// matrix and of duplicate filtering, so it allocates nothing per evaluation and keeps every
// 3 x 3 value on the stack.
#include "comparison/rmsd_calculator.hpp"

#include "store/errors.hpp"

#include <Eigen/LU>   // determinant() for the reflection check
#include <Eigen/SVD>  // JacobiSVD for the Kabsch rotation

#include <cmath>
#include <limits>

namespace molvex {

namespace {

using Matrix3 = Eigen::Matrix<double, 3, 3, Eigen::RowMajor>;

// Subtracts each column's mean from a row-major rows x 3 buffer, so the x, y and z columns each
// sum to zero; with zero rows both loops are empty and nothing changes.
void center_rows(double* values, std::size_t rows) {
    for (std::size_t c = 0; c < 3; ++c) {
        double sum = 0.0;
        for (std::size_t r = 0; r < rows; ++r) sum += values[r * 3 + c];
        const double mean = sum / static_cast<double>(rows);
        for (std::size_t r = 0; r < rows; ++r) values[r * 3 + c] -= mean;
    }
}

// The centroid of the index-map atoms of one structure.
std::array<double, 3> centroid(const qantor::BoostXyzContainer<3u>& structure,
                               const std::vector<std::uint32_t>& index_map) {
    // Averages only the index-map atoms, not the whole structure, so the centre matches the atoms
    // that load_pair compares; an empty map divides by zero and gives NaN components.
    std::array<double, 3> sum{0.0, 0.0, 0.0};
    for (std::size_t k = 0; k < index_map.size(); ++k) {
        const double* atom = structure.row(static_cast<int>(index_map.at(k)));
        for (int j = 0; j < 3; ++j) sum[j] += atom[j];
    }
    const double n = static_cast<double>(index_map.size());
    for (double& value : sum) value /= n;
    return sum;
}

}  // namespace

// Centres every row of the matrix on the mean of all its rows, not on the index-map centroid that
// load_pair uses.
void center_columns(KabschMatrix& matrix) { center_rows(matrix.data(), matrix.rows()); }

void check_rmsd_bound(double value) {
    // Written as a negated less-than, so a NaN value throws as well as any value at or above the
    // bound.
    if (!(value < rmsd_upper_bound))
        throw_runtime("Unreasonably high RMSD encountered: {} A", value);
}

RMSDCalculator::RMSDCalculator(const IsomorphismList& isomorphism_list,
                               const std::vector<std::uint32_t>& index_list, bool allow_mirror,
                               double stop_below) {
    set_up(isomorphism_list, index_list, allow_mirror, stop_below);
}

void RMSDCalculator::set_up(const IsomorphismList& isomorphism_list,
                            const std::vector<std::uint32_t>& index_list, bool allow_mirror,
                            double stop_below) {
    // Only the addresses of the list and index map are kept, so both must stay alive and unchanged
    // while the calculator is used; the comparison buffers take the index-map length, and
    // centred_first is sized later by load_pair.
    natoms = static_cast<int>(index_list.size());
    early_stop = stop_below;
    matrix_a = KabschMatrix(index_list.size());
    matrix_b = KabschMatrix(index_list.size());
    isomorphisms = &isomorphism_list;
    index_map = &index_list;
    mirror_match = allow_mirror;
}

void RMSDCalculator::load_pair(const qantor::BoostXyzContainer<3u>& a,
                               const qantor::BoostXyzContainer<3u>& b) {
    // Must run before rmsd_against_loaded: b's index-map atoms go into matrix_b in map order and
    // are centred, while every atom of a is shifted by the centroid of a's map atoms, so any atom
    // an isomorphism names can be gathered later.
    double* target = matrix_b.data();
    for (int k = 0; k < natoms; ++k) {
        const double* atom = b.row(static_cast<int>(index_map->at(static_cast<std::size_t>(k))));
        for (int j = 0; j < 3; ++j) target[k * 3 + j] = atom[j];
    }
    center_rows(target, static_cast<std::size_t>(natoms));

    // Sized once per calculator: every structure of an ensemble has the same atom count.
    if (centred_first.rows() != a.rows()) centred_first = KabschMatrix(a.rows());
    const std::array<double, 3> center = centroid(a, *index_map);
    const double* source = a.data();
    double* centred = centred_first.data();
    // Steps through the flat coordinate array three values (one atom) at a time.
    for (std::size_t i = 0; i < a.rows() * 3; i += 3)
        for (std::size_t j = 0; j < 3; ++j) centred[i + j] = source[i + j] - center[j];
}

double RMSDCalculator::rmsd_against_loaded(const Isomorphism& iso,
                                           std::array<double, 9>* rotation) {
    const std::size_t n = static_cast<std::size_t>(natoms);
    double* first = matrix_a.data();
    const double* second = matrix_b.data();
    const double* centred = centred_first.data();

    // Row k of A is atom iso[k], already centred; H = A^T B is summed in atom order as the
    // rows are gathered.
    Matrix3 h = Matrix3::Zero();
    for (std::size_t k = 0; k < n; ++k) {
        // iso[k] is the atom of a paired with map atom k of b, and indexes the full centred copy
        // of a.
        const double* atom = centred + static_cast<std::size_t>(iso[k]) * 3;
        double* p = first + k * 3;
        const double* q = second + k * 3;
        p[0] = atom[0];
        p[1] = atom[1];
        p[2] = atom[2];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) h(i, j) += p[i] * q[j];
    }

    // Kabsch: with H = U S V^T, the rotation below is R = U V^T, which minimises the sum of
    // squared distances between A R and B.
    const Eigen::JacobiSVD<Matrix3> svd(h, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Matrix3 u = svd.matrixU();
    const Matrix3& v = svd.matrixV();
    // Without mirror matching the best orthogonal map may be a reflection; flipping the axis
    // of the smallest singular value gives the best proper rotation instead.
    if (!mirror_match && u.determinant() * v.determinant() < 0.0) u.col(2) = -u.col(2);

    // r[i][j] is the sum over k of u(i, k) v(j, k); rows of A are row vectors multiplied on the
    // right by r.
    double r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = u(i, 0) * v(j, 0) + u(i, 1) * v(j, 1) + u(i, 2) * v(j, 2);

    // Rotate each row of A, subtract B and sum the squares in one pass.
    double squares = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const double* p = first + k * 3;
        const double* q = second + k * 3;
        const double x = p[0], y = p[1], z = p[2];
        const double dx = x * r[0][0] + y * r[1][0] + z * r[2][0] - q[0];
        const double dy = x * r[0][1] + y * r[1][1] + z * r[2][1] - q[1];
        const double dz = x * r[0][2] + y * r[1][2] + z * r[2][2] - q[2];
        squares += dx * dx;
        squares += dy * dy;
        squares += dz * dz;
    }
    // The rotation is written on every call, so after a scan it holds the last isomorphism's
    // rotation; best_over_isomorphisms copies it only when a value improves.
    if (rotation != nullptr)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) (*rotation)[static_cast<std::size_t>(i * 3 + j)] = r[i][j];
    // Root of the mean squared deviation over the natoms compared atoms.
    return std::sqrt(squares / static_cast<double>(natoms));
}

double RMSDCalculator::rmsd_under_isomorphism(const qantor::BoostXyzContainer<3u>& a,
                                              const qantor::BoostXyzContainer<3u>& b,
                                              const Isomorphism& iso) {
    load_pair(a, b);
    return rmsd_against_loaded(iso, nullptr);
}

template <class OnImprovement>
double RMSDCalculator::scan(const qantor::BoostXyzContainer<3u>& a,
                            const qantor::BoostXyzContainer<3u>& b, std::array<double, 9>* rotation,
                            OnImprovement on_improvement) {
    load_pair(a, b);
    // Starts at the largest double, which is returned unchanged when the list is empty.
    double best = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < isomorphisms->size(); ++i) {
        const double value = rmsd_against_loaded((*isomorphisms)[i], rotation);
        check_rmsd_bound(value);
        if (value < best) {
            best = value;
            on_improvement(i);
        }
        // Ends the scan once the best value falls below the stop threshold; for example with 0.5,
        // values 0.8 then 0.3 stop after the second. A threshold of 0 never stops early.
        if (early_stop > best) break;
        // The checkpoint runs every checkpoint_interval isomorphisms; an exception it throws
        // leaves the scan unhandled here.
        if (checkpoint && (i + 1) % checkpoint_interval == 0) checkpoint();
    }
    return best;
}

RMSDResult RMSDCalculator::best_over_isomorphisms(const qantor::BoostXyzContainer<3u>& a,
                                                  const qantor::BoostXyzContainer<3u>& b) {
    RMSDResult result;
    std::array<double, 9> rotation{};
    // The list size marks that no isomorphism has won yet, so best_isomorphism keeps its default
    // when the list is empty.
    std::size_t winner = isomorphisms->size();
    result.rmsd = scan(a, b, &rotation, [&](std::size_t i) {
        winner = i;
        result.rotation = rotation;
    });
    if (winner < isomorphisms->size()) result.best_isomorphism = (*isomorphisms)[winner];

    const std::array<double, 3> first = centroid(a, *index_map);
    const std::array<double, 3> second = centroid(b, *index_map);
    const auto& r = result.rotation;
    // Translation t = centroid(b) - centroid(a) R, so a point x of a maps to x R + t.
    for (std::size_t j = 0; j < 3; ++j)
        result.translation[j] =
            second[j] - (first[0] * r[j] + first[1] * r[3 + j] + first[2] * r[6 + j]);
    return result;
}

double RMSDCalculator::minimum_over_isomorphisms(const qantor::BoostXyzContainer<3u>& a,
                                                 const qantor::BoostXyzContainer<3u>& b) {
    // No rotation buffer is passed, so nothing is copied per isomorphism; only the smallest value
    // is returned.
    return scan(a, b, nullptr, [](std::size_t) {});
}

}  // namespace molvex
