#pragma once
// Runtime: the worker pool that runs every task and the separate pool for blocking work.
#include "runtime/runtime_detail.hpp"

#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

namespace zarvo::runtime {

namespace asio = boost::asio;

class Runtime {
 public:
  // worker_threads / blocking_threads of 0 mean the hardware concurrency, at least 2.
  explicit Runtime(std::size_t worker_threads = 0, std::size_t blocking_threads = 0);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Stops and joins; an exception that escaped a handler is not rethrown here.
  ~Runtime();

  // The executor of the worker pool, for co_spawn and spawn_task.
  asio::any_io_executor executor() { return context_.get_executor(); }
  asio::io_context& context() { return context_; }

  // Runs fn on the blocking pool and resumes the awaiting coroutine on its own executor with
  // fn's result, or rethrows fn's exception there. Not cancellable: fn always runs to its end (a
  // caller cancelled before the call throws operation_aborted without running fn).
  template <typename Fn>
  asio::awaitable<std::invoke_result_t<Fn&>> spawn_blocking(Fn fn) {
    return run_blocking(blocking_.get_executor(), std::move(fn));
  }

  // Runs op on the worker pool and blocks the calling (non-worker) thread until it ends.
  template <typename T>
  T block_on(asio::awaitable<T> op) {
    if constexpr (std::is_void_v<T>) {
      asio::co_spawn(context_, std::move(op), asio::use_future).get();
    } else {
      return std::move(*asio::co_spawn(context_, detail_wrap(std::move(op)), asio::use_future).get());
    }
  }

  // Lets the pools finish: workers return once no work is left; queued work still runs.
  void shutdown();
  // Stops both pools now; handlers not yet run are abandoned.
  void stop();
  // Waits for every thread; rethrows the first exception that escaped a handler, if any.
  void join();

 private:
  template <typename T>
  static asio::awaitable<std::optional<T>> detail_wrap(asio::awaitable<T> op) {
    co_return co_await std::move(op);
  }

  // What a blocking job hands back to the coroutine that waits for it.
  template <typename Out>
  struct BlockingJob {
    detail::WakeSignal done;
    std::optional<Out> result;
    std::exception_ptr error;
  };

  template <typename Fn>
  static asio::awaitable<std::invoke_result_t<Fn&>> run_blocking(asio::thread_pool::executor_type pool, Fn fn) {
    using R = std::invoke_result_t<Fn&>;
    using Out = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    auto job = std::make_shared<BlockingJob<Out>>();
    // fn may refer to the caller's locals, so once it is posted the caller stays until it ends: not
    // even a cancellation recorded since this call began may throw out of the wait below.
    const bool throws_if_cancelled = co_await asio::this_coro::throw_if_cancelled();
    co_await asio::this_coro::throw_if_cancelled(false);
    asio::post(pool, [job, f = std::move(fn)]() mutable {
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
    [[maybe_unused]] const bool fired = co_await job->done.wait(detail::Cancellation::Ignored);
    co_await asio::this_coro::throw_if_cancelled(throws_if_cancelled);
    if (job->error) std::rethrow_exception(job->error);
    if constexpr (!std::is_void_v<R>) co_return std::move(*job->result);
  }

  void run_worker();

  asio::io_context context_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  asio::thread_pool blocking_;
  std::vector<std::thread> workers_;
  std::mutex error_mu_;
  std::exception_ptr first_error_;
};

}  // namespace zarvo::runtime
