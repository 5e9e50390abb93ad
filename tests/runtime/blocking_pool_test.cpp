/*
 * Checks that BlockingPool, directly and through Runtime::spawn_blocking, runs blocking jobs
 * beside each other up to its limit, queues the rest, lets idle threads end and shuts down in
 * order. HeldJobs supplies jobs that report their start and then block, so a test knows which
 * threads are occupied before it looks at the pool. The usual course is to post, wait for
 * all_started, check, and then release the jobs so that the pool can be joined.
 */
#include "runtime/blocking_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <boost/asio/use_future.hpp>

#include "runtime/runtime.hpp"

namespace zarvo::runtime {
namespace {

using namespace std::chrono_literals;

// Long enough for any loaded machine; reached only when the job the test waits for never runs.
constexpr auto never = 60s;

// Jobs that each hold a thread of the pool until released.
struct HeldJobs {
    std::promise<void> release;
    // Shared, because many jobs wait for the one release; a plain future could serve only one of
    // them.
    std::shared_future<void> released{release.get_future().share()};
    std::atomic<int> started{0};
    std::promise<void> all_started;
    // Must be set before the first job is posted, since the jobs read it without a lock.
    int expected = 0;

    auto job() {
        return [this] {
            // The atomic increment gives each job a different number, so exactly one reaches
            // expected and the promise is set once; setting it twice would throw.
            if (++started == expected) all_started.set_value();
            released.wait();
        };
    }
};

// Slow blocking work (a long search, a stalled transfer) as many as the machine has cores must not
// hold up a quick file call posted after it.
TEST(BlockingPool, AQuickCallRunsWhileEveryCoreHasASlowJob) {
    HeldJobs slow;
    Runtime rt(2);
    // hardware_concurrency may return 0 when the count is unknown, so at least two jobs are used.
    slow.expected = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    std::vector<std::future<void>> slow_ends;
    for (int i = 0; i < slow.expected; ++i)
        slow_ends.push_back(asio::co_spawn(rt.context(), rt.spawn_blocking(slow.job()), asio::use_future));
    ASSERT_EQ(slow.all_started.get_future().wait_for(never), std::future_status::ready);

    auto quick = asio::co_spawn(rt.context(), rt.spawn_blocking([] { return 42; }), asio::use_future);
    // The result is kept and the slow jobs are released before the assertion, because a failed
    // assertion returns at once and would leave them blocked.
    const auto status = quick.wait_for(never);
    slow.release.set_value();
    ASSERT_EQ(status, std::future_status::ready) << "the quick call waited behind the slow jobs";
    EXPECT_EQ(quick.get(), 42);
    for (auto& end : slow_ends) end.get();
}

TEST(BlockingPool, NeverGrowsPastItsLimitAndRunsTheRestInTurn) {
    HeldJobs held;
    held.expected = 2;
    std::promise<void> third_ran;
    // Declared last, so its threads are joined before what their jobs refer to goes.
    BlockingPool pool(2);
    pool.post(held.job());
    pool.post(held.job());
    pool.post([&] { third_ran.set_value(); });
    ASSERT_EQ(held.all_started.get_future().wait_for(never), std::future_status::ready);
    EXPECT_EQ(pool.thread_count(), 2u);
    auto third = third_ran.get_future();
    // A wait of zero only polls: both threads are held, so the third job must still be queued.
    EXPECT_EQ(third.wait_for(0s), std::future_status::timeout);
    held.release.set_value();
    EXPECT_EQ(third.wait_for(never), std::future_status::ready);
}

TEST(BlockingPool, AThreadIdleForItsKeepAliveEndsAndALaterJobStillRuns) {
    std::promise<void> first;
    std::promise<void> later;
    // With a first argument of 0 jobs still run, and the thread ends after 200 ms without work.
    BlockingPool pool(0, 200ms);
    pool.post([&] { first.set_value(); });
    ASSERT_EQ(first.get_future().wait_for(never), std::future_status::ready);
    const auto deadline = std::chrono::steady_clock::now() + never;
    while (pool.thread_count() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(pool.thread_count(), 0u);
    pool.post([&] { later.set_value(); });
    EXPECT_EQ(later.get_future().wait_for(never), std::future_status::ready) << "no thread came for a later job";
}

TEST(BlockingPool, StopDropsTheJobsNotStartedAndJoinWaitsForTheRunningOne) {
    HeldJobs held;
    held.expected = 1;
    std::atomic<bool> running_ended{false};
    std::atomic<bool> queued_ran{false};
    BlockingPool pool(1);
    pool.post([&, job = held.job()] {
        job();
        running_ended = true;
    });
    pool.post([&] { queued_ran = true; });
    ASSERT_EQ(held.all_started.get_future().wait_for(never), std::future_status::ready);
    // Stop comes before the release; the other way round the freed thread could take the queued
    // job first.
    pool.stop();
    held.release.set_value();
    pool.join();
    EXPECT_TRUE(running_ended);
    EXPECT_FALSE(queued_ran);
    // A job posted after stop and join is dropped and starts no thread.
    pool.post([&] { queued_ran = true; });
    EXPECT_EQ(pool.thread_count(), 0u);
    EXPECT_FALSE(queued_ran);
}

TEST(BlockingPool, JoinWithoutStopRunsEveryQueuedJobFirst) {
    std::atomic<int> ran{0};
    BlockingPool pool(1);
    // One thread and 20 jobs, so join normally finds a queue that it must let run out.
    for (int i = 0; i < 20; ++i) pool.post([&] { ++ran; });
    pool.join();
    EXPECT_EQ(ran, 20);
    EXPECT_EQ(pool.thread_count(), 0u);
}

}  // namespace
}  // namespace zarvo::runtime
