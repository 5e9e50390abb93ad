#pragma once
// The ZeroMQ side of one kernel session. One I/O thread per session owns the shell, control and
// stdin DEALER sockets, the iopub SUB socket and a monitor for each; the async side hands it
// outgoing frames through a queue and hears about received frames, connects and losses through an
// observer. Why a thread and not ZMQ_FD on the async runtime: ZeroMQ sockets may only be used by
// one thread at a time and ZMQ_FD is edge-triggered, so integrating it with a multi-threaded
// executor needs a strand per socket plus re-checks of ZMQ_EVENTS after every operation; a thread
// that blocks in poll on the sockets' descriptors costs nothing while the kernel is quiet and
// drains bursts in batches, so a flood of output costs one hand-over per batch instead of one per
// message.

#include "kernel/launch/connection_info.hpp"
#include "kernel/types/jupyter_channel.hpp"
#include "kernel/unique_fd.hpp"

#include <zmq.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zarvo::kernel {

/// The frames of one received message, not yet verified.
using RawMessage = std::vector<zmq::message_t>;

/// Views of a received message's frames, for decode_message.
std::vector<std::string_view> frame_views(const RawMessage& message);

/// What the I/O thread reports. Every call comes from the I/O thread, which sends nothing while a
/// call runs: an implementation may do its work there (decode, route, hand to a host's queue) but
/// must never wait for the async side, and must never destroy the connection.
class ConnectionObserver {
public:
    virtual ~ConnectionObserver() = default;
    /// Once: every channel finished its handshake (no error), or the first channel that failed,
    /// in the order shell, control, stdin, iopub ("shell connect: ...").
    virtual void on_connected(std::optional<std::string> error) = 0;
    /// Messages received on shell or iopub, in arrival order.
    virtual void on_messages(JupyterChannel channel, std::vector<RawMessage> messages) = 0;
    /// Shell or iopub lost its kernel after connecting; nothing more is delivered for it.
    virtual void on_channel_lost(JupyterChannel channel, std::string reason) = 0;
};

/// The process-wide ZeroMQ context of the kernel sessions (one I/O thread, non-blocking close).
std::shared_ptr<zmq::context_t> kernel_zmq_context();

/// The four channels of one kernel, connected to the ports of its ConnectionInfo (the heartbeat
/// port is never used). Construction starts the I/O thread and the connects; the destructor stops
/// the thread and closes every socket without lingering.
class KernelConnection {
public:
    using SendDone = std::function<void(std::optional<std::string> error)>;

    /// kernel_exit, when open, turns readable once the kernel process has ended (a duplicate of its
    /// process descriptor): an end before every channel connected fails the connect at once, instead
    /// of at the deadline.
    KernelConnection(const ConnectionInfo& info, std::string session_id, std::shared_ptr<ConnectionObserver> observer,
                     std::chrono::milliseconds connect_timeout = std::chrono::seconds(30), UniqueFd kernel_exit = {});
    ~KernelConnection();
    KernelConnection(const KernelConnection&) = delete;
    KernelConnection& operator=(const KernelConnection&) = delete;

    /// Sends one message's frames on shell, control or stdin; messages on one channel leave in the
    /// order of these calls. While the I/O thread waits with nothing queued, the message leaves
    /// from the calling thread, and done runs there before this returns; otherwise it is queued
    /// and done runs on the I/O thread. done gets the library's error text, if any, and must not
    /// send on this connection.
    void send(JupyterChannel channel, std::vector<std::string> frames, SendDone done);

private:
    struct Outgoing {
        JupyterChannel channel;
        std::vector<std::string> frames;
        SendDone done;
    };
    class Io;

    void wake();

    std::shared_ptr<zmq::context_t> context_;
    UniqueFd wake_fd_;
    UniqueFd poll_fd_;  // the I/O thread's wait: the wake-up, every socket's descriptors, the kernel's end
    UniqueFd kernel_exit_fd_;
    std::mutex mutex_;
    std::deque<Outgoing> outgoing_;
    bool stopping_ = false;
    // Held by the I/O thread except while it waits in poll: whoever holds it may use the sockets
    // (ZeroMQ allows a socket to change threads across a full memory barrier, which a mutex is).
    std::mutex sockets_mutex_;
    Io* io_ = nullptr;  // under sockets_mutex_; set while the sockets are open
    std::thread thread_;
};

}  // namespace zarvo::kernel
