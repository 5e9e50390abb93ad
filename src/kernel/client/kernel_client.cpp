/*
 * Turns messages into signed frames for the connection and pairs shell requests with their
 * replies. A request parks a slot under its message id, queues its frames, then awaits the send
 * outcome and after it the reply, removing the slot again when either fails. The mutex guards the
 * connection pointer, which close empties; from then on a send ends with an error text instead of
 * reaching a socket.
 */
#include "kernel/client/kernel_client.hpp"

#include "runtime/deadline.hpp"

#include <boost/asio/use_awaitable.hpp>

namespace zarvo::kernel {

namespace asio = boost::asio;

KernelClient::KernelClient(std::unique_ptr<KernelConnection> connection, std::shared_ptr<const Authentication> auth,
                           std::shared_ptr<PendingReplies> pending_replies)
    : connection_(std::move(connection)), auth_(std::move(auth)), pending_replies_(std::move(pending_replies)) {}

SendOutcome KernelClient::queue(JupyterChannel channel, const JupyterMessage& message) {
    auto slot = runtime::make_reply_slot<std::optional<std::string>>();
    // The connection's completion callback must be copyable; the one-shot sender is not.
    auto done = std::make_shared<runtime::ReplySender<std::optional<std::string>>>(std::move(slot.first));
    queue(channel, message, [done](std::optional<std::string> error) { done->send(std::move(error)); });
    return std::move(slot.second);
}

void KernelClient::queue(JupyterChannel channel, const JupyterMessage& message, KernelConnection::SendDone done) {
    // Encoding and signing need no lock, so a large message does not hold up other senders.
    std::vector<std::string> frames = encode_message(message, *auth_);
    {
        std::lock_guard lock(mutex_);
        if (connection_) {
            // Holding the lock keeps close from taking the connection away during this call. An
            // idle connection sends on this very thread and runs done before returning, so done
            // must not queue on this client or close it.
            connection_->send(channel, std::move(frames), std::move(done));
            return;
        }
    }
    if (done) done(std::string("the connection to the kernel is closed"));
}

asio::awaitable<std::optional<std::string>> KernelClient::outcome(SendOutcome sent) {
    // The outer optional is empty when the sender went away without a value; the inner one is
    // empty when the send succeeded.
    std::optional<std::optional<std::string>> received = co_await std::move(sent).recv();
    if (!received) co_return std::string("the connection closed before the message was sent");
    co_return std::move(*received);
}

asio::awaitable<std::optional<std::string>> KernelClient::send(JupyterChannel channel, const JupyterMessage& message) {
    SendOutcome sent = queue(channel, message);
    std::optional<std::string> error = co_await outcome(std::move(sent));
    co_return error;
}

void KernelClient::close() {
    std::unique_ptr<KernelConnection> closing;
    {
        std::lock_guard lock(mutex_);
        closing = std::move(connection_);
    }
    // Ends the waits of requests already sent, which would otherwise last until their deadlines.
    pending_replies_->fail_all("the connection to the kernel is closed");
    // Destroyed outside the lock: it waits for the I/O thread to end.
}

ShellCall KernelClient::start_shell_request(const JupyterMessage& message) {
    std::string key(msg_id(message));
    auto slot = runtime::make_reply_slot<JupyterMessage>();
    // Parked before the send, so a reply can never arrive ahead of its slot.
    pending_replies_->park(key, std::move(slot.first));
    SendOutcome sent = queue(JupyterChannel::shell, message);
    return ShellCall{std::move(key), std::move(sent), std::move(slot.second)};
}

asio::awaitable<JupyterMessage> KernelClient::finish_shell_request(ShellCall call, std::chrono::milliseconds deadline) {
    const std::string key = std::move(call.msg_id);
    // The deadline is applied only after this wait, so time spent queued does not count against
    // the reply.
    std::optional<std::string> send_error = co_await outcome(std::move(call.sent));
    if (send_error) {
        pending_replies_->remove(key);
        throw ClientError(*send_error);
    }
    std::optional<std::optional<JupyterMessage>> reply =
        co_await runtime::with_timeout(std::move(call.reply).recv(), deadline);
    // No outer value means the deadline passed; an empty inner one, handled below, means the slot
    // closed without a reply.
    if (!reply) {
        pending_replies_->remove(key);
        throw ClientError("timed out waiting for shell reply to " + key);
    }
    if (!*reply) {
        pending_replies_->remove(key);
        throw ClientError(pending_replies_->failure().value_or("shell reply channel closed before reply arrived"));
    }
    co_return std::move(**reply);
}

asio::awaitable<JupyterMessage> KernelClient::shell_request(const JupyterMessage& message,
                                                            std::chrono::milliseconds deadline) {
    ShellCall call = start_shell_request(message);
    JupyterMessage reply = co_await finish_shell_request(std::move(call), deadline);
    co_return reply;
}

}  // namespace zarvo::kernel
