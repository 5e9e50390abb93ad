#include "runtime/async_mutex.hpp"

#include "runtime/deadline.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn_task.hpp"
#include "runtime/task_queue.hpp"

#include <gtest/gtest.h>

#include "coroutine_pause.hpp"

namespace zarvo::runtime {
namespace {

using namespace std::chrono_literals;

using testing::pause;

TEST(AsyncMutex, TryLockFailsWhileHeldAndSucceedsAfterRelease) {
    AsyncMutex mutex;
    auto first = mutex.try_lock();
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(mutex.try_lock().has_value());
    first->unlock();
    EXPECT_FALSE(first->owns_lock());
    EXPECT_TRUE(mutex.try_lock().has_value());
}

// Lets go of a guard that a waiting coroutine keeps in its own frame. The guard is moved out first:
// that coroutine may end, and its frame with `held`, as soon as the lock is free.
void release_for_the_waiter(std::optional<AsyncMutex::Guard>& held) { auto last = std::move(held); }

constexpr int tasks = 8;
constexpr int rounds = 100;

TEST(AsyncMutex, GuardHeldAcrossWaitsExcludesOtherTasks) {
    Runtime rt(4, 1);
    AsyncMutex mutex;
    int counter = 0;  // deliberately plain: only the mutex orders the accesses
    auto total = rt.block_on([](AsyncMutex& mutex, int& counter) -> asio::awaitable<int> {
        auto ex = co_await asio::this_coro::executor;
        auto remaining = std::make_shared<std::atomic<int>>(tasks);
        // Held until the last task ends, so awaiting it waits for all of them.
        AsyncMutex finished;
        auto all_done = finished.try_lock();
        for (int t = 0; t < tasks; ++t) {
            asio::co_spawn(
                ex,
                [](AsyncMutex& m, int& c) -> asio::awaitable<void> {
                    for (int i = 0; i < rounds; ++i) {
                        auto guard = co_await m.lock();
                        int seen = c;
                        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
                        c = seen + 1;
                    }
                }(mutex, counter),
                [remaining, &all_done](std::exception_ptr) {
                    if (--*remaining == 0) release_for_the_waiter(all_done);
                });
        }
        auto wait = co_await finished.lock();
        auto guard = co_await mutex.lock();
        co_return counter;
    }(mutex, counter));
    EXPECT_EQ(total, tasks * rounds);
}

TEST(AsyncMutex, WaitersGetTheLockInArrivalOrder) {
    Runtime rt(4, 1);
    AsyncMutex mutex;
    auto order = rt.block_on([](AsyncMutex& mutex) -> asio::awaitable<std::vector<int>> {
        auto strand = asio::make_strand(co_await asio::this_coro::executor);
        auto holder = mutex.try_lock();
        auto order = std::make_shared<std::vector<int>>();
        auto remaining = std::make_shared<std::atomic<int>>(5);
        AsyncMutex finished;
        auto all_done = finished.try_lock();
        // One strand makes the waiters queue up in spawn order.
        for (int i = 0; i < 5; ++i) {
            asio::co_spawn(
                strand,
                [](AsyncMutex& m, int i, std::shared_ptr<std::vector<int>> order) -> asio::awaitable<void> {
                    auto guard = co_await m.lock();
                    order->push_back(i);
                    co_await pause(1ms);
                }(mutex, i, order),
                [remaining, &all_done](std::exception_ptr) {
                    if (--*remaining == 0) release_for_the_waiter(all_done);
                });
        }
        co_await pause(20ms);
        holder.reset();
        auto wait = co_await finished.lock();
        co_return *order;
    }(mutex));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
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

// When the holder lets go of the lock relative to the abort of a task waiting for it.
enum class Release { after_the_abort, racing_the_abort };

TEST(AsyncMutex, AbortedTaskBlockedOnTheLockNeverLosesIt) {
    for (auto release : {Release::after_the_abort, Release::racing_the_abort}) {
        SCOPED_TRACE(release == Release::after_the_abort ? "after the abort" : "racing the abort");
        for (int round = 0; round < 50; ++round) {
            Runtime rt(4, 1);
            AsyncMutex mutex;
            auto holder = mutex.try_lock();
            auto [started_tx, started_rx] = make_task_queue<int>(1);
            auto task =
                spawn_task(rt.executor(), [](AsyncMutex& m, TaskQueue<int>::Sender started) -> asio::awaitable<void> {
                    started.try_send(1);
                    auto guard = co_await m.lock();
                }(mutex, std::move(started_tx)));
            auto error = rt.block_on([](TaskHandle task, TaskQueue<int>::Receiver started,
                                        std::optional<AsyncMutex::Guard>& holder,
                                        Release release) -> asio::awaitable<std::exception_ptr> {
                co_await started.recv();
                co_await pause(1ms);
                task.abort();
                if (release == Release::racing_the_abort) holder.reset();
                co_return co_await task.join();
            }(task, std::move(started_rx), holder, release));
            if (release == Release::after_the_abort) {
                ASSERT_TRUE(error);
                EXPECT_THROW(std::rethrow_exception(error), boost::system::system_error);
            }
            holder.reset();
            // Whether the task got the lock first or was aborted while waiting, the lock is free now.
            EXPECT_TRUE(mutex.try_lock().has_value()) << "round " << round;
        }
    }
}

}  // namespace
}  // namespace zarvo::runtime
