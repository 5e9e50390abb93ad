#include "runtime/spawn_task.hpp"

#include "runtime/runtime_detail.hpp"

#include <atomic>
#include <mutex>

namespace zarvo::runtime {

namespace asio = boost::asio;

namespace detail {

struct TaskState {
  using Node = WaitNode<NoPayload, boost::system::error_code, std::exception_ptr>;

  explicit TaskState(asio::strand<asio::any_io_executor> s) : strand(std::move(s)) {}

  void finish(std::exception_ptr error) {
    std::list<std::shared_ptr<Node>> woken;
    {
      std::lock_guard lock(mu);
      outcome = error;
      finished.store(true, std::memory_order_release);
      woken.swap(joiners);
    }
    for (auto& n : woken) n->waiter.complete({}, error);
  }

  void cancel(const std::shared_ptr<Node>& node) {
    {
      std::lock_guard lock(mu);
      if (!unlink(joiners, node)) return;
    }
    node->waiter.complete(asio::error::operation_aborted, nullptr);
  }

  asio::strand<asio::any_io_executor> strand;
  asio::cancellation_signal signal;  // touched only on the strand
  std::atomic<bool> finished{false};
  std::mutex mu;
  std::exception_ptr outcome;
  std::list<std::shared_ptr<Node>> joiners;
};

}  // namespace detail

TaskHandle spawn_task(asio::any_io_executor executor, asio::awaitable<void> task) {
  auto st = std::make_shared<detail::TaskState>(asio::make_strand(std::move(executor)));
  asio::co_spawn(st->strand, std::move(task),
                 asio::bind_cancellation_slot(st->signal.slot(), [st](std::exception_ptr error) {
                   st->finish(error);
                 }));
  return TaskHandle(st);
}

void TaskHandle::abort() const {
  if (!state_ || is_finished()) return;
  asio::post(state_->strand, [st = state_] { st->signal.emit(asio::cancellation_type::terminal); });
}

bool TaskHandle::is_finished() const {
  return !state_ || state_->finished.load(std::memory_order_acquire);
}

asio::awaitable<std::exception_ptr> TaskHandle::join() const {
  auto st = state_;
  if (!st) co_return nullptr;
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>,
                                          void(boost::system::error_code, std::exception_ptr)>(
      [st](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto node = std::make_shared<detail::TaskState::Node>(std::move(handler), detail::NoPayload{});
        detail::arm_cancellation(slot, st, node);
        std::exception_ptr outcome;
        {
          std::lock_guard lock(st->mu);
          if (!st->finished.load(std::memory_order_relaxed)) {
            st->joiners.push_back(node);
            return;
          }
          outcome = st->outcome;
        }
        node->waiter.complete({}, outcome);
      },
      asio::use_awaitable);
}

}  // namespace zarvo::runtime
