// The split of the pair triangle and the run of its blocks on workers, without Python: the
// worked splits, exact cover far beyond 32-bit pair counts, equal results for every thread count
// and worker cap against a pair-by-pair reference, the worker count, the split a run uses for
// more threads than its workers, the first failing block's error while earlier blocks still
// run, and stopping a run.
#include "comparison/matrix_partition.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace molvex {

void PrintTo(const PartitionShape& shape, std::ostream* out) {
    *out << (shape.kind == PartitionShape::Kind::triangle ? "T(" : "R(") << shape.row_offset << ", "
         << shape.col_offset << ", " << shape.rows << ", " << shape.cols << ")";
}

namespace {

using Shapes = std::vector<PartitionShape>;
using Structures = std::vector<qantor::BoostXyzContainer<3u>>;

PartitionShape T(std::int64_t r, std::int64_t c, std::int64_t rows, std::int64_t cols) {
    return {PartitionShape::Kind::triangle, r, c, rows, cols};
}
PartitionShape R(std::int64_t r, std::int64_t c, std::int64_t rows, std::int64_t cols) {
    return {PartitionShape::Kind::rectangle, r, c, rows, cols};
}

struct WorkedSplit {
    std::int64_t n;
    std::int64_t threads;
    Shapes expected;
};

class SplitExamples : public testing::TestWithParam<WorkedSplit> {};

TEST_P(SplitExamples, GiveTheListedBlocksInOrder) {
    EXPECT_EQ(split_pair_triangle(GetParam().n, GetParam().threads), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Worked, SplitExamples,
    testing::Values(
        WorkedSplit{13,
                    2,
                    {T(0, 0, 6, 6), T(6, 6, 6, 6), R(6, 0, 6, 3), R(6, 3, 6, 3), T(12, 12, 1, 1),
                     R(12, 0, 1, 12)}},
        WorkedSplit{100,
                    4,
                    {T(0, 0, 30, 30), T(30, 30, 30, 30), R(30, 0, 30, 15), R(30, 15, 30, 15),
                     T(60, 60, 30, 30), R(60, 0, 30, 15), R(60, 15, 30, 15), R(60, 30, 30, 15),
                     R(60, 45, 30, 15), T(90, 90, 10, 10), R(90, 0, 10, 45), R(90, 45, 10, 45)}},
        WorkedSplit{5,
                    8,
                    {T(0, 0, 2, 2), T(2, 2, 2, 2), R(2, 0, 2, 1), R(2, 1, 2, 1), T(4, 4, 1, 1),
                     R(4, 0, 1, 1), R(4, 1, 1, 1), R(4, 2, 1, 1), R(4, 3, 1, 1)}},
        WorkedSplit{0, 3, {}}, WorkedSplit{1, 2, {T(0, 0, 1, 1)}}));

// Every pair (r, c), c < r, lies in exactly one block when the diagonal blocks tile the rows
// one after another and the rectangles after each block tile the columns left of it.
void expect_exact_cover(std::int64_t n, std::int64_t threads) {
    SCOPED_TRACE("n = " + std::to_string(n) + ", threads = " + std::to_string(threads));
    std::int64_t block_start = 0;
    std::int64_t block_end = 0;
    std::int64_t next_col = 0;
    std::int64_t pairs = 0;
    for (const PartitionShape& shape : split_pair_triangle(n, threads)) {
        ASSERT_GT(shape.rows, 0);
        ASSERT_GT(shape.cols, 0);
        if (shape.kind == PartitionShape::Kind::triangle) {
            ASSERT_EQ(next_col, block_start) << "columns left of the last block not all covered";
            ASSERT_EQ(shape.row_offset, block_end);
            ASSERT_EQ(shape.col_offset, block_end);
            ASSERT_EQ(shape.cols, shape.rows);
            block_start = block_end;
            block_end += shape.rows;
            next_col = 0;
        } else {
            ASSERT_EQ(shape.row_offset, block_start);
            ASSERT_EQ(shape.rows, block_end - block_start);
            ASSERT_EQ(shape.col_offset, next_col);
            next_col += shape.cols;
            ASSERT_LE(next_col, block_start);
        }
        pairs += shape.pair_count();
    }
    EXPECT_EQ(next_col, block_start);
    EXPECT_EQ(block_end, n);
    EXPECT_EQ(pairs, n * (n - 1) / 2);
}

TEST(SplitCover, EveryPairOnceForSmallEnsembles) {
    for (std::int64_t n = 0; n <= 60; ++n)
        for (std::int64_t threads = 2; threads <= 9; ++threads) expect_exact_cover(n, threads);
}

TEST(SplitCover, EveryPairOnceBeyondThirtyTwoBitCounts) {
    // 65 536 structures have 2 147 450 880 pairs, just within 2^31 - 1; the others are beyond.
    for (const std::int64_t n : {65536LL, 65537LL, 100000LL, 250000LL, 3000000LL})
        for (const std::int64_t threads : {2LL, 3LL, 8LL, 64LL}) expect_exact_cover(n, threads);
    const Shapes shapes = split_pair_triangle(250000, 8);
    std::int64_t pairs = 0;
    for (const PartitionShape& shape : shapes) pairs += shape.pair_count();
    EXPECT_EQ(pairs, 31249875000LL);
    EXPECT_GT(pairs, std::numeric_limits<std::int32_t>::max());
}

// A small molecule: `natoms` atoms whose automorphisms swap the atoms of pairs (1, 2) and
// (3, 4), like two symmetric groups.
struct Molecule {
    std::vector<std::uint32_t> index_map;
    IsomorphismList isomorphisms;
};

Molecule five_atom_molecule() {
    Molecule molecule{{0, 1, 2, 3, 4}, {}};
    for (const bool first : {false, true})
        for (const bool second : {false, true})
            molecule.isomorphisms.push_back(
                {0, first ? 2u : 1u, first ? 1u : 2u, second ? 4u : 3u, second ? 3u : 4u});
    return molecule;
}

// Structures built from a few shapes, each copy relabelled by an automorphism, rotated,
// shifted and jittered, so that similar pairs exist only up to symmetry.
Structures random_structures(std::size_t n, const Molecule& molecule, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<qantor::BoostXyzContainer<3u>> shapes(4, qantor::BoostXyzContainer<3u>(5));
    for (auto& shape : shapes)
        for (int a = 0; a < 5; ++a)
            for (int k = 0; k < 3; ++k) shape.row(a)[k] = 1.5 * normal(random);
    Structures structures;
    for (std::size_t s = 0; s < n; ++s) {
        const auto& shape = shapes[random() % shapes.size()];
        const Isomorphism& relabel = molecule.isomorphisms[random() % 4];
        const double angle = normal(random);
        const double jitter = (random() % 3) * 0.05;
        qantor::BoostXyzContainer<3u> xyz(5);
        for (int a = 0; a < 5; ++a) {
            const double* p = shape.row(static_cast<int>(relabel[static_cast<std::size_t>(a)]));
            double* q = xyz.row(a);
            q[0] = std::cos(angle) * p[0] - std::sin(angle) * p[1] + 3.0;
            q[1] = std::sin(angle) * p[0] + std::cos(angle) * p[1] - 1.0;
            q[2] = p[2];
            for (int k = 0; k < 3; ++k) q[k] += jitter * normal(random);
        }
        structures.push_back(xyz);
    }
    return structures;
}

struct Outcome {
    std::vector<std::vector<bool>> similar;  // bit c of row r: the pair (r, c) is similar
    std::vector<bool> keep;
    std::int64_t removed = 0;
    std::int64_t rmsd_calcs = 0;
    std::int64_t energy_skipped = 0;
};

Outcome filter(const RMSDFilteringConfig& config, std::int64_t n, std::int64_t threads,
               FilterMonitor* monitor = nullptr, std::size_t worker_cap = hardware_threads()) {
    UpperTriangleMatrixPartition whole(0, 0, n, n, &config);
    whole.allocate_masks();
    run_filter_partitions(whole, config, threads, monitor, worker_cap);
    Outcome outcome;
    outcome.similar = whole.similar;
    outcome.keep = keep_mask(whole, outcome.removed);
    outcome.rmsd_calcs = whole.n_rmsd_calcs;
    outcome.energy_skipped = whole.n_energy_skipped;
    return outcome;
}

// The keep rule straight from its definition, every pair on its own, every automorphism tried.
Outcome reference(const RMSDFilteringConfig& config, std::size_t n) {
    RMSDCalculator calculator(*config.isomorphisms, *config.index_map, config.mirror_match);
    Outcome outcome;
    outcome.keep.assign(n, true);
    for (std::size_t r = 0; r < n; ++r) outcome.similar.emplace_back(r, false);
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t c = 0; c < r; ++c) {
            if (config.energy_filter &&
                std::abs((*config.energies)[r] - (*config.energies)[c]) > config.energy_threshold) {
                ++outcome.energy_skipped;
                continue;
            }
            ++outcome.rmsd_calcs;
            double best = std::numeric_limits<double>::max();
            for (const Isomorphism& iso : *config.isomorphisms)
                best = std::min(best, calculator.rmsd_under_isomorphism((*config.coords)[r],
                                                                        (*config.coords)[c], iso));
            outcome.similar[r][c] = best < config.rmsd_cutoff;
            if (outcome.similar[r][c]) outcome.keep[r] = false;
        }
    for (const bool kept : outcome.keep) outcome.removed += kept ? 0 : 1;
    return outcome;
}

struct FilterRun {
    Molecule molecule = five_atom_molecule();
    Structures coords;
    std::vector<double> energies;
    RMSDFilteringConfig config;

    FilterRun(std::size_t n, unsigned seed, double cutoff, double energy_window) {
        coords = random_structures(n, molecule, seed);
        std::mt19937 random(seed + 1);
        for (std::size_t s = 0; s < n; ++s) energies.push_back((random() % 40) * 0.25);
        config.coords = &coords;
        config.isomorphisms = &molecule.isomorphisms;
        config.index_map = &molecule.index_map;
        config.rmsd_cutoff = cutoff;
        if (energy_window > 0) {
            config.energy_filter = true;
            config.energy_threshold = energy_window;
            config.energies = &energies;
        }
    }
};

struct RandomCase {
    std::size_t n;
    unsigned seed;
    double cutoff;
    double energy_window;
};

class ThreadCounts : public testing::TestWithParam<RandomCase> {};

TEST_P(ThreadCounts, RemoveTheSameAsThePairByPairReference) {
    const RandomCase& param = GetParam();
    FilterRun run(param.n, param.seed, param.cutoff, param.energy_window);
    const Outcome expected = reference(run.config, param.n);
    ASSERT_GT(expected.removed, 0) << "the case should hold duplicates";
    ASSERT_LT(expected.removed, static_cast<std::int64_t>(param.n) - 1);
    for (const std::size_t worker_cap : {std::size_t{1}, std::size_t{3}, hardware_threads()})
        for (const std::int64_t threads : {1, 2, 3, 4, 7, 8, 16, 1000}) {
            SCOPED_TRACE("threads = " + std::to_string(threads) +
                         ", worker cap = " + std::to_string(worker_cap));
            const Outcome got = filter(run.config, static_cast<std::int64_t>(param.n), threads,
                                       nullptr, worker_cap);
            // Each merged bit lands on its own pair, not only in its own row.
            EXPECT_EQ(got.similar, expected.similar);
            EXPECT_EQ(got.keep, expected.keep);
            EXPECT_EQ(got.removed, expected.removed);
            EXPECT_EQ(got.rmsd_calcs, expected.rmsd_calcs);
            EXPECT_EQ(got.energy_skipped, expected.energy_skipped);
        }
}

INSTANTIATE_TEST_SUITE_P(Random, ThreadCounts,
                         testing::Values(RandomCase{13, 1, 0.1, 0.0}, RandomCase{100, 2, 0.12, 0.0},
                                         RandomCase{150, 3, 0.2, 2.0},
                                         RandomCase{61, 4, 0.08, 0.5}));

// The split measures blocks by their work size, the cells of the block with a diagonal block's
// diagonal included. The blocks made for a split report the shapes they were made for, and
// their work sizes and pairs add up to those of the whole matrix.
TEST(WorkSize, BlocksOfASplitAddUpToTheWholeMatrix) {
    RMSDFilteringConfig config;
    for (const auto& [n, threads] :
         {std::pair{13LL, 2LL}, std::pair{100LL, 4LL}, std::pair{5LL, 8LL}, std::pair{61LL, 3LL}}) {
        SCOPED_TRACE("n = " + std::to_string(n) + ", threads = " + std::to_string(threads));
        const UpperTriangleMatrixPartition whole(0, 0, n, n, &config);
        EXPECT_EQ(whole.work_size(), static_cast<double>(n * (n + 1) / 2));
        EXPECT_EQ(whole.pair_count(), n * (n - 1) / 2);
        double cells = 0.0;
        std::int64_t pairs = 0;
        for (const PartitionShape& shape : split_pair_triangle(n, threads)) {
            std::shared_ptr<MatrixPartitionBase> block;
            if (shape.kind == PartitionShape::Kind::triangle)
                block = std::make_shared<UpperTriangleMatrixPartition>(
                    shape.row_offset, shape.col_offset, shape.rows, shape.cols, &config);
            else
                block = std::make_shared<RectangleMatrixPartition>(
                    shape.row_offset, shape.col_offset, shape.rows, shape.cols, &config);
            EXPECT_EQ(block->shape(), shape);
            cells += block->work_size();
            pairs += block->pair_count();
        }
        EXPECT_EQ(cells, whole.work_size());
        EXPECT_EQ(pairs, whole.pair_count());
    }
}

struct WorkerCase {
    std::int64_t threads;
    std::size_t blocks;
    std::size_t cap;
    std::size_t workers;
};

class WorkerCount : public testing::TestWithParam<WorkerCase> {};

// No more workers than asked for, than there are blocks, or than the cap (at least 1).
TEST_P(WorkerCount, IsTheSmallestOfThreadsBlocksAndCap) {
    const WorkerCase& c = GetParam();
    EXPECT_EQ(worker_count(c.threads, c.blocks, c.cap), c.workers);
}

INSTANTIATE_TEST_SUITE_P(Table, WorkerCount,
                         testing::Values(WorkerCase{1000, 9, 8, 8}, WorkerCase{1000, 9, 2, 2},
                                         WorkerCase{100000, 6, 1, 1}, WorkerCase{1000, 3, 8, 3},
                                         WorkerCase{2, 100, 8, 2}, WorkerCase{4, 0, 8, 0},
                                         WorkerCase{5, 5, 0, 1}));

TEST(WorkerCount, HardwareThreadsAreTheMachinesAndAtLeastOne) {
    EXPECT_EQ(hardware_threads(), std::max(std::thread::hardware_concurrency(), 1u));
}

struct RunSplitCase {
    std::int64_t n;
    std::int64_t threads;
    std::size_t cap;
    std::int64_t split_for;
};

class RunSplit : public testing::TestWithParam<RunSplitCase> {};

// Up to the cap a run splits for the threads asked for, beyond it for the cap (at least 1).
TEST_P(RunSplit, IsTheSplitForTheThreadsOrTheCapWhicheverIsFewer) {
    const RunSplitCase& c = GetParam();
    EXPECT_EQ(run_split(c.n, c.threads, c.cap), split_pair_triangle(c.n, c.split_for));
}

INSTANTIATE_TEST_SUITE_P(Table, RunSplit,
                         testing::Values(RunSplitCase{1200, 100000, 4, 4},
                                         RunSplitCase{1200, 2147483647, 3, 3},
                                         RunSplitCase{1200, 8, 8, 8}, RunSplitCase{1200, 5, 16, 5},
                                         RunSplitCase{100, 7, 1, 1}, RunSplitCase{100, 7, 0, 1},
                                         RunSplitCase{13, 100000, 2, 2}));

// Structure 11 blown up: the first block in list order that meets it, and its first pair there,
// tell which split a run used. The split for 2 threads gives T(6, 6, 6, 6) and the pair (11, 6);
// the splits for 100 000 and 2^31 - 1 threads have blocks of two and give T(10, 10, 2, 2) and
// the pair (11, 10).
TEST(RunSplit, AThreadCountBeyondTheWorkerCapRunsTheSplitForTheCap) {
    FilterRun run(13, 5, 0.1, 0.0);
    for (int a = 0; a < 5; ++a)
        for (int k = 0; k < 3; ++k) run.coords[11].row(a)[k] *= 400.0;
    RMSDCalculator calculator(run.molecule.isomorphisms, run.molecule.index_map, true);
    const auto failure_against = [&](int earlier) {
        const double value = calculator.rmsd_under_isomorphism(
            run.coords[11], run.coords[static_cast<std::size_t>(earlier)],
            run.molecule.isomorphisms[0]);
        EXPECT_GE(value, 300.0);
        return fmt::format("Unreasonably high RMSD encountered: {} A", value);
    };
    const std::string for_the_cap = failure_against(6);
    ASSERT_NE(for_the_cap, failure_against(10));
    for (const std::int64_t threads :
         {std::int64_t{2}, std::int64_t{100000}, std::int64_t{std::numeric_limits<int>::max()}}) {
        SCOPED_TRACE("threads = " + std::to_string(threads));
        try {
            filter(run.config, 13, threads, nullptr, 2);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), for_the_cap);
        }
    }
}

// Keep rule: only (1, 0) and (2, 1) are similar, so 1 and 2 both go although 2 is far from 0.
TEST(KeepRule, AStructureSimilarToARemovedOneGoesToo) {
    RMSDFilteringConfig config;
    UpperTriangleMatrixPartition whole(0, 0, 3, 3, &config);
    whole.allocate_masks();
    whole.similar[1][0] = true;
    whole.similar[2][1] = true;
    std::int64_t removed = -1;
    EXPECT_EQ(keep_mask(whole, removed), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(removed, 2);
}

// Structures 11 and 12 are blown up, so blocks T(6, 6, 6, 6), R(6, 0, 6, 3), R(6, 3, 6, 3)
// and R(12, 0, 1, 12) of the 13-structure split fail; the last fails at its first pair, the
// first only after ten pairs, yet the first one's error is raised.
TEST(ParallelFailure, TheFirstFailingBlockInListOrderWins) {
    FilterRun run(13, 5, 0.1, 0.0);
    for (const auto& [structure, scale] : {std::pair{11, 400.0}, std::pair{12, 3000.0}})
        for (int a = 0; a < 5; ++a)
            for (int k = 0; k < 3; ++k) run.coords[structure].row(a)[k] *= scale;
    RMSDCalculator calculator(run.molecule.isomorphisms, run.molecule.index_map, true);
    const double first_failure = calculator.rmsd_under_isomorphism(run.coords[11], run.coords[6],
                                                                   run.molecule.isomorphisms[0]);
    ASSERT_GE(first_failure, 300.0);
    const std::string expected =
        fmt::format("Unreasonably high RMSD encountered: {} A", first_failure);
    for (int repeat = 0; repeat < 20; ++repeat) {
        try {
            filter(run.config, 13, 2);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), expected);
        }
    }
}

// A rectangle that holds its pairs back until the calling thread has collected the failure of
// the block at `failing` (at most a few seconds, so that a single worker cannot deadlock on it):
// it is certainly still running then.
class HeldBack final : public MatrixPartitionBase {
public:
    HeldBack(std::int64_t row_offset, std::int64_t rows, const RMSDFilteringConfig* config,
             std::size_t failing)
        : MatrixPartitionBase(row_offset, 0, rows, 1, config), failing(failing) {}
    bool saw_the_failure = false;

    PartitionShape shape() const override {
        return {PartitionShape::Kind::rectangle, row_offset, col_offset, rows, cols};
    }
    void allocate_masks() override {
        for (auto& row : similar) row = std::vector<bool>(1);
    }
    void process_block() override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stop->stops(failing + 1) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        saw_the_failure = stop->stops(failing + 1);
        for (std::int64_t i = 0; i < rows; ++i) test_pair(i, 0);
    }

private:
    std::size_t failing;
};

// The later block fails at once, the earlier one is still running when that failure is
// collected: it must run to its end, for its own error would come first in list order.
TEST(ParallelFailure, ALateFailureDoesNotStopTheBlocksBeforeIt) {
    FilterRun run(13, 5, 0.1, 0.0);
    for (int a = 0; a < 5; ++a)
        for (int k = 0; k < 3; ++k) run.coords[12].row(a)[k] *= 3000.0;
    RMSDCalculator calculator(run.molecule.isomorphisms, run.molecule.index_map, true);
    const std::string expected =
        fmt::format("Unreasonably high RMSD encountered: {} A",
                    calculator.rmsd_under_isomorphism(run.coords[12], run.coords[0],
                                                      run.molecule.isomorphisms[0]));
    for (int repeat = 0; repeat < 5; ++repeat) {
        auto held = std::make_shared<HeldBack>(1, 4, &run.config, 1);
        PartitionList partitions{
            held, std::make_shared<RectangleMatrixPartition>(12, 0, 1, 1, &run.config)};
        for (const auto& part : partitions) {
            part->allocate_masks();
            part->prepare();
        }
        UpperTriangleMatrixPartition whole(0, 0, 13, 13, &run.config);
        whole.allocate_masks();
        try {
            run_partition_list(partitions, whole, 2, 2, nullptr);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), expected);
        } catch (const PartitionStopped&) {
            ADD_FAILURE() << "the earlier block was stopped by the later one's failure";
        }
        EXPECT_TRUE(held->saw_the_failure);
        EXPECT_EQ(held->n_rmsd_calcs, 4);
    }
}

// A monitor that ends the run at its first call, as Ctrl-C does.
class Interrupting final : public FilterMonitor {
public:
    int calls = 0;
    void checkpoint(std::int64_t, std::int64_t) override {
        ++calls;
        throw std::domain_error("interrupted");
    }
};

TEST(Stopping, AnErrorOfTheMonitorEndsTheRunOnEveryThreadCount) {
    FilterRun run(400, 6, 0.1, 0.0);
    run.config.rmsd_cutoff = -1.0;  // nothing is similar, so every scan runs to its end
    for (const std::int64_t threads : {1, 2, 8}) {
        Interrupting monitor;
        EXPECT_THROW(filter(run.config, 400, threads, &monitor), std::domain_error);
        EXPECT_EQ(monitor.calls, 1);
    }
}

// Records the progress the calling thread sees.
class Recording final : public FilterMonitor {
public:
    std::vector<std::int64_t> done;
    std::int64_t total = -1;
    void checkpoint(std::int64_t pairs_done, std::int64_t pairs_total) override {
        done.push_back(pairs_done);
        total = pairs_total;
    }
};

TEST(Progress, RisesTowardsTheNumberOfPairs) {
    FilterRun run(120, 7, 0.1, 0.0);
    for (const std::int64_t threads : {1, 4}) {
        Recording monitor;
        filter(run.config, 120, threads, &monitor);
        ASSERT_FALSE(monitor.done.empty()) << "threads = " << threads;
        EXPECT_EQ(monitor.total, 120 * 119 / 2);
        EXPECT_TRUE(std::is_sorted(monitor.done.begin(), monitor.done.end()));
        EXPECT_LE(monitor.done.back(), monitor.total);
    }
}

// One pair with 5000 automorphisms: the calling thread hears from inside the scan, every 1024.
TEST(Progress, LongScansReportFromInside) {
    FilterRun run(2, 8, -1.0, 0.0);
    run.molecule.isomorphisms.resize(5000, run.molecule.isomorphisms[1]);
    Recording monitor;
    const Outcome outcome = filter(run.config, 2, 1, &monitor);
    EXPECT_EQ(outcome.rmsd_calcs, 1);
    EXPECT_EQ(monitor.done.size(), 4u);
}

}  // namespace
}  // namespace molvex
