#include "terminal/pty_reader.hpp"

#include "terminal/detail/base64.hpp"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace zarvo::terminal {

namespace {

void forward_output(ReaderContext& context) {
    std::array<char, PTY_READ_BUFFER_SIZE> buffer;
    while (true) {
        pollfd fds[2] = {
            {context.master->fd(), static_cast<short>(POLLIN | (context.writer->has_pending() ? POLLOUT : 0)), 0},
            {context.writer->wake_fd(), POLLIN, 0},
        };
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents & POLLIN) context.writer->drain_wake();
        if (fds[0].revents & POLLOUT) context.writer->flush_pending();
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
        const ssize_t n = ::read(context.master->fd(), buffer.data(), buffer.size());
        if (n > 0) {
            context.events->emit(TerminalOutput{
                context.session_id, detail::base64_encode({buffer.data(), static_cast<std::size_t>(n)})});
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        return;  // 0, EIO once the shell's side is closed, or any other error: end of output
    }
}

}  // namespace

void pty_reader_loop(ReaderContext context) noexcept {
    forward_output(context);
    context.writer->close("the shell's terminal is closed");
    const std::int32_t exit_code = context.child->wait_exit_code();
    // Dropped only after the table's lock is released.
    auto removed = context.sessions->remove(context.session_id);
    removed.reset();
    context.events->emit(TerminalExited{context.session_id, exit_code});
    context.finished->mark();
}

}  // namespace zarvo::terminal
