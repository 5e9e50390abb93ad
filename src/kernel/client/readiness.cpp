/*
 * Probes a kernel again and again until one probe is answered or a failed one finds the deadline
 * passed; even a zero timeout gets one probe.
 */
#include "kernel/client/readiness.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zarvo::kernel {

boost::asio::awaitable<std::optional<std::string>> wait_until_ready(ReadinessProbe probe,
                                                                    std::chrono::milliseconds timeout,
                                                                    std::chrono::milliseconds interval) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    for (;;) {
        const auto attempt_start = Clock::now();
        if (co_await probe(interval)) co_return std::nullopt;
        if (Clock::now() >= deadline) co_return "kernel did not become ready within " + seconds_text(timeout);
        const auto next = attempt_start + interval;
        // Spacing runs from start to start: with a 250 ms interval, a probe failing after 40 ms is
        // followed by a 210 ms wait, which keeps instantly failing probes from spinning.
        if (Clock::now() < next) {
            timer.expires_at(next);
            co_await timer.async_wait(boost::asio::use_awaitable);
        }
    }
}

std::string seconds_text(std::chrono::milliseconds duration) {
    // The cast truncates, so 1500 ms reads "1s".
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count()) + "s";
}

}  // namespace zarvo::kernel
