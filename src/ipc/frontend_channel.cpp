#include "ipc/frontend_channel.hpp"

#include <charconv>
#include <limits>
#include <mutex>

namespace zarvo::ipc {

struct FrontendChannel::State {
    std::uint32_t id;
    std::shared_ptr<ChannelTransport> transport;
    std::mutex lock;
    std::uint64_t next_index = 0;

    // The last copy of a channel going away is its end: the page learns how many messages to
    // wait for before it releases the callback.
    ~State() { transport->end(id, next_index); }
};

std::optional<std::uint32_t> parse_channel_argument(std::string_view text) {
    if (!text.starts_with(channel_prefix)) return std::nullopt;
    std::string_view digits = text.substr(channel_prefix.size());
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
    std::uint32_t id = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return id;
}

FrontendChannel::FrontendChannel(std::uint32_t id, std::shared_ptr<ChannelTransport> transport)
    : state_(std::make_shared<State>()) {
    state_->id = id;
    state_->transport = std::move(transport);
}

std::uint32_t FrontendChannel::id() const { return state_->id; }

const ChannelTransport* FrontendChannel::page() const { return state_->transport.get(); }

bool FrontendChannel::send_json(std::string json) const {
    // Numbering and handing over under one lock keeps the page's order equal to send order even
    // when several threads send on one channel.
    std::lock_guard guard(state_->lock);
    return state_->transport->send(state_->id, state_->next_index++, std::move(json));
}

}  // namespace zarvo::ipc
