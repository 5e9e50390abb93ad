#pragma once
// The readiness wait of a freshly connected kernel: kernel_info probes until one is answered or
// the overall deadline passes.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace zarvo::kernel {

/// The whole readiness wait.
inline constexpr std::chrono::milliseconds ready_timeout{30000};
/// The reply deadline of one probe and the shortest spacing between the starts of two probes.
inline constexpr std::chrono::milliseconds ready_poll_interval{250};

/// One probe: send a kernel_info_request and wait at most the given time for any reply to it;
/// true when one came. A failed send counts as an unanswered probe.
using ReadinessProbe = std::function<boost::asio::awaitable<bool>(std::chrono::milliseconds reply_deadline)>;

/// Probes until one is answered; empty on success, else "kernel did not become ready within 30s".
/// The deadline is only looked at after a failed probe, so the last probe may run past it.
boost::asio::awaitable<std::optional<std::string>> wait_until_ready(ReadinessProbe probe,
                                                                    std::chrono::milliseconds timeout,
                                                                    std::chrono::milliseconds interval);

/// A duration as whole seconds with the unit letter: "30s".
std::string seconds_text(std::chrono::milliseconds duration);

}  // namespace zarvo::kernel
