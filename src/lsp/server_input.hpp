#pragma once
// A server's input pipe as the senders and the writer task share it. A message goes into the pipe
// on the thread that sends it while nothing waits before it, header and body in one write, as much
// of it as the pipe takes at once; the rest, and every message behind a waiting one, is queued
// framed for the writer task, which writes the queue in order. The pipe's room, then the queue's
// capacity, is the back-pressure a slow server puts on its senders.

#include "runtime/task_queue.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo::lsp {

/// A framed message, or the end of one that the pipe did not take at once: the writer task writes
/// `header` and then `body` from `from` on, so a large body is queued where it lies, neither joined
/// to its header nor moved to drop what the pipe took.
struct Unwritten {
    std::string header;
    std::string body;
    std::size_t from = 0;
};

using OutgoingQueue = runtime::TaskQueue<Unwritten>;

class ServerInput {
public:
    /// Takes a descriptor of its own for the pipe the writer task owns, made non-blocking so a
    /// sender never waits on a full pipe; it is closed by `close` or at the end.
    explicit ServerInput(int fd);
    ~ServerInput();
    ServerInput(const ServerInput&) = delete;
    ServerInput& operator=(const ServerInput&) = delete;

    /// Frames `body` and writes it; empty when the pipe took it whole. Else queues what the pipe
    /// did not take, and gives the wait for its place: true once queued, false when the queue is
    /// closed (the writer has ended).
    std::optional<boost::asio::awaitable<bool>> send(std::string body, const OutgoingQueue::Sender& queue);
    /// The writer task wrote one queued message.
    void written();
    /// The writer task is ending and its pipe closes: nothing is written directly from now on, and
    /// this side of the pipe closes too, so the server reads the end of its input.
    void close();

private:
    /// Writes as much of header and body as the pipe takes now; the number of bytes written.
    std::size_t write_now(std::string_view header, std::string_view body) const;

    std::mutex lock_;
    int fd_;
    std::size_t queued_ = 0;  // messages queued and not yet written by the writer task
    bool closed_ = false;
};

}  // namespace zarvo::lsp
