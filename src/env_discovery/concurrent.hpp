#pragma once
// Running many awaitable steps side by side with a bound on how many are in flight, each writing
// its own slot, so results keep their input order whatever order the steps finish in.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

namespace zarvo::env_discovery {

/// How many outside programs discovery runs at once: one per available CPU, at least two.
inline std::size_t probe_concurrency() { return std::max<std::size_t>(2, std::thread::hardware_concurrency()); }

/// Awaits `step(i)` for every i in [0, count), at most `limit` at a time (0: no limit), and
/// rethrows the first failure once all have ended. `step` must stay valid until then.
template <class Step>
boost::asio::awaitable<void> for_each_concurrently(std::size_t count, std::size_t limit, Step step) {
    namespace asio = boost::asio;
    if (count == 0) co_return;
    const std::size_t workers = limit == 0 ? count : std::min(count, limit);
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    auto executor = co_await asio::this_coro::executor;
    using Op = decltype(asio::co_spawn(executor, std::declval<asio::awaitable<void>>(), asio::deferred));
    std::vector<Op> ops;
    ops.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w) {
        ops.push_back(asio::co_spawn(
            executor,
            [](std::shared_ptr<std::atomic<std::size_t>> counter, std::size_t total,
               Step* body) -> asio::awaitable<void> {
                for (std::size_t i = counter->fetch_add(1); i < total; i = counter->fetch_add(1)) {
                    co_await (*body)(i);
                }
            }(next, count, &step),
            asio::deferred));
    }
    auto [order, errors] = co_await asio::experimental::make_parallel_group(std::move(ops))
                               .async_wait(asio::experimental::wait_for_all(), asio::deferred);
    (void)order;
    for (const auto& error : errors) {
        if (error) std::rethrow_exception(error);
    }
}

}  // namespace zarvo::env_discovery
