#pragma once
// Fixtures shared by the child-process tests: temporary directories, running coroutines to completion,
// and looking at our children through /proc.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/process_hygiene.hpp"
#include "runtime/process_spawn.hpp"

namespace zarvo::runtime::testing {

namespace fs = std::filesystem;

/// Fixture for tests that run children: the process is set up as main() sets up the application
/// (SIGPIPE ignored), so a child that must not inherit that shows it.
class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override { process_hygiene(); }
};

/// Options that run `script` with /bin/sh -c.
inline SpawnOptions shell(std::string script) {
    SpawnOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", std::move(script)};
    return options;
}

/// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "zarvo-proc-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

    /// Writes a file below the directory with the given mode and returns its path.
    fs::path write(const std::string& name, const std::string& text, fs::perms mode = fs::perms::owner_all) const {
        fs::path file = path_ / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
        fs::permissions(file, mode);
        return file;
    }

private:
    fs::path path_;
};

/// Runs the coroutine made by `make` on an event loop driven by `threads` threads and returns its result.
template <class Make>
auto run_async(Make make, int threads = 1) {
    boost::asio::io_context context;
    auto future = boost::asio::co_spawn(context, make(context.get_executor()), boost::asio::use_future);
    std::vector<std::thread> workers;
    for (int i = 1; i < threads; ++i) workers.emplace_back([&] { context.run(); });
    context.run();
    for (auto& worker : workers) worker.join();
    return future.get();
}

/// The state letter and parent pid of a process from /proc/<pid>/stat; state '\0' when it is gone.
struct ProcStat {
    char state = '\0';
    int ppid = 0;
    int pgrp = 0;
};

inline ProcStat proc_stat(int pid) {
    // Plain read(): the process may vanish mid-read, which an ifstream reports by throwing.
    std::string text(4096, '\0');
    int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t count = fd >= 0 ? ::read(fd, text.data(), text.size()) : -1;
    if (fd >= 0) ::close(fd);
    text.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    ProcStat stat;
    auto close = text.rfind(')');
    if (close == std::string::npos) return stat;
    std::istringstream rest(text.substr(close + 1));
    rest >> stat.state >> stat.ppid >> stat.pgrp;
    return stat;
}

/// Pids of this process's children that are zombies now.
inline std::vector<int> zombie_children() {
    std::vector<int> zombies;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        ProcStat stat = proc_stat(std::stoi(name));
        if (stat.ppid == ::getpid() && stat.state == 'Z') zombies.push_back(std::stoi(name));
    }
    return zombies;
}

/// Polls `done` every few milliseconds until it holds or `limit` passes; returns its last answer.
/// For outcomes that another thread or process brings about at its own pace.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

/// Whether a process has ended: gone from /proc, or a zombie (a grandchild's reaper is not ours).
inline bool has_ended(int pid) {
    char state = proc_stat(pid).state;
    return state == '\0' || state == 'Z' || state == 'X';
}

/// Whether `pid` is still a process of ours (running or unreaped); a reused pid of a stranger is not.
inline bool is_child_of_ours(int pid) {
    ProcStat stat = proc_stat(pid);
    return stat.state != '\0' && stat.ppid == ::getpid();
}

/// Descriptor numbers open in a process, from /proc/<pid>/fd.
inline std::vector<int> open_fds(int pid) {
    std::vector<int> fds;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        fds.push_back(std::stoi(entry.path().filename().string()));
    }
    std::sort(fds.begin(), fds.end());
    return fds;
}

}  // namespace zarvo::runtime::testing
