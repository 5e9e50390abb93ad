/*
 * Opens the controller side of a pseudo-terminal, prepares it and returns it with the path of the
 * other side. The descriptor has an owner from the first step, so a throw at any later step closes
 * it.
 */
#include "terminal/pty_pair.hpp"

#include "terminal/detail/os_error.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <array>

namespace zarvo::terminal {

namespace {

void set_window_size(int fd, std::uint16_t rows, std::uint16_t cols) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = cols;
    if (::ioctl(fd, TIOCSWINSZ, &size) != 0) throw detail::os_error("resize pty");
}

}  // namespace

void PtyMaster::resize(std::uint16_t rows, std::uint16_t cols) const { set_window_size(fd(), rows, cols); }

PtyPair open_pty_pair(std::uint16_t rows, std::uint16_t cols) {
    runtime::UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master) throw detail::os_error("posix_openpt");
    if (::grantpt(master.get()) != 0) throw detail::os_error("grantpt");
    if (::unlockpt(master.get()) != 0) throw detail::os_error("unlockpt");
    std::array<char, 128> name{};
    // ptsname_r returns its error number, so it is passed on instead of being read from errno.
    if (const int err = ::ptsname_r(master.get(), name.data(), name.size()); err != 0) {
        throw detail::os_error("ptsname_r", err);
    }
    // Adds O_NONBLOCK to the flags already set; the reader loop relies on EAGAIN to learn that
    // output has paused.
    const int flags = ::fcntl(master.get(), F_GETFL);
    if (flags < 0 || ::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        throw detail::os_error("set pty non-blocking");
    }
    // Set before any shell is started, so the shell finds the right size from its first query.
    set_window_size(master.get(), rows, cols);
    return PtyPair{std::make_shared<PtyMaster>(std::move(master)), std::string(name.data())};
}

}  // namespace zarvo::terminal
