/*
 * Starts coroutines with spawn_task() and follows them through the returned handle: abort() ends
 * one at a wait, join() gives its outcome as an exception_ptr, and is_finished() tells that it is
 * over. The abort test uses a second queue as a start signal, so that the abort reaches a task
 * that is already running.
 */
#include "runtime/spawn_task.hpp"

#include "runtime/runtime.hpp"
#include "runtime/task_queue.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zarvo::runtime {
namespace {

// What the spawned task waits on when it is aborted.
enum class Wait { timer, queue_receive };

TEST(SpawnTask, AbortEndsTheTaskAtItsNextWait) {
    for (auto wait : {Wait::timer, Wait::queue_receive}) {
        SCOPED_TRACE(wait == Wait::timer ? "timer" : "queue receive");
        Runtime rt(4, 1);
        // tx stays alive for the whole round although nothing is sent. Otherwise the receive would
        // end by itself for want of senders, and the abort would not be what is tested.
        auto [tx, rx] = make_task_queue<int>(1);
        // Shared with the task, whose frame holds its own reference.
        auto reached_end = std::make_shared<std::atomic<bool>>(false);
        auto [started_tx, started_rx] = make_task_queue<int>(1);
        auto handle = spawn_task(rt.executor(),
                                 [](Wait wait, TaskQueue<int>::Receiver rx, TaskQueue<int>::Sender started,
                                    std::shared_ptr<std::atomic<bool>> end) -> asio::awaitable<void> {
                                     // Sent before the wait begins, so the abort may arrive just
                                     // before the task waits or during the wait; both must end it.
                                     started.try_send(1);
                                     if (wait == Wait::timer) {
                                         asio::steady_timer forever(co_await asio::this_coro::executor,
                                                                    asio::steady_timer::time_point::max());
                                         co_await forever.async_wait(asio::use_awaitable);
                                     } else {
                                         co_await rx.recv();
                                     }
                                     *end = true;
                                 }(wait, std::move(rx), std::move(started_tx), reached_end));
        auto error =
            rt.block_on([](TaskHandle handle, TaskQueue<int>::Receiver started) -> asio::awaitable<std::exception_ptr> {
                co_await started.recv();
                // This handle is a copy. The task's end must still show through the original,
                // which is checked below with is_finished().
                handle.abort();
                co_return co_await handle.join();
            }(handle, std::move(started_rx)));
        EXPECT_TRUE(handle.is_finished());
        // The flag is set right after the wait, so false shows that the abort came out of the wait
        // as an exception and skipped the rest.
        EXPECT_FALSE(*reached_end);
        ASSERT_TRUE(error);
        try {
            std::rethrow_exception(error);
        } catch (const boost::system::system_error& e) {
            EXPECT_EQ(e.code(), asio::error::operation_aborted);
        }
        handle.abort();  // after the end: nothing happens
    }
}

TEST(SpawnTask, JoinYieldsTheOutcome) {
    Runtime rt(2, 1);
    auto ok = spawn_task(rt.executor(), []() -> asio::awaitable<void> { co_return; }());
    auto failed = spawn_task(rt.executor(), []() -> asio::awaitable<void> {
        throw std::runtime_error("task failed");
        // Never reached, but it makes the lambda a coroutine. Without it the throw would happen in
        // the call itself, before spawn_task() had a task to run.
        co_return;
    }());
    EXPECT_EQ(rt.block_on(ok.join()), nullptr);
    // join() returns the task's exception instead of throwing it, and null stands for success.
    auto error = rt.block_on(failed.join());
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), std::runtime_error);
    EXPECT_TRUE(ok.is_finished());
    EXPECT_TRUE(failed.is_finished());
    // A second join after the end answers at once.
    EXPECT_EQ(rt.block_on(ok.join()), nullptr);
}

}  // namespace
}  // namespace zarvo::runtime
