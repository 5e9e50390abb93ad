#pragma once
// Private building blocks of the runtime primitives: a suspended operation that can be resumed
// from any thread, and the cancellation hook that takes it back out of its owner's wait list.
#include <boost/asio.hpp>

#include <algorithm>
#include <list>
#include <memory>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <utility>

namespace zarvo::runtime::detail {

namespace asio = boost::asio;

// One suspended operation. Completion is always posted to the handler's own executor, so a
// sender on another thread never runs the waiter's continuation on its own stack. (Asio's
// any_completion_handler is not used: it re-chains the cancellation slot we need to arm.)
template <typename... Args>
class Waiter {
 public:
  template <typename Handler>
  explicit Waiter(Handler&& handler) : impl_(std::make_unique<Impl<std::decay_t<Handler>>>(std::forward<Handler>(handler))) {}

  // Resumes the waiter with args; call once, preferably without holding the owner's lock.
  void complete(Args... args) { std::exchange(impl_, nullptr)->complete(std::move(args)...); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void complete(Args... args) = 0;
  };
  template <typename Handler>
  struct Impl final : Base {
    explicit Impl(Handler&& h)
        : slot(asio::get_associated_cancellation_slot(h)),
          work(asio::prefer(asio::get_associated_executor(h, asio::system_executor()),
                            asio::execution::outstanding_work.tracked)),
          handler(std::move(h)) {}
    void complete(Args... args) override {
      auto ex = work;
      asio::post(ex, [h = std::move(handler), w = std::move(work), s = slot,
                      a = std::tuple<Args...>(std::move(args)...)]() mutable {
        // The slot belongs to the waiter's executor: clear it there, before the continuation runs.
        // It was taken at suspension: asking a moved coroutine handler for it again is not safe.
        s.clear();
        std::apply([&h](auto&&... v) { std::move(h)(std::move(v)...); }, std::move(a));
      });
    }
    asio::cancellation_slot slot;
    decltype(asio::prefer(asio::get_associated_executor(std::declval<Handler&>(), asio::system_executor()),
                          asio::execution::outstanding_work.tracked)) work;
    Handler handler;
  };
  std::unique_ptr<Base> impl_;
};

// A wait-list entry: the waiter plus whatever the operation carries (a value to enqueue, ...).
template <typename Payload, typename... Args>
struct WaitNode {
  template <typename Handler>
  WaitNode(Handler&& handler, Payload p) : waiter(std::forward<Handler>(handler)), payload(std::move(p)) {}
  Waiter<Args...> waiter;
  Payload payload;
};

struct NoPayload {};

// Removes node from list if it is still there; true when it was (the caller then owns it).
template <typename Node>
bool unlink(std::list<std::shared_ptr<Node>>& list, const std::shared_ptr<Node>& node) {
  auto it = std::find(list.begin(), list.end(), node);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

// Installs a cancellation handler that asks the owner (State::cancel) to withdraw node. It must
// be armed before the node is published in a wait list, so no other thread touches the slot first.
template <typename State, typename Node>
void arm_cancellation(asio::cancellation_slot slot, const std::shared_ptr<State>& state,
                      const std::shared_ptr<Node>& node) {
  if (!slot.is_connected()) return;
  slot.assign([weak_state = std::weak_ptr<State>(state),
               weak_node = std::weak_ptr<Node>(node)](asio::cancellation_type type) {
    constexpr auto honoured = asio::cancellation_type::terminal | asio::cancellation_type::partial |
                              asio::cancellation_type::total;
    if ((type & honoured) == asio::cancellation_type::none) return;
    auto st = weak_state.lock();
    auto n = weak_node.lock();
    if (st && n) st->cancel(n);
  });
}

}  // namespace zarvo::runtime::detail

namespace zarvo::runtime::detail {

// A parked waiter's own one-shot wake-up. fire() may come from any thread, before or during the
// wait; the waiting coroutine is always resumed through its own executor. The wait honours the
// awaiting coroutine's cancellation.
class WakeSignal {
 public:
  explicit WakeSignal(asio::any_io_executor executor);
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;
  ~WakeSignal();

  void fire();
  // True once fired; false when the wait was cancelled first.
  asio::awaitable<bool> wait();

 private:
  struct Channel;
  std::unique_ptr<Channel> channel_;
};

// How a parked wait ended.
enum class Wake {
  Woken,             // woken; its owner settled the outcome
  WokenAfterCancel,  // cancelled, but woken first: the outcome is settled all the same
  Withdrawn,         // cancelled and taken back out of its wait list; nothing happened
};

// Waits until node, parked in list under mu, is woken; a cancelled wait withdraws node from list
// unless a waker got to it first.
template <typename Node>
asio::awaitable<Wake> await_wake(std::mutex& mu, std::list<std::shared_ptr<Node>>& list,
                                 std::shared_ptr<Node> node) {
  bool woken = false;
  try {
    woken = co_await node->signal.wait();
  } catch (const boost::system::system_error&) {
    // Cancelled before the wait even began: settled below like any other cancellation.
  }
  if (woken) co_return Wake::Woken;
  std::lock_guard lock(mu);
  co_return unlink(list, node) ? Wake::Withdrawn : Wake::WokenAfterCancel;
}

[[noreturn]] inline void throw_aborted() {
  throw boost::system::system_error(asio::error::operation_aborted);
}

}  // namespace zarvo::runtime::detail
