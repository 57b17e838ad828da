// The tests' embedded interpreter is the one the build is for, with its packages, whatever
// python3 the environment puts first on PATH.
#include <gtest/gtest.h>
#include <pybind11/embed.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace py = pybind11;
namespace fs = std::filesystem;

const char* const kInterpreterTest = "EmbeddedInterpreter.IsTheBuildsWithItsPackages";

// Runs a program with the given environment and returns its exit status, or -1 when it did not
// exit normally.
int run(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// This process's environment, less the variables named.
std::vector<std::string> environment_without(const std::vector<std::string>& names) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable(*entry);
        bool dropped = false;
        for (const auto& name : names) dropped = dropped || variable.rfind(name + "=", 0) == 0;
        if (!dropped) environment.push_back(variable);
    }
    return environment;
}

// This process's environment as activating a virtual environment leaves it: the
// environment's bin first on PATH and VIRTUAL_ENV naming it.
std::vector<std::string> activated(const fs::path& venv) {
    std::vector<std::string> environment = environment_without({"PATH", "VIRTUAL_ENV"});
    const char* path = std::getenv("PATH");
    environment.push_back("PATH=" + (venv / "bin").string() +
                          (path ? ":" + std::string(path) : ""));
    environment.push_back("VIRTUAL_ENV=" + venv.string());
    return environment;
}

TEST(EmbeddedInterpreter, IsTheBuildsWithItsPackages) {
    auto sys = py::module_::import("sys");
    EXPECT_EQ(sys.attr("executable").cast<std::string>(), MOLVEX_PYTHON_EXECUTABLE);
    EXPECT_NO_THROW(py::module_::import("numpy"));
    EXPECT_NO_THROW(py::module_::import("networkx"));
}

// A virtual environment made without the system's packages, as `python3 -m venv` makes it, has
// neither numpy nor networkx; the test above, run in a child of this binary with that
// environment active, must still find them.
TEST(EmbeddedInterpreter, StaysTheBuildsWithAVirtualEnvironmentActive) {
    std::string folder = (fs::temp_directory_path() / "molvex-venv-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const fs::path venv = fs::path(folder) / "env";
    const int made = run({MOLVEX_PYTHON_EXECUTABLE, "-m", "venv", "--without-pip", venv.string()},
                         environment_without({}));
    const bool has_python = fs::exists(venv / "bin" / "python3");
    const int status = made == 0 && has_python
                           ? run({fs::read_symlink("/proc/self/exe").string(),
                                  std::string("--gtest_filter=") + kInterpreterTest},
                                 activated(venv))
                           : -1;
    fs::remove_all(folder);
    ASSERT_TRUE(made == 0 && has_python) << "could not make a virtual environment";
    EXPECT_EQ(status, 0) << "the embedded interpreter followed the python3 first on PATH";
}

}  // namespace
