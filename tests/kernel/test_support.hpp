#pragma once
// Fixtures of the kernel tests: temporary directories, child processes with their own environment,
// and Debian's python3 as an oracle.

#include "kernel/types/errors.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zarvo::kernel::testing {

/// A fresh directory removed with everything in it when the fixture goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct ProcessResult {
    int exit_code = -1;
    std::string out;
};

/// Runs a program to its end with the given environment ("NAME=value"), capturing standard output.
ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env);

/// Debian's python3 (the one with ipykernel and jupyter_client).
inline const std::string system_python = "/usr/bin/python3";

/// An environment whose HOME, XDG and Jupyter directories all lie inside root.
std::vector<std::string> isolated_environment(const std::filesystem::path& root);

/// Runs `python3 -c script args...` in an isolated environment under root; fails the test on a
/// non-zero exit. Returns standard output.
std::string run_python(const std::filesystem::path& root, const std::string& script,
                       const std::vector<std::string>& args = {});

/// Cell code that prints `line` once it runs the user's code and then loops until interrupted: a test
/// interrupts after seeing the line, when the interrupt can only land in that loop.
inline std::string loop_printing(const std::string& line) {
    return "import time\nprint('" + line + "', flush=True)\nwhile True:\n    time.sleep(0.05)\n";
}

/// Cell code printing the numbers 0 to 19999, one a line, in 800 flushed prints of 25 lines each.
/// ipykernel's socket keeps 1000 messages for a subscriber and drops what comes past that while its
/// connection is held up, which a loaded machine can do for seconds: no client is promised more than
/// that whole. 800 messages are, and are still many of the connection's batches.
inline std::string flood_of_prints() {
    return "for i in range(0, 20000, 25): print('\\n'.join(map(str, range(i, i + 25))), flush=True)";
}

/// What flood_of_prints prints.
inline std::string flood_text() {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += std::to_string(i) + "\n";
    return text;
}

/// Bytes as lower-case hex, to pass binary test vectors to the oracle.
std::string hex(std::string_view bytes);

/// A child in its own process group, killed with its whole group and reaped when the fixture goes.
class ChildGroup {
public:
    ChildGroup(const std::vector<std::string>& argv, const std::vector<std::string>& env);
    ~ChildGroup();
    ChildGroup(const ChildGroup&) = delete;
    ChildGroup& operator=(const ChildGroup&) = delete;
    pid_t pid() const { return pid_; }
    /// SIGKILL to the group, then waits for the child.
    void kill();

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

/// The error of the KernelFailure that `action` throws; fails the test when it throws none.
KernelError failure_of(const std::function<void()>& action);

/// The path of a file beside the tests' sources (the scripted fake kernel).
std::filesystem::path test_source(const std::string& name);

}  // namespace zarvo::kernel::testing
