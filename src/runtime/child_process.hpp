#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <optional>

#include "runtime/child_process_status.hpp"
#include "runtime/pipe_stream.hpp"
#include "runtime/process_spawn.hpp"

namespace zarvo::runtime {

/// A running child with its piped standard streams as Asio streams. One owner drives it (not thread-safe).
/// Dropping it while the child runs kills the child when `kill_on_drop` was set; either way it is reaped.
class ChildProcess {
public:
    /// Starts a child as `options` say, its pipes and exit watch bound to `executor`.
    /// Throws std::system_error naming the program when it cannot be found or started.
    static ChildProcess spawn(const asio::any_io_executor& executor, const SpawnOptions& options);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    /// The child's process id (also its process group id when it leads a group of its own).
    int pid() const { return pid_; }
    /// Whether the child was started as the leader of a new process group.
    bool has_own_process_group() const { return own_group_; }
    /// A descriptor that turns readable once the child has ended, owned by this object: a watcher
    /// on another thread duplicates it and polls the copy.
    int exit_descriptor() { return pidfd_.native_handle(); }

    /// The piped stream; throws std::logic_error when it was not piped or was taken.
    PipeWriter& stdin_pipe();
    PipeReader& stdout_pipe();
    PipeReader& stderr_pipe();
    /// Moves the piped stream out, for a task of its own; none when it was not piped or was taken already.
    std::optional<PipeWriter> take_stdin();
    std::optional<PipeReader> take_stdout();
    std::optional<PipeReader> take_stderr();

    /// Sends `signal_number` to the child, or to its whole group when it has one; nothing once reaped.
    void signal(int signal_number);
    /// Awaits the child's exit and reaps it; later calls return the same status. Cancellable.
    asio::awaitable<ExitStatus> wait();
    /// Awaits the child's exit without reaping it: until `wait` reaps it, its number (and its
    /// group's, when it leads one) still names it alone. Cancellable.
    asio::awaitable<void> ended();
    /// Sends SIGKILL (to the group when the child has one) and awaits the exit.
    asio::awaitable<ExitStatus> kill();
    /// The status when the child has ended (reaping it), none while it runs.
    std::optional<ExitStatus> try_wait();
    /// Blocks the calling thread until the child ends, for callers outside the async runtime.
    ExitStatus wait_blocking();

private:
    ChildProcess(const asio::any_io_executor& executor, SpawnedProcess spawned, const SpawnOptions& options);
    void release();  // the drop behaviour, shared by the destructor and move assignment
    std::optional<ExitStatus> reap(int options);

    int pid_ = -1;
    bool own_group_ = false;
    bool kill_on_drop_ = true;
    std::optional<ExitStatus> status_;
    asio::posix::stream_descriptor pidfd_;
    std::optional<PipeWriter> stdin_;
    std::optional<PipeReader> stdout_;
    std::optional<PipeReader> stderr_;
};

}  // namespace zarvo::runtime
