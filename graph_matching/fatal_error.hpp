// The engine's refusal of malformed graph data. It throws instead of ending the process, so that
// one bad graph reaches the caller as an ordinary error and never takes the host interpreter down.
#pragma once

#include <string>

namespace vflib {

// Throws std::runtime_error whose text is exactly `message`; writes nothing anywhere.
[[noreturn]] void fatal_error(const std::string& message);

}  // namespace vflib
