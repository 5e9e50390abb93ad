/*
 * Lets one thread stop a probe while another runs it: whichever of `stop` and `attach` comes
 * second sends the kill, and the mutex keeps a kill from overlapping `ended`.
 */
#include "shell_probe_stop.hpp"

#include <signal.h>

namespace zarvo {

void ShellProbeStop::stop() {
    std::function<void()> wake;
    {
        std::lock_guard guard(mutex_);
        if (stopped_) return;
        stopped_ = true;
        // Unreaped, the shell keeps its pid, and so the group's id, from being reused.
        if (shell_pid_ > 0 && !ended_) ::killpg(shell_pid_, SIGKILL);
        wake = std::move(wake_);
    }
    // Called with the mutex released, so the callback may use this object, for instance `stopped`,
    // without deadlock.
    if (wake) wake();
}

bool ShellProbeStop::stopped() const {
    std::lock_guard guard(mutex_);
    return stopped_;
}

void ShellProbeStop::attach(int shell_pid) {
    std::lock_guard guard(mutex_);
    shell_pid_ = shell_pid;
    ended_ = false;
    if (stopped_) ::killpg(shell_pid_, SIGKILL);
}

void ShellProbeStop::ended() {
    std::lock_guard guard(mutex_);
    ended_ = true;
}

void ShellProbeStop::on_stop(std::function<void()> wake) {
    {
        std::lock_guard guard(mutex_);
        if (!stopped_) {
            wake_ = std::move(wake);
            return;
        }
    }
    wake();
}

}  // namespace zarvo
