// Coordinates of one structure: a row-major natoms x 3 matrix of doubles in Angstrom.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qantor {

class BasicCoordinates {
protected:
    ~BasicCoordinates() = default;
};

template <unsigned Columns>
class BoostXyzContainer : public BasicCoordinates {
public:
    BoostXyzContainer() = default;
    explicit BoostXyzContainer(std::size_t rows) : rows_(rows), storage_(rows * Columns, 0.0) {}
    BoostXyzContainer(const BoostXyzContainer&) = default;
    BoostXyzContainer(BoostXyzContainer&&) noexcept = default;
    BoostXyzContainer& operator=(const BoostXyzContainer&) = default;
    BoostXyzContainer& operator=(BoostXyzContainer&&) noexcept = default;

    // Text of Python's repr of a list holding one list of floats per row.
    virtual std::string repr_text() const;
    virtual double* row(int i) { return storage_.data() + static_cast<std::size_t>(i) * Columns; }
    const double* row(int i) const {
        return storage_.data() + static_cast<std::size_t>(i) * Columns;
    }

    std::size_t rows() const { return rows_; }
    static constexpr std::size_t cols() { return Columns; }
    double* data() { return storage_.data(); }
    const double* data() const { return storage_.data(); }

private:
    std::size_t rows_ = 0;
    std::vector<double> storage_;
};

// Python's repr of a float: the shortest text that reads back to the same double.
std::string python_float_repr(double value);

template <unsigned Columns>
std::string BoostXyzContainer<Columns>::repr_text() const {
    std::string text = "[";
    for (std::size_t i = 0; i < rows_; ++i) {
        if (i > 0) text += ", ";
        text += "[";
        for (std::size_t k = 0; k < Columns; ++k) {
            if (k > 0) text += ", ";
            text += python_float_repr(storage_[i * Columns + k]);
        }
        text += "]";
    }
    return text + "]";
}

}  // namespace qantor
