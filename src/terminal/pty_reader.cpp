#include "terminal/pty_reader.hpp"

#include "wire/base64.hpp"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace zarvo::terminal {

namespace {

// Reads first and polls only when the PTY has nothing: a busy shell costs one read per chunk.
// Queued input is pushed between reads, so a stream of output never starves it.
void forward_output(ReaderContext& context) {
    std::array<char, PTY_READ_BUFFER_SIZE> buffer;
    const int fd = context.master->fd();
    while (true) {
        if (context.writer->has_pending()) context.writer->flush_pending();
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            context.events->emit(
                TerminalOutput{context.session_id, wire::base64_encode({buffer.data(), static_cast<std::size_t>(n)})});
            continue;
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            return;  // end of file, EIO once the shell's side is closed, or any other error
        }
        if (errno == EINTR) continue;
        pollfd fds[2] = {
            {fd, static_cast<short>(POLLIN | (context.writer->has_pending() ? POLLOUT : 0)), 0},
            {context.writer->wake_fd(), POLLIN, 0},
        };
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents & POLLIN) context.writer->drain_wake();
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
