/*
 * Starts a program with pipes on its standard input and, if asked, its output, and sees to it that
 * the process is reaped and the descriptors closed. The exit status is kept once it is known, and
 * waiting and stopping both look at it first, because a reaped process id may already belong to
 * another process. Output is gathered in a buffer that outlives each read, so a line may arrive in
 * pieces. The helpers at the end give a test its own home, environment and temporary folder.
 */
#include "test_process.hpp"
#include "support/test_directories.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zarvo::testing {

TestProcess::TestProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& environment, bool capture_output) {
    // Without capture these stay -1, which `read_line` and the destructor take as no output to
    // read or close.
    int pipe_fds[2] = {-1, -1};
    int input_fds[2] = {-1, -1};
    if (capture_output && ::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Close-on-exec keeps our ends out of the child. Had it inherited the write end of its own
    // input, it would never see that input end. The copies made onto 0 and 1 do not carry the
    // flag.
    if (::pipe2(input_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input_fds[0], 0);
    if (capture_output) posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into `argv_text`, which must stay unchanged until the spawn; `env_text`
    // serves `envp` in the same way.
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = environment;
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    // `program` is taken as a path, with no search through PATH. The error comes back as the
    // result, not in `errno`.
    int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While we held this end open, reading would never meet the end of the output, even after the
    // child's exit.
    if (capture_output) ::close(pipe_fds[1]);
    ::close(input_fds[0]);
    in_fd_ = input_fds[1];
    if (rc != 0) {
        // A constructor that throws gets no destructor call, so both pipes are closed by hand.
        close_input();
        if (capture_output) ::close(pipe_fds[0]);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    }
    out_fd_ = pipe_fds[0];
}

// A pipe may take only part of the text, so the rest is tried again. After `close_input` the text
// is dropped without an error.
void TestProcess::write_input(const std::string& text) {
    std::string_view left = text;
    while (!left.empty() && in_fd_ >= 0) {
        ssize_t n = ::write(in_fd_, left.data(), left.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("the child stopped reading its input");
        left.remove_prefix(static_cast<std::size_t>(n));
    }
}

void TestProcess::close_input() {
    if (in_fd_ >= 0) ::close(in_fd_);
    in_fd_ = -1;
}

TestProcess::~TestProcess() {
    stop();
    if (out_fd_ >= 0) ::close(out_fd_);
}

std::optional<std::string> TestProcess::read_line(std::chrono::milliseconds timeout) {
    // One deadline for the whole call, so output trickling in without a newline cannot stretch the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Lines already buffered are given first, even with a timeout of zero. A last line without
        // a newline is never returned.
        if (auto end = buffer_.find('\n'); end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (out_fd_ < 0 || left.count() <= 0) return std::nullopt;
        pollfd p{out_fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[4096];
        ssize_t n = ::read(out_fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<int> TestProcess::wait_exit(std::chrono::milliseconds timeout) {
    if (status_ || pid_ <= 0) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int status = 0;
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // An exit with 3 gives 3; an end by SIGTERM, 15, gives 143.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void TestProcess::stop() {
    // A child that reads its input to the end may then finish by itself.
    close_input();
    if (pid_ <= 0 || status_) return;
    ::kill(pid_, SIGTERM);
    if (wait_exit(std::chrono::seconds(10))) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = 128 + SIGKILL;
}

std::vector<std::string> isolated_environment(const std::filesystem::path& home,
                                              const std::vector<std::string>& extra) {
    std::vector<std::pair<std::string, std::string>> set = {
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_DATA_HOME", (home / ".local/share").string()},
        {"XDG_CACHE_HOME", (home / ".cache").string()},
        {"XDG_RUNTIME_DIR", (home / ".runtime").string()},
    };
    std::filesystem::create_directories(home / ".runtime");
    std::filesystem::permissions(home / ".runtime", std::filesystem::perms::owner_all);
    for (const auto& entry : extra) {
        // An entry without "=" sets that name to an empty value.
        auto eq = entry.find('=');
        set.emplace_back(entry.substr(0, eq), eq == std::string::npos ? "" : entry.substr(eq + 1));
    }
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string key = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [k, v] : set) replaced = replaced || k == key;
        if (!replaced) env.push_back(entry);
    }
    for (const auto& [k, v] : set) {
        // Later pairs replace earlier ones, so a HOME in `extra` wins over `home`. The "=" in the
        // match keeps HOME from removing a longer name that begins the same.
        std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(k + "="); });
        env.push_back(k + "=" + v);
    }
    return env;
}

TemporaryDirectory::TemporaryDirectory() { path_ = make_temp_directory("zarvo-host-test"); }

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ec;
    // With an error code the removal does not throw for a file it cannot delete, which in a
    // destructor would end the program.
    std::filesystem::remove_all(path_, ec);
}

std::string zarvo_binary() {
    const char* dir = std::getenv("ZARVO_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/src/zarvo";
}

}  // namespace zarvo::testing
