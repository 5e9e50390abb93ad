#pragma once
// reply_slot: a one-shot channel carrying one value from a handler back to the one waiting side.
#include "runtime/runtime_detail.hpp"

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
  using Node = WaitNode<NoPayload, boost::system::error_code, std::optional<T>>;

  void cancel(const std::shared_ptr<Node>& node) {
    {
      std::lock_guard lock(mu);
      if (waiter != node) return;
      waiter.reset();
      // An abandoned wait means nobody will read the answer: tell the sender now.
      receiver_gone = true;
    }
    node->waiter.complete(asio::error::operation_aborted, std::nullopt);
  }

  std::mutex mu;
  std::optional<T> value;
  bool sender_done = false;  // sent, or dropped unsent
  bool receiver_gone = false;
  std::shared_ptr<Node> waiter;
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
    std::shared_ptr<typename detail::ReplyState<T>::Node> woken;
    {
      std::lock_guard lock(st->mu);
      if (st->sender_done) return false;
      st->sender_done = true;
      if (st->receiver_gone) return false;
      woken = std::move(st->waiter);
      if (!woken) st->value = std::move(value);
    }
    if (woken) woken->waiter.complete({}, std::move(value));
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
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>,
                                            void(boost::system::error_code, std::optional<T>)>(
        [st](auto handler) {
          auto slot = asio::get_associated_cancellation_slot(handler);
          auto node = std::make_shared<typename State::Node>(std::move(handler), detail::NoPayload{});
          detail::arm_cancellation(slot, st, node);
          std::optional<T> ready;
          {
            std::lock_guard lock(st->mu);
            if (!st->sender_done) {
              st->waiter = node;
              return;
            }
            ready = std::move(st->value);
            st->value.reset();
          }
          node->waiter.complete({}, std::move(ready));
        },
        asio::use_awaitable);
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
