#include "runtime/task_queue.hpp"

#include "runtime/deadline.hpp"
#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace zarvo::runtime {
namespace {

using namespace std::chrono_literals;
using Queue = TaskQueue<int>;

// Lets already-spawned coroutines reach their waits; correctness never depends on it.
asio::awaitable<void> settle() {
  asio::steady_timer t(co_await asio::this_coro::executor, 30ms);
  co_await t.async_wait(asio::use_awaitable);
}

TEST(TaskQueue, ReceiverDrainsBufferedItemsAfterTheLastSenderGoes) {
  Runtime rt(2, 1);
  auto [tx, rx] = make_task_queue<int>(4);
  auto received = rt.block_on([](Queue::Sender tx, Queue::Receiver rx) -> asio::awaitable<std::vector<int>> {
    for (int i = 1; i <= 3; ++i) {
      bool sent = co_await tx.send(i);
      EXPECT_TRUE(sent);
    }
    { auto gone = std::move(tx); }
    std::vector<int> out;
    while (auto item = co_await rx.recv()) out.push_back(*item);
    co_return out;
  }(std::move(tx), std::move(rx)));
  EXPECT_EQ(received, (std::vector<int>{1, 2, 3}));
}

TEST(TaskQueue, ReceiverWaitingOnAnEmptyQueueEndsWhenTheLastSenderGoes) {
  Runtime rt(2, 1);
  auto [tx, rx] = make_task_queue<int>(1);
  auto weak = tx.downgrade();
  auto result = rt.block_on([](Queue::Sender tx, Queue::Receiver rx) -> asio::awaitable<std::optional<int>> {
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex, [](Queue::Sender last) -> asio::awaitable<void> {
      co_await settle();
      (void)last;  // dropped here, while the receiver waits
    }(std::move(tx)), asio::detached);
    co_return co_await rx.recv();
  }(std::move(tx), std::move(rx)));
  EXPECT_FALSE(result.has_value());
  EXPECT_FALSE(weak.upgrade().has_value());
}

TEST(TaskQueue, TrySendDistinguishesFullFromClosed) {
  auto [tx, rx] = make_task_queue<int>(2);
  struct Step {
    const char* what;
    std::function<void()> before;
    TrySendResult expected;
  };
  std::optional<Queue::Receiver> receiver(std::move(rx));
  std::vector<Step> steps = {
      {"room", [] {}, TrySendResult::Sent},
      {"last room", [] {}, TrySendResult::Sent},
      {"full", [] {}, TrySendResult::Full},
      {"room again after a receive", [&] { EXPECT_EQ(receiver->try_recv(), 1); }, TrySendResult::Sent},
      {"receiver dropped", [&] { receiver.reset(); }, TrySendResult::Closed},
  };
  int value = 0;
  for (auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.before();
    EXPECT_EQ(tx.try_send(++value), step.expected);
  }
}

TEST(TaskQueue, WeakSenderUpgradesOnlyWhileAStrongSenderLives) {
  auto [tx, rx] = make_task_queue<int>(4);
  auto weak = tx.downgrade();
  {
    auto upgraded = weak.upgrade();
    ASSERT_TRUE(upgraded.has_value());
    EXPECT_EQ(upgraded->try_send(7), TrySendResult::Sent);
  }
  auto copy = tx;
  { auto gone = std::move(tx); }
  EXPECT_TRUE(weak.upgrade().has_value()) << "a copy still keeps the queue open";
  { auto gone = std::move(copy); }
  EXPECT_FALSE(weak.upgrade().has_value());
  EXPECT_EQ(rx.try_recv(), 7);
  EXPECT_EQ(rx.try_recv(), std::nullopt);
}

TEST(TaskQueue, RefusesZeroCapacity) {
  EXPECT_THROW(make_task_queue<int>(0), std::invalid_argument);
}

}  // namespace
}  // namespace zarvo::runtime
