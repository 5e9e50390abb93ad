#pragma once
// The sending side of one kernel session: signs and queues messages on shell and control, and
// parks a one-shot slot for each request whose reply the shell listener hands back.

#include "kernel/client/auth.hpp"
#include "kernel/client/kernel_connection.hpp"
#include "kernel/client/message.hpp"
#include "kernel/client/pending_replies.hpp"
#include "runtime/reply_slot.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace zarvo::kernel {

/// A request that ended without a reply: a failed send, a timeout, or a closed slot.
class ClientError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The outcome of a queued send, once the I/O thread has handed the frames to the socket: the
/// library's failure text, if any.
using SendOutcome = runtime::ReplyReceiver<std::optional<std::string>>;

/// A shell request already queued, whose reply is still to be awaited.
struct ShellCall {
    std::string msg_id;
    SendOutcome sent;
    runtime::ReplyReceiver<JupyterMessage> reply;
};

class KernelClient {
public:
    KernelClient(std::unique_ptr<KernelConnection> connection, std::shared_ptr<const Authentication> auth,
                 std::shared_ptr<PendingReplies> pending_replies);

    /// Signs the message and queues it on the channel's socket before returning, so messages queued
    /// one after another leave in that order whatever task later awaits their outcome.
    SendOutcome queue(JupyterChannel channel, const JupyterMessage& message);
    /// The same, with the outcome handed to `done` where the send happens: on the connection's I/O
    /// thread, or here when the connection is closed. `done` must not wait for the async side.
    void queue(JupyterChannel channel, const JupyterMessage& message, KernelConnection::SendDone done);
    /// Waits for a queued send; the library's failure text, if any.
    static boost::asio::awaitable<std::optional<std::string>> outcome(SendOutcome sent);
    /// queue and outcome in one.
    boost::asio::awaitable<std::optional<std::string>> send(JupyterChannel channel, const JupyterMessage& message);

    /// Parks a slot for the reply and queues the request on shell at once.
    ShellCall start_shell_request(const JupyterMessage& message);
    /// Waits for the started request's send and then for the message whose parent it is. Throws
    /// ClientError with "timed out waiting for shell reply to {msg_id}", the reason the pending replies
    /// failed (the connection ended), "shell reply channel closed before reply arrived" or the
    /// library's send failure.
    boost::asio::awaitable<JupyterMessage> finish_shell_request(ShellCall call, std::chrono::milliseconds deadline);
    /// start_shell_request and finish_shell_request in one.
    boost::asio::awaitable<JupyterMessage> shell_request(const JupyterMessage& message,
                                                         std::chrono::milliseconds deadline);

    const std::shared_ptr<PendingReplies>& pending_replies() const { return pending_replies_; }

    /// Closes the sockets now, even while request tasks still hold the client; their sends then fail,
    /// and so do the requests still waiting for a reply.
    void close();

private:
    std::mutex mutex_;
    std::unique_ptr<KernelConnection> connection_;
    std::shared_ptr<const Authentication> auth_;
    std::shared_ptr<PendingReplies> pending_replies_;
};

}  // namespace zarvo::kernel
