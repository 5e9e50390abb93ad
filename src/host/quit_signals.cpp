#include "host/quit_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace zarvo::host {
namespace {

std::atomic<int> signal_write_end{-1};
struct sigaction previous_int {};
struct sigaction previous_term {};

void on_quit_signal(int) {
    const int saved = errno;
    const int fd = signal_write_end.load();
    const char byte = 1;
    // A full pipe already says that a signal came.
    if (fd >= 0) (void)!::write(fd, &byte, 1);
    errno = saved;
}

}  // namespace

QuitSignals::QuitSignals() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "quit signal pipe");
    read_end_ = ends[0];
    write_end_ = ends[1];
    signal_write_end.store(write_end_);
    struct sigaction catching {};
    catching.sa_handler = on_quit_signal;
    ::sigemptyset(&catching.sa_mask);
    catching.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &catching, &previous_int);
    ::sigaction(SIGTERM, &catching, &previous_term);
}

QuitSignals::~QuitSignals() {
    // A second signal while the application stops ends the process as it would have without us.
    ::sigaction(SIGINT, &previous_int, nullptr);
    ::sigaction(SIGTERM, &previous_term, nullptr);
    signal_write_end.store(-1);
    ::close(read_end_);
    ::close(write_end_);
}

}  // namespace zarvo::host
