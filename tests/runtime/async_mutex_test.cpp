#include "runtime/async_mutex.hpp"

#include "runtime/deadline.hpp"
#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

namespace zarvo::runtime {
namespace {

using namespace std::chrono_literals;

TEST(AsyncMutex, TryLockFailsWhileHeldAndSucceedsAfterRelease) {
  AsyncMutex mutex;
  auto first = mutex.try_lock();
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(mutex.try_lock().has_value());
  first->unlock();
  EXPECT_FALSE(first->owns_lock());
  EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(AsyncMutex, CancelledWaiterNeverGetsTheLock) {
  Runtime rt(4, 1);
  AsyncMutex mutex;
  rt.block_on([](AsyncMutex& mutex) -> asio::awaitable<void> {
    auto holder = mutex.try_lock();
    auto timed_out = co_await with_timeout(mutex.lock(), 10ms);
    EXPECT_FALSE(timed_out.has_value());
    holder.reset();
    // The lock is free again: the abandoned waiter did not take it over.
    auto next = mutex.try_lock();
    EXPECT_TRUE(next.has_value());
    next.reset();
    auto again = co_await mutex.lock();
    EXPECT_TRUE(again.owns_lock());
  }(mutex));
}

}  // namespace
}  // namespace zarvo::runtime
