/*
 * Starts threads through both spawn functions and, where name and stack size matter, lets the new
 * thread look at itself, so the values come from the running thread and not from the request.
 * Results reach the test thread through captured references that are read after a join, or through
 * a promise when the thread is detached.
 */
#include "runtime/thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>
#include <memory>
#include <string>

namespace zarvo::runtime {
namespace {

struct Seen {
    std::string name;
    std::size_t stack = 0;
};

Seen look_at_this_thread() {
    Seen seen;
    // Linux limits a thread name to 15 bytes and a terminating null, so
    // `a-name-longer-than-fifteen` comes back as `a-name-longer-t`.
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    seen.name = name;
    pthread_attr_t attr;
    ::pthread_getattr_np(::pthread_self(), &attr);
    ::pthread_attr_getstacksize(&attr, &seen.stack);
    ::pthread_attr_destroy(&attr);
    return seen;
}

TEST(SpawnThread, RunsWithTheChosenNameAndStackSize) {
    struct Case {
        std::string name;
        std::size_t stack;
        std::string seen_name;
        std::size_t at_least;
    };
    const Case cases[] = {
        {"zarvo-worker", 8 << 20, "zarvo-worker", 8 << 20},
        {"a-name-longer-than-fifteen", 256 << 10, "a-name-longer-t", 256 << 10},
        {"tiny", 1, "tiny", PTHREAD_STACK_MIN},  // raised to the smallest stack the system allows
    };
    for (const Case& c : cases) {
        // Written by the new thread without a lock; the join below orders that write before the
        // reads.
        Seen seen;
        Thread thread = spawn_thread(c.name, c.stack, [&] { seen = look_at_this_thread(); });
        EXPECT_TRUE(thread.joinable());
        thread.join();
        EXPECT_FALSE(thread.joinable());
        EXPECT_EQ(seen.name, c.seen_name);
        EXPECT_GE(seen.stack, c.at_least) << c.name;
    }
}

TEST(SpawnThread, TakesMoveOnlyWorkAndJoinsOnDestruction) {
    auto value = std::make_unique<int>(41);
    int result = 0;
    {
        // Its destructor at the end of the block has to join, since `result` is read right after
        // it.
        Thread moved;
        Thread thread =
            spawn_thread("move-only", 64 << 10, [value = std::move(value), &result] { result = *value + 1; });
        moved = std::move(thread);
        EXPECT_FALSE(thread.joinable());
        EXPECT_TRUE(moved.joinable());
    }
    EXPECT_EQ(result, 42);
}

TEST(SpawnThread, DetachedThreadRunsOnItsOwn) {
    std::promise<Seen> promise;
    std::future<Seen> future = promise.get_future();
    // With nothing to join, the future's `get` is the only wait for this thread. The lambda is
    // mutable because `set_value` changes the promise it owns.
    spawn_detached_thread("detached", 128 << 10,
                          [promise = std::move(promise)]() mutable { promise.set_value(look_at_this_thread()); });
    Seen seen = future.get();
    EXPECT_EQ(seen.name, "detached");
    EXPECT_GE(seen.stack, std::size_t{128 << 10});
}

}  // namespace
}  // namespace zarvo::runtime
