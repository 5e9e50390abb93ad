/*
 * Hands over and closes an owned descriptor, with -1 standing for none.
 */
#include "kernel/unique_fd.hpp"

#include <unistd.h>

namespace zarvo::kernel {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Without this check a self-move would close the descriptor being kept.
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int UniqueFd::release() noexcept {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace zarvo::kernel
