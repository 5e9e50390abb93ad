/*
 * Runs the built program as a child on two pipes and turns the lines it prints into JSON objects a
 * test can wait for. The output pipe is read only while wait_for or wait_exit runs; read_more then
 * files each complete line both in the full history and in a queue of unclaimed lines. wait_for
 * takes its match out of that queue, so no two waits get the same line. Once the child is reaped,
 * pid_ is -1 and no signal is sent any more.
 */
#include "headless_session.hpp"
#include "support/test_directories.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace zarvo::testing {
namespace {

std::string binary() {
    const char* dir = std::getenv("ZARVO_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/src/zarvo";
}

// The "=" is part of the match and rfind looks at position 0 alone, so PATH matches PATH=/bin but
// not PATHEXT=x or MYPATH=/bin.
bool has_key(const std::vector<std::string>& environment, const std::string& key) {
    for (const auto& entry : environment) {
        if (entry.rfind(key + "=", 0) == 0) return true;
    }
    return false;
}

}  // namespace

bool has_python_kernel() { return std::system("/usr/bin/python3 -c 'import ipykernel' >/dev/null 2>&1") == 0; }

boost::json::object python_kernel_offer() {
    return {{"name", "python3"},
            {"display_name", "Python 3"},
            {"language", "python"},
            {"argv", boost::json::array{"/usr/bin/python3", "-m", "ipykernel_launcher", "-f", "{connection_file}"}},
            {"spec_dir", nullptr},
            {"source", "registered"},
            {"installer", "unknown"},
            {"environment", nullptr}};
}

HeadlessSession::HeadlessSession(std::vector<std::string> environment) {
    dir_ = zarvo::testing::make_temp_directory("zarvo-headless");
    home_ = dir_ / "home";
    std::filesystem::create_directories(home_);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string key = entry.substr(0, entry.find('='));
        if (!has_key(environment, key)) env.push_back(entry);
    }
    // The caller's entries win over these defaults, and these win over the inherited environment.
    // With HOME=/root inherited and no HOME from the caller, the old entry is erased first, so the
    // child gets a single HOME.
    auto add_default = [&](const std::string& key, const std::filesystem::path& value) {
        if (has_key(environment, key)) return;
        std::erase_if(env, [&](const std::string& entry) { return entry.rfind(key + "=", 0) == 0; });
        env.push_back(key + "=" + value.string());
    };
    add_default("HOME", home_);
    add_default("XDG_CONFIG_HOME", home_ / ".config");
    add_default("XDG_DATA_HOME", home_ / ".local/share");
    add_default("XDG_CACHE_HOME", home_ / ".cache");
    for (auto& entry : environment) env.push_back(entry);

    int to_child[2], from_child[2];
    // Close-on-exec keeps our ends out of the child; holding a write end of its own input, it
    // would not see the end of input after close_input. The dup2 actions make descriptors 0 and 1
    // without that flag, so they survive the exec.
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    std::string program = binary();
    std::vector<char*> argv{program.data(), const_cast<char*>("--headless"), nullptr};
    std::vector<char*> envp;
    // These pointers lead into the strings of env, which must not grow or change until posix_spawn
    // returns.
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    // posix_spawn returns the error number instead of setting errno.
    if (rc != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    in_fd_ = to_child[1];
    out_fd_ = from_child[0];
}

HeadlessSession::~HeadlessSession() {
    close_input();
    // End of input asks the host to quit; after 20 seconds it is killed and reaped. If a test has
    // already seen the exit, pid_ is -1 and this is skipped.
    if (pid_ > 0 && wait_exit(std::chrono::seconds(20)) == -1) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) ::close(out_fd_);
    // The directory goes after the child, which can then no longer write in it; the error code
    // keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void HeadlessSession::send_line(const std::string& line) {
    std::string data = line + "\n";
    const char* p = data.data();
    std::size_t left = data.size();
    // A pipe may take just part of the data, so the rest goes out in further rounds. A failed
    // write ends this function alone: send still returns its id.
    while (left > 0) {
        ssize_t n = ::write(in_fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        ASSERT_GT(n, 0) << "the host stopped reading its input";
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

int HeadlessSession::send(const std::string& cmd, boost::json::object args) {
    int id = next_id_++;
    boost::json::object request{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
    send_line(boost::json::serialize(request));
    return id;
}

void HeadlessSession::close_input() {
    if (in_fd_ >= 0) ::close(in_fd_);
    in_fd_ = -1;
}

void HeadlessSession::send_signal(int signal_number) {
    if (pid_ > 0) ::kill(pid_, signal_number);
}

bool HeadlessSession::output_is_full() const {
    // A write end of our own, which never waits: the pipe is full when it has no room for a write.
    const int probe = ::open(("/proc/self/fd/" + std::to_string(out_fd_)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0) return false;
    pollfd watched{probe, POLLOUT, 0};
    const bool full = ::poll(&watched, 1, 0) == 0;
    ::close(probe);
    return full;
}

// Does at most one read; true means that bytes came, not that a line is complete. False covers a
// passed deadline and end of file alike, so wait_for gives up early once the output is closed.
bool HeadlessSession::read_more(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{out_fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[65536];
    ssize_t n = ::read(out_fd_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    std::size_t start = 0;
    // After {"a":1}\n{"b" one line is filed and {"b" stays in the buffer for the next read. The
    // erase waits for the end of the loop because each line is a view into buffer_.
    for (std::size_t end; (end = buffer_.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string_view line = std::string_view(buffer_).substr(start, end - start);
        raw_.emplace_back(line);
        auto value = boost::json::parse(line);
        all_.push_back(value.as_object());
        unclaimed_.push_back(value.as_object());
    }
    buffer_.erase(0, start);
    return true;
}

std::optional<boost::json::object> HeadlessSession::wait_for(
    const std::function<bool(const boost::json::object&)>& match, std::chrono::milliseconds timeout) {
    // One deadline covers the whole wait, so unrelated lines do not extend it. Lines already
    // queued are tried before it is checked.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        for (auto it = unclaimed_.begin(); it != unclaimed_.end(); ++it) {
            if (match(*it)) {
                boost::json::object found = std::move(*it);
                unclaimed_.erase(it);
                return found;
            }
        }
        if (!read_more(deadline)) return std::nullopt;
    }
}

boost::json::object HeadlessSession::answer(int id, std::chrono::milliseconds timeout) {
    auto found = wait_for(
        [id](const boost::json::object& line) {
            const auto* value = line.if_contains("id");
            return value && value->is_int64() && value->as_int64() == id;
        },
        timeout);
    if (!found) {
        // This failure is not fatal: the caller goes on with an empty object, on which at would
        // throw.
        ADD_FAILURE() << "no answer to request " << id;
        return {};
    }
    return *found;
}

boost::json::object HeadlessSession::call(const std::string& cmd, boost::json::object args,
                                          std::chrono::milliseconds timeout) {
    return answer(send(cmd, std::move(args)), timeout);
}

int HeadlessSession::wait_exit(std::chrono::milliseconds timeout) {
    // Also what a second call returns, since the first successful one reaped the child.
    if (pid_ <= 0) return -1;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        struct rusage usage {};
        pid_t done = ::wait4(pid_, &status, WNOHANG, &usage);
        if (done == pid_) {
            pid_ = -1;
            peak_memory_kib_ = usage.ru_maxrss;
            // A child ended by SIGKILL, number 9, gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // Keep draining the output so a chatty child never blocks on a full pipe.
        read_more(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
    }
    return -1;
}

}  // namespace zarvo::testing
