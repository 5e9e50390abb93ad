#include "kernel/lifecycle/kernel_stderr.hpp"

#include "runtime/deadline.hpp"
#include "wire/utf8.hpp"

#include <algorithm>
#include <climits>

#include <poll.h>
#include <unistd.h>

namespace zarvo::kernel {

namespace asio = boost::asio;

KernelStderr::KernelStderr(asio::any_io_executor executor, runtime::PipeReader pipe)
    : reader_(runtime::spawn_task(executor, keep(std::move(pipe), kept_))) {}

void KernelStderr::Kept::append(std::string_view chunk) {
    std::lock_guard lock(mutex);
    bytes.append(chunk);
    if (bytes.size() > kept_bytes) {
        bytes.erase(0, bytes.size() - kept_bytes);
        cut = true;
    }
}

namespace {

// Ours is where the kernel's standard error went before. A reader that stops taking ours must not
// hold up the worker that reads the kernel's: what ours cannot take at once is dropped, a pipe's
// atomic write at a time (a pipe that polls writable takes that much without blocking).
void pass_on(std::string_view chunk) {
    while (!chunk.empty()) {
        pollfd ours{STDERR_FILENO, POLLOUT, 0};
        if (::poll(&ours, 1, 0) != 1 || (ours.revents & POLLOUT) == 0) return;
        const ssize_t written = ::write(STDERR_FILENO, chunk.data(), std::min<std::size_t>(chunk.size(), PIPE_BUF));
        if (written <= 0) return;
        chunk.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

asio::awaitable<void> KernelStderr::keep(runtime::PipeReader pipe, std::shared_ptr<Kept> kept) {
    for (;;) {
        std::string chunk;
        try {
            chunk = co_await pipe.read_some();
        } catch (const std::exception&) {
            co_return;
        }
        if (chunk.empty()) co_return;
        pass_on(chunk);
        kept->append(chunk);
    }
}

asio::awaitable<std::string> KernelStderr::tail(std::chrono::milliseconds patience) const {
    (void)co_await runtime::with_timeout(reader_.join(), patience);
    std::string bytes;
    bool cut = false;
    {
        std::lock_guard lock(kept_->mutex);
        bytes = kept_->bytes;
        cut = kept_->cut;
    }
    // A line cut by the bound is dropped, unless it is all there is.
    if (cut) {
        const auto newline = bytes.find('\n');
        if (newline != std::string::npos && newline + 1 < bytes.size()) bytes.erase(0, newline + 1);
    }
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
    co_return wire::utf8_lossy(bytes);
}

}  // namespace zarvo::kernel
