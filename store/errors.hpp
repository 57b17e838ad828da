// The system's own errors: runtime errors whose text is formatted with fmt.
#pragma once

#include <fmt/format.h>

#include <stdexcept>
#include <utility>

namespace qantor {

// A runtime error whose type tells what kind of failure it is, e.g. an XYZ parsing failure.
template <class Tag>
class CustomException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace qantor

namespace molvex {

struct ParsingErrorTag {};
using ParsingError = qantor::CustomException<ParsingErrorTag>;

template <typename... Args>
[[noreturn]] void throw_runtime(fmt::format_string<Args...> format, Args&&... args) {
    throw std::runtime_error(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace molvex
