/*
 * Exercises a bounded queue between coroutines and threads: order of delivery, waiting when full
 * or empty, and how each side learns that the other is gone. Strong senders keep the queue open,
 * weak ones do not, and a receiver gets nullopt once the senders are gone and the buffer is
 * drained. Many tests therefore move their own sender into a short-lived local called gone; while
 * it lived, the receive loop after it would not end. Waiting operations run on a Runtime through
 * block_on, whereas the try_ calls need no executor.
 */
#include "runtime/task_queue.hpp"

#include "runtime/deadline.hpp"
#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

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
        // The same coroutine sends and then receives, so all items must fit the buffer. Three fit
        // into four places; a fifth item would wait for a receive that never comes.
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
    // Taken before tx moves into the coroutine, so the test can check afterwards that no strong
    // sender remains. The weak one must not keep the receiver waiting.
    auto weak = tx.downgrade();
    auto result = rt.block_on([](Queue::Sender tx, Queue::Receiver rx) -> asio::awaitable<std::optional<int>> {
        auto ex = co_await asio::this_coro::executor;
        asio::co_spawn(
            ex,
            [](Queue::Sender last) -> asio::awaitable<void> {
                co_await settle();
                (void)last;  // dropped here, while the receiver waits
            }(std::move(tx)),
            asio::detached);
        // Nothing is ever sent, so only the loss of the last sender can finish this receive.
        co_return co_await rx.recv();
    }(std::move(tx), std::move(rx)));
    EXPECT_FALSE(result.has_value());
    EXPECT_FALSE(weak.upgrade().has_value());
}

// Sends made one after another take their places in line at the call, even when the queue is full
// and the results are awaited in the opposite order, on other workers.
TEST(TaskQueue, SendInOrderQueuesAtTheCallWhateverOrderTheResultsAreAwaitedIn) {
    Runtime rt(4, 1);
    auto [tx, rx] = make_task_queue<int>(1);
    std::vector<asio::awaitable<bool>> sends;
    // An asio awaitable does not run its body until awaited, so the place in line must be taken in
    // the call itself. Value 1 gets the single buffer place, and 2, 3 and 4 line up behind it.
    for (int i = 1; i <= 4; ++i) sends.push_back(tx.send_in_order(i));
    { auto gone = std::move(tx); }
    std::vector<std::future<bool>> results;
    // Starts the sends as 4, 3, 2, 1. Had they queued only when awaited, the received order could
    // follow this one.
    for (auto it = sends.rbegin(); it != sends.rend(); ++it) {
        results.push_back(asio::co_spawn(rt.executor(), std::move(*it), asio::use_future));
    }
    auto received = rt.block_on([](Queue::Receiver rx) -> asio::awaitable<std::vector<int>> {
        // Gives the reversed awaits time to start before anything is received and room appears.
        co_await settle();
        std::vector<int> out;
        while (auto item = co_await rx.recv()) out.push_back(*item);
        co_return out;
    }(std::move(rx)));
    EXPECT_EQ(received, (std::vector<int>{1, 2, 3, 4}));
    // Every send has to report success, although the last sender was dropped before any of them
    // was awaited.
    for (auto& result : results) EXPECT_TRUE(result.get());
}

// How the receiving side goes away while senders wait for room.
enum class ReceiverEnd { dropped, closed };

TEST(TaskQueue, ReceiverGoingAwayFailsEveryBlockedSender) {
    for (auto end : {ReceiverEnd::dropped, ReceiverEnd::closed}) {
        SCOPED_TRACE(end == ReceiverEnd::dropped ? "dropped" : "closed");
        Runtime rt(4, 1);
        auto [tx, rx] = make_task_queue<int>(2);
        // Fills both places, so the three sends started below have to wait.
        ASSERT_EQ(tx.try_send(1), TrySendResult::sent);
        ASSERT_EQ(tx.try_send(2), TrySendResult::sent);
        auto outcome =
            rt.block_on([](Queue::Sender tx, Queue::Receiver rx,
                           ReceiverEnd end) -> asio::awaitable<std::pair<std::vector<bool>, std::vector<int>>> {
                auto ex = co_await asio::this_coro::executor;
                // Eight places for three reports, so reporting never waits. Each task holds a copy
                // of done_tx and the original is dropped after the loop, so the loop that reads
                // done_rx ends once all three tasks are over.
                auto [done_tx, done_rx] = make_task_queue<bool>(8);
                for (int i = 0; i < 3; ++i) {
                    asio::co_spawn(
                        ex,
                        [](Queue::Sender s, TaskQueue<bool>::Sender done, int v) -> asio::awaitable<void> {
                            co_await done.send(co_await s.send(v));
                        }(tx, done_tx, 10 + i),
                        asio::detached);
                }
                { auto gone = std::move(done_tx); }
                // Lets the sends park first. One that came later would find the queue closed and
                // yield false all the same.
                co_await settle();
                std::vector<int> drained;
                if (end == ReceiverEnd::dropped) {
                    auto gone = std::move(rx);
                } else {
                    // Closing keeps what is buffered: 1 and 2 can still be read. The room this
                    // frees must not admit the waiting 10, 11 or 12. This coroutine still holds
                    // tx, so it is the close that ends the loop.
                    rx.close();
                    while (auto item = co_await rx.recv()) drained.push_back(*item);
                }
                std::vector<bool> sends;
                while (auto ok = co_await done_rx.recv()) sends.push_back(*ok);
                EXPECT_TRUE(tx.is_closed());
                // A send that starts after the end must fail at once instead of waiting for room.
                bool late = co_await tx.send(99);
                EXPECT_FALSE(late);
                co_return std::pair{sends, drained};
            }(std::move(tx), std::move(rx), end));
        EXPECT_EQ(outcome.first, (std::vector<bool>{false, false, false}));
        if (end == ReceiverEnd::closed) {
            EXPECT_EQ(outcome.second, (std::vector<int>{1, 2}));
        }
    }
}

TEST(TaskQueue, TrySendDistinguishesFullFromClosed) {
    auto [tx, rx] = make_task_queue<int>(2);
    struct Step {
        const char* what;
        std::function<void()> before;
        TrySendResult expected;
    };
    // Held in an optional so that a step in the table can destroy the receiver with reset().
    std::optional<Queue::Receiver> receiver(std::move(rx));
    std::vector<Step> steps = {
        {"room", [] {}, TrySendResult::sent},
        {"last room", [] {}, TrySendResult::sent},
        {"full", [] {}, TrySendResult::full},
        {"room again after a receive", [&] { EXPECT_EQ(receiver->try_recv(), 1); }, TrySendResult::sent},
        {"receiver dropped", [&] { receiver.reset(); }, TrySendResult::closed},
    };
    int value = 0;
    for (auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.before();
        // Values count up from 1 even when refused. 1 and 2 fill the queue, 3 is refused, taking
        // out 1 makes room for 4, and 5 meets a closed queue.
        EXPECT_EQ(tx.try_send(++value), step.expected);
    }
}

TEST(TaskQueue, WeakSenderUpgradesOnlyWhileAStrongSenderLives) {
    auto [tx, rx] = make_task_queue<int>(4);
    auto weak = tx.downgrade();
    {
        // A successful upgrade is a strong sender of its own, living until the end of this block.
        // The 7 it sends stays in the queue after it.
        auto upgraded = weak.upgrade();
        ASSERT_TRUE(upgraded.has_value());
        EXPECT_EQ(upgraded->try_send(7), TrySendResult::sent);
    }
    auto copy = tx;
    { auto gone = std::move(tx); }
    EXPECT_TRUE(weak.upgrade().has_value()) << "a copy still keeps the queue open";
    { auto gone = std::move(copy); }
    EXPECT_FALSE(weak.upgrade().has_value());
    // Losing every sender does not discard the buffer: 7 is still there, and only then is the
    // queue empty.
    EXPECT_EQ(rx.try_recv(), 7);
    EXPECT_EQ(rx.try_recv(), std::nullopt);
}

TEST(TaskQueue, KeepsEachProducersOrderAcrossThreads) {
    constexpr int producers = 4;
    constexpr int per_producer = 500;
    Runtime rt(4, 1);
    // Eight places for 2000 items, so producers have to wait repeatedly and the order is tested
    // across those waits as well.
    auto [tx, rx] = make_task_queue<std::pair<int, int>>(8);
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        // Each producer has its own io_context thread, so sends really come from other threads.
        threads.emplace_back([p, tx = tx] {
            asio::io_context io;
            asio::co_spawn(
                io,
                [](int p, TaskQueue<std::pair<int, int>>::Sender tx) -> asio::awaitable<void> {
                    for (int i = 0; i < per_producer; ++i) {
                        bool sent = co_await tx.send({p, i});
                        EXPECT_TRUE(sent);
                    }
                }(p, tx),
                asio::detached);
            // Returns when the coroutine has finished its sends. The thread's own copy of the
            // sender goes when the thread ends, so the receive loop ends only after all producers
            // are through.
            io.run();
        });
    }
    { auto gone = std::move(tx); }
    auto next = rt.block_on([](TaskQueue<std::pair<int, int>>::Receiver rx) -> asio::awaitable<std::vector<int>> {
        std::vector<int> next(producers, 0);
        while (auto item = co_await rx.recv()) {
            // next[p] is the number expected next from producer p. Producers may interleave
            // freely: {0,0}, {1,0}, {0,1} passes, but {0,1} before {0,0} fails.
            EXPECT_EQ(item->second, next[item->first]) << "producer " << item->first;
            next[item->first] = item->second + 1;
        }
        co_return next;
    }(std::move(rx)));
    for (auto& t : threads) t.join();
    // The loop above catches gaps and swaps; this also catches items lost at the end, since each
    // counter must have reached 500.
    EXPECT_EQ(next, std::vector<int>(producers, per_producer));
}

TEST(TaskQueue, BlockedSendersAreAdmittedInArrivalOrder) {
    Runtime rt(2, 1);
    auto [tx, rx] = make_task_queue<int>(1);
    auto received = rt.block_on([](Queue::Sender tx, Queue::Receiver rx) -> asio::awaitable<std::vector<int>> {
        // One strand makes the senders reach their waits in spawn order.
        auto strand = asio::make_strand(co_await asio::this_coro::executor);
        // Takes the only place, so that 1 to 5 all have to wait in line.
        EXPECT_EQ(tx.try_send(0), TrySendResult::sent);
        for (int i = 1; i <= 5; ++i) {
            asio::co_spawn(
                strand, [](Queue::Sender s, int v) -> asio::awaitable<void> { co_await s.send(v); }(tx, i),
                asio::detached);
        }
        { auto gone = std::move(tx); }
        // The senders must be parked before the first receive, or this would not test the order of
        // waiting ones. Their copies of tx keep the queue open meanwhile.
        co_await settle();
        std::vector<int> out;
        while (auto item = co_await rx.recv()) out.push_back(*item);
        co_return out;
    }(std::move(tx), std::move(rx)));
    EXPECT_EQ(received, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(TaskQueue, CancelledWaitsLeaveTheQueueIntact) {
    Runtime rt(2, 1);
    auto [tx, rx] = make_task_queue<int>(1);
    rt.block_on([](Queue::Sender tx, Queue::Receiver rx) -> asio::awaitable<void> {
        // A receive that times out must not swallow the next item.
        auto early = co_await with_timeout(rx.recv(), 10ms);
        EXPECT_EQ(early, std::nullopt);
        // tx was alive during the timed receive, so that nullopt came from the timeout. Had the
        // abandoned wait stayed registered, it could take this 1 in place of the receive below.
        bool sent = co_await tx.send(1);
        EXPECT_TRUE(sent);
        // A send that times out on a full queue must not enqueue its value later.
        auto blocked = co_await with_timeout(tx.send(2), 10ms);
        EXPECT_EQ(blocked, std::nullopt);
        auto first = co_await rx.recv();
        EXPECT_EQ(first, 1);
        // Receiving 1 has made room. A cancelled send still standing in line would have put its 2
        // here.
        EXPECT_EQ(rx.try_recv(), std::nullopt);
        EXPECT_EQ(tx.try_send(3), TrySendResult::sent);
        auto third = co_await rx.recv();
        EXPECT_EQ(third, 3);
    }(std::move(tx), std::move(rx)));
}

TEST(TaskQueue, SenderDroppedWhileParkedInSendStillDeliversItsValue) {
    Runtime rt(2, 1);
    auto [tx, rx] = make_task_queue<int>(1);
    auto outcome = rt.block_on(
        [](Queue::Sender tx, Queue::Receiver rx) -> asio::awaitable<std::pair<std::vector<int>, std::optional<bool>>> {
            auto ex = co_await asio::this_coro::executor;
            EXPECT_EQ(tx.try_send(1), TrySendResult::sent);
            auto [done_tx, done_rx] = make_task_queue<bool>(1);
            // The send outlives the only sending end that started it: it parks, then the end is dropped.
            asio::co_spawn(
                ex,
                [](asio::awaitable<bool> send, TaskQueue<bool>::Sender done) -> asio::awaitable<void> {
                    // The result goes through a queue of its own, whose single place is free, so
                    // try_send is enough.
                    done.try_send(co_await std::move(send));
                }(tx.send(2), std::move(done_tx)),
                asio::detached);
            // Lets the send park on the full queue while its sender still exists, which is the
            // case under test.
            co_await settle();
            { auto gone = std::move(tx); }
            std::vector<int> out;
            while (auto item = co_await rx.recv()) out.push_back(*item);
            // Receiving 1 makes room for the parked 2, and only after that may the queue end. The
            // report tells success (true) from a refused send (false) and from a task that ended
            // without reporting (nullopt).
            co_return std::pair{out, co_await done_rx.recv()};
        }(std::move(tx), std::move(rx)));
    EXPECT_EQ(outcome.first, (std::vector<int>{1, 2}));
    EXPECT_EQ(outcome.second, true);
}

TEST(TaskQueue, WeakUpgradeRacingTheLastDropEitherFailsOrYieldsAWorkingSender) {
    Runtime rt(2, 1);
    for (int round = 0; round < 200; ++round) {
        auto [tx, rx] = make_task_queue<int>(4);
        auto weak = tx.downgrade();
        // The optional lets the other thread destroy the last strong sender at a moment of its
        // own, with reset().
        std::optional<Queue::Sender> last(std::move(tx));
        std::optional<TrySendResult> upgraded_send;
        std::thread upgrader([&] {
            // Either the drop comes first and the upgrade fails, or s is a strong sender that
            // keeps the queue open until this statement ends. A sender that was obtained but finds
            // the queue closed is the outcome the test rules out.
            if (auto s = weak.upgrade()) upgraded_send = s->try_send(round);
        });
        std::thread dropper([&] { last.reset(); });
        upgrader.join();
        dropper.join();
        // Written by one thread and read only after its join, so it needs no lock. It stays empty
        // when the upgrade failed, and then there is no item to take out.
        if (upgraded_send) {
            EXPECT_EQ(*upgraded_send, TrySendResult::sent) << "round " << round;
            EXPECT_EQ(rx.try_recv(), round);
        }
        // Every strong end is gone now: no upgrade revives the queue, and the receiver sees the end.
        EXPECT_FALSE(weak.upgrade().has_value()) << "round " << round;
        // The buffer is empty and no sender is left, so this must return at once; a missed end of
        // the queue would hang here.
        EXPECT_EQ(rt.block_on(rx.recv()), std::nullopt) << "round " << round;
    }
}

TEST(TaskQueue, RefusesZeroCapacity) { EXPECT_THROW(make_task_queue<int>(0), std::invalid_argument); }

}  // namespace
}  // namespace zarvo::runtime
