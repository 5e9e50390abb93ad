#pragma once
// task_queue: a bounded FIFO between many senders and one receiver on the async runtime.
#include "runtime/runtime_detail.hpp"

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

namespace zarvo::runtime {

namespace asio = boost::asio;

// Outcome of a non-waiting put.
enum class TrySendResult { sent, full, closed };

template <typename T>
class TaskQueue {
    struct State;
    struct SendWait;

public:
    class Sender;
    class WeakSender;
    class Receiver;

    // A new queue with room for capacity items (at least 1): one sender and the receiver.
    static std::pair<Sender, Receiver> create(std::size_t capacity) {
        if (capacity == 0) throw std::invalid_argument("task queue capacity must be at least 1");
        auto st = std::make_shared<State>(capacity);
        return {Sender(st), Receiver(st)};
    }

    // A sending end; copies are further senders, and the queue stays open while one exists.
    class Sender {
    public:
        Sender(const Sender& other) : state_(other.state_) { state_->add_sender(); }
        Sender(Sender&& other) noexcept = default;
        Sender& operator=(Sender other) noexcept {
            std::swap(state_, other.state_);
            return *this;
        }
        ~Sender() {
            if (state_) state_->drop_sender();
        }

        // Puts value at the back, waiting for room; false when the receiver is gone. A cancelled
        // wait throws operation_aborted and the value is not queued.
        asio::awaitable<bool> send(T value) const { return send_on(state_, std::move(value)); }

        // Like send(), but value takes its place in line during this call rather than when the result
        // is first awaited, so calls made one after another on one thread are queued in that order
        // whichever workers await them. Await the result: value stays in line even if it is dropped.
        asio::awaitable<bool> send_in_order(T value) const { return enqueue(state_, std::move(value)); }

        // Puts value at the back without waiting.
        TrySendResult try_send(T value) const { return state_->try_push(value); }

        // True once the receiver is gone or closed; every later send fails.
        bool is_closed() const { return state_->closed_for_send(); }

        // A weak sender of the same queue, which does not keep it open.
        WeakSender downgrade() const { return WeakSender(state_); }

    private:
        friend class TaskQueue;
        friend class WeakSender;
        explicit Sender(std::shared_ptr<State> st) : state_(std::move(st)) {}
        // The same steps as enqueue, taken when the result is first awaited.
        static asio::awaitable<bool> send_on(std::shared_ptr<State> st, T value) {
            auto step = enqueue(std::move(st), std::move(value));
            const bool sent = co_await std::move(step);
            co_return sent;
        }
        // Puts value in line now (or parks it when the queue is full); the result tells whether it was sent.
        static asio::awaitable<bool> enqueue(std::shared_ptr<State> st, T value) {
            switch (st->try_push(value)) {
            case TrySendResult::sent: return settled(true);
            case TrySendResult::closed: return settled(false);
            case TrySendResult::full: break;
            }
            auto node = std::make_shared<SendWait>(std::move(value));
            if (auto done = st->push_or_park(node)) return settled(*done);
            return wait_parked(std::move(st), std::move(node));
        }
        static asio::awaitable<bool> settled(bool sent) { co_return sent; }
        static asio::awaitable<bool> wait_parked(std::shared_ptr<State> st, std::shared_ptr<SendWait> node) {
            // Once admitted, the value is in the queue: a cancellation that comes later reports the send.
            const auto wake = co_await detail::await_wake(st->mu, st->senders_waiting, node);
            if (wake == detail::Wake::withdrawn) detail::throw_aborted();
            co_return node->sent;
        }
        std::shared_ptr<State> state_;
    };

    // A sending end that does not keep the queue open.
    class WeakSender {
    public:
        // A strong sender, only while at least one other strong sender still exists.
        std::optional<Sender> upgrade() const {
            if (!state_->try_add_sender()) return std::nullopt;
            return Sender(state_);
        }

    private:
        friend class Sender;
        explicit WeakSender(std::shared_ptr<State> st) : state_(std::move(st)) {}
        std::shared_ptr<State> state_;
    };

    // The one receiving end; dropping it fails every waiting and later send.
    class Receiver {
    public:
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&& other) noexcept {
            if (this != &other) {
                if (state_) state_->close();
                state_ = std::move(other.state_);
            }
            return *this;
        }
        Receiver(const Receiver&) = delete;
        Receiver& operator=(const Receiver&) = delete;
        ~Receiver() {
            if (state_) state_->close();
        }

        // The next item in FIFO order; nullopt once every strong sender is gone (or close() was
        // called) and the buffer is drained. A cancelled wait throws operation_aborted.
        asio::awaitable<std::optional<T>> recv() { return recv_on(state_); }

        // The next item if one is buffered, without waiting.
        std::optional<T> try_recv() { return state_->try_pop(); }

        // Refuses further sends and fails the waiting ones; buffered items can still be received.
        void close() { state_->close(); }

    private:
        friend class TaskQueue;
        explicit Receiver(std::shared_ptr<State> st) : state_(std::move(st)) {}
        static asio::awaitable<std::optional<T>> recv_on(std::shared_ptr<State> st) {
            if (auto item = st->try_pop()) co_return item;
            auto node = std::make_shared<RecvWait>();
            if (auto done = st->pop_or_park(node)) co_return std::move(*done);
            // An item handed over as the wait was cancelled is delivered rather than lost.
            const auto wake = co_await detail::await_wake(st->mu, st->receivers, node);
            if (wake == detail::Wake::withdrawn) detail::throw_aborted();
            co_return std::move(node->item);
        }
        std::shared_ptr<State> state_;
    };

private:
    // A sender parked in send() with the value it brings; sent is settled before it is woken.
    struct SendWait {
        explicit SendWait(T v) : value(std::move(v)) {}
        detail::WakeSignal signal;
        T value;
        bool sent = false;
    };
    // The receiver parked in recv(); item is settled before it is woken (nullopt: the end).
    struct RecvWait {
        detail::WakeSignal signal;
        std::optional<T> item;
    };

    struct State {
        explicit State(std::size_t cap) : capacity(cap) {}

        void add_sender() {
            std::lock_guard lock(mu);
            ++senders;
        }
        bool try_add_sender() {
            std::lock_guard lock(mu);
            if (senders == 0) return false;
            ++senders;
            return true;
        }
        void drop_sender() {
            std::list<std::shared_ptr<RecvWait>> woken;
            {
                std::lock_guard lock(mu);
                if (--senders > 0 || !buffer.empty()) return;
                woken.swap(receivers);
            }
            for (auto& n : woken) n->signal.fire();
        }
        bool closed_for_send() {
            std::lock_guard lock(mu);
            return closed;
        }

        TrySendResult try_push(T& value) {
            std::shared_ptr<RecvWait> woken;
            {
                std::lock_guard lock(mu);
                if (closed) return TrySendResult::closed;
                // Waiting senders were first: overtaking them would break FIFO order.
                if (buffer.size() >= capacity || !senders_waiting.empty()) return TrySendResult::full;
                woken = deliver_locked(value);
            }
            if (woken) woken->signal.fire();
            return TrySendResult::sent;
        }

        // Queues node's value if there is room, else parks node; the outcome when it did not park.
        std::optional<bool> push_or_park(const std::shared_ptr<SendWait>& node) {
            std::shared_ptr<RecvWait> woken;
            {
                std::lock_guard lock(mu);
                if (closed) return false;
                if (buffer.size() >= capacity || !senders_waiting.empty()) {
                    senders_waiting.push_back(node);
                    return std::nullopt;
                }
                woken = deliver_locked(node->value);
            }
            if (woken) woken->signal.fire();
            return true;
        }

        std::optional<T> try_pop() {
            std::shared_ptr<SendWait> admitted;
            std::optional<T> item;
            {
                std::lock_guard lock(mu);
                if (buffer.empty()) return std::nullopt;
                item.emplace(std::move(buffer.front()));
                buffer.pop_front();
                admitted = admit_sender_locked();
            }
            if (admitted) admitted->signal.fire();
            return item;
        }

        // The next item, or the end (nullopt) once no sender is left; parks node (outer nullopt)
        // while senders remain and nothing is buffered.
        std::optional<std::optional<T>> pop_or_park(const std::shared_ptr<RecvWait>& node) {
            std::shared_ptr<SendWait> admitted;
            std::optional<T> item;
            {
                std::lock_guard lock(mu);
                if (!buffer.empty()) {
                    item.emplace(std::move(buffer.front()));
                    buffer.pop_front();
                    admitted = admit_sender_locked();
                } else if (senders > 0 && !closed) {
                    receivers.push_back(node);
                    return std::nullopt;
                }
            }
            if (admitted) admitted->signal.fire();
            return item;
        }

        void close() {
            std::list<std::shared_ptr<SendWait>> failed;
            std::list<std::shared_ptr<RecvWait>> woken;
            {
                std::lock_guard lock(mu);
                closed = true;
                failed.swap(senders_waiting);
                if (buffer.empty()) woken.swap(receivers);
            }
            for (auto& n : failed) n->signal.fire();
            for (auto& n : woken) n->signal.fire();
        }

        // Caller holds mu and has room: value goes straight to a waiting receiver (whose waiting
        // implies an empty buffer), else to the back of the buffer. The receiver to wake, if any.
        std::shared_ptr<RecvWait> deliver_locked(T& value) {
            if (receivers.empty()) {
                buffer.push_back(std::move(value));
                return nullptr;
            }
            auto n = std::move(receivers.front());
            receivers.pop_front();
            n->item.emplace(std::move(value));
            return n;
        }
        // Caller holds mu and has just made room: the oldest waiting sender's value moves in.
        std::shared_ptr<SendWait> admit_sender_locked() {
            if (senders_waiting.empty()) return nullptr;
            auto n = std::move(senders_waiting.front());
            senders_waiting.pop_front();
            buffer.push_back(std::move(n->value));
            n->sent = true;
            return n;
        }

        std::mutex mu;
        const std::size_t capacity;
        std::deque<T> buffer;
        std::size_t senders = 1;
        bool closed = false;
        std::list<std::shared_ptr<SendWait>> senders_waiting;
        std::list<std::shared_ptr<RecvWait>> receivers;
    };
};

// Shorthand for TaskQueue<T>::create.
template <typename T>
std::pair<typename TaskQueue<T>::Sender, typename TaskQueue<T>::Receiver> make_task_queue(std::size_t capacity) {
    return TaskQueue<T>::create(capacity);
}

}  // namespace zarvo::runtime
