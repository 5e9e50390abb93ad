#include "host/line_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace zarvo::host {
namespace {

// A line up to this size that comes while another thread writes is copied and handed to it; a
// larger one waits its turn and is written from where it lies.
constexpr std::size_t max_handed_line = 64 * 1024;
// What may wait handed over at once; past it a line waits its turn, as it does while the pipe is full.
constexpr std::size_t max_handed_bytes = 1024 * 1024;
// Lines given to one writev at most: two parts each, within the system's limit of 1024.
constexpr std::size_t lines_per_write = 512;
constexpr char newline = '\n';

}  // namespace

LineWriter::LineWriter(int fd) : fd_(fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return;
    // Opening the pipe again through /proc gives a description of our own: making it non-blocking
    // leaves the one we were handed, which others may share, as it was.
    own_fd_ = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (own_fd_ < 0 || wake_fd_ < 0) {
        if (own_fd_ >= 0) ::close(own_fd_);
        if (wake_fd_ >= 0) ::close(wake_fd_);
        own_fd_ = wake_fd_ = -1;
        return;
    }
    fd_ = own_fd_;
}

LineWriter::~LineWriter() {
    if (own_fd_ >= 0) ::close(own_fd_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

void LineWriter::stop_waiting(std::chrono::milliseconds grace) {
    stop_deadline_ = (std::chrono::steady_clock::now() + grace).time_since_epoch().count();
    stopping_ = true;
    if (wake_fd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
    }
}

bool LineWriter::wait_for_room() {
    while (true) {
        int timeout = -1;
        if (stopping_) {
            const auto deadline =
                std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(stop_deadline_.load()));
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return false;
            timeout = static_cast<int>(left);
        }
        // Once stopping, the wake-up stays readable: only the pipe and the deadline are watched.
        pollfd watched[2] = {{fd_, POLLOUT, 0}, {wake_fd_, POLLIN, 0}};
        const int ready = ::poll(watched, stopping_ ? 1 : 2, timeout);
        if (ready < 0 && errno != EINTR) return false;
        // POLLERR or POLLHUP (the reader gone) is reported by the next write as EPIPE.
        if (ready > 0 && watched[0].revents != 0) return true;
    }
}

bool LineWriter::write_line(std::string_view line) {
    {
        std::lock_guard guard(handover_lock_);
        if (broken_) return false;
        if (accepting_ && !waiting_for_room_ && line.size() <= max_handed_line &&
            handed_bytes_ + line.size() <= max_handed_bytes) {
            handed_.emplace_back(line);
            handed_bytes_ += line.size();
            return true;
        }
    }
    std::lock_guard writer(lock_);
    if (!begin_turn()) return false;
    iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {const_cast<char*>(&newline), 1}};
    return end_turn(write_parts(parts, 2));
}

bool LineWriter::write_lines(const std::vector<std::string>& lines) {
    if (lines.size() == 1) return write_line(lines.front());
    std::lock_guard writer(lock_);
    if (!begin_turn()) return false;
    return end_turn(write_each(lines));
}

bool LineWriter::begin_turn() {
    std::lock_guard guard(handover_lock_);
    if (broken_) return false;
    accepting_ = true;
    return true;
}

bool LineWriter::end_turn(bool written) {
    // The lines handed over meanwhile go out behind this one, and no more are taken while they do: a
    // thread that wrote other threads' lines for as long as they came would leave its own work (the
    // next request for a server) waiting behind theirs.
    std::vector<std::string> lines;
    {
        std::lock_guard guard(handover_lock_);
        accepting_ = false;
        lines.swap(handed_);
        handed_bytes_ = 0;
        // A line cut short leaves the output unreadable past it, so nothing more is written.
        if (!written) broken_ = true;
    }
    if (written && !lines.empty() && !write_each(lines)) {
        std::lock_guard guard(handover_lock_);
        broken_ = true;
    }
    return written;
}

bool LineWriter::write_each(const std::vector<std::string>& lines) {
    std::vector<iovec> parts;
    for (std::size_t first = 0; first < lines.size(); first += lines_per_write) {
        const std::size_t end = std::min(lines.size(), first + lines_per_write);
        parts.clear();
        for (std::size_t i = first; i < end; ++i) {
            parts.push_back({const_cast<char*>(lines[i].data()), lines[i].size()});
            parts.push_back({const_cast<char*>(&newline), 1});
        }
        if (!write_parts(parts.data(), static_cast<int>(parts.size()))) return false;
    }
    return true;
}

bool LineWriter::write_parts(iovec* next, int left) {
    while (left > 0) {
        ssize_t n = ::writev(fd_, next, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            // SIGPIPE is ignored, so a gone reader shows up here as EPIPE.
            if (errno != EAGAIN) return false;
            {
                std::lock_guard guard(handover_lock_);
                waiting_for_room_ = true;
            }
            const bool room = wait_for_room();
            {
                std::lock_guard guard(handover_lock_);
                waiting_for_room_ = false;
            }
            if (!room) return false;
            continue;
        }
        auto written = static_cast<std::size_t>(n);
        while (left > 0 && written >= next->iov_len) {
            written -= next->iov_len;
            ++next;
            --left;
        }
        if (left > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + written;
            next->iov_len -= written;
        }
    }
    return true;
}

}  // namespace zarvo::host
