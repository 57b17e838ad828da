// Symmetry-aware Kabsch comparison of two structures: the atoms of the first are renumbered
// by each automorphism in turn, superposed onto the second, and the smallest RMSD wins.
#pragma once

#include "store/coordinates.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace molvex {

using Isomorphism = std::vector<std::uint32_t>;
using IsomorphismList = std::vector<Isomorphism>;
using KabschMatrix = qantor::BoostXyzContainer<3u>;

// Subtracts from each of the first three columns its mean over all rows.
void center_columns(KabschMatrix& matrix);

struct RMSDResult {
    Isomorphism best_isomorphism;
    std::array<double, 3> translation{};
    std::array<double, 9> rotation{};  // row-major; a point p maps to p R + t
    double rmsd = 0.0;
};

// Scratch space of one thread: it touches no Python object, so a worker can use it freely.
// The lists it reads belong to the caller and must outlive every computation.
class RMSDCalculator {
public:
    int natoms = -1;
    double early_stop = -1.0;
    KabschMatrix matrix_a;
    KabschMatrix matrix_b;
    const IsomorphismList* isomorphisms = nullptr;
    const std::vector<std::uint32_t>* index_map = nullptr;
    bool mirror_match = true;
    // When set, called once per `checkpoint_interval` automorphisms of a scan, so that a
    // molecule with a million automorphisms can still be stopped inside one pair; it may throw.
    std::function<void()> checkpoint;
    static constexpr std::size_t checkpoint_interval = 1024;

private:
    KabschMatrix centred_first;

public:
    RMSDCalculator() = default;
    RMSDCalculator(const IsomorphismList& isomorphism_list,
                   const std::vector<std::uint32_t>& index_list, bool allow_mirror,
                   double stop_below = -1.0);

    // Aims the calculator at the lists and sizes its work matrices.
    void set_up(const IsomorphismList& isomorphism_list,
                const std::vector<std::uint32_t>& index_list, bool allow_mirror,
                double stop_below = -1.0);

    // The Kabsch RMSD of `a` renumbered by `iso` against `b` in index-map order. Unbounded:
    // a NaN or a huge value is returned as it comes.
    double rmsd_under_isomorphism(const qantor::BoostXyzContainer<3u>& a,
                                  const qantor::BoostXyzContainer<3u>& b, const Isomorphism& iso);

    // The minimum over every automorphism with its rotation and translation. Every scanned
    // value must lie below 300 A; the scan ends early once the minimum is below `early_stop`.
    RMSDResult best_over_isomorphisms(const qantor::BoostXyzContainer<3u>& a,
                                      const qantor::BoostXyzContainer<3u>& b);

    // The bare minimum of the same scan, for loops that need no transformation.
    double minimum_over_isomorphisms(const qantor::BoostXyzContainer<3u>& a,
                                     const qantor::BoostXyzContainer<3u>& b);

private:
    // Neither centred structure depends on the automorphism, so a scan prepares both once:
    // matrix_b holds the index-map atoms of `b` minus their centroid, centred_first every
    // atom of `a` minus the centroid of its index-map atoms (an automorphism only reorders
    // those atoms, so their centroid is the same under every one).
    void load_pair(const qantor::BoostXyzContainer<3u>& a, const qantor::BoostXyzContainer<3u>& b);
    // Steps after the pair is loaded; writes R when `rotation` is not null.
    double rmsd_against_loaded(const Isomorphism& iso, std::array<double, 9>* rotation);
    template <class OnImprovement>
    double scan(const qantor::BoostXyzContainer<3u>& a, const qantor::BoostXyzContainer<3u>& b,
                std::array<double, 9>* rotation, OnImprovement on_improvement);
};

// Every scanned RMSD must lie below this bound; NaN fails it too.
inline constexpr double rmsd_upper_bound = 300.0;
// Raises "Unreasonably high RMSD encountered" unless value < 300 A.
void check_rmsd_bound(double value);

}  // namespace molvex
