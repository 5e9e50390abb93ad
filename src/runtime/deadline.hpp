#pragma once
// Deadlines on the steady clock that saturate instead of overflowing, and a timeout wrapper.
#include <boost/asio.hpp>
#include <boost/asio/experimental/parallel_group.hpp>

#include "runtime/task_strand.hpp"

#include <chrono>
#include <optional>

namespace zarvo::runtime {

using Clock = std::chrono::steady_clock;

// now + limit, clamped to Clock::time_point::max() when that would overflow (a "forever" limit);
// a limit of zero or less gives now.
template <typename Rep, typename Period>
Clock::time_point deadline_after(std::chrono::duration<Rep, Period> limit, Clock::time_point now = Clock::now()) {
    if (limit <= limit.zero()) return now;
    const auto room = Clock::time_point::max() - now;
    if (limit >= std::chrono::duration_cast<std::chrono::duration<Rep, Period>>(room)) return Clock::time_point::max();
    return now + std::chrono::duration_cast<Clock::duration>(limit);
}

namespace detail {
template <typename T>
boost::asio::awaitable<std::optional<T>> as_optional(boost::asio::awaitable<T> op) {
    co_return co_await std::move(op);
}
// The executor one race runs on: the caller's own strand when it has one (the operation must stay on
// it), else a fresh one.
inline boost::asio::any_io_executor race_executor(const boost::asio::any_io_executor& ex) {
    namespace asio = boost::asio;
    if (ex.target<asio::strand<asio::io_context::executor_type>>() ||
        ex.target<asio::strand<asio::any_io_executor>>()) {
        return ex;
    }
    return make_task_strand(ex);
}

}  // namespace detail

// Runs op against a timer; nullopt when the limit passed first (op is then cancelled). The first
// to end wins, so an op that fails early rethrows at once instead of waiting out the timer.
template <typename T, typename Rep, typename Period>
boost::asio::awaitable<std::optional<T>> with_timeout(boost::asio::awaitable<T> op,
                                                      std::chrono::duration<Rep, Period> limit) {
    namespace asio = boost::asio;
    // The operation and the timer finish on whichever worker runs them; the group then cancels the
    // loser from the winner's completion. On one strand those never overlap, so a timer is never
    // cancelled on one thread while it fires on another.
    auto ex = co_await asio::this_coro::executor;
    asio::any_io_executor strand = detail::race_executor(ex);
    asio::steady_timer timer(strand, deadline_after(limit));
    auto race = asio::experimental::make_parallel_group(
        asio::co_spawn(strand, detail::as_optional(std::move(op)), asio::deferred), timer.async_wait(asio::deferred));
    auto outcome = co_await std::move(race).async_wait(asio::experimental::wait_for_one(), asio::deferred);
    const auto& order = std::get<0>(outcome);
    const std::exception_ptr& error = std::get<1>(outcome);
    std::optional<T>& value = std::get<2>(outcome);
    // A value that arrived while the timer fired is still delivered rather than lost.
    if (value) co_return std::move(value);
    if (order[0] == 0 && error) std::rethrow_exception(error);
    co_return std::nullopt;
}

}  // namespace zarvo::runtime
