#include "host/line_writer.hpp"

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
    static constexpr char newline = '\n';
    std::lock_guard guard(lock_);
    if (broken_) return false;
    iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {const_cast<char*>(&newline), 1}};
    iovec* next = parts;
    int left = 2;
    while (left > 0) {
        ssize_t n = ::writev(fd_, next, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN && wait_for_room()) continue;
            // SIGPIPE is ignored, so a gone reader shows up here as EPIPE. A line cut short by the
            // end of the wait leaves the output unreadable past it, so nothing more is written.
            broken_ = true;
            return false;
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
