/*
 * Turns the message batches of a kernel connection into frontend events and answered requests.
 * Each message is decoded in turn: a shell reply other than execute_reply goes to the request
 * waiting under its parent id, and the rest become events, a status also updating the shared
 * execution state. An unreadable message and a lost channel both finish in end(), which closes
 * that listener for good and notifies the session. The connect outcome takes its own way, through
 * a one-shot slot whose two halves are each taken once under a mutex.
 */
#include "kernel/lifecycle/listeners.hpp"

namespace zarvo::kernel {

namespace asio = boost::asio;

SessionListeners::SessionListeners(ListenerShares shares) : shares_(std::move(shares)) {
    auto slot = runtime::make_reply_slot<std::optional<std::string>>();
    connected_sender_.emplace(std::move(slot.first));
    connected_receiver_.emplace(std::move(slot.second));
}

asio::awaitable<std::optional<std::string>> SessionListeners::connected() {
    // Taken out under the lock and awaited after it, so the mutex is not held while the coroutine
    // is suspended.
    std::optional<runtime::ReplyReceiver<std::optional<std::string>>> receiver;
    {
        std::lock_guard lock(connected_mutex_);
        receiver.swap(connected_receiver_);
    }
    if (!receiver) co_return std::string("connect outcome already taken");
    std::optional<std::optional<std::string>> outcome = co_await std::move(*receiver).recv();
    // Two layers of optional: an empty outer one means the sender went away without an answer, an
    // empty inner one means the connect succeeded.
    if (!outcome) co_return std::string("the connection ended before it connected");
    co_return std::move(*outcome);
}

void SessionListeners::abort() { aborted_ = true; }

void SessionListeners::on_connected(std::optional<std::string> error) {
    std::optional<runtime::ReplySender<std::optional<std::string>>> sender;
    {
        std::lock_guard lock(connected_mutex_);
        sender.swap(connected_sender_);
    }
    if (sender) sender->send(std::move(error));
}

void SessionListeners::on_messages(JupyterChannel channel, std::vector<RawMessage> messages) {
    // Set before the abort test and before decoding; the release store pairs with the acquire load
    // in iopub_heard().
    if (channel == JupyterChannel::iopub && !messages.empty()) iopub_heard_.store(true, std::memory_order_release);
    if (aborted_) return;
    route_batch(channel, messages);
}

void SessionListeners::on_channel_lost(JupyterChannel channel, std::string reason) {
    if (aborted_) return;
    // On the same thread as the batches, so every message that arrived was routed first.
    end(listener(channel), std::move(reason));
}

void SessionListeners::route_batch(JupyterChannel channel, std::vector<RawMessage>& messages) {
    Listener& own = listener(channel);
    for (auto& raw : messages) {
        // Tested again for each message, because an abort may come from another thread in the
        // middle of a batch.
        if (own.ended || aborted_) return;
        JupyterMessage message;
        try {
            auto views = frame_views(raw);
            message = decode_message(views, *shares_.auth);
        } catch (const MessageError& e) {
            // Of three messages with the second unreadable, the first is routed, the third is not,
            // and later batches stop at the test above.
            end(own, std::string("a message could not be read: ") + e.what());
            return;
        }
        if (channel == JupyterChannel::shell) {
            handle_shell(std::move(message));
        } else {
            route(std::move(message));
        }
    }
}

void SessionListeners::handle_shell(JupyterMessage message) {
    if (msg_type(message) == "execute_reply") {
        route(std::move(message));
        return;
    }
    const std::string parent(parent_msg_id(message));
    if (parent.empty()) return;
    std::optional<runtime::ReplySender<JupyterMessage>> waiting = shares_.pending_replies->remove(parent);
    if (waiting) waiting->send(std::move(message));
}

void SessionListeners::route(JupyterMessage message) {
    const std::string cell_id = cell_id_for_parent(*shares_.cell_routes, message);
    std::optional<KernelFrontendEvent> event =
        kernel_event_for_message(std::move(message), shares_.session_id, cell_id);
    if (!event) return;
    // Read before the event is moved into emit, and stored first, so whoever reacts to the event
    // already finds the new state.
    if (const auto* status = std::get_if<StatusChangedEvent>(&*event)) {
        shares_.execution_state->store(status->execution_state);
    }
    shares_.events->emit(std::move(*event));
}

void SessionListeners::end(Listener& listener, std::string reason) {
    if (listener.ended) return;
    listener.ended = true;
    if (aborted_) return;
    // No reply can come through a lost shell connection: the requests waiting for one fail now,
    // with the loss, rather than at their deadlines. (A lost iopub leaves shell replies coming until
    // the actor closes the client, which fails what still waits.)
    if (&listener == &shell_) {
        shares_.pending_replies->fail_all("the connection to the kernel was lost (" + reason + ")");
    }
    // Each listener gets here at most once, so one connection can give two notices.
    if (shares_.notify_connection_lost) shares_.notify_connection_lost();
}

}  // namespace zarvo::kernel
