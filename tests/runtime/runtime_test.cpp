#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace zarvo::runtime {
namespace {

TEST(Runtime, SpawnBlockingRunsOffTheWorkersAndResumesOnTheCallersExecutor) {
    Runtime rt(2, 2);
    auto result = rt.block_on([](Runtime& rt) -> asio::awaitable<std::pair<bool, bool>> {
        auto caller = std::this_thread::get_id();
        auto blocking_thread = co_await rt.spawn_blocking([] { return std::this_thread::get_id(); });
        const bool back_on_workers = rt.context().get_executor().running_in_this_thread();
        co_return std::pair{blocking_thread != caller, back_on_workers};
    }(rt));
    EXPECT_TRUE(result.first) << "the blocking function ran on a worker thread";
    EXPECT_TRUE(result.second) << "the caller did not resume on the worker pool";
}

TEST(Runtime, SpawnBlockingPassesResultsAndExceptions) {
    Runtime rt(2, 2);
    auto text = rt.block_on(rt.spawn_blocking([] { return std::string("done"); }));
    EXPECT_EQ(text, "done");
    int touched = 0;
    rt.block_on(rt.spawn_blocking([&] { touched = 1; }));
    EXPECT_EQ(touched, 1);
    EXPECT_THROW(rt.block_on(rt.spawn_blocking([]() -> int { throw std::runtime_error("blocking failed"); })),
                 std::runtime_error);
}

// The job's function may refer to its caller's frame, so a cancellation that comes while the job
// runs never cuts the wait for it short; a call made after the cancellation ends before its job runs.
TEST(Runtime, SpawnBlockingRunsToItsEndWhenTheCallerIsCancelled) {
    Runtime rt(2, 2);
    std::promise<void> started;
    std::promise<void> cancelled;
    std::promise<std::exception_ptr> ended;
    std::vector<int> results;  // written by the task only, read once it has ended
    bool second_job_ran = false;
    auto strand = asio::make_strand(rt.context());
    asio::cancellation_signal cancel;
    asio::co_spawn(
        strand,
        [](Runtime& rt, std::promise<void>& started, std::future<void> cancelled, std::vector<int>& results,
           bool& second_job_ran) -> asio::awaitable<void> {
            auto wait_for_cancel = [&] {
                started.set_value();
                cancelled.wait();
                return 1;
            };
            const int first = co_await rt.spawn_blocking(wait_for_cancel);
            results.push_back(first);
            auto second = [&second_job_ran] { second_job_ran = true; };
            co_await rt.spawn_blocking(second);
            results.push_back(2);
        }(rt, started, cancelled.get_future(), results, second_job_ran),
        asio::bind_cancellation_slot(cancel.slot(), [&ended](std::exception_ptr error) { ended.set_value(error); }));
    started.get_future().wait();
    // On the task's strand, so the cancellation is recorded before the first job may end.
    asio::post(strand, [&] {
        cancel.emit(asio::cancellation_type::terminal);
        cancelled.set_value();
    });
    auto error = ended.get_future().get();
    EXPECT_EQ(results, std::vector<int>{1});
    EXPECT_FALSE(second_job_ran);
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), boost::system::system_error);
}

// A task started from a worker stays on that worker's thread, so its completions need no hand-off.
TEST(Runtime, WorkStartedOnAWorkerStaysOnItsThread) {
    Runtime rt(4, 1);
    auto same = rt.block_on([](Runtime& rt) -> asio::awaitable<bool> {
        const auto parent = std::this_thread::get_id();
        auto child = asio::co_spawn(
            rt.executor(), []() -> asio::awaitable<std::thread::id> { co_return std::this_thread::get_id(); }(),
            asio::use_awaitable);
        const auto ran_on = co_await std::move(child);
        co_return ran_on == parent;
    }(rt));
    EXPECT_TRUE(same);
}

// Work that enters from outside the pool is spread over the workers in turn.
TEST(Runtime, WorkFromOutsideIsSpreadOverTheWorkers) {
    Runtime rt(2, 1);
    std::set<std::thread::id> threads;
    for (int i = 0; i < 4; ++i) {
        threads.insert(
            rt.block_on([]() -> asio::awaitable<std::thread::id> { co_return std::this_thread::get_id(); }()));
    }
    EXPECT_EQ(threads.size(), 2u);
}

TEST(Runtime, HandlerExceptionReachesJoinAndTheWorkersKeepServing) {
    Runtime rt(2, 1);
    asio::post(rt.executor(), [] { throw std::logic_error("escaped"); });
    auto after = rt.block_on([]() -> asio::awaitable<int> { co_return 3; }());
    EXPECT_EQ(after, 3);
    rt.shutdown();
    EXPECT_THROW(rt.join(), std::logic_error);
}

// Shutdown lets queued work finish even where it is handed to a worker that had already run out
// of work, and back from there to one that ran out meanwhile: such a step would otherwise never run,
// and what it holds would be freed only with the runtime, after the application it refers to.
TEST(Runtime, ShutdownRunsWorkHandedToWorkersThatHadRunOut) {
    Runtime rt(2, 1);
    asio::io_context& first = rt.context();
    asio::io_context& second = rt.context();
    ASSERT_NE(&first, &second);
    std::atomic<int> steps{0};
    asio::steady_timer pause(first, std::chrono::milliseconds(50));
    pause.async_wait([&](boost::system::error_code) {
        // The second worker had nothing to do from the start of the shutdown.
        asio::post(second, [&] {
            ++steps;
            asio::post(first, [&] { ++steps; });
        });
    });
    rt.shutdown();
    rt.join();
    EXPECT_EQ(steps.load(), 2);
}

TEST(Runtime, StopEndsAllThreadsWithWorkPending) {
    Runtime rt(2, 1);
    asio::steady_timer forever(rt.context(), asio::steady_timer::time_point::max());
    forever.async_wait([](boost::system::error_code) {});
    rt.stop();
    rt.join();
    SUCCEED();
}

}  // namespace
}  // namespace zarvo::runtime
