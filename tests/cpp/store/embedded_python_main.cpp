// A GoogleTest main that runs the tests inside one embedded interpreter, with the
// package's support modules importable but without loading the compiled module.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include "embedded_python.hpp"

// In the AddressSanitizer build: the interpreter keeps its objects when it exits, by design,
// so leak reports from these binaries would be about it and not about us.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "detect_leaks=0";
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const auto interpreter = molvex_test::start_interpreter(MOLVEX_PYTHON_EXECUTABLE);
    molvex_test::make_support_modules_importable(MOLVEX_SOURCE_DIR);
    return RUN_ALL_TESTS();
}
