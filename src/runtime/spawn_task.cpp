/*
 * Runs a coroutine on its own strand and keeps its outcome in a state block shared by the
 * completion handler, the handles and the parked joiners. When the coroutine ends, finish stores
 * the outcome and then wakes the joiners; a later join reads it without parking. An abort is
 * posted to the strand rather than emitted on the caller's thread.
 */
#include "runtime/spawn_task.hpp"
#include "runtime/task_strand.hpp"

#include "runtime/runtime_detail.hpp"

#include <atomic>
#include <mutex>
#include <optional>

namespace zarvo::runtime {

namespace asio = boost::asio;

namespace detail {

struct TaskState {
    // A task parked in join(); the outcome is settled before it is woken.
    struct Node {
        WakeSignal signal;
    };

    explicit TaskState(asio::any_io_executor s) : strand(std::move(s)) {}

    // Outcome, flag and joiner list change under one lock, so a join either sees the outcome or is
    // in the list taken here. Firing waits until mu is released.
    void finish(std::exception_ptr error) {
        std::list<std::shared_ptr<Node>> woken;
        {
            std::lock_guard lock(mu);
            outcome = error;
            finished.store(true, std::memory_order_release);
            woken.swap(joiners);
        }
        for (auto& n : woken) n->signal.fire();
    }

    // The outcome if the task has ended, else parks node among the joiners.
    std::optional<std::exception_ptr> outcome_or_park(const std::shared_ptr<Node>& node) {
        std::lock_guard lock(mu);
        if (finished.load(std::memory_order_relaxed)) return outcome;
        joiners.push_back(node);
        return std::nullopt;
    }

    std::exception_ptr settled_outcome() {
        std::lock_guard lock(mu);
        return outcome;
    }

    asio::any_io_executor strand;
    asio::cancellation_signal signal;  // touched only on the strand
    std::atomic<bool> finished{false};
    std::mutex mu;
    std::exception_ptr outcome;
    std::list<std::shared_ptr<Node>> joiners;
};

}  // namespace detail

TaskHandle spawn_task(asio::any_io_executor executor, asio::awaitable<void> task) {
    auto st = std::make_shared<detail::TaskState>(make_task_strand(std::move(executor)));
    // The handler's copy of st keeps the cancellation signal alive while the coroutine runs, even
    // after every handle is dropped.
    asio::co_spawn(
        st->strand, std::move(task),
        asio::bind_cancellation_slot(st->signal.slot(), [st](std::exception_ptr error) { st->finish(error); }));
    return TaskHandle(st);
}

void TaskHandle::abort() const {
    if (!state_ || is_finished()) return;
    asio::post(state_->strand, [st = state_] { st->signal.emit(asio::cancellation_type::terminal); });
}

bool TaskHandle::is_finished() const { return !state_ || state_->finished.load(std::memory_order_acquire); }

asio::awaitable<std::exception_ptr> TaskHandle::join() const {
    auto st = state_;
    if (!st) co_return nullptr;
    auto node = std::make_shared<detail::TaskState::Node>();
    // Tests the outer optional, not the exception: a task that returned normally gives a filled
    // optional holding null.
    if (auto done = st->outcome_or_park(node)) co_return *done;
    const auto wake = co_await detail::await_wake(st->mu, st->joiners, node);
    if (wake == detail::Wake::withdrawn) detail::throw_aborted();
    co_return st->settled_outcome();
}

}  // namespace zarvo::runtime
