// Text forms of coordinate values.
#include "store/coordinates.hpp"

#include <fmt/format.h>

namespace qantor {

std::string python_float_repr(double value) {
    // fmt's shortest round-trip form switches to exponents where Python does;
    // Python only adds ".0" to integral values written in full.
    std::string text = fmt::format("{}", value);
    if (text.find_first_of(".eni") == std::string::npos) text += ".0";
    return text;
}

}  // namespace qantor
