#pragma once
// spawn_task: start a coroutine as an independent task of the async runtime, abortable by handle.
#include <boost/asio.hpp>

#include <exception>
#include <memory>

namespace zarvo::runtime {

namespace detail {
struct TaskState;
}

// Handle of a spawned task. Dropping it neither aborts nor waits for the task.
class TaskHandle {
public:
    TaskHandle() = default;

    // Requests terminal cancellation: the task ends at its next cancellable wait. Harmless after
    // the task has finished.
    void abort() const;

    // True once the task's coroutine has ended (normally, by an exception, or aborted).
    bool is_finished() const;

    // Waits until the task has ended; yields its exception (operation_aborted after an abort), or
    // null when it returned normally. A cancelled wait throws operation_aborted.
    boost::asio::awaitable<std::exception_ptr> join() const;

private:
    friend TaskHandle spawn_task(boost::asio::any_io_executor, boost::asio::awaitable<void>);
    explicit TaskHandle(std::shared_ptr<detail::TaskState> st) : state_(std::move(st)) {}
    std::shared_ptr<detail::TaskState> state_;
};

// Runs task on its own strand of executor, so an abort is serialised with the task's own steps.
TaskHandle spawn_task(boost::asio::any_io_executor executor, boost::asio::awaitable<void> task);

}  // namespace zarvo::runtime
