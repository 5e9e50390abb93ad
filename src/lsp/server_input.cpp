#include "lsp/server_input.hpp"

#include "lsp/framing.hpp"
#include "runtime/pipe_stream.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace zarvo::lsp {
// A descriptor of its own: a sender that took the input just before the writer task ended, or
// before a task that never started was dropped, then writes into a closed one of ours, never into
// a file that reused the writer's number.
ServerInput::ServerInput(int fd) : fd_(::fcntl(fd, F_DUPFD_CLOEXEC, 3)) {
    if (fd_ < 0) {
        closed_ = true;  // every message goes through the writer task
        return;
    }
    // In a pipe of a megabyte a large message (a whole document) goes in with the sender's one write
    // while the server keeps up, instead of 64 KiB at a time through the writer task, each piece a
    // wake-up of the server and of the writer.
    runtime::enlarge_pipe(fd_);
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

ServerInput::~ServerInput() { close(); }

std::size_t ServerInput::write_now(std::string_view header, std::string_view body) const {
    const std::size_t total = header.size() + body.size();
    std::size_t done = 0;
    while (done < total) {
        iovec rest[2];
        int count = 0;
        if (done < header.size()) rest[count++] = {const_cast<char*>(header.data()) + done, header.size() - done};
        const std::size_t body_done = done > header.size() ? done - header.size() : 0;
        rest[count++] = {const_cast<char*>(body.data()) + body_done, body.size() - body_done};
        const ssize_t n = ::writev(fd_, rest, count);
        if (n < 0 && errno == EINTR) continue;
        // A full pipe leaves the rest to the writer; so does a failure, which the writer meets
        // again and reports as the server's.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::optional<boost::asio::awaitable<bool>> ServerInput::send(std::string body, const OutgoingQueue::Sender& queue) {
    std::string header = frame_header(body.size());
    std::lock_guard guard(lock_);
    std::size_t done = 0;
    if (!closed_ && queued_ == 0) {
        done = write_now(header, body);
        if (done == header.size() + body.size()) return std::nullopt;
    }
    Unwritten rest;
    if (done < header.size()) {
        rest.header = header.substr(done);
    } else {
        rest.from = done - header.size();
    }
    rest.body = std::move(body);
    // Queued under the lock, so a message sent after this one cannot pass it.
    ++queued_;
    return queue.send_in_order(std::move(rest));
}

void ServerInput::written() {
    std::lock_guard guard(lock_);
    if (queued_ > 0) --queued_;
}

void ServerInput::close() {
    std::lock_guard guard(lock_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    closed_ = true;
}

}  // namespace zarvo::lsp
