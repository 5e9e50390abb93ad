/*
 * Owns one spawned child through its pidfd and its piped standard streams. Waiting, polling and
 * dropping all go through reap(), which collects the exit status once and stores it. That stored
 * status then stops further signals, because the pid may belong to another process after reaping.
 * A child dropped while still unreaped is handed to a background reaper, so it does not stay a
 * zombie.
 */
#include "runtime/child_process.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "runtime/child_process_reaper.hpp"

namespace zarvo::runtime {
namespace {

// Asking for a stream that was not piped, or was already taken, throws logic_error.
template <class Pipe>
Pipe& present(std::optional<Pipe>& pipe, const char* name) {
    if (!pipe) throw std::logic_error(std::string("the child's ") + name + " is not piped here");
    return *pipe;
}

template <class Pipe>
std::optional<Pipe> pipe_on(const asio::any_io_executor& executor, UniqueFd fd) {
    if (!fd) return std::nullopt;
    return Pipe(executor, std::move(fd));
}

}  // namespace

ChildProcess ChildProcess::spawn(const asio::any_io_executor& executor, const SpawnOptions& options) {
    return ChildProcess(executor, spawn_process(options), options);
}

ChildProcess::ChildProcess(const asio::any_io_executor& executor, SpawnedProcess spawned, const SpawnOptions& options)
    : pid_(spawned.pid), own_group_(options.new_process_group), kill_on_drop_(options.kill_on_drop), pidfd_(executor) {
    // From here on the destructor owns the child, so a failure below still kills and reaps it.
    pidfd_.assign(spawned.pidfd.release());
    stdin_ = pipe_on<PipeWriter>(executor, std::move(spawned.stdin_pipe));
    stdout_ = pipe_on<PipeReader>(executor, std::move(spawned.stdout_pipe));
    stderr_ = pipe_on<PipeReader>(executor, std::move(spawned.stderr_pipe));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      own_group_(other.own_group_),
      kill_on_drop_(other.kill_on_drop_),
      status_(std::move(other.status_)),
      pidfd_(std::move(other.pidfd_)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far must be let go first, or its pid and pidfd would be overwritten
        // while it is unreaped.
        release();
        pid_ = std::exchange(other.pid_, -1);
        own_group_ = other.own_group_;
        kill_on_drop_ = other.kill_on_drop_;
        status_ = std::move(other.status_);
        pidfd_ = std::move(other.pidfd_);
        stdin_ = std::move(other.stdin_);
        stdout_ = std::move(other.stdout_);
        stderr_ = std::move(other.stderr_);
    }
    return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() {
    // Closing the pipes first lets a child that reads its input see the end of it, even when it is
    // not killed.
    stdin_.reset();
    stdout_.reset();
    stderr_.reset();
    if (pid_ > 0 && !status_ && pidfd_.is_open()) {
        if (kill_on_drop_) signal(SIGKILL);
        bool reaped = true;
        try {
            reaped = reap(WNOHANG).has_value();
        } catch (const std::system_error&) {
            // Someone reaped it behind our back; nothing is left to wait for.
        }
        // Even a killed child may not have exited yet. Passing the pidfd on avoids blocking the
        // destructor.
        if (!reaped) reap_in_background(UniqueFd(pidfd_.release()));
    }
    boost::system::error_code ignored;
    pidfd_.close(ignored);
    pid_ = -1;
}

PipeWriter& ChildProcess::stdin_pipe() { return present(stdin_, "standard input"); }
PipeReader& ChildProcess::stdout_pipe() { return present(stdout_, "standard output"); }
PipeReader& ChildProcess::stderr_pipe() { return present(stderr_, "standard error"); }

// Leaves the member empty, so the caller is the sole owner and a later stdin_pipe() throws.
std::optional<PipeWriter> ChildProcess::take_stdin() { return std::exchange(stdin_, std::nullopt); }
std::optional<PipeReader> ChildProcess::take_stdout() { return std::exchange(stdout_, std::nullopt); }
std::optional<PipeReader> ChildProcess::take_stderr() { return std::exchange(stderr_, std::nullopt); }

void ChildProcess::signal(int signal_number) {
    if (pid_ <= 0 || status_) return;
    // While unreaped, the child's pid (and so its group id) cannot be reused, so both targets are safe.
    if (own_group_) {
        ::killpg(pid_, signal_number);
    } else {
        ::syscall(SYS_pidfd_send_signal, pidfd_.native_handle(), signal_number, nullptr, 0);
    }
}

std::optional<ExitStatus> ChildProcess::reap(int options) {
    // A child can be reaped only once; a second waitid would fail, so later calls answer from the
    // stored status.
    if (status_) return status_;
    // Zeroed because, with WNOHANG and a child still running, waitid succeeds and leaves si_pid at
    // 0, which is tested below.
    siginfo_t info{};
    int rc;
    do {
        rc = ::waitid(P_PIDFD, pidfd_.native_handle(), &info, WEXITED | options);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        throw std::system_error(errno, std::generic_category(), "cannot wait for child " + std::to_string(pid_));
    if (info.si_pid == 0) return std::nullopt;
    status_ = exit_status_from(info);
    return status_;
}

asio::awaitable<ExitStatus> ChildProcess::wait() {
    for (;;) {
        if (auto status = reap(WNOHANG)) co_return *status;
        // A pidfd becomes readable when its process exits, so the next round can reap.
        co_await pidfd_.async_wait(asio::posix::stream_descriptor::wait_read, asio::use_awaitable);
    }
}

asio::awaitable<void> ChildProcess::ended() {
    for (;;) {
        if (status_) co_return;
        // Checks for the exit without reaping, so the pid and group number stay reserved until the
        // caller waits.
        pollfd exited{pidfd_.native_handle(), POLLIN, 0};
        if (::poll(&exited, 1, 0) > 0) co_return;
        co_await pidfd_.async_wait(asio::posix::stream_descriptor::wait_read, asio::use_awaitable);
    }
}

asio::awaitable<ExitStatus> ChildProcess::kill() {
    // Does nothing if the child is already reaped; wait() then returns the stored status.
    signal(SIGKILL);
    co_return co_await wait();
}

std::optional<ExitStatus> ChildProcess::try_wait() { return reap(WNOHANG); }

// Without WNOHANG, reap() returns a status or throws, so the optional is never empty here. It
// blocks the calling thread.
ExitStatus ChildProcess::wait_blocking() { return *reap(0); }

}  // namespace zarvo::runtime
