#pragma once
// The input side of one session: what is typed or pasted, on its way to the shell.
#include "terminal/pty_pair.hpp"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo::terminal {

/// Writes never block the caller: bytes the PTY cannot take at once wait in a queue that the
/// session's reader thread drains when the controller becomes writable. A shell that stops reading
/// therefore cannot hang the thread that dispatches commands.
class PtyWriter {
public:
    /// Most input that may wait for a shell that is not reading; a write beyond it is refused whole.
    static constexpr std::size_t max_pending = 1 << 20;

    /// Throws std::system_error when the wake-up descriptor cannot be made.
    explicit PtyWriter(std::shared_ptr<PtyMaster> master);

    /// Sends `data` unchanged, after anything still queued. Throws TerminalError (Io) when the
    /// writer is closed, a write fails or the queue would pass max_pending.
    void write(std::string_view data);
    /// Drops queued input; later writes fail with `reason`.
    void close(std::string reason);

    // The reader thread's side.
    int wake_fd() const noexcept { return wake_.get(); }
    bool has_pending() const noexcept { return has_pending_.load(std::memory_order_acquire); }
    void drain_wake() const noexcept;
    /// Writes as much queued input as the PTY takes now.
    void flush_pending();

private:
    std::size_t pending_size() const noexcept { return pending_.size() - head_; }
    /// Writes from the queue head until it is empty or the PTY is full; needs mutex_.
    void write_queued();
    void fail(std::string reason);

    std::shared_ptr<PtyMaster> master_;
    runtime::UniqueFd wake_;
    mutable std::mutex mutex_;
    std::string pending_;
    std::size_t head_ = 0;
    std::optional<std::string> failure_;
    std::atomic<bool> has_pending_{false};  // mirrors pending_size() > 0 for the reader's cheap check
};

}  // namespace zarvo::terminal
