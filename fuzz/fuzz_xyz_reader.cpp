// libFuzzer target for the XYZ reader: the bytes are written to a file and read into an empty
// ensemble. A read either succeeds or fails with the reader's wrapped message; either way the
// ensemble's containers agree afterwards, a failed block leaves nothing behind, and a file that
// read once reads again into the same ensemble and survives a write and read back.
// The ensemble imports the package's support modules, hence the embedded interpreter.
#include <pybind11/embed.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "embedded_python.hpp"
#include "store/confpool.hpp"
#include "store/errors.hpp"

namespace {

std::string input_path;
std::string output_path;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_xyz_reader: %s\n", what);
    std::abort();
}

void write_file(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream file(path, std::ios::out | std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!file) fail("cannot write the input file");
}

void check_consistent(const molvex::Confpool& pool) {
    const size_t n = pool.coords.size();
    if (pool.descriptions.size() != n || pool.proxies.size() != n)
        fail("containers of different sizes");
    for (const auto& [name, values] : pool.keys)
        if (values.size() != n) fail("a key of the wrong length");
    if (n == 0) {
        if (pool.natoms != 0 || !pool.atom_symbols.empty())
            fail("an ensemble without structures keeps atom data");
        return;
    }
    if (pool.atom_symbols.size() != pool.natoms) fail("symbols do not match the atom count");
    for (const auto& xyz : pool.coords)
        if (xyz.rows() != pool.natoms) fail("a structure with the wrong number of atoms");
}

// Reads the file; false when the read failed, after checking the failure's message.
bool read_into(molvex::Confpool& pool, const std::string& path, int& blocks) {
    try {
        blocks = pool.include_from_file(path);
    } catch (const molvex::ParsingError& error) {
        const std::string prefix = "XYZ parsing failed for '" + path + "'. ";
        if (std::string(error.what()).rfind(prefix, 0) != 0) fail("unwrapped parsing error");
        return false;
    }
    return true;
}

bool same_coordinate(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    if (std::isinf(a) || std::isinf(b)) return a == b;
    // Written with 8 decimals; far from zero the double's own spacing is the limit.
    return std::fabs(a - b) <= 5.1e-9 + 1e-15 * std::fabs(a);
}

void check_round_trip(const molvex::Confpool& pool) {
    pool.save_xyz(output_path);
    molvex::Confpool copy;
    int blocks = 0;
    if (!read_into(copy, output_path, blocks)) fail("a written file does not read back");
    if (blocks != pool.size() || copy.atom_symbols != pool.atom_symbols ||
        copy.descriptions != pool.descriptions)
        fail("a written file reads back to other structures");
    for (int s = 0; s < pool.size(); ++s)
        for (uint32_t i = 0; i < pool.natoms; ++i)
            for (int axis = 0; axis < 3; ++axis)
                if (!same_coordinate(pool.coords[s].row(static_cast<int>(i))[axis],
                                     copy.coords[s].row(static_cast<int>(i))[axis]))
                    fail("a written coordinate reads back to another value");
}

}  // namespace

// The interpreter keeps its objects when the process ends, by design; leak reports would be
// about it and not about us, and the leak check libFuzzer runs after an input that kept memory
// (an interpreter cache) would make every such input a hundred times slower.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "detect_leaks=0";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The interpreter lives as long as the process; libFuzzer ends it with exit().
    new pybind11::scoped_interpreter(molvex_test::start_interpreter(MOLVEX_PYTHON_EXECUTABLE));
    molvex_test::make_support_modules_importable(MOLVEX_SOURCE_DIR);
    const char* dir = std::getenv("TMPDIR");
    const std::string base = std::string(dir ? dir : "/tmp") + "/fuzz_xyz_reader." +
                             std::to_string(static_cast<long>(getpid()));
    input_path = base + ".in.xyz";
    output_path = base + ".out.xyz";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    write_file(input_path, data, size);
    molvex::Confpool pool;
    int blocks = 0;
    const bool read = read_into(pool, input_path, blocks);
    check_consistent(pool);
    if (!read) return 0;
    if (blocks != pool.size()) fail("the returned count differs from the ensemble's size");
    if (blocks == 0) return 0;

    // The same file again: the same atoms, so it appends the same number of structures.
    int again = 0;
    if (!read_into(pool, input_path, again) || again != blocks)
        fail("a file that read once fails to read again");
    check_consistent(pool);
    check_round_trip(pool);
    return 0;
}
