/*
 * Input goes to the PTY at once where it fits, and the rest waits in a queue. A caller's write
 * appends and tries to empty the queue; if bytes remain, an eventfd wakes the reader thread, which
 * continues through flush_pending. One mutex guards the queue, its head offset and the failure,
 * and the first failure ends the writer for good.
 */
#include "terminal/pty_writer.hpp"

#include "terminal/detail/os_error.hpp"
#include "terminal/types.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

namespace zarvo::terminal {

PtyWriter::PtyWriter(std::shared_ptr<PtyMaster> master)
    : master_(std::move(master)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!wake_) throw detail::os_error("eventfd");
}

void PtyWriter::write(std::string_view data) {
    std::lock_guard lock(mutex_);
    if (failure_) throw TerminalError{TerminalErrorKind::io, *failure_};
    if (data.empty()) return;
    // Checked before appending, so a refused write sends no part of its data; exactly 1048576
    // waiting bytes are still accepted.
    if (pending_size() + data.size() > max_pending) {
        throw TerminalError{TerminalErrorKind::io,
                            "input refused: more than 1 MiB is waiting for the shell to read it"};
    }
    const bool was_idle = pending_size() == 0;
    pending_.append(data);
    write_queued();
    if (failure_) throw TerminalError{TerminalErrorKind::io, *failure_};
    // Only the step from empty to non-empty needs a wake-up; a queue that already held bytes has
    // been announced.
    if (was_idle && pending_size() > 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto ignored = ::write(wake_.get(), &one, sizeof one);
    }
}

void PtyWriter::close(std::string reason) {
    std::lock_guard lock(mutex_);
    fail(std::move(reason));
}

void PtyWriter::drain_wake() const noexcept {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto ignored = ::read(wake_.get(), &count, sizeof count);
}

void PtyWriter::flush_pending() {
    std::lock_guard lock(mutex_);
    write_queued();
}

void PtyWriter::write_queued() {
    while (pending_size() > 0) {
        const ssize_t n = ::write(master_->fd(), pending_.data() + head_, pending_size());
        if (n > 0) {
            head_ += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        fail(n < 0 ? std::generic_category().message(errno) : "pty accepted no input");
        return;
    }
    if (pending_size() == 0) {
        pending_.clear();
        head_ = 0;
    } else if (head_ > pending_.size() / 2) {
        // Waiting until over half is sent limits copying: of 100 stored bytes, a head of 60 moves
        // 40 down, a head of 40 moves none.
        pending_.erase(0, head_);
        head_ = 0;
    }
    has_pending_.store(pending_size() > 0, std::memory_order_release);
}

void PtyWriter::fail(std::string reason) {
    // The first reason stays, so a close after an I/O error still reports that error.
    if (!failure_) failure_ = std::move(reason);
    pending_.clear();
    pending_.shrink_to_fit();
    head_ = 0;
    has_pending_.store(false, std::memory_order_release);
}

}  // namespace zarvo::terminal
