#pragma once
// A one-way, ordered message stream to the page that a command receives as an argument
// ("__CHANNEL__:" followed by the channel's id).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo::ipc {

/// How a host carries channel messages to the page. `send` numbers nothing itself: the index is
/// the channel's, so a host must deliver the calls of one channel in the order it receives them.
class ChannelTransport {
public:
    virtual ~ChannelTransport() = default;
    /// False when the page side is gone.
    virtual bool send(std::uint32_t channel, std::uint64_t index, std::string json) = 0;
    /// The end notice: `count` messages were sent; the page releases the channel after them.
    virtual void end(std::uint32_t channel, std::uint64_t count) = 0;
};

inline constexpr std::string_view channel_prefix = "__CHANNEL__:";

/// The channel id in an argument text, or none when the text is not "__CHANNEL__:" and a decimal
/// unsigned 32-bit number.
std::optional<std::uint32_t> parse_channel_argument(std::string_view text);

class FrontendChannel {
public:
    FrontendChannel(std::uint32_t id, std::shared_ptr<ChannelTransport> transport);

    std::uint32_t id() const;
    /// The page the channel leads to, so that what a call starts for it can end with that page.
    const ChannelTransport* page() const;
    /// Sends one JSON message text in send order; false when the page side is gone.
    bool send_json(std::string json) const;
    /// Sends one value of a described type.
    template <class T>
    bool send(const T& message) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace zarvo::ipc

#include "wire/writer.hpp"

template <class T>
bool zarvo::ipc::FrontendChannel::send(const T& message) const {
    return send_json(wire::to_json(message));
}
