#include "runtime/async_mutex.hpp"

#include "runtime/runtime_detail.hpp"

#include <mutex>

namespace zarvo::runtime {

namespace asio = boost::asio;

struct AsyncMutex::State {
  using Node = detail::WaitNode<detail::NoPayload, boost::system::error_code, Guard>;

  // Hands the lock to the oldest waiter, or frees it.
  static void release(const std::shared_ptr<State>& self) {
    std::shared_ptr<Node> next;
    {
      std::lock_guard lock(self->mu);
      if (self->waiters.empty()) {
        self->locked = false;
        return;
      }
      next = self->waiters.front();
      self->waiters.pop_front();
    }
    // Ownership travels inside the completion: if it is never run, the guard's destructor
    // passes the lock on instead of losing it.
    next->waiter.complete({}, Guard(self));
  }

  void cancel(const std::shared_ptr<Node>& node) {
    {
      std::lock_guard lock(mu);
      if (!detail::unlink(waiters, node)) return;
    }
    node->waiter.complete(asio::error::operation_aborted, Guard());
  }

  std::mutex mu;
  bool locked = false;
  std::list<std::shared_ptr<Node>> waiters;
};

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    unlock();
    state_ = std::move(other.state_);
  }
  return *this;
}

AsyncMutex::Guard::~Guard() { unlock(); }

void AsyncMutex::Guard::unlock() {
  if (auto st = std::move(state_)) State::release(st);
}

AsyncMutex::AsyncMutex() : state_(std::make_shared<State>()) {}
AsyncMutex::~AsyncMutex() = default;

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  std::lock_guard lock(state_->mu);
  if (state_->locked) return std::nullopt;
  state_->locked = true;
  return Guard(state_);
}

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  if (auto guard = try_lock()) co_return std::move(*guard);
  auto st = state_;
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(boost::system::error_code, Guard)>(
      [st](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto node = std::make_shared<State::Node>(std::move(handler), detail::NoPayload{});
        detail::arm_cancellation(slot, st, node);
        {
          std::lock_guard lock(st->mu);
          if (st->locked) {
            st->waiters.push_back(node);
            return;
          }
          st->locked = true;
        }
        node->waiter.complete({}, Guard(st));
      },
      asio::use_awaitable);
}

}  // namespace zarvo::runtime
