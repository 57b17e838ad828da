// Conversions between coordinate matrices and numpy arrays.
#include "store/numpy_arrays.hpp"

#include <algorithm>
#include <memory>
#include <utility>

namespace molvex {

namespace {

// The destructor of every capsule that owns an array's buffer of doubles.
void free_capsule_buffer(void* buffer) { delete[] static_cast<double*>(buffer); }

}  // namespace

py::array_t<double> array_over_buffer(std::unique_ptr<double[]> buffer,
                                      const std::vector<py::ssize_t>& shape) {
    // The buffer stays held here until the capsule owns it, so a failed capsule frees it.
    py::capsule owner(buffer.get(), free_capsule_buffer);
    double* values = buffer.release();
    return py::array_t<double>(shape, values, owner);
}

py::array_t<double> matrix_to_numpy(const double* values, std::size_t rows, std::size_t cols) {
    std::unique_ptr<double[]> buffer(new double[rows * cols]);
    std::copy(values, values + rows * cols, buffer.get());
    return array_over_buffer(std::move(buffer),
                             {static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(cols)});
}

py::array_t<double> xyz_matrix_to_numpy(const qantor::BoostXyzContainer<3u>& matrix) {
    return matrix_to_numpy(matrix.data(), matrix.rows(), matrix.cols());
}

qantor::BoostXyzContainer<3u> read_xyz_rows(const DoubleArray& array) {
    const auto view = array.unchecked<2>();
    qantor::BoostXyzContainer<3u> matrix(static_cast<std::size_t>(view.shape(0)));
    for (py::ssize_t i = 0; i < view.shape(0); ++i) {
        double* row = matrix.row(static_cast<int>(i));
        for (py::ssize_t k = 0; k < 3; ++k) row[k] = view(i, k);
    }
    return matrix;
}

}  // namespace molvex
