// Duplicate filtering works on the strictly lower triangle of the pair matrix (row r is the
// later structure, column c < r the earlier one). The triangle is split into square blocks on
// the diagonal and rectangles left of them; each block tests its pairs with its own calculator
// and records similar pairs in bit rows, on the calling thread or on workers. Nothing here
// touches Python, so workers can run it and the tests can drive it without an interpreter.
#pragma once

#include "comparison/rmsd_calculator.hpp"
#include "store/coordinates.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace molvex {

// One block of the split. Sizes and counts are 64-bit so that no ensemble size overflows them.
struct PartitionShape {
    enum class Kind { triangle, rectangle };
    Kind kind;
    std::int64_t row_offset;
    std::int64_t col_offset;
    std::int64_t rows;
    std::int64_t cols;

    // Cells of the block, a diagonal block's diagonal included: the measure of the work split.
    double work_size() const;
    // Pairs (r, c) with c < r that the block covers.
    std::int64_t pair_count() const;
    bool operator==(const PartitionShape& other) const;
};

// The blocks for `threads` workers over `n` structures, in the order they are submitted:
// each diagonal block, then the rectangle pieces left of it. Every pair is covered once.
std::vector<PartitionShape> split_pair_triangle(std::int64_t n, std::int64_t threads);

// A float64 matrix read through its data pointer and strides, as numpy laid it out.
struct PrecomputedMatrix {
    const char* data = nullptr;
    int ndim = 0;
    std::int64_t strides[2] = {0, 0};

    // Raises std::out_of_range unless the matrix has exactly two dimensions.
    double at(std::int64_t row, std::int64_t col) const;
};

// The settings and data of one filtering run, shared read-only by all its blocks. The data are
// the run's own copies, so nothing the interpreter runs meanwhile can change what workers read.
struct RMSDFilteringConfig {
    const std::vector<qantor::BoostXyzContainer<3u>>* coords = nullptr;
    const std::vector<double>* energies = nullptr;  // null without an energy window
    const IsomorphismList* isomorphisms = nullptr;
    const std::vector<std::uint32_t>* index_map = nullptr;
    bool use_precomputed_matrix = false;
    bool energy_filter = false;
    double energy_threshold = 0.0;
    double rmsd_cutoff = 0.0;
    bool mirror_match = true;
    PrecomputedMatrix matrix;
};

// What the calling thread does while pairs are tested: show progress, look for Ctrl-C. It is
// only ever called on the calling thread; an exception it throws ends the run.
class FilterMonitor {
public:
    virtual void checkpoint(std::int64_t pairs_done, std::int64_t pairs_total) = 0;

protected:
    ~FilterMonitor() = default;
};

// Set by the calling thread to end the blocks still running from a position of the list on.
class PartitionStop {
public:
    void stop_from(std::size_t position);
    bool stops(std::size_t position) const {
        return position >= first.load(std::memory_order_relaxed);
    }

private:
    std::atomic<std::size_t> first{std::numeric_limits<std::size_t>::max()};
};

// Thrown by a block that was told to stop; its results are discarded.
struct PartitionStopped {};

class MatrixPartitionBase {
public:
    std::int64_t row_offset;
    std::int64_t col_offset;
    std::int64_t rows;
    std::int64_t cols;
    const RMSDFilteringConfig* config;
    std::vector<std::vector<bool>> similar;
    RMSDCalculator calc;
    std::int64_t n_rmsd_calcs = 0;
    std::int64_t n_energy_skipped = 0;
    // Where the block stands in the list and who may stop it; a block on the calling thread
    // reports to a monitor instead.
    const PartitionStop* stop = nullptr;
    std::size_t position = 0;
    FilterMonitor* monitor = nullptr;

    MatrixPartitionBase(std::int64_t row_offset, std::int64_t col_offset, std::int64_t rows,
                        std::int64_t cols, const RMSDFilteringConfig* config);
    // The calculator calls back into its partition, which therefore stays where it was made.
    MatrixPartitionBase(const MatrixPartitionBase&) = delete;
    MatrixPartitionBase& operator=(const MatrixPartitionBase&) = delete;

    // The block this partition covers; its work size and pair count are the shape's.
    virtual PartitionShape shape() const = 0;
    virtual void allocate_masks() = 0;
    virtual void process_block() = 0;
    double work_size() const { return shape().work_size(); }
    std::int64_t pair_count() const { return shape().pair_count(); }

    // Aims the calculator at the run's automorphisms, stopping each scan below the cutoff and
    // looking for a stop inside long scans.
    void prepare();

protected:
    // Not virtual: partitions are always destroyed as their concrete type.
    ~MatrixPartitionBase() = default;
    // Tests the local pair (i, j) and sets its bit when it is similar.
    void test_pair(std::int64_t i, std::int64_t j);

private:
    std::int64_t visited = 0;
    // Ends the block when told to; on the calling thread, reports to the monitor.
    void interruption_point();
};

class UpperTriangleMatrixPartition final : public MatrixPartitionBase {
public:
    using MatrixPartitionBase::MatrixPartitionBase;
    PartitionShape shape() const override;
    void allocate_masks() override;
    void process_block() override;
};

class RectangleMatrixPartition final : public MatrixPartitionBase {
public:
    using MatrixPartitionBase::MatrixPartitionBase;
    PartitionShape shape() const override;
    void allocate_masks() override;
    void process_block() override;
};

// The machine's hardware threads, at least 1.
std::size_t hardware_threads();

// Workers for a run asked for `threads`: one per block at most, and no more than `cap`.
std::size_t worker_count(std::int64_t threads, std::size_t blocks, std::size_t cap);

// The blocks a run asked for `threads` tests on at most `worker_cap` workers: the split for
// min(threads, worker_cap), since blocks made for workers that never start only add a
// calculator and bit rows each.
std::vector<PartitionShape> run_split(std::int64_t n, std::int64_t threads, std::size_t worker_cap);

// Tests every pair of `whole` (offsets 0, masks allocated): on the calling thread for one
// thread, otherwise split by `run_split` and run on at most `worker_cap` workers, merging their
// bits and counts into `whole`. The error of the first failing block in list order is raised
// after every task has ended; a worker that cannot be started is a std::runtime_error.
void run_filter_partitions(UpperTriangleMatrixPartition& whole, const RMSDFilteringConfig& config,
                           std::int64_t threads, FilterMonitor* monitor,
                           std::size_t worker_cap = hardware_threads());

using PartitionList = std::vector<std::shared_ptr<MatrixPartitionBase>>;

// Runs blocks whose masks are allocated and which are prepared, each as one task on
// `worker_count(threads, size, worker_cap)` workers, and merges them into `whole` in list order.
void run_partition_list(PartitionList& partitions, UpperTriangleMatrixPartition& whole,
                        std::int64_t threads, std::size_t worker_cap, FilterMonitor* monitor);

// Keep mask of the filter: a structure goes when it is similar to any earlier one, whether or
// not that one goes too. `removed` receives the number of cleared bits.
std::vector<bool> keep_mask(const UpperTriangleMatrixPartition& whole, std::int64_t& removed);

}  // namespace molvex
