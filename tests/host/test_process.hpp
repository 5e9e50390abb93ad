#pragma once
// A program the host tests start and own: its environment given in full, its standard output
// read line by line when asked for, and on destruction it is terminated and always reaped.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zarvo::testing {

class TestProcess {
public:
    /// Starts `program` with `args`; `environment` is the child's whole environment. With
    /// `capture_output` its standard output is a pipe read by `read_line`; standard error stays ours.
    TestProcess(const std::string& program, const std::vector<std::string>& args,
                const std::vector<std::string>& environment, bool capture_output = false);
    ~TestProcess();
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;

    int pid() const { return pid_; }
    /// Writes to the child's standard input, a pipe held open until `close_input` or `stop`.
    void write_input(const std::string& text);
    void close_input();
    /// The next line of standard output; none when the output ends or `timeout` passes first.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    /// Waits for the exit; the exit status, 128 + the signal, or none when `timeout` passes first.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    /// SIGTERM, a grace period, then SIGKILL; the process is reaped.
    void stop();

private:
    int pid_ = -1;
    int out_fd_ = -1;
    int in_fd_ = -1;
    std::string buffer_;
    std::optional<int> status_;
};

/// Our environment with HOME and the XDG directories pointed into `home`, plus `extra`
/// ("KEY=VALUE", replacing what we have).
std::vector<std::string> isolated_environment(const std::filesystem::path& home,
                                              const std::vector<std::string>& extra = {});

/// A fresh temporary directory, removed with everything in it when the value goes.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

/// The program under test: $ZARVO_BINARY_DIR/src/zarvo.
std::string zarvo_binary();

}  // namespace zarvo::testing
