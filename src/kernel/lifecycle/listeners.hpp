#pragma once
// The two listeners of a running kernel. The connection's I/O thread hands them raw message batches
// and they verify, decode and route each message right there, in arrival order: the event goes from
// the socket's frames to the host in one hop, with no thread or queue in between. Nothing here waits
// on the async side: replies are handed to their parked requests, which resume on their own
// executors; only a host that cannot take more output holds the thread, and that is the
// back-pressure the kernel's sockets then see.

#include "kernel/client/auth.hpp"
#include "kernel/client/kernel_client.hpp"
#include "kernel/client/kernel_connection.hpp"
#include "kernel/lifecycle/event_sink.hpp"
#include "kernel/lifecycle/routing.hpp"
#include "runtime/reply_slot.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zarvo::kernel {

/// The session state the listeners keep current; a snapshot reads it without waiting.
using SharedExecutionState = std::atomic<ExecutionState>;

/// What the listeners share with the session, handed over by the connect step.
struct ListenerShares {
    std::string session_id;
    std::shared_ptr<CellRoutes> cell_routes;
    std::shared_ptr<SharedExecutionState> execution_state;
    std::shared_ptr<KernelEventSink> events;
    std::shared_ptr<PendingReplies> pending_replies;
    std::shared_ptr<const Authentication> auth;
    /// Tells the actor that a channel ended; must not wait.
    std::function<void()> notify_connection_lost;
};

class SessionListeners final : public ConnectionObserver, public std::enable_shared_from_this<SessionListeners> {
public:
    explicit SessionListeners(ListenerShares shares);

    /// Resolves once with the connection's connect outcome (empty on success).
    boost::asio::awaitable<std::optional<std::string>> connected();

    /// Stops both listeners: nothing more is routed, and their end reports no connection loss.
    void abort();

    /// True once anything at all came on iopub, readable or not: the kernel has taken this
    /// client's subscription, so what it publishes from now on reaches the session.
    bool iopub_heard() const { return iopub_heard_.load(std::memory_order_acquire); }

    void on_connected(std::optional<std::string> error) override;
    void on_messages(JupyterChannel channel, std::vector<RawMessage> messages) override;
    void on_channel_lost(JupyterChannel channel, std::string reason) override;

private:
    struct Listener {
        bool ended = false;  // touched on the connection's I/O thread only
    };
    Listener& listener(JupyterChannel channel) { return channel == JupyterChannel::shell ? shell_ : iopub_; }
    void route_batch(JupyterChannel channel, std::vector<RawMessage>& messages);
    void handle_shell(JupyterMessage message);
    void route(JupyterMessage message);
    /// Ends the listener after its connection was lost or a message could not be read (`reason`).
    void end(Listener& listener, std::string reason);

    ListenerShares shares_;
    Listener iopub_;
    Listener shell_;
    std::atomic<bool> aborted_{false};
    std::atomic<bool> iopub_heard_{false};
    std::mutex connected_mutex_;
    std::optional<runtime::ReplySender<std::optional<std::string>>> connected_sender_;
    std::optional<runtime::ReplyReceiver<std::optional<std::string>>> connected_receiver_;
};

}  // namespace zarvo::kernel
