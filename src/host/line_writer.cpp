#include "host/line_writer.hpp"

#include <cerrno>
#include <sys/uio.h>

namespace zarvo::host {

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
            broken_ = true;  // SIGPIPE is ignored, so a gone reader shows up here as EPIPE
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
