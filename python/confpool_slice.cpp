// Slices are evaluated by Python's own list indexing, so every slice rule is Python's.
#include "python/confpool_slice.hpp"

#include "store/confpool.hpp"
#include "store/errors.hpp"
#include "store/python_values.hpp"

#include <fmt/format.h>

namespace molvex {

namespace {

// Casts the held Python object to the ensemble to read its size; a failed cast throws.
int structure_count(const py::object& pool) { return pool.cast<const Confpool&>().size(); }

}  // namespace

// Python's own list __getitem__ applies the selector. For 5 structures, slice(-1, None, -1) gives
// [4, 3, 2, 1, 0] and slice(1, None, 2) gives [1, 3].
py::list ConfpoolSlice::_get_index_list() const {
    const int n = structure_count(parent);
    // PyList_New leaves the slots empty, so each one is filled before Python sees the list.
    py::list all_indices(n);
    for (int i = 0; i < n; ++i) all_indices[static_cast<std::size_t>(i)] = py::int_(i);
    return as_list(all_indices.attr("__getitem__")(selector));
}

// The index list and the size are fixed now, and pool keeps the ensemble alive.
ConfpoolIterator ConfpoolSlice::__iter__() const {
    const py::list selected = _get_index_list();
    ConfpoolIterator iterator;
    iterator.expected_size = structure_count(parent);
    iterator.indices.reserve(selected.size());
    for (const auto& index : selected) iterator.indices.push_back(index.cast<int>());
    iterator.count = static_cast<int>(iterator.indices.size());
    iterator.pool = parent;
    return iterator;
}

std::string ConfpoolSlice::__repr__() const {
    return fmt::format("ConfpoolSlice<{}>", repr_of(selector));
}

// The size check comes before the end check, so even an exhausted iterator reports a resized
// ensemble instead of StopIteration.
MolProxy ConfpoolIterator::__next__() {
    const Confpool& ensemble = pool.cast<const Confpool&>();
    const int size = ensemble.size();
    if (size != expected_size)
        throw_runtime("Confpool size has changed during iteration to {} (expected size is {})",
                      size, expected_size);
    if (position >= count) throw py::stop_iteration("");
    const int index = indices[static_cast<std::size_t>(position)];
    if (index < 0 || index >= size) throw_runtime("Internal iterator indexing failure");
    MolProxy proxy = ensemble.hand_out(index, pool);
    // Advanced only after hand_out succeeds, so a failed step can be retried at the same index.
    ++position;
    return proxy;
}

// Iteration over the whole ensemble is a slice over [0, size) with step 1.
ConfpoolIterator Confpool::__iter__() const {
    const ConfpoolSlice everything{py::slice(0, size(), 1), self_object()};
    return everything.__iter__();
}

}  // namespace molvex
