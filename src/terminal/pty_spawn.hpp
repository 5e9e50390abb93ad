#pragma once
// Starting a program on the subordinate side of a pseudo-terminal, and the started shell.
#include "runtime/process_spawn_fd.hpp"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zarvo::terminal {

/// One program to start on a PTY: `argv[0]` is `program` itself, then `args`.
struct ShellCommand {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> environment;  // "NAME=value" entries, complete
    std::string working_directory;         // an existing directory, chosen by the caller
};

/// The started shell. Signals go through a pidfd, so a kill after the reader has reaped the
/// process can never reach an unrelated process that reused the pid.
class ShellProcess {
public:
    ShellProcess(pid_t pid, runtime::UniqueFd pidfd) noexcept : pid_(pid), pidfd_(std::move(pidfd)) {}
    pid_t pid() const noexcept { return pid_; }
    /// Sends `sig` to the shell's process only; failures (already gone) are ignored.
    void signal(int sig) const noexcept;
    /// Blocks until the shell ends and reaps it: the exit status when it exited, 1 when a signal
    /// ended it, -1 when waiting failed. Only the session's reader thread calls it, once.
    std::int32_t wait_exit_code() const noexcept;

private:
    pid_t pid_;
    runtime::UniqueFd pidfd_;
};

/// Starts `command` in a new session whose controlling terminal is the subordinate at
/// `subordinate_path` (opened in the child as fds 0, 1 and 2); every other descriptor closed,
/// default signal dispositions and an empty signal mask. A program name without a slash is looked
/// up along the PATH of `command.environment`. Throws std::system_error.
std::shared_ptr<ShellProcess> spawn_on_pty(const ShellCommand& command, const std::string& subordinate_path);

}  // namespace zarvo::terminal
