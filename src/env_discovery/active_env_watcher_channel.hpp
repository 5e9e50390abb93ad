#pragma once
// The channel between the file-system watcher and the environment watcher thread: any number of
// senders, one receiver that blocks until a message arrives or no sender is left.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zarvo::env_discovery {

namespace channel_detail {
template <class T>
struct Shared {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 0;
};
}  // namespace channel_detail

template <class T>
class ChannelSender {
public:
    explicit ChannelSender(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {
        std::lock_guard guard(shared_->lock);
        ++shared_->senders;
    }
    ChannelSender(const ChannelSender& other) : ChannelSender(other.shared_) {}
    ChannelSender& operator=(const ChannelSender&) = delete;
    ~ChannelSender() {
        std::lock_guard guard(shared_->lock);
        if (--shared_->senders == 0) shared_->ready.notify_all();
    }

    /// Queues one message; never blocks.
    void send(T message) const {
        std::lock_guard guard(shared_->lock);
        shared_->queue.push_back(std::move(message));
        shared_->ready.notify_one();
    }

private:
    std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <class T>
class ChannelReceiver {
public:
    explicit ChannelReceiver(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {}

    /// What a wait with a time limit ended with: a message, or none and whether that is because
    /// every sender is gone (else the time ran out).
    struct Timed {
        std::optional<T> message;
        bool closed = false;
    };

    /// The next message; none once the queue is empty and every sender is gone.
    std::optional<T> receive() {
        std::unique_lock guard(shared_->lock);
        shared_->ready.wait(guard, [&] { return arrived(); });
        return take();
    }

    /// As `receive`, waiting at most `limit`; a message already queued is taken at once.
    Timed receive_for(std::chrono::steady_clock::duration limit) {
        std::unique_lock guard(shared_->lock);
        shared_->ready.wait_for(guard, limit, [&] { return arrived(); });
        std::optional<T> message = take();
        const bool closed = !message && shared_->senders == 0;
        return {std::move(message), closed};
    }

private:
    bool arrived() const { return !shared_->queue.empty() || shared_->senders == 0; }

    std::optional<T> take() {
        if (shared_->queue.empty()) return std::nullopt;
        T message = std::move(shared_->queue.front());
        shared_->queue.pop_front();
        return message;
    }

    std::shared_ptr<channel_detail::Shared<T>> shared_;
};

/// A new channel: its one sender (copy it for more) and its receiver.
template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel() {
    auto shared = std::make_shared<channel_detail::Shared<T>>();
    return {ChannelSender<T>(shared), ChannelReceiver<T>(shared)};
}

}  // namespace zarvo::env_discovery
