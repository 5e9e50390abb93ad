#pragma once
// Quit's hold on the login-shell probe. A login shell can hang in its start-up files, and whatever
// it started hangs with it; quitting must not leave them behind, nor let the probe's thread touch an
// application that is going away.

#include <functional>
#include <mutex>

namespace zarvo {

class ShellProbeStop {
public:
    /// Kills the probe's shell with its whole process group (while the shell is not reaped yet) and
    /// wakes the probe's wait; a shell attached later is killed at once.
    void stop();
    bool stopped() const;

    /// Records the probe's shell, which leads a process group of its own; when the stop came first,
    /// the group is killed here.
    void attach(int shell_pid);
    /// Said by the thread that reaps the shell, after the shell ended and right before the reap: from
    /// then on the group's id may name someone else's group, so no kill is sent.
    void ended();
    /// Runs `wake` on stop (at once when stopped already); one waiter at a time.
    void on_stop(std::function<void()> wake);

private:
    mutable std::mutex mutex_;
    bool stopped_ = false;
    bool ended_ = false;
    int shell_pid_ = 0;
    std::function<void()> wake_;
};

}  // namespace zarvo
