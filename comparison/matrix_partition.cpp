// The split of the pair triangle, the pair test of a block, and the run of all blocks on the
// calling thread or on a pool of workers.
#include "comparison/matrix_partition.hpp"

#include "comparison/thread_pool.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <future>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>

namespace molvex {

double PartitionShape::work_size() const {
    if (kind == Kind::triangle)
        return (1.0 + static_cast<double>(rows)) * static_cast<double>(rows) * 0.5;
    return static_cast<double>(rows) * static_cast<double>(cols);
}

std::int64_t PartitionShape::pair_count() const {
    // Exact in integers, where the work size may round for huge blocks.
    return kind == Kind::triangle ? rows * (rows - 1) / 2 : rows * cols;
}

bool PartitionShape::operator==(const PartitionShape& other) const {
    return kind == other.kind && row_offset == other.row_offset && col_offset == other.col_offset &&
           rows == other.rows && cols == other.cols;
}

std::vector<PartitionShape> split_pair_triangle(std::int64_t n, std::int64_t threads) {
    // Tasks of about a third of one thread's share of the pairs, so that every worker gets
    // several and they all finish at about the same time.
    const auto per_thread =
        static_cast<std::int64_t>(
            PartitionShape{PartitionShape::Kind::triangle, 0, 0, n, n}.work_size()) /
        threads;
    std::int64_t pairs_per_task = 1;
    double side_root = 3.0;
    if (per_thread > 2) {
        pairs_per_task = per_thread / 3;
        side_root = std::sqrt(static_cast<double>(8 * pairs_per_task + 1));
    }
    // The smallest side whose triangle of B(B-1)/2 pairs reaches about pairs_per_task.
    const auto side = static_cast<std::int64_t>(std::ceil((side_root + 1.0) * 0.5));

    std::vector<PartitionShape> shapes;
    for (std::int64_t start = 0, remaining = n; start < n; start += side, remaining -= side) {
        const std::int64_t size = std::min(side, remaining);
        shapes.push_back({PartitionShape::Kind::triangle, start, start, size, size});
        if (start == 0) continue;
        const auto pairs = static_cast<std::int64_t>(
            PartitionShape{PartitionShape::Kind::rectangle, start, 0, size, start}.work_size());
        const std::int64_t pieces = std::max<std::int64_t>(pairs / pairs_per_task, 1);
        const auto width = static_cast<std::int64_t>(
            std::ceil(static_cast<double>(pairs) / static_cast<double>(pieces * size)));
        for (std::int64_t col = 0, left = start; col < start; col += width, left -= width)
            shapes.push_back(
                {PartitionShape::Kind::rectangle, start, col, size, std::min(width, left)});
    }
    return shapes;
}

double PrecomputedMatrix::at(std::int64_t row, std::int64_t col) const {
    if (ndim != 2) throw std::out_of_range(fmt::format("index dimension mismatch (2 vs {})", ndim));
    // numpy may hand over an unaligned view; copying the bytes reads it safely.
    double value;
    std::memcpy(&value, data + row * strides[0] + col * strides[1], sizeof value);
    return value;
}

void PartitionStop::stop_from(std::size_t position) {
    std::size_t current = first.load();
    while (position < current && !first.compare_exchange_weak(current, position)) {
    }
}

MatrixPartitionBase::MatrixPartitionBase(std::int64_t row_offset, std::int64_t col_offset,
                                         std::int64_t rows, std::int64_t cols,
                                         const RMSDFilteringConfig* config)
    : row_offset(row_offset),
      col_offset(col_offset),
      rows(rows),
      cols(cols),
      config(config),
      similar(static_cast<std::size_t>(rows)) {}

void MatrixPartitionBase::prepare() {
    calc.set_up(*config->isomorphisms, *config->index_map, config->mirror_match,
                config->rmsd_cutoff);
    calc.checkpoint = [this] { interruption_point(); };
}

void MatrixPartitionBase::interruption_point() {
    if (stop != nullptr && stop->stops(position)) throw PartitionStopped{};
    if (monitor != nullptr) monitor->checkpoint(visited, pair_count());
}

void MatrixPartitionBase::test_pair(std::int64_t i, std::int64_t j) {
    if (stop != nullptr && stop->stops(position)) throw PartitionStopped{};
    const auto r = static_cast<std::size_t>(row_offset + i);
    const auto c = static_cast<std::size_t>(col_offset + j);
    const RMSDFilteringConfig& run = *config;
    bool skipped = false;
    if (run.energy_filter) {
        const std::vector<double>& energies = *run.energies;
        // A NaN difference is not greater: such a pair is compared.
        skipped = std::abs(energies.at(r) - energies.at(c)) > run.energy_threshold;
    }
    if (skipped) {
        ++n_energy_skipped;
    } else {
        double value;
        if (run.use_precomputed_matrix) {
            // Taken as given: no bound applies to a value the caller computed.
            value = run.matrix.at(static_cast<std::int64_t>(r), static_cast<std::int64_t>(c));
        } else {
            value = calc.minimum_over_isomorphisms(run.coords->at(r), run.coords->at(c));
            ++n_rmsd_calcs;
        }
        if (value < run.rmsd_cutoff)
            similar[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = true;
    }
    // The clock read behind a monitor costs little next to 32 pairs.
    if (++visited % 32 == 0) interruption_point();
}

PartitionShape UpperTriangleMatrixPartition::shape() const {
    return {PartitionShape::Kind::triangle, row_offset, col_offset, rows, cols};
}

void UpperTriangleMatrixPartition::allocate_masks() {
    for (std::int64_t k = 0; k < rows; ++k)
        similar.at(static_cast<std::size_t>(k)) = std::vector<bool>(static_cast<std::size_t>(k));
}

void UpperTriangleMatrixPartition::process_block() {
    for (std::int64_t i = 1; i < rows; ++i)
        for (std::int64_t j = 0; j < i; ++j) test_pair(i, j);
}

PartitionShape RectangleMatrixPartition::shape() const {
    return {PartitionShape::Kind::rectangle, row_offset, col_offset, rows, cols};
}

void RectangleMatrixPartition::allocate_masks() {
    for (std::int64_t k = 0; k < rows; ++k)
        similar.at(static_cast<std::size_t>(k)) = std::vector<bool>(static_cast<std::size_t>(cols));
}

void RectangleMatrixPartition::process_block() {
    for (std::int64_t i = 0; i < rows; ++i)
        for (std::int64_t j = 0; j < cols; ++j) test_pair(i, j);
}

namespace {

std::shared_ptr<MatrixPartitionBase> make_partition(const PartitionShape& shape,
                                                    const RMSDFilteringConfig& config) {
    if (shape.kind == PartitionShape::Kind::triangle)
        return std::make_shared<UpperTriangleMatrixPartition>(shape.row_offset, shape.col_offset,
                                                              shape.rows, shape.cols, &config);
    return std::make_shared<RectangleMatrixPartition>(shape.row_offset, shape.col_offset,
                                                      shape.rows, shape.cols, &config);
}

void merge_into(UpperTriangleMatrixPartition& whole, MatrixPartitionBase& part) {
    for (std::int64_t k = 0; k < part.rows; ++k) {
        const std::vector<bool>& bits = part.similar.at(static_cast<std::size_t>(k));
        std::vector<bool>& target = whole.similar.at(static_cast<std::size_t>(k + part.row_offset));
        for (std::size_t b = 0; b < bits.size(); ++b)
            if (bits[b]) target.at(b + static_cast<std::size_t>(part.col_offset)) = true;
    }
    whole.n_rmsd_calcs += part.n_rmsd_calcs;
    whole.n_energy_skipped += part.n_energy_skipped;
    // Merged bits are not needed twice; releasing them keeps the peak near one copy.
    part.similar.clear();
    part.similar.shrink_to_fit();
}

// Waits for every task while the calling thread keeps showing progress and looking for Ctrl-C.
// Blocks are merged as they complete; a failure stops the blocks after it in the list, whose
// results could not matter any more. Returns the first failure in list order.
std::exception_ptr collect(std::vector<std::future<void>>& futures, PartitionList& partitions,
                           UpperTriangleMatrixPartition& whole, PartitionStop& stop,
                           FilterMonitor* monitor) {
    using namespace std::chrono_literals;
    std::vector<std::exception_ptr> failures(futures.size());
    std::vector<bool> collected(futures.size(), false);
    std::size_t remaining = futures.size();
    std::int64_t pairs_done = 0;
    const std::int64_t pairs_total = whole.pair_count();
    while (remaining > 0) {
        for (std::size_t k = 0; k < futures.size(); ++k) {
            if (collected[k] || futures[k].wait_for(0s) != std::future_status::ready) continue;
            collected[k] = true;
            --remaining;
            try {
                futures[k].get();
                pairs_done += partitions[k]->pair_count();
                merge_into(whole, *partitions[k]);
            } catch (...) {
                failures[k] = std::current_exception();
                stop.stop_from(k + 1);
            }
        }
        if (monitor != nullptr) monitor->checkpoint(pairs_done, pairs_total);
        if (remaining == 0) break;
        const auto waiting = std::find(collected.begin(), collected.end(), false);
        futures[static_cast<std::size_t>(waiting - collected.begin())].wait_for(20ms);
    }
    for (const std::exception_ptr& failure : failures)
        if (failure) return failure;
    return nullptr;
}

void run_in_parallel(UpperTriangleMatrixPartition& whole, const RMSDFilteringConfig& config,
                     std::int64_t threads, FilterMonitor* monitor, std::size_t worker_cap) {
    PartitionList partitions;
    for (const PartitionShape& shape : run_split(whole.rows, threads, worker_cap))
        partitions.push_back(make_partition(shape, config));
    // Everything a task needs is made here, before the first task runs.
    for (const auto& part : partitions) {
        part->allocate_masks();
        part->prepare();
    }
    run_partition_list(partitions, whole, threads, worker_cap, monitor);
}

}  // namespace

std::size_t hardware_threads() { return std::max(std::thread::hardware_concurrency(), 1u); }

std::size_t worker_count(std::int64_t threads, std::size_t blocks, std::size_t cap) {
    // More workers than blocks would only wait; more than the hardware runs would only take
    // turns (and a count far beyond it would exhaust the process table).
    const auto asked = static_cast<std::size_t>(std::max<std::int64_t>(threads, 1));
    return std::min({asked, blocks, std::max<std::size_t>(cap, 1)});
}

std::vector<PartitionShape> run_split(std::int64_t n, std::int64_t threads,
                                      std::size_t worker_cap) {
    // The workers the run could start were there no limit in blocks.
    const std::size_t workers =
        worker_count(threads, std::numeric_limits<std::size_t>::max(), worker_cap);
    return split_pair_triangle(n, static_cast<std::int64_t>(workers));
}

void run_partition_list(PartitionList& partitions, UpperTriangleMatrixPartition& whole,
                        std::int64_t threads, std::size_t worker_cap, FilterMonitor* monitor) {
    PartitionStop stop;
    for (std::size_t k = 0; k < partitions.size(); ++k) {
        partitions[k]->stop = &stop;
        partitions[k]->position = k;
    }
    const std::size_t workers = worker_count(threads, partitions.size(), worker_cap);
    std::exception_ptr failure;
    {
        std::optional<ThreadPool> pool;
        try {
            pool.emplace(workers);
        } catch (const ThreadStartFailure& error) {
            throw std::runtime_error(
                fmt::format("Could not start threads: {} were asked for, {} of {} workers "
                            "started ({})",
                            threads, error.started, workers, error.code().message()));
        }
        std::vector<std::future<void>> futures;
        futures.reserve(partitions.size());
        try {
            for (const auto& part : partitions)
                futures.push_back(pool->submit_task([part] { part->process_block(); }));
            failure = collect(futures, partitions, whole, stop, monitor);
        } catch (...) {
            // Ctrl-C or a failed submission: the workers stop at their next pair, and the
            // pool's destructor waits for them before the error goes on.
            stop.stop_from(0);
            throw;
        }
    }
    if (failure) std::rethrow_exception(failure);
}

void run_filter_partitions(UpperTriangleMatrixPartition& whole, const RMSDFilteringConfig& config,
                           std::int64_t threads, FilterMonitor* monitor, std::size_t worker_cap) {
    if (threads == 1) {
        whole.prepare();
        whole.monitor = monitor;
        whole.process_block();
        whole.monitor = nullptr;
        return;
    }
    run_in_parallel(whole, config, threads, monitor, worker_cap);
}

std::vector<bool> keep_mask(const UpperTriangleMatrixPartition& whole, std::int64_t& removed) {
    std::vector<bool> keep(static_cast<std::size_t>(whole.rows), true);
    removed = 0;
    for (std::size_t r = 0; r < keep.size(); ++r) {
        const std::vector<bool>& bits = whole.similar[r];
        if (std::find(bits.begin(), bits.end(), true) != bits.end()) {
            keep[r] = false;
            ++removed;
        }
    }
    return keep;
}

}  // namespace molvex
