// The full symmetric matrix of minimum RMSDs over the automorphisms, computed on the calling
// thread and handed to numpy in a buffer that the array owns.
#include "comparison/rmsd_calculator.hpp"
#include "comparison/signal_check.hpp"
#include "store/confpool.hpp"
#include "store/errors.hpp"
#include "store/numpy_arrays.hpp"

#include <fmt/format.h>

#include <chrono>
#include <memory>

namespace molvex {

namespace {

// Progress lines and signal handlers are Python code that may reach the ensemble; the
// calculator reads its automorphism lists, so they must still have the shape it was set up for.
void check_automorphisms_kept(const Confpool& pool, std::size_t count, std::size_t compared) {
    if (pool.isomorphisms.size() != count || pool.simple_reorder.size() != compared)
        throw_runtime("Automorphisms of the ensemble changed while the RMSD matrix was computed");
}

}  // namespace

py::array_t<double> Confpool::get_rmsd_matrix(bool mirror_match, bool print_status,
                                              bool print_stats) const {
    // A matrix of 1.8e308 for want of automorphisms would look like a result.
    require_isomorphisms();
    const auto t_start = std::chrono::system_clock::now();
    const std::size_t n = coords.size();
    // Sizes are 64-bit throughout; an ensemble too large for memory fails here with
    // MemoryError before anything is computed.
    std::unique_ptr<double[]> buffer(new double[n * n]);
    // The structures as they were when the call began, whatever Python code run meanwhile does.
    const std::vector<Coordinates> structures = coords;
    RMSDCalculator calculator(isomorphisms, simple_reorder, mirror_match);
    const std::size_t automorphism_count = isomorphisms.size();
    const std::size_t compared = simple_reorder.size();
    // The matrix describes the ensemble as it is now; an edit made meanwhile would leave it
    // describing structures that are no longer where it says.
    const std::uint64_t seen = revision;
    const auto check_unchanged = [&] {
        check_automorphisms_kept(*this, automorphism_count, compared);
        require_unchanged(seen, revision, "get_rmsd_matrix");
    };
    SignalCheck signals;
    const auto interruption_point = [&] {
        signals.poll();
        check_unchanged();
    };
    calculator.checkpoint = interruption_point;

    std::int64_t cells = 0;
    const auto half_cells_twice = static_cast<double>((static_cast<std::int64_t>(n) + 1) *
                                                      static_cast<std::int64_t>(n) / 2 * 2);
    for (std::size_t i = 0; i < n; ++i) {
        if (print_status) {
            const auto done = static_cast<double>(static_cast<std::int64_t>(i) *
                                                  static_cast<std::int64_t>(i + 1) * 100);
            utils_module.attr("py_print")(py::str(
                fmt::format("Progress {:5.2f}%, step = {}/{}", done / half_cells_twice, i, n)));
            check_unchanged();
        }
        for (std::size_t j = i + 1; j-- > 0;) {
            interruption_point();
            const double value = calculator.minimum_over_isomorphisms(structures[i], structures[j]);
            buffer[i * n + j] = value;
            buffer[j * n + i] = value;
            ++cells;
        }
    }
    const auto t_end = std::chrono::system_clock::now();

    if (print_stats) {
        const double elapsed =
            static_cast<double>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(t_end - t_start).count()) /
            1e6;
        const double per = elapsed / static_cast<double>(cells);
        utils_module.attr("py_print")(py::str(fmt::format(
            "RMSD matrix statistics:\nTime elapsed = {} ms\nPer RMSD calc = {} ms", elapsed, per)));
        check_unchanged();
    }
    const auto side = static_cast<py::ssize_t>(n);
    return array_over_buffer(std::move(buffer), {side, side});
}

}  // namespace molvex
