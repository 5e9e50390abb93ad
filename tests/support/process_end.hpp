#pragma once
// Waiting for a process that is not our child to end, through the sign the kernel gives when it
// does rather than by looking again and again.

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace zarvo::testing {

/// Waits up to `limit` for the process to end, through a pidfd that becomes readable when it does;
/// a process still running then is killed, so no case leaves it behind. True when it ended by
/// itself or was already gone.
inline bool ends_within(int pid, std::chrono::milliseconds limit) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;
    pollfd p{fd, POLLIN, 0};
    int ready = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
    } while (ready < 0 && errno == EINTR);
    const bool ended = ready == 1;
    if (!ended) ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
    ::close(fd);
    return ended;
}

}  // namespace zarvo::testing
