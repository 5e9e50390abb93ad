#pragma once
// reply_slot: a one-shot channel carrying one value from a handler back to the one waiting side.
#include "runtime/runtime_detail.hpp"

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace zarvo::runtime {

namespace asio = boost::asio;

template <typename T>
class ReplySender;
template <typename T>
class ReplyReceiver;

namespace detail {
template <typename T>
struct ReplyState {
    std::mutex mu;
    std::optional<T> value;
    bool sender_done = false;  // sent, or dropped unsent
    bool receiver_gone = false;
    // Fired when the sender is done and the receiver still waits for it.
    WakeSignal done;
};
}  // namespace detail

// The sending side; dropping it unsent tells the receiver that no value will come.
template <typename T>
class ReplySender {
public:
    ReplySender(ReplySender&&) noexcept = default;
    ReplySender& operator=(ReplySender&& other) noexcept {
        if (this != &other) {
            finish(std::nullopt);
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~ReplySender() { finish(std::nullopt); }

    // Delivers value; false when the receiver is gone or a value was already sent.
    bool send(T value) { return finish(std::optional<T>(std::move(value))); }

    // True once the receiver is gone, so the answer can be skipped.
    bool is_closed() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mu);
        return state_->receiver_gone;
    }

private:
    template <typename U>
    friend std::pair<ReplySender<U>, ReplyReceiver<U>> make_reply_slot();
    explicit ReplySender(std::shared_ptr<detail::ReplyState<T>> st) : state_(std::move(st)) {}

    bool finish(std::optional<T> value) {
        if (!state_) return false;
        auto st = std::move(state_);
        const bool has_value = value.has_value();
        {
            std::lock_guard lock(st->mu);
            if (st->sender_done) return false;
            st->sender_done = true;
            if (st->receiver_gone) return false;
            st->value = std::move(value);
        }
        st->done.fire();
        return has_value;
    }

    std::shared_ptr<detail::ReplyState<T>> state_;
};

// The waiting side; dropping it (or cancelling its wait) closes the slot for the sender.
template <typename T>
class ReplyReceiver {
public:
    ReplyReceiver(ReplyReceiver&&) noexcept = default;
    ReplyReceiver& operator=(ReplyReceiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~ReplyReceiver() { close(); }

    // Consumes the receiver and waits for the value; nullopt when the sender was dropped unsent.
    // A cancelled wait throws operation_aborted and leaves the slot closed, so a later send fails.
    asio::awaitable<std::optional<T>> recv() && { return recv_on(std::move(*this)); }

    // Consumes the receiver: fn gets the value (nullopt when the sender was dropped unsent) on the
    // sending thread, or here when it was already sent. fn must not wait for the async side.
    void then(std::function<void(std::optional<T>)> fn) && {
        auto st = std::move(state_);
        // The slot holds the call, and the call the slot, until the sender is done.
        st->done.on_fire([st, fn = std::move(fn)] {
            std::optional<T> value;
            {
                std::lock_guard lock(st->mu);
                value = std::move(st->value);
                st->value.reset();
            }
            fn(std::move(value));
        });
    }

private:
    template <typename U>
    friend std::pair<ReplySender<U>, ReplyReceiver<U>> make_reply_slot();
    using State = detail::ReplyState<T>;
    explicit ReplyReceiver(std::shared_ptr<State> st) : state_(std::move(st)) {}

    void close() {
        if (!state_) return;
        auto st = std::move(state_);
        std::lock_guard lock(st->mu);
        st->receiver_gone = true;
        st->value.reset();
    }

    static asio::awaitable<std::optional<T>> recv_on(ReplyReceiver self) {
        auto st = self.state_;
        bool woken = false;
        try {
            woken = co_await st->done.wait();
        } catch (const boost::system::system_error&) {
            // Cancelled before the wait even began: settled below like any other cancellation.
        }
        std::optional<T> value;
        {
            std::lock_guard lock(st->mu);
            // An answer sent as the wait was cancelled counts as delivered: its send reported success.
            if (!woken && !st->sender_done) {
                // An abandoned wait means nobody will read the answer: the sender learns it now.
                st->receiver_gone = true;
                detail::throw_aborted();
            }
            value = std::move(st->value);
            st->value.reset();
        }
        co_return value;
    }

    std::shared_ptr<State> state_;
};

// A new one-shot slot: the sending side for the handler, the receiving side for the waiter.
template <typename T>
std::pair<ReplySender<T>, ReplyReceiver<T>> make_reply_slot() {
    auto st = std::make_shared<detail::ReplyState<T>>();
    return {ReplySender<T>(st), ReplyReceiver<T>(st)};
}

}  // namespace zarvo::runtime
