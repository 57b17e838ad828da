// The engine's refusal of malformed graph data, as an exception.
#include "graph_matching/fatal_error.hpp"

#include <stdexcept>

namespace vflib {

void fatal_error(const std::string& message) { throw std::runtime_error(message); }

}  // namespace vflib
