// Cost of one Kabsch evaluation of the RMSD kernel on a 38-atom molecule, next to the floor
// of a loop that only runs Eigen's JacobiSVD on a 3 x 3 matrix with full U and V.
// Usage: kabsch_bench PATH_TO_XYZ
#include "comparison/rmsd_calculator.hpp"

#include <Eigen/SVD>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The first `count` structures of a multi-structure XYZ file.
std::vector<molvex::KabschMatrix> read_structures(const std::string& path, int count) {
    // Each XYZ block is read as an atom-count line, a comment line, then one "symbol x y z" line
    // per atom. The loop stops once `count` structures are read or the input ends.
    std::ifstream in(path);
    std::vector<molvex::KabschMatrix> structures;
    std::string line;
    while (static_cast<int>(structures.size()) < count && std::getline(in, line)) {
        // std::stoul throws std::invalid_argument if the line does not start with a number.
        const std::size_t natoms = std::stoul(line);
        // Skips the comment line of the block.
        std::getline(in, line);
        molvex::KabschMatrix xyz(natoms);
        for (std::size_t i = 0; i < natoms; ++i) {
            std::getline(in, line);
            std::istringstream fields(line);
            std::string symbol;
            // The element symbol is read and discarded; the three coordinates go straight into row
            // i of the matrix.
            double* row = xyz.row(static_cast<int>(i));
            fields >> symbol >> row[0] >> row[1] >> row[2];
        }
        structures.push_back(std::move(xyz));
    }
    return structures;
}

// Runs the whole body five times and divides each round's time by `calls`, keeping the smallest
// per-call figure so that rounds slowed by other load do not count. For example, a 1.2e8 ns round
// over 100000 calls gives 1200 ns.
template <class Body>
double best_ns_per_call(long calls, Body body) {
    // Starts above any real time, so the first round always replaces it.
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        body();
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        best = std::min(best, ns / static_cast<double>(calls));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s structures.xyz\n", argv[0]);
        return 2;
    }
    // Only two structures are read. at(0) throws std::out_of_range when the file held none.
    const auto structures = read_structures(argv[1], 2);
    const std::size_t n = structures.at(0).rows();

    // Renumberings like those of a real molecule: permutations of the atom list.
    std::mt19937 random(20261215);
    std::vector<std::uint32_t> index_map(n);
    std::iota(index_map.begin(), index_map.end(), 0u);
    // Holds 2000 copies of the identity. Entry 0 stays the identity because the shuffle below
    // starts at k = 1.
    molvex::IsomorphismList isomorphisms(2000, index_map);
    for (std::size_t k = 1; k < isomorphisms.size(); ++k)
        std::shuffle(isomorphisms[k].begin(), isomorphisms[k].end(), random);

    // The third argument is the one calculator_for passes as mirror_match.
    molvex::RMSDCalculator calculator(isomorphisms, index_map, true);
    // Every result is added to sink and printed as the checksum, so the timed calls have an effect
    // that is used.
    double sink = 0.0;
    // 2000 permutations times 50 repeats gives 100000 calls per timed round.
    const long per_round = static_cast<long>(isomorphisms.size()) * 50;
    const double kernel = best_ns_per_call(per_round, [&] {
        for (int repeat = 0; repeat < 50; ++repeat)
            for (const auto& iso : isomorphisms)
                sink += calculator.rmsd_under_isomorphism(structures[0], structures[1], iso);
    });
    // Each round makes 50 scans over 2000 permutations, divided by the same 100000. The figure is
    // therefore the cost per permutation inside a scan, comparable with the kernel line.
    const double scan = best_ns_per_call(per_round, [&] {
        for (int repeat = 0; repeat < 50; ++repeat)
            sink += calculator.minimum_over_isomorphisms(structures[0], structures[1]);
    });

    // The floor: the SVD alone, on matrices that change every call.
    std::vector<Eigen::Matrix3d> matrices(1024);
    // The default distribution has mean 0 and standard deviation 1. It draws from the same engine,
    // continuing after the shuffles.
    std::normal_distribution<double> normal;
    for (auto& m : matrices)
        for (int i = 0; i < 9; ++i) m(i / 3, i % 3) = normal(random);
    // 1024 matrices times 100 repeats gives 102400 decompositions per round.
    const long svd_calls = static_cast<long>(matrices.size()) * 100;
    const double svd = best_ns_per_call(svd_calls, [&] {
        for (int repeat = 0; repeat < 100; ++repeat)
            for (const auto& m : matrices) {
                const Eigen::JacobiSVD<Eigen::Matrix3d> decomposition(
                    m, Eigen::ComputeFullU | Eigen::ComputeFullV);
                // Reads one entry of both U and V, so both computed factors feed the checksum.
                sink += decomposition.matrixU()(0, 0) + decomposition.matrixV()(2, 2);
            }
    });

    std::printf("Kabsch evaluation, %zu atoms (checksum %.3g)\n", n, sink);
    std::printf("  rmsd_under_isomorphism           %8.1f ns  (%.2fx the SVD floor)\n", kernel,
                kernel / svd);
    std::printf("  in a scan (second structure once) %7.1f ns  (%.2fx the SVD floor)\n", scan,
                scan / svd);
    std::printf("  floor: JacobiSVD 3x3, full U and V %6.1f ns\n", svd);
    return 0;
}
