/*
 * Drives a one-value channel between a ReplySender and a ReplyReceiver through its possible
 * endings: a value arrives, the sender is dropped, the receiver goes away, or a timer beats the
 * value. The receiving side takes the result either by awaiting recv() or by passing a function to
 * then(). Both report a dropped sender as nullopt, while the sender sees a lost receiver through
 * is_closed() and a false result from send(). The table tests run each ending both before and
 * after the receiver starts listening.
 */
#include "runtime/reply_slot.hpp"

#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include "coroutine_pause.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <future>
#include <string>
#include <thread>

namespace zarvo::runtime {
namespace {

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;

// When the sending side acts, relative to the receiver starting to wait.
enum class Timing { before_wait, while_waiting };

using testing::pause;

TEST(ReplySlot, ReceiverGetsTheValueOrLearnsTheSenderWasDropped) {
    struct Case {
        const char* name;
        Timing timing;
        bool sends;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"sent before the wait", Timing::before_wait, true, "answer"},
        {"sent while waiting", Timing::while_waiting, true, "answer"},
        {"dropped before the wait", Timing::before_wait, false, std::nullopt},
        {"dropped while waiting", Timing::while_waiting, false, std::nullopt},
    };
    Runtime rt(2, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = rt.block_on([](Case c) -> asio::awaitable<std::optional<std::string>> {
            auto [tx, rx] = make_reply_slot<std::string>();
            // Takes the sender by value, so it is destroyed when the call returns. With sends
            // false, that destruction is the drop the receiver has to notice.
            auto act = [c](ReplySender<std::string> s) {
                if (c.sends) {
                    EXPECT_TRUE(s.send("answer"));
                }
            };
            if (c.timing == Timing::before_wait) {
                act(std::move(tx));
            } else {
                // The sender and act go in as parameters, not captures: the coroutine frame keeps
                // its parameters, whereas the closure object dies at the end of this statement,
                // while the coroutine is still pausing.
                asio::co_spawn(
                    co_await asio::this_coro::executor,
                    [](ReplySender<std::string> s, decltype(act) act) -> asio::awaitable<void> {
                        co_await pause(20ms);
                        act(std::move(s));
                    }(std::move(tx), act),
                    asio::detached);
            }
            co_return co_await std::move(rx).recv();
        }(c));
        EXPECT_EQ(got, c.expected);
    }
}

// A receiver that hands its value to a function instead of a wait: the function runs once, on the
// thread that sends or drops the sender, or at once on the caller's when that already happened.
TEST(ReplySlot, ThenGetsTheValueOnTheThreadThatSendsIt) {
    struct Case {
        const char* name;
        bool sends_first;
        bool sends;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"sent before then", true, true, "answer"},
        {"sent after then", false, true, "answer"},
        {"dropped before then", true, false, std::nullopt},
        {"dropped after then", false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [tx, rx] = make_reply_slot<std::string>();
        auto act = [&c](ReplySender<std::string> s) {
            if (c.sends) {
                EXPECT_TRUE(s.send("answer"));
            }
        };
        std::promise<std::pair<std::optional<std::string>, std::thread::id>> called;
        int calls = 0;
        // Reports the thread along with the value. A second call would also make set_value throw,
        // since a promise can be fulfilled only once.
        auto record = [&](std::optional<std::string> value) {
            ++calls;
            called.set_value({std::move(value), std::this_thread::get_id()});
        };
        // This holds when the send comes first: then() finds the result ready and runs the
        // function on this very thread.
        std::thread::id sender_thread = std::this_thread::get_id();
        if (c.sends_first) {
            act(std::move(tx));
            std::move(rx).then(record);
        } else {
            std::move(rx).then(record);
            // The lambda is mutable because it moves the captured sender out; the drop thus
            // happens inside act, on the new thread.
            std::thread other([&act, s = std::move(tx)]() mutable { act(std::move(s)); });
            // Read before join(), after which get_id() no longer names the thread.
            sender_thread = other.get_id();
            other.join();
        }
        auto [value, thread] = called.get_future().get();
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(thread, sender_thread);
        // A plain int is enough, because the other thread, if there was one, has been joined.
        EXPECT_EQ(calls, 1);
    }
}

TEST(ReplySlot, SenderLearnsTheReceiverIsGone) {
    auto [tx, rx] = make_reply_slot<int>();
    EXPECT_FALSE(tx.is_closed());
    { auto gone = std::move(rx); }
    // The receiver was moved into a local that died at the end of its block.
    EXPECT_TRUE(tx.is_closed());
    EXPECT_FALSE(tx.send(1));
}

TEST(ReplySlot, SecondSendFails) {
    Runtime rt(2, 1);
    auto [tx, rx] = make_reply_slot<int>();
    EXPECT_TRUE(tx.send(1));
    EXPECT_FALSE(tx.send(2));
    // The refused second value must not replace the first: 1 comes back, not 2.
    auto got = rt.block_on(std::move(rx).recv());
    EXPECT_EQ(got, 1);
}

TEST(ReplySlot, TimerWinningTheRaceClosesTheSlot) {
    Runtime rt(4, 1);
    auto [tx, rx] = make_reply_slot<int>();
    // Only the receiver moves into the coroutine. The sender stays alive in the test, so the timer
    // alone can end this race.
    auto timer_won = rt.block_on([](ReplyReceiver<int> rx) -> asio::awaitable<bool> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 20ms);
        // The || operator cancels the losing wait and yields a variant whose index tells the
        // winner: 0 for recv(), 1 for the timer.
        auto winner = co_await (std::move(rx).recv() || timer.async_wait(asio::use_awaitable));
        co_return winner.index() == 1;
    }(std::move(rx)));
    EXPECT_TRUE(timer_won);
    EXPECT_TRUE(tx.is_closed());
    EXPECT_FALSE(tx.send(5));
}

TEST(ReplySlot, ValueWinningTheRaceIsDelivered) {
    Runtime rt(4, 1);
    auto [tx, rx] = make_reply_slot<int>();
    auto got = rt.block_on([](ReplySender<int> tx, ReplyReceiver<int> rx) -> asio::awaitable<std::optional<int>> {
        auto ex = co_await asio::this_coro::executor;
        asio::co_spawn(
            ex,
            [](ReplySender<int> s) -> asio::awaitable<void> {
                co_await pause(10ms);
                s.send(42);
            }(std::move(tx)),
            asio::detached);
        // Far longer than the 10ms before the send. The operator also waits for the loser to end,
        // so block_on returns promptly only because the timer gets cancelled.
        asio::steady_timer timer(ex, std::chrono::hours(1));
        auto winner = co_await (std::move(rx).recv() || timer.async_wait(asio::use_awaitable));
        // A timer win would turn into nullopt and so fail the comparison with 42.
        if (winner.index() != 0) co_return std::nullopt;
        co_return std::get<0>(winner);
    }(std::move(tx), std::move(rx)));
    EXPECT_EQ(got, 42);
}

}  // namespace
}  // namespace zarvo::runtime
