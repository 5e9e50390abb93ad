#include "runtime/process_hygiene.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace zarvo::runtime {

void process_hygiene() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free descriptor, which is this one since the lower ones are open.
        int opened = ::open("/dev/null", O_RDWR);
        if (opened != fd && opened >= 0) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    // A launcher that ignores SIGCHLD passes that on through exec, and the kernel then reaps our
    // children itself: every wait for one fails and its exit status is lost, so the login shell that
    // printed its PATH counts as failed. Its default disposition keeps each child ours to reap.
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    ::sigemptyset(&by_default.sa_mask);
    ::sigaction(SIGCHLD, &by_default, nullptr);
}

}  // namespace zarvo::runtime
