// Symmetry-aware superposition of structures of one ensemble: the RMSD of a pair with its
// transformation, one structure moved onto another, and a whole ensemble onto a reference.
#include "comparison/rmsd_calculator.hpp"
#include "store/confpool.hpp"
#include "store/errors.hpp"
#include "store/numpy_arrays.hpp"

#include <memory>
#include <utility>

namespace molvex {

namespace {

// Copies the N values into a new heap buffer whose ownership passes to array_over_buffer. The
// returned array therefore does not refer to the RMSDResult, which is a local of the caller. The
// shape must multiply to N: {3} for 3 values, {3, 3} for 9.
template <std::size_t N>
py::array_t<double> owned_array(const std::array<double, N>& values,
                                const std::vector<py::ssize_t>& shape) {
    std::unique_ptr<double[]> buffer(new double[N]);
    std::copy(values.begin(), values.end(), buffer.get());
    return array_over_buffer(std::move(buffer), shape);
}

// Compares the addresses of the Confpool objects, so a separate ensemble with equal contents is
// still rejected.
const Confpool& same_ensemble(const MolProxy& mine, const MolProxy& other) {
    const Confpool& pool = mine.ensemble();
    if (&pool != &other.ensemble())
        throw_runtime("Structures appear to be from different Confpool objects");
    return pool;
}

// Row j of the result is row permutation[j] of the matrix.
void permute_rows(Coordinates& matrix, const std::vector<int>& permutation) {
    // The copy is needed because rows are overwritten in place. Reading from `matrix` itself would
    // pick up rows already replaced. For example, with permutation {2, 0, 1}, new row 0 is old row
    // 2 and new row 1 is old row 0.
    const Coordinates original = matrix;
    for (std::size_t j = 0; j < permutation.size(); ++j) {
        const double* source = original.row(permutation[j]);
        double* target = matrix.row(static_cast<int>(j));
        for (int c = 0; c < 3; ++c) target[c] = source[c];
    }
}

// Moves every atom by p -> p R + t, then renumbers symmetry-equivalent atoms when asked.
void superpose(Coordinates& matrix, const RMSDResult& result, const Confpool& pool,
               bool allow_reorder) {
    // The nine rotation values are used row by row: coordinate j becomes x r[j] + y r[3+j] + z
    // r[6+j] plus t[j]. An identity r leaves the atom shifted only by the translation.
    const auto& r = result.rotation;
    for (std::size_t i = 0; i < matrix.rows(); ++i) {
        double* atom = matrix.row(static_cast<int>(i));
        // The old x, y and z are kept because each new coordinate reads all three of them.
        const double x = atom[0], y = atom[1], z = atom[2];
        for (std::size_t j = 0; j < 3; ++j)
            atom[j] = x * r[j] + y * r[3 + j] + z * r[6 + j] + result.translation[j];
    }
    // Renumbering comes after the move, so the permuted rows already carry the moved coordinates.
    // expand_isomorphism widens the automorphism to all natoms positions, leaving atoms outside
    // simple_reorder in place.
    if (allow_reorder) permute_rows(matrix, pool.expand_isomorphism(result.best_isomorphism));
}

RMSDCalculator calculator_for(const Confpool& pool, bool mirror_match) {
    return RMSDCalculator(pool.isomorphisms, pool.simple_reorder, mirror_match);
}

// at() throws for any index outside the ensemble; a negative int becomes a huge size_t and fails
// the same way.
const Coordinates& structure(const Confpool& pool, int index) {
    return pool.coords.at(static_cast<std::size_t>(index));
}

}  // namespace

// Returns the RMSD, the 3 x 3 rotation, the translation and the renumbering over all atoms. The
// arrays own their data.
RMSDTuple Confpool::pair_rmsd(int a, int b, bool mirror_match) const {
    // Fails before any work when no automorphisms exist.
    require_isomorphisms();
    RMSDCalculator calculator = calculator_for(*this, mirror_match);
    const Coordinates& first = structure(*this, a);
    const Coordinates& second = structure(*this, b);
    const RMSDResult result = calculator.best_over_isomorphisms(first, second);
    py::list reorder = py::cast(expand_isomorphism(result.best_isomorphism));
    py::array_t<double> translation = owned_array(result.translation, {3});
    py::array_t<double> rotation = owned_array(result.rotation, {3, 3});
    return {result.rmsd, std::move(rotation), std::move(translation), std::move(reorder)};
}

RMSDTuple MolProxy::rmsd(const MolProxy* other, bool mirror_match) const {
    const MolProxy& target = proxy_argument(other);
    return same_ensemble(*this, target).pair_rmsd(idx, target.idx, mirror_match);
}

// Works on a copy of this structure, so the stored coordinates stay as they are; align_with writes
// the result back.
Coordinates MolProxy::aligned_coordinates(const MolProxy& other, bool mirror_match,
                                          bool allow_reorder) const {
    const Confpool& pool = same_ensemble(*this, other);
    Coordinates out = structure(pool, idx);
    pool.require_isomorphisms();
    RMSDCalculator calculator = calculator_for(pool, mirror_match);
    const RMSDResult result =
        calculator.best_over_isomorphisms(structure(pool, idx), structure(pool, other.idx));
    superpose(out, result, pool, allow_reorder);
    return out;
}

py::array_t<double> MolProxy::aligned_with(const MolProxy* other, bool mirror_match,
                                           bool allow_reorder) const {
    return xyz_matrix_to_numpy(
        aligned_coordinates(proxy_argument(other), mirror_match, allow_reorder));
}

void MolProxy::align_with(const MolProxy* other, bool mirror_match, bool allow_reorder) const {
    Coordinates moved = aligned_coordinates(proxy_argument(other), mirror_match, allow_reorder);
    Confpool& pool = ensemble();
    // The whole result is computed before the assignment, so a throw above leaves the ensemble
    // unchanged. note_change records the new coordinates.
    pool.coords.at(static_cast<std::size_t>(idx)) = std::move(moved);
    pool.note_change();
}

py::object Confpool::align_all_with(const MolProxy* ref, bool mirror_match, bool allow_reorder,
                                    bool inplace) {
    const MolProxy& reference_proxy = proxy_argument(ref);
    require_isomorphisms();
    // Only the index of the reference counts: it names a structure of this ensemble.
    const int reference = reference_proxy.idx;
    // Aligns a full copy in place through its own proxy at the same index and returns the copy;
    // this ensemble is left untouched.
    if (!inplace) {
        OwnedPool copy = own_copy(*this);
        Confpool& target = copy.object.cast<Confpool&>();
        const MolProxy& own_reference = target.proxies.at(static_cast<std::size_t>(reference));
        target.align_all_with(&own_reference, mirror_match, allow_reorder, true);
        return copy.object;
    }
    // One calculator serves every structure, since the automorphisms do not change in the loop.
    RMSDCalculator calculator = calculator_for(*this, mirror_match);
    // The reference is never moved because the loop skips its index, so this reference stays valid
    // throughout.
    const Coordinates& target = structure(*this, reference);
    for (int i = 0; i < size(); ++i) {
        if (i == reference) continue;
        Coordinates& moved = coords[static_cast<std::size_t>(i)];
        // The result is computed from the current coordinates before superpose overwrites them in
        // place.
        const RMSDResult result = calculator.best_over_isomorphisms(moved, target);
        superpose(moved, result, *this, allow_reorder);
        note_change();
    }
    return py::none();
}

}  // namespace molvex
