#pragma once
// Runtime: the worker pool that runs every task and the separate pool for blocking work.
#include "runtime/blocking_pool.hpp"
#include "runtime/runtime_detail.hpp"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

namespace zarvo::runtime {

namespace asio = boost::asio;

// Each worker thread runs an io_context of its own. A task stays on the worker it started on, and
// an operation completes on the thread whose reactor saw it ready, so no completion is handed
// from thread to thread on its way to the task that waits for it (on one context shared by many
// threads every completion went through a chain of wake-ups first). Work is spread over the
// workers where it enters from outside the pool.
class Runtime {
public:
    // worker_threads of 0 means the hardware concurrency, at least 2; blocking_threads is the most
    // threads the blocking pool grows to, 0 for its default (see BlockingPool).
    explicit Runtime(std::size_t worker_threads = 0, std::size_t blocking_threads = 0);
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    // Stops and joins; an exception that escaped a handler is not rethrown here.
    ~Runtime();

    // An executor of the worker pool, for co_spawn and spawn_task: see context().
    asio::any_io_executor executor() { return context().get_executor(); }
    // On a worker thread, that worker's own context, so what a task starts stays beside it; on any
    // other thread, the next worker's in turn.
    asio::io_context& context();

    // Runs fn on the blocking pool and resumes the awaiting coroutine on its own executor with
    // fn's result, or rethrows fn's exception there. Not cancellable: fn always runs to its end (a
    // caller cancelled before the call throws operation_aborted without running fn).
    template <typename Fn>
    asio::awaitable<std::invoke_result_t<Fn&>> spawn_blocking(Fn fn) {
        return run_blocking(blocking_, std::move(fn));
    }

    // Runs op on the worker pool and blocks the calling (non-worker) thread until it ends. The outcome,
    // an exception included, is handed over under a mutex and owned by the caller from then on: an
    // exception object left shared with a worker (as a future's state is) would be freed there, through a
    // reference count the runtime library keeps out of ThreadSanitizer's sight.
    template <typename T>
    T block_on(asio::awaitable<T> op) {
        using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
        auto outcome = std::make_shared<BlockedOutcome<Value>>();
        asio::co_spawn(context(), settle<T, Value>(std::move(op), outcome), asio::detached);
        std::unique_lock lock(outcome->mutex);
        outcome->settled.wait(lock, [&] { return outcome->done; });
        if (outcome->error) std::rethrow_exception(std::exchange(outcome->error, nullptr));
        if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
    }

    // Lets the pools finish: workers return once no work is left; queued work still runs, work handed
    // from one worker to another that had already run out among it.
    void shutdown();
    // Stops both pools now; handlers not yet run are abandoned.
    void stop();
    // Waits for every thread; rethrows the first exception that escaped a handler, if any. After
    // shutdown it returns once no worker has work left, nor has been handed any since it ran out.
    void join();

private:
    template <typename Value>
    struct BlockedOutcome {
        std::mutex mutex;
        std::condition_variable settled;
        bool done = false;
        std::optional<Value> value;
        std::exception_ptr error;

        void settle(std::optional<Value> v, std::exception_ptr e) {
            {
                std::lock_guard lock(mutex);
                if (done) return;
                value = std::move(v);
                error = std::move(e);
                done = true;
            }
            settled.notify_all();
        }
    };

    // Settles the outcome as abandoned when the coroutine is destroyed before it ends (the runtime
    // stopped), so the blocked caller learns of it instead of waiting forever.
    template <typename Value>
    struct AbandonGuard {
        std::shared_ptr<BlockedOutcome<Value>> outcome;
        ~AbandonGuard() {
            outcome->settle(std::nullopt, std::make_exception_ptr(std::future_error(std::future_errc::broken_promise)));
        }
    };

    template <typename T, typename Value>
    static asio::awaitable<void> settle(asio::awaitable<T> op, std::shared_ptr<BlockedOutcome<Value>> outcome) {
        AbandonGuard<Value> guard{outcome};
        std::optional<Value> value;
        std::exception_ptr error;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(op);
                value.emplace();
            } else {
                T result = co_await std::move(op);
                value.emplace(std::move(result));
            }
        } catch (...) {
            error = std::current_exception();
        }
        outcome->settle(std::move(value), std::move(error));
    }

    // What a blocking job hands back to the coroutine that waits for it.
    template <typename Out>
    struct BlockingJob {
        detail::WakeSignal done;
        std::optional<Out> result;
        std::exception_ptr error;
    };

    template <typename Fn>
    static asio::awaitable<std::invoke_result_t<Fn&>> run_blocking(BlockingPool& pool, Fn fn) {
        using R = std::invoke_result_t<Fn&>;
        using Out = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
        auto job = std::make_shared<BlockingJob<Out>>();
        // fn may refer to the caller's locals, so once it is posted the caller stays until it ends: not
        // even a cancellation recorded since this call began may throw out of the wait below.
        const bool throws_if_cancelled = co_await asio::this_coro::throw_if_cancelled();
        co_await asio::this_coro::throw_if_cancelled(false);
        pool.post([job, f = std::move(fn)]() mutable {
            {
                // Whatever fn holds is released before the caller resumes.
                auto work = std::move(f);
                try {
                    if constexpr (std::is_void_v<R>) {
                        work();
                        job->result.emplace();
                    } else {
                        job->result.emplace(work());
                    }
                } catch (...) {
                    job->error = std::current_exception();
                }
            }
            job->done.fire();
        });
        [[maybe_unused]] const bool fired = co_await job->done.wait(detail::Cancellation::ignored);
        co_await asio::this_coro::throw_if_cancelled(throws_if_cancelled);
        if (job->error) std::rethrow_exception(job->error);
        if constexpr (!std::is_void_v<R>) co_return std::move(*job->result);
    }

    struct Worker {
        // Run by one thread only, which lets Asio keep the worker's own posts on that thread.
        asio::io_context context{1};
        std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{context.get_executor()};
        std::thread thread;
    };

    void run_worker(asio::io_context& context);
    void start_worker(Worker& worker);
    // After every worker ran out: whether a context was handed work since (a look runs one handler).
    bool handed_late_work();

    std::vector<std::unique_ptr<Worker>> workers_;
    std::atomic<std::size_t> next_worker_{0};
    std::atomic<bool> stopped_{false};
    BlockingPool blocking_;
    std::mutex error_mu_;
    std::exception_ptr first_error_;
};

}  // namespace zarvo::runtime
