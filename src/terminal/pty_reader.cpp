#include "terminal/pty_reader.hpp"

#include "wire/base64.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace zarvo::terminal {

namespace {

// Reads first and polls only when the PTY has nothing: a busy shell costs one read per chunk.
// What the reads bring is held until a read finds nothing more (or the event is full), then sent
// as one event. Queued input is pushed between reads, so a stream of output never starves it.
void forward_output(ReaderContext& context) {
    std::vector<char> held(pty_output_event_max);
    std::size_t size = 0;
    const auto send = [&] {
        if (size == 0) return;
        context.events->emit(TerminalOutput{context.session_id, wire::base64_encode({held.data(), size})});
        size = 0;
    };
    const int fd = context.master->fd();
    while (true) {
        if (context.writer->has_pending()) context.writer->flush_pending();
        const ssize_t n = ::read(fd, held.data() + size, held.size() - size);
        // Taken now: sending the held output runs the hosts' delivery, which may set errno anew.
        const int read_error = n < 0 ? errno : 0;
        if (n > 0) {
            size += static_cast<std::size_t>(n);
            if (size == held.size()) send();
            continue;
        }
        if (read_error == EINTR) continue;
        // The shell has paused (or its side is gone): what it wrote goes out before anything else.
        send();
        if (n == 0 || (read_error != EAGAIN && read_error != EWOULDBLOCK)) {
            return;  // end of file, EIO once the shell's side is closed, or any other error
        }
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
