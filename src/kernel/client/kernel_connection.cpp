#include "kernel/client/kernel_connection.hpp"

#include "ipc/delivery_batch.hpp"
#include "kernel/client/readiness.hpp"
#include "runtime/child_process_status.hpp"

#include <zmq_addon.hpp>

#include <openssl/rand.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace zarvo::kernel {
namespace {

using Clock = std::chrono::steady_clock;

// How many messages one socket may hand over per wake before the others get their turn.
constexpr std::size_t batch_limit = 512;

// The wait's registrations: the wake-up, then each channel's monitor and socket.
constexpr std::uint64_t wake_slot = 0;
constexpr std::uint64_t monitor_slot(std::size_t channel) { return 2 * channel + 1; }
constexpr std::uint64_t socket_slot(std::size_t channel) { return 2 * channel + 2; }
constexpr std::uint64_t kernel_exit_slot = socket_slot(3) + 1;
constexpr int max_slots = static_cast<int>(kernel_exit_slot + 1);

void watch(int poll_fd, int fd, std::uint64_t slot) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = slot;
    if (::epoll_ctl(poll_fd, EPOLL_CTL_ADD, fd, &event) != 0) {
        throw std::system_error(errno, std::system_category(), "epoll_ctl");
    }
}

// The receive buffer asked for on iopub. A kernel drops the output its socket cannot hand on, and
// while this process is held up (a loaded machine, a stop) this buffer is the room that output
// has; left to itself the system starts far smaller. The system caps the request at its own limit.
constexpr int iopub_receive_buffer = 16 * 1024 * 1024;

constexpr int monitored_events = ZMQ_EVENT_HANDSHAKE_SUCCEEDED | ZMQ_EVENT_DISCONNECTED | ZMQ_EVENT_CONNECT_RETRIED |
                                 ZMQ_EVENT_HANDSHAKE_FAILED_NO_DETAIL | ZMQ_EVENT_HANDSHAKE_FAILED_PROTOCOL |
                                 ZMQ_EVENT_HANDSHAKE_FAILED_AUTH;

std::string_view channel_name(JupyterChannel channel) {
    switch (channel) {
    case JupyterChannel::shell: return "shell";
    case JupyterChannel::control: return "control";
    case JupyterChannel::stdin_: return "stdin";
    case JupyterChannel::iopub: return "iopub";
    case JupyterChannel::heartbeat: return "hb";
    }
    return "?";
}

std::string routing_identity(std::string_view session_id) {
    if (session_id.size() > 255) {
        throw std::invalid_argument("peer identity: routing id longer than 255 bytes");
    }
    if (!session_id.empty()) return std::string(session_id);
    std::string random(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(random.data()), static_cast<int>(random.size()));
    return random;
}

}  // namespace

std::vector<std::string_view> frame_views(const RawMessage& message) {
    std::vector<std::string_view> views;
    views.reserve(message.size());
    for (const auto& frame : message) views.emplace_back(frame.data<char>(), frame.size());
    return views;
}

std::shared_ptr<zmq::context_t> kernel_zmq_context() {
    static const std::shared_ptr<zmq::context_t> context = [] {
        auto created = std::make_shared<zmq::context_t>(1);
        // Closing the context must never wait for messages a dead kernel will not take.
        created->set(zmq::ctxopt::blocky, 0);
        return created;
    }();
    return context;
}

// Everything that lives on the I/O thread: the sockets, their monitors and the connect progress.
class KernelConnection::Io {
public:
    Io(KernelConnection& owner, const ConnectionInfo& info, std::string session_id,
       std::shared_ptr<ConnectionObserver> observer, std::chrono::milliseconds connect_timeout)
        : owner_(owner),
          info_(info),
          session_id_(std::move(session_id)),
          observer_(std::move(observer)),
          connect_timeout_(connect_timeout) {}

    void run() {
        std::unique_lock sockets(owner_.sockets_mutex_);
        deadline_ = Clock::now() + connect_timeout_;
        try {
            open_channels();
        } catch (const std::exception& error) {
            report_connected(error.what());
        }
        owner_.io_ = this;
        while (!stopping()) {
            poll_once(sockets);
        }
        owner_.io_ = nullptr;
        fail_pending_sends();
        close_channels();
    }

    // On a sender's thread, with the sockets lock held while this thread waits in poll. The send
    // may take in the socket's commands, and with them a signal the poll is waiting for: whatever
    // the socket now holds is left to this thread, woken for it (true).
    bool send_here(JupyterChannel which, const std::vector<std::string>& frames, std::optional<std::string>& error) {
        error = send_frames(which, frames);
        Channel* channel = find(which);
        if (!channel) return false;
        try {
            if ((channel->socket.get(zmq::sockopt::events) & ZMQ_POLLIN) == 0) return false;
        } catch (const zmq::error_t&) {
            // Left to the I/O thread, whose monitor reports a loss.
        }
        channel->unsettled = true;
        return true;
    }

private:
    struct Channel {
        JupyterChannel which;
        zmq::socket_t socket;
        zmq::socket_t monitor;
        std::string endpoint;
        int socket_fd = -1;  // the library's notification descriptors (ZMQ_FD) of socket and monitor
        int monitor_fd = -1;
        bool delivers = false;  // shell and iopub hand what they receive to the observer
        // May hold work its descriptor will not signal (see poll_once): until it has once been
        // drained, a new socket's first messages come without a signal.
        bool unsettled = true;
        bool monitor_unsettled = true;
        bool connected = false;
        bool lost = false;
        std::string last_trouble;
    };

    void open_channels() {
        std::string identity = routing_identity(session_id_);
        add_channel(JupyterChannel::shell, zmq::socket_type::dealer, info_.shell_port, identity);
        add_channel(JupyterChannel::control, zmq::socket_type::dealer, info_.control_port, {});
        add_channel(JupyterChannel::stdin_, zmq::socket_type::dealer, info_.stdin_port, identity);
        add_channel(JupyterChannel::iopub, zmq::socket_type::sub, info_.iopub_port, {});
    }

    void add_channel(JupyterChannel which, zmq::socket_type type, std::uint16_t port, const std::string& identity) {
        static std::atomic<unsigned long> monitor_serial{0};
        Channel channel{which, zmq::socket_t(*owner_.context_, type), {}, channel_endpoint(info_, port)};
        std::string context_text = std::string(channel_name(which)) + " connect: ";
        try {
            auto& socket = channel.socket;
            socket.set(zmq::sockopt::linger, 0);
            socket.set(zmq::sockopt::connect_timeout, 30000);
            if (!identity.empty()) socket.set(zmq::sockopt::routing_id, identity);
            if (which == JupyterChannel::iopub) {
                socket.set(zmq::sockopt::subscribe, "");
                // Output floods must not be dropped for want of room; the consumer keeps up in batches.
                socket.set(zmq::sockopt::rcvhwm, 0);
                socket.set(zmq::sockopt::rcvbuf, iopub_receive_buffer);
            } else {
                socket.set(zmq::sockopt::sndhwm, 0);
                socket.set(zmq::sockopt::rcvhwm, 0);
            }
            std::string address = "inproc://zarvo-kernel-monitor-" + std::to_string(++monitor_serial);
            if (zmq_socket_monitor(socket.handle(), address.c_str(), monitored_events) != 0) {
                throw zmq::error_t();
            }
            channel.monitor = zmq::socket_t(*owner_.context_, zmq::socket_type::pair);
            channel.monitor.set(zmq::sockopt::linger, 0);
            channel.monitor.connect(address);
            socket.connect(channel.endpoint);
            channel.socket_fd = socket.get(zmq::sockopt::fd);
            channel.monitor_fd = channel.monitor.get(zmq::sockopt::fd);
            watch(owner_.poll_fd_.get(), channel.monitor_fd, monitor_slot(channels_.size()));
            watch(owner_.poll_fd_.get(), channel.socket_fd, socket_slot(channels_.size()));
        } catch (const zmq::error_t& error) {
            throw std::runtime_error(context_text + error.what());
        } catch (const std::system_error& error) {
            throw std::runtime_error(context_text + error.what());
        }
        channel.delivers = which == JupyterChannel::shell || which == JupyterChannel::iopub;
        channels_.push_back(std::move(channel));
    }

    bool stopping() {
        std::lock_guard lock(owner_.mutex_);
        return owner_.stopping_;
    }

    // The library's own zmq_poll asks every socket for its events before and after each wait, a
    // system call or two apiece: with eight sockets that was some thirty calls per message received.
    // Waiting on the sockets' notification descriptors ourselves touches only the socket that was
    // signalled, and an epoll set registered once costs a wait nothing per descriptor, where poll
    // looked at all nine each time. A signal only says the socket has commands to take in, and
    // taking them in (any send, receive or event query does) clears it: so a signalled socket is
    // drained until it would block, and a socket used since is looked at again before the next wait.
    void poll_once(std::unique_lock<std::mutex>& sockets) {
        bool unsettled = false;
        for (auto& channel : channels_) unsettled = unsettled || channel.unsettled || channel.monitor_unsettled;
        int timeout = -1;
        if (unsettled) {
            timeout = 0;
        } else if (!connect_reported_) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
            timeout = static_cast<int>(std::clamp<long>(left, 0, std::numeric_limits<int>::max()));
        }
        // While this thread waits, a sender may use the sockets itself (send_here).
        sockets.unlock();
        epoll_event ready[max_slots];
        const int polled = ::epoll_wait(owner_.poll_fd_.get(), ready, max_slots, timeout);
        const int poll_error = errno;
        sockets.lock();
        if (polled < 0) {
            if (poll_error != EINTR) report_connected(std::string("epoll_wait: ") + std::strerror(poll_error));
            return;
        }
        // What this round hands to the pages (the answers to the sends, the events of every
        // message readable now) reaches each page as one delivery.
        ipc::DeliveryBatch delivery;
        bool woken = false;
        bool kernel_ended = false;
        for (int i = 0; i < polled; ++i) {
            const std::uint64_t slot = ready[i].data.u64;
            if (slot == wake_slot) {
                woken = true;
            } else if (slot == kernel_exit_slot) {
                kernel_ended = true;
            } else if (slot % 2 == 1) {
                channels_[(slot - 1) / 2].monitor_unsettled = true;
            } else {
                channels_[(slot - 1) / 2].unsettled = true;
            }
        }
        if (woken) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto n = ::read(owner_.wake_fd_.get(), &count, sizeof count);
            send_pending();
        }
        for (auto& channel : channels_) {
            if (!std::exchange(channel.monitor_unsettled, false)) continue;
            read_monitor(channel);
        }
        for (auto& channel : channels_) settle(channel);
        check_connects();
        if (kernel_ended) on_kernel_ended();
    }

    // After the connect, a kernel's end reaches each channel as its disconnect; before it, no
    // handshake is coming, and waiting out the deadline would only hide why.
    void on_kernel_ended() {
        const int fd = owner_.kernel_exit_fd_.get();
        ::epoll_ctl(owner_.poll_fd_.get(), EPOLL_CTL_DEL, fd, nullptr);
        if (connect_reported_) return;
        std::string how = "the kernel ended";
        siginfo_t info{};
        if (::waitid(P_PIDFD, static_cast<id_t>(fd), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0) {
            how += " with " + runtime::exit_status_from(info).describe();
        }
        for (auto& channel : channels_) {
            if (channel.connected) continue;
            report_connected(std::string(channel_name(channel.which)) + " connect: " + how +
                             " before a handshake with " + channel.endpoint);
            return;
        }
    }

    // Takes in what a socket that was signalled, or used, holds: its messages when they are
    // delivered, else only its commands (so that its descriptor is quiet again).
    void settle(Channel& channel) {
        if (!channel.unsettled) return;
        channel.unsettled = false;
        if (channel.delivers && !channel.lost) {
            // A full batch leaves the rest unsignalled: the socket stays unsettled for the next round.
            channel.unsettled = receive(channel) == batch_limit;
            return;
        }
        try {
            (void)channel.socket.get(zmq::sockopt::events);
        } catch (const zmq::error_t&) {
            // A socket that cannot report is left to the monitor, which reports its loss.
        }
    }

    void send_pending() {
        std::deque<Outgoing> batch;
        {
            std::lock_guard lock(owner_.mutex_);
            batch.swap(owner_.outgoing_);
        }
        for (auto& outgoing : batch) {
            std::optional<std::string> error = send_frames(outgoing.channel, outgoing.frames);
            // A send takes in the socket's commands, and with them a signal the poll would have seen.
            if (Channel* channel = find(outgoing.channel)) channel->unsettled = true;
            if (outgoing.done) outgoing.done(std::move(error));
        }
    }

    std::optional<std::string> send_frames(JupyterChannel which, const std::vector<std::string>& frames) {
        Channel* channel = find(which);
        if (!channel) return std::string(channel_name(which)) + " channel is not open";
        if (frames.empty()) return std::string("empty message");
        try {
            for (std::size_t i = 0; i < frames.size(); ++i) {
                auto flags = zmq::send_flags::dontwait;
                if (i + 1 < frames.size()) flags = flags | zmq::send_flags::sndmore;
                if (!channel->socket.send(zmq::buffer(frames[i]), flags)) {
                    return std::string(zmq_strerror(EAGAIN));
                }
            }
        } catch (const zmq::error_t& error) {
            return std::string(error.what());
        }
        return std::nullopt;
    }

    // How many messages it handed over.
    std::size_t receive(Channel& channel) {
        std::vector<RawMessage> batch;
        std::optional<std::string> failure;
        while (batch.size() < batch_limit) {
            RawMessage message;
            std::optional<std::size_t> parts;
            try {
                parts = zmq::recv_multipart(channel.socket, std::back_inserter(message), zmq::recv_flags::dontwait);
            } catch (const zmq::error_t& error) {
                failure = std::string("receive: ") + error.what();
                break;
            }
            if (!parts) break;
            batch.push_back(std::move(message));
        }
        const std::size_t received = batch.size();
        // What was read before a failure is handed over first: after the loss it would be dropped.
        if (!batch.empty()) observer_->on_messages(channel.which, std::move(batch));
        if (failure) {
            lose(channel, std::move(*failure));
            return 0;
        }
        return received;
    }

    // Hands over everything the socket holds now.
    void drain(Channel& channel) {
        while (!channel.lost && receive(channel) == batch_limit) {
        }
    }

    void read_monitor(Channel& channel) {
        for (;;) {
            zmq::message_t event_frame;
            zmq::message_t address_frame;
            try {
                if (!channel.monitor.recv(event_frame, zmq::recv_flags::dontwait)) return;
                if (event_frame.more()) (void)channel.monitor.recv(address_frame);
            } catch (const zmq::error_t&) {
                return;
            }
            if (event_frame.size() < 6) continue;
            std::uint16_t event = 0;
            std::uint32_t value = 0;
            std::memcpy(&event, event_frame.data(), sizeof event);
            std::memcpy(&value, static_cast<const char*>(event_frame.data()) + 2, sizeof value);
            on_monitor_event(channel, event, value);
        }
    }

    void on_monitor_event(Channel& channel, std::uint16_t event, std::uint32_t value) {
        switch (event) {
        case ZMQ_EVENT_HANDSHAKE_SUCCEEDED: channel.connected = true; break;
        case ZMQ_EVENT_CONNECT_RETRIED:
            channel.last_trouble = "no listener yet at " + channel.endpoint + ", retrying";
            break;
        case ZMQ_EVENT_HANDSHAKE_FAILED_NO_DETAIL:
        case ZMQ_EVENT_HANDSHAKE_FAILED_PROTOCOL:
        case ZMQ_EVENT_HANDSHAKE_FAILED_AUTH:
            channel.last_trouble =
                "handshake with " + channel.endpoint + " failed: " + zmq_strerror(static_cast<int>(value));
            break;
        case ZMQ_EVENT_DISCONNECTED:
            // The library would silently reconnect; a kernel that went away is a lost session. Its
            // last words (the final output, the execute_reply) are in the sockets already, ahead of
            // this notice: they reach the session before the loss does.
            if (channel.connected && channel.delivers) {
                for (auto& other : channels_) {
                    if (other.delivers && &other != &channel) drain(other);
                }
                drain(channel);
                lose(channel, "disconnected from " + channel.endpoint);
            }
            break;
        default: break;
        }
    }

    void lose(Channel& channel, std::string reason) {
        if (channel.lost) return;
        channel.lost = true;
        observer_->on_channel_lost(channel.which, std::move(reason));
    }

    void check_connects() {
        if (connect_reported_) return;
        bool all = true;
        for (auto& channel : channels_) all = all && channel.connected;
        if (all && channels_.size() == 4) {
            report_connected(std::nullopt);
            return;
        }
        if (Clock::now() < deadline_) return;
        for (auto& channel : channels_) {
            if (channel.connected) continue;
            std::string text = std::string(channel_name(channel.which)) + " connect: no handshake with " +
                               channel.endpoint + " within " + seconds_text(connect_timeout_);
            if (!channel.last_trouble.empty()) text += " (" + channel.last_trouble + ")";
            report_connected(std::move(text));
            return;
        }
    }

    void report_connected(std::optional<std::string> error) {
        if (connect_reported_) return;
        connect_reported_ = true;
        observer_->on_connected(std::move(error));
    }

    Channel* find(JupyterChannel which) {
        for (auto& channel : channels_) {
            if (channel.which == which) return &channel;
        }
        return nullptr;
    }

    void fail_pending_sends() {
        std::deque<Outgoing> batch;
        {
            std::lock_guard lock(owner_.mutex_);
            batch.swap(owner_.outgoing_);
        }
        for (auto& outgoing : batch) {
            if (outgoing.done) outgoing.done(std::string("kernel connection closed"));
        }
    }

    void close_channels() {
        for (auto& channel : channels_) {
            zmq_socket_monitor(channel.socket.handle(), nullptr, 0);
            channel.monitor.close();
            channel.socket.close();
        }
        channels_.clear();
    }

    KernelConnection& owner_;
    ConnectionInfo info_;
    std::string session_id_;
    std::shared_ptr<ConnectionObserver> observer_;
    std::chrono::milliseconds connect_timeout_;
    Clock::time_point deadline_;
    bool connect_reported_ = false;
    std::vector<Channel> channels_;
};

KernelConnection::KernelConnection(const ConnectionInfo& info, std::string session_id,
                                   std::shared_ptr<ConnectionObserver> observer,
                                   std::chrono::milliseconds connect_timeout, UniqueFd kernel_exit)
    : context_(kernel_zmq_context()), kernel_exit_fd_(std::move(kernel_exit)) {
    wake_fd_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (wake_fd_.get() < 0) throw std::system_error(errno, std::system_category(), "eventfd");
    poll_fd_ = UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
    if (poll_fd_.get() < 0) throw std::system_error(errno, std::system_category(), "epoll_create1");
    watch(poll_fd_.get(), wake_fd_.get(), wake_slot);
    if (kernel_exit_fd_.get() >= 0) watch(poll_fd_.get(), kernel_exit_fd_.get(), kernel_exit_slot);
    thread_ = std::thread(
        [this, info, id = std::move(session_id), observer = std::move(observer), connect_timeout]() mutable {
            Io(*this, info, std::move(id), std::move(observer), connect_timeout).run();
        });
}

KernelConnection::~KernelConnection() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    thread_.join();
}

void KernelConnection::send(JupyterChannel channel, std::vector<std::string> frames, SendDone done) {
    // An idle connection sends from here: handing the message to the I/O thread would cost a
    // wake-up of that thread for each cell. The I/O thread itself always queues.
    std::unique_lock<std::mutex> sockets;
    if (std::this_thread::get_id() != thread_.get_id()) sockets = std::unique_lock(sockets_mutex_, std::try_to_lock);
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            if (done) done(std::string("kernel connection closed"));
            return;
        }
        // What is queued leaves first, on the I/O thread.
        if (!sockets.owns_lock() || !io_ || !outgoing_.empty()) {
            outgoing_.push_back(Outgoing{channel, std::move(frames), std::move(done)});
            sockets = {};
        }
    }
    if (!sockets.owns_lock()) {
        wake();
        return;
    }
    std::optional<std::string> error;
    const bool left_to_io = io_->send_here(channel, frames, error);
    sockets.unlock();
    if (left_to_io) wake();
    if (done) done(std::move(error));
}

void KernelConnection::wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_.get(), &one, sizeof one);
}

}  // namespace zarvo::kernel
