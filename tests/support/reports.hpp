#pragma once
// A named pipe on which the processes a test starts report themselves, so that the test waits for
// their word instead of looking for them again and again.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zarvo::testing {

/// A named pipe on which the processes of a case report themselves, one "NAME PID..." line each.
class Reports {
public:
    /// Makes the pipe at `path`; a wait gives up after `patience`.
    explicit Reports(std::filesystem::path path, std::chrono::milliseconds patience = std::chrono::seconds(60))
        : path_(std::move(path)), patience_(patience) {
        if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        // Read and write: never blocks on open, and no end of file between two writers.
        fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("cannot open the report pipe");
    }
    ~Reports() { ::close(fd_); }
    Reports(const Reports&) = delete;
    Reports& operator=(const Reports&) = delete;
    const std::filesystem::path& path() const { return path_; }

    /// The pids reported under `name`; empty when none came before the deadline. `meanwhile`, when
    /// given, runs whenever no report came for a moment (to read a host's output, say, so that a
    /// host blocked on a full pipe can go on to the step that reports).
    std::vector<int> wait_for(const std::string& name, const std::function<void()>& meanwhile = {}) {
        const auto deadline = std::chrono::steady_clock::now() + patience_;
        while (!reported_.contains(name)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            pollfd p{fd_, POLLIN, 0};
            const int ready =
                ::poll(&p, 1, static_cast<int>(meanwhile ? std::min<long long>(left.count(), 50) : left.count()));
            if (ready <= 0) {
                if (!meanwhile) return {};
                meanwhile();
                continue;
            }
            char chunk[512];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n > 0) buffer_.append(chunk, static_cast<std::size_t>(n));
            for (std::size_t end; (end = buffer_.find('\n')) != std::string::npos; buffer_.erase(0, end + 1)) {
                std::istringstream line(buffer_.substr(0, end));
                std::string reporter;
                line >> reporter;
                for (int pid; line >> pid;) reported_[reporter].push_back(pid);
            }
        }
        return reported_[name];
    }

private:
    std::filesystem::path path_;
    std::chrono::milliseconds patience_;
    int fd_ = -1;
    std::string buffer_;
    std::map<std::string, std::vector<int>> reported_;
};

}  // namespace zarvo::testing
