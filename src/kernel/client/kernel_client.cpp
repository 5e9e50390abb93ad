#include "kernel/client/kernel_client.hpp"

#include "runtime/deadline.hpp"

#include <boost/asio/use_awaitable.hpp>

namespace zarvo::kernel {

namespace asio = boost::asio;

KernelClient::KernelClient(std::unique_ptr<KernelConnection> connection, std::shared_ptr<const Authentication> auth,
                           std::shared_ptr<PendingReplies> pending_replies)
    : connection_(std::move(connection)), auth_(std::move(auth)), pending_replies_(std::move(pending_replies)) {}

asio::awaitable<std::optional<std::string>> KernelClient::send(JupyterChannel channel, const JupyterMessage& message) {
    auto slot = runtime::make_reply_slot<std::optional<std::string>>();
    // The connection's completion callback must be copyable; the one-shot sender is not.
    auto done = std::make_shared<runtime::ReplySender<std::optional<std::string>>>(std::move(slot.first));
    std::vector<std::string> frames = encode_message(message, *auth_);
    bool queued = false;
    {
        std::lock_guard lock(mutex_);
        if (connection_) {
            connection_->send(channel, std::move(frames),
                              [done](std::optional<std::string> error) { done->send(std::move(error)); });
            queued = true;
        }
    }
    if (!queued) co_return std::string("the connection to the kernel is closed");
    std::optional<std::optional<std::string>> outcome = co_await std::move(slot.second).recv();
    if (!outcome) co_return std::string("the connection closed before the message was sent");
    co_return std::move(*outcome);
}

void KernelClient::close() {
    std::unique_ptr<KernelConnection> closing;
    {
        std::lock_guard lock(mutex_);
        closing = std::move(connection_);
    }
    // Destroyed outside the lock: it waits for the I/O thread to end.
}

asio::awaitable<JupyterMessage> KernelClient::shell_request(const JupyterMessage& message,
                                                            std::chrono::milliseconds deadline) {
    const std::string key(msg_id(message));
    auto slot = runtime::make_reply_slot<JupyterMessage>();
    pending_replies_->insert_or_assign(key, std::move(slot.first));
    std::optional<std::string> send_error = co_await send(JupyterChannel::Shell, message);
    if (send_error) {
        pending_replies_->remove(key);
        throw ClientError(*send_error);
    }
    std::optional<std::optional<JupyterMessage>> reply =
        co_await runtime::with_timeout(std::move(slot.second).recv(), deadline);
    if (!reply) {
        pending_replies_->remove(key);
        throw ClientError("timed out waiting for shell reply to " + key);
    }
    if (!*reply) {
        pending_replies_->remove(key);
        throw ClientError("shell reply channel closed before reply arrived");
    }
    co_return std::move(**reply);
}

}  // namespace zarvo::kernel
