/*
 * Checks the arithmetic that turns a duration into a deadline, and the wrapper that races a
 * coroutine against a time limit. The first part compares computed time points with exact values;
 * the others run with_timeout on a Runtime and look at the value, the empty result or the
 * exception that comes back.
 */
#include "runtime/deadline.hpp"

#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zarvo::runtime {
namespace {

using namespace std::chrono_literals;

// One fixed now serves all cases, so the expected values are exact. Zero and negative durations
// give now itself, never a point in the past.
TEST(Deadline, SaturatesInsteadOfOverflowing) {
    const auto now = Clock::now();
    const auto max = Clock::time_point::max();
    struct Case {
        const char* name;
        Clock::time_point got;
        Clock::time_point expected;
    };
    // The hours and seconds maxima do not even fit the clock's finer ticks, so they must be caught
    // before conversion. With now at 100 and max at 1000, a room of 900 gives 1000 and 899 gives
    // 999: clamping must not start early.
    const Case cases[] = {
        {"zero", deadline_after(0s, now), now},
        {"negative", deadline_after(-5s, now), now},
        {"one second", deadline_after(1s, now), now + 1s},
        {"thirty seconds in ms", deadline_after(30000ms, now), now + 30s},
        {"max nanoseconds", deadline_after(std::chrono::nanoseconds::max(), now), max},
        {"max hours", deadline_after(std::chrono::hours::max(), now), max},
        {"max seconds", deadline_after(std::chrono::seconds::max(), now), max},
        {"huge floating seconds", deadline_after(std::chrono::duration<double>(1e300), now), max},
        {"exactly the room left", deadline_after(max - now, now), max},
        {"one tick short of the room", deadline_after((max - now) - Clock::duration(1), now), max - Clock::duration(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.expected);
    }
}

asio::awaitable<int> after(std::chrono::milliseconds d, int value) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(asio::use_awaitable);
    co_return value;
}

TEST(Deadline, WithTimeoutReportsTheWinner) {
    Runtime rt(2, 1);
    auto fast = rt.block_on(with_timeout(after(1ms, 7), std::chrono::hours(1)));
    EXPECT_EQ(fast, 7);
    auto slow = rt.block_on(with_timeout(after(std::chrono::hours(1), 7), 10ms));
    EXPECT_EQ(slow, std::nullopt);
    // An overflow here would put the deadline in the past and yield nullopt instead of 8.
    auto unbounded = rt.block_on(with_timeout(after(1ms, 8), std::chrono::nanoseconds::max()));
    EXPECT_EQ(unbounded, 8);
}

TEST(Deadline, WithTimeoutRethrowsAnEarlyFailureWithoutWaitingOutTheTimer) {
    Runtime rt(2, 1);
    // A one-hour limit: if the failure waited for the timer, this test would hang.
    auto failing = []() -> asio::awaitable<int> {
        throw std::runtime_error("boom");
        // Never reached, but it makes the lambda a coroutine, so the throw happens when the body
        // runs inside with_timeout and not at the call.
        co_return 0;
    };
    EXPECT_THROW(rt.block_on(with_timeout(failing(), std::chrono::hours(1))), std::runtime_error);
}

}  // namespace
}  // namespace zarvo::runtime
