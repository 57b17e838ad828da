// Removal of near-duplicate structures by symmetry-aware RMSD, optionally within an energy
// window: the argument checks, the run's own copy of what the blocks read, progress and Ctrl-C
// on the calling thread, the keep rule and the removal.
#include "comparison/matrix_partition.hpp"
#include "comparison/signal_check.hpp"
#include "store/confpool.hpp"
#include "store/errors.hpp"
#include "store/numpy_arrays.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>

namespace molvex {

namespace {

// Everything the blocks read, copied once on the calling thread. Signal handlers and progress
// printing run Python code while the blocks work; whatever that code does to the ensemble, the
// blocks keep reading data that stays put.
struct FilterInput {
    std::vector<Coordinates> coords;
    std::vector<double> energies;
    IsomorphismList isomorphisms;
    std::vector<std::uint32_t> index_map;
};

// Progress lines through py_print, at most one per whole percent of the pairs, and Ctrl-C.
// Both run Python code; an edit of the ensemble it makes ends the run at once, since the keep
// mask would no longer fit the ensemble's order.
class FilterProgress final : public FilterMonitor {
public:
    FilterProgress(const Confpool& pool, bool print_status)
        : pool(pool), seen(pool.revision), print_status(print_status) {}

    void checkpoint(std::int64_t pairs_done, std::int64_t pairs_total) override {
        signals.poll();
        require_unchanged();
        if (!print_status || pairs_total == 0) return;
        const auto percent = static_cast<int>(100.0 * static_cast<double>(pairs_done) /
                                              static_cast<double>(pairs_total));
        if (percent > printed_percent && percent < 100) {
            printed_percent = percent;
            print(pairs_done, pairs_total);
        }
    }

    // The first and the last line, printed whatever the monitor saw in between.
    void print(std::int64_t pairs_done, std::int64_t pairs_total) const {
        if (!print_status) return;
        const double percent = pairs_total == 0 ? 100.0
                                                : 100.0 * static_cast<double>(pairs_done) /
                                                      static_cast<double>(pairs_total);
        pool.utils_module.attr("py_print")(py::str(
            fmt::format("Progress {:5.2f}%, pairs = {}/{}", percent, pairs_done, pairs_total)));
        require_unchanged();
    }

    void require_unchanged() const {
        Confpool::require_unchanged(seen, pool.revision, "rmsd_filter");
    }

private:
    const Confpool& pool;
    std::uint64_t seen;
    bool print_status;
    int printed_percent = 0;
    SignalCheck signals;
};

// The energy window the arguments ask for: the threshold, or 0.0 for none.
double energy_window(const std::string& energy_key, double energy_threshold) {
    const bool negative = !(energy_threshold >= 0.0);  // NaN included
    if (!energy_key.empty()) {
        if (negative) throw_runtime("Energy threshold cannot be negative");
        if (energy_threshold == 0.0)
            throw_runtime("Either energy_key or energy_threshold not provided");
        return energy_threshold;
    }
    if (energy_threshold == 0.0) return 0.0;
    if (negative) throw_runtime("Energy threshold cannot be negative");
    throw_runtime("Either energy_key or energy_threshold not provided");
}

// The caller's matrix as numpy converts it, strides kept; numpy's own error when it cannot.
DoubleArray precomputed_matrix(const py::handle& value, std::int64_t n) {
    using namespace pybind11::literals;
    const py::object converted =
        py::module_::import("numpy").attr("asarray")(value, "dtype"_a = "float64");
    DoubleArray matrix = DoubleArray::ensure(converted);
    // shape() of a missing axis raises IndexError, as the caller expects of a 1-D array.
    const std::int64_t rows = matrix.shape(0);
    const std::int64_t cols = matrix.shape(1);
    if (rows != n || cols != rows)
        throw_runtime("Mismatch between dimensions of RMSD matrix {}x{} and Nstructures={}", rows,
                      cols, n);
    return matrix;
}

PrecomputedMatrix matrix_view(const DoubleArray& matrix) {
    PrecomputedMatrix view;
    view.data = reinterpret_cast<const char*>(matrix.data());
    view.ndim = static_cast<int>(matrix.ndim());
    view.strides[0] = matrix.strides(0);
    view.strides[1] = matrix.strides(1);
    return view;
}

}  // namespace

py::dict Confpool::rmsd_filter(double rmsd_cutoff, bool inplace, double energy_threshold,
                               std::string energy_key, bool mirror_match, bool print_status,
                               int num_threads, const py::kwargs& kwargs) {
    if (!inplace) {
        // The copy is filtered in place; the ensemble itself is not even sorted.
        OwnedPool copy = own_copy(*this);
        py::dict result = copy.object.cast<Confpool&>().rmsd_filter(
            rmsd_cutoff, true, energy_threshold, energy_key, mirror_match, print_status,
            num_threads, kwargs);
        result["Object"] = copy.object;
        return result;
    }

    const double window = energy_window(energy_key, energy_threshold);
    const bool energy_filter = window > 0.0;
    if (energy_filter) key_values(energy_key);
    // Without a worker nothing would be compared and the call would look like a success.
    if (num_threads < 1)
        throw_runtime("Number of threads must be 1 or greater. {} was given.", num_threads);

    if (energy_filter) sort(py::str(energy_key), true, true);
    // From here on the ensemble must stay as it is: numpy's conversion of the matrix, progress
    // printing and signal handlers run Python code, and the removal applies the keep mask to
    // the order seen now.
    const std::uint64_t seen = revision;
    const std::int64_t n = size();

    RMSDFilteringConfig config;
    config.energy_filter = energy_filter;
    config.energy_threshold = window;
    config.rmsd_cutoff = rmsd_cutoff;
    config.mirror_match = mirror_match;
    DoubleArray matrix;  // holds the caller's matrix for the length of the run
    if (kwargs.contains("rmsd_matrix")) {
        matrix = precomputed_matrix(kwargs["rmsd_matrix"], n);
        require_unchanged(seen, revision, "rmsd_filter");
        config.use_precomputed_matrix = true;
        config.matrix = matrix_view(matrix);
    }
    require_isomorphisms();

    const auto t_start = std::chrono::system_clock::now();
    FilterInput input;
    if (energy_filter) input.energies = key_values(energy_key);
    if (!config.use_precomputed_matrix) {
        input.coords = coords;
        input.isomorphisms = isomorphisms;
        input.index_map = simple_reorder;
    }
    config.coords = &input.coords;
    config.energies = &input.energies;
    config.isomorphisms = &input.isomorphisms;
    config.index_map = &input.index_map;

    UpperTriangleMatrixPartition whole(0, 0, n, n, &config);
    whole.allocate_masks();
    FilterProgress progress(*this, print_status);
    progress.print(0, whole.pair_count());
    run_filter_partitions(whole, config, num_threads, &progress);
    progress.print(whole.pair_count(), whole.pair_count());
    progress.require_unchanged();

    std::int64_t removed = 0;
    const std::vector<bool> keep = keep_mask(whole, removed);
    remove_by_mask(keep);
    const auto t_end = std::chrono::system_clock::now();

    py::dict result;
    result["DelCount"] = removed;
    result["TimeElapsed"] =
        static_cast<double>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(t_end - t_start).count()) /
        1e9;
    result["NRMSDCalcs"] = whole.n_rmsd_calcs;
    result["NEnergySkipped"] = whole.n_energy_skipped;
    return result;
}

}  // namespace molvex
