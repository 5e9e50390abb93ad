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
enum class TrySendResult { Sent, Full, Closed };

template <typename T>
class TaskQueue {
  struct State;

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
    static asio::awaitable<bool> send_on(std::shared_ptr<State> st, T value) {
      switch (st->try_push(value)) {
        case TrySendResult::Sent: co_return true;
        case TrySendResult::Closed: co_return false;
        case TrySendResult::Full: break;
      }
      co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(boost::system::error_code, bool)>(
          [st, &value](auto handler) { st->push_or_wait(std::move(handler), std::move(value), st); },
          asio::use_awaitable);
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
      co_return co_await asio::async_initiate<const asio::use_awaitable_t<>,
                                              void(boost::system::error_code, std::optional<T>)>(
          [st](auto handler) { st->pop_or_wait(std::move(handler), st); }, asio::use_awaitable);
    }
    std::shared_ptr<State> state_;
  };

 private:
  using SendNode = detail::WaitNode<T, boost::system::error_code, bool>;
  using RecvNode = detail::WaitNode<detail::NoPayload, boost::system::error_code, std::optional<T>>;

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
      std::list<std::shared_ptr<RecvNode>> woken;
      {
        std::lock_guard lock(mu);
        if (--senders > 0 || !buffer.empty()) return;
        woken.swap(receivers);
      }
      for (auto& n : woken) n->waiter.complete({}, std::nullopt);
    }
    bool closed_for_send() {
      std::lock_guard lock(mu);
      return closed;
    }

    TrySendResult try_push(T& value) {
      std::shared_ptr<RecvNode> woken;
      {
        std::lock_guard lock(mu);
        if (closed) return TrySendResult::Closed;
        // Waiting senders were first: overtaking them would break FIFO order.
        if (buffer.size() >= capacity || !senders_waiting.empty()) return TrySendResult::Full;
        woken = take_receiver_locked();
        if (!woken) buffer.push_back(std::move(value));
      }
      if (woken) woken->waiter.complete({}, std::optional<T>(std::move(value)));
      return TrySendResult::Sent;
    }

    template <typename Handler>
    void push_or_wait(Handler&& handler, T value, const std::shared_ptr<State>& self) {
      auto slot = asio::get_associated_cancellation_slot(handler);
      auto node = std::make_shared<SendNode>(std::forward<Handler>(handler), std::move(value));
      detail::arm_cancellation(slot, self, node);
      std::shared_ptr<RecvNode> woken;
      bool sent = false;
      {
        std::lock_guard lock(mu);
        if (!closed && (buffer.size() >= capacity || !senders_waiting.empty())) {
          senders_waiting.push_back(node);
          return;
        }
        if (!closed) {
          sent = true;
          woken = take_receiver_locked();
          if (!woken) buffer.push_back(std::move(node->payload));
        }
      }
      if (woken) woken->waiter.complete({}, std::optional<T>(std::move(node->payload)));
      node->waiter.complete({}, sent);
    }

    std::optional<T> try_pop() {
      std::shared_ptr<SendNode> admitted;
      std::optional<T> item;
      {
        std::lock_guard lock(mu);
        if (buffer.empty()) return std::nullopt;
        item.emplace(std::move(buffer.front()));
        buffer.pop_front();
        admitted = admit_sender_locked();
      }
      if (admitted) admitted->waiter.complete({}, true);
      return item;
    }

    template <typename Handler>
    void pop_or_wait(Handler&& handler, const std::shared_ptr<State>& self) {
      auto slot = asio::get_associated_cancellation_slot(handler);
      auto node = std::make_shared<RecvNode>(std::forward<Handler>(handler), detail::NoPayload{});
      detail::arm_cancellation(slot, self, node);
      std::shared_ptr<SendNode> admitted;
      std::optional<T> item;
      {
        std::lock_guard lock(mu);
        if (!buffer.empty()) {
          item.emplace(std::move(buffer.front()));
          buffer.pop_front();
          admitted = admit_sender_locked();
        } else if (senders > 0 && !closed) {
          receivers.push_back(node);
          return;
        }
      }
      if (admitted) admitted->waiter.complete({}, true);
      node->waiter.complete({}, std::move(item));
    }

    void close() {
      std::list<std::shared_ptr<SendNode>> failed;
      std::list<std::shared_ptr<RecvNode>> woken;
      {
        std::lock_guard lock(mu);
        closed = true;
        failed.swap(senders_waiting);
        if (buffer.empty()) woken.swap(receivers);
      }
      for (auto& n : failed) n->waiter.complete({}, false);
      for (auto& n : woken) n->waiter.complete({}, std::nullopt);
    }

    void cancel(const std::shared_ptr<SendNode>& node) {
      {
        std::lock_guard lock(mu);
        if (!detail::unlink(senders_waiting, node)) return;
      }
      node->waiter.complete(asio::error::operation_aborted, false);
    }
    void cancel(const std::shared_ptr<RecvNode>& node) {
      {
        std::lock_guard lock(mu);
        if (!detail::unlink(receivers, node)) return;
      }
      node->waiter.complete(asio::error::operation_aborted, std::nullopt);
    }

    // Caller holds mu. A waiting receiver implies an empty buffer, so an item goes straight to it.
    std::shared_ptr<RecvNode> take_receiver_locked() {
      if (receivers.empty()) return nullptr;
      auto n = receivers.front();
      receivers.pop_front();
      return n;
    }
    // Caller holds mu and has just made room: the oldest waiting sender's value moves in.
    std::shared_ptr<SendNode> admit_sender_locked() {
      if (senders_waiting.empty()) return nullptr;
      auto n = senders_waiting.front();
      senders_waiting.pop_front();
      buffer.push_back(std::move(n->payload));
      return n;
    }

    std::mutex mu;
    const std::size_t capacity;
    std::deque<T> buffer;
    std::size_t senders = 1;
    bool closed = false;
    std::list<std::shared_ptr<SendNode>> senders_waiting;
    std::list<std::shared_ptr<RecvNode>> receivers;
  };
};

// Shorthand for TaskQueue<T>::create.
template <typename T>
std::pair<typename TaskQueue<T>::Sender, typename TaskQueue<T>::Receiver> make_task_queue(std::size_t capacity) {
  return TaskQueue<T>::create(capacity);
}

}  // namespace zarvo::runtime
