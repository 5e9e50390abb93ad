#include "host/line_writer.hpp"

#include <cerrno>
#include <unistd.h>

namespace zarvo::host {

bool LineWriter::write_line(std::string line) {
    line.push_back('\n');
    std::lock_guard guard(lock_);
    if (broken_) return false;
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            broken_ = true;  // SIGPIPE is ignored, so a gone reader shows up here as EPIPE
            return false;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace zarvo::host
