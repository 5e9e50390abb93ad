#include "runtime/runtime_detail.hpp"

#include <boost/asio/experimental/concurrent_channel.hpp>

namespace zarvo::runtime::detail {

// A channel of capacity one: a fire that comes before the wait is kept until the wait takes it.
struct WakeSignal::Channel {
  explicit Channel(asio::any_io_executor executor) : channel(std::move(executor), 1) {}
  asio::experimental::concurrent_channel<void(boost::system::error_code)> channel;
};

WakeSignal::WakeSignal(asio::any_io_executor executor) : channel_(std::make_unique<Channel>(std::move(executor))) {}

WakeSignal::~WakeSignal() = default;

void WakeSignal::fire() { channel_->channel.try_send(boost::system::error_code{}); }

asio::awaitable<bool> WakeSignal::wait() {
  boost::system::error_code ec;
  co_await channel_->channel.async_receive(asio::redirect_error(asio::use_awaitable, ec));
  co_return !ec;
}

}  // namespace zarvo::runtime::detail
