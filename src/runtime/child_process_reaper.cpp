#include "runtime/child_process_reaper.hpp"

#include <sys/epoll.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>

#include "runtime/thread.hpp"

namespace zarvo::runtime {
namespace {

// One epoll set for the whole process: any thread adds pidfds, one small thread reaps. Adding needs no
// lock and no wake-up, because epoll_wait sees descriptors added while it sleeps.
class Reaper {
public:
    Reaper() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
        if (!epoll_) throw std::system_error(errno, std::generic_category(), "cannot create the reaper's epoll set");
        spawn_detached_thread("zarvo-reaper", 64 * 1024, [this] { run(); });
    }

    bool add(int pidfd) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = pidfd;
        return ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, pidfd, &event) == 0;
    }

private:
    [[noreturn]] void run() {
        epoll_event events[16];
        for (;;) {
            int count = ::epoll_wait(epoll_.get(), events, 16, -1);
            for (int i = 0; i < count; ++i) {
                int pidfd = events[i].data.fd;
                siginfo_t info{};
                int rc = ::waitid(P_PIDFD, pidfd, &info, WEXITED | WNOHANG);
                if (rc == 0 && info.si_pid == 0) continue;  // woken before the exit was recorded
                ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, pidfd, nullptr);
                ::close(pidfd);
            }
        }
    }

    UniqueFd epoll_;
};

}  // namespace

void reap_in_background(UniqueFd pidfd) {
    // Never destroyed: the thread may still be reaping while static objects are torn down at exit.
    static Reaper* const reaper = new Reaper();
    if (reaper->add(pidfd.get())) {
        pidfd.release();
        return;
    }
    siginfo_t info{};
    ::waitid(P_PIDFD, pidfd.get(), &info, WEXITED);
}

}  // namespace zarvo::runtime
