// Coordinates in and out of numpy: results are fresh arrays over capsule-owned buffers,
// inputs are read through their own shape and strides.
#pragma once

#include "store/coordinates.hpp"

#include <pybind11/numpy.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace molvex {

namespace py = pybind11;

using DoubleArray = py::array_t<double, py::array::forcecast>;

// A new C-contiguous float64 array of the given shape over `buffer`, which a capsule owns
// from here on and frees with array delete.
py::array_t<double> array_over_buffer(std::unique_ptr<double[]> buffer,
                                      const std::vector<py::ssize_t>& shape);

// A new C-contiguous float64 array of shape (rows, cols) that owns a copy of the values.
py::array_t<double> matrix_to_numpy(const double* values, std::size_t rows, std::size_t cols);
py::array_t<double> xyz_matrix_to_numpy(const qantor::BoostXyzContainer<3u>& matrix);

// The logical values of a two-dimensional array of shape (rows, 3), in row order,
// whatever the array's memory layout.
qantor::BoostXyzContainer<3u> read_xyz_rows(const DoubleArray& array);

}  // namespace molvex
