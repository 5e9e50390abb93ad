#pragma once
// The LSP base protocol on a byte stream: "Content-Length: N\r\n\r\n" then N bytes of body.

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zarvo::runtime {
class PipeReader;
}

namespace zarvo::lsp {

/// The largest body accepted: 64 MiB.
inline constexpr std::uint64_t max_message_length = 67'108'864;
/// The longest header line accepted; a longer one is a read error rather than unbounded memory.
inline constexpr std::size_t max_header_line = 64 * 1024;

/// Why reading messages stopped. `end_of_stream` marks the server closing its output (between or
/// inside messages), as opposed to bytes that break the framing.
class FramingError : public std::runtime_error {
public:
    FramingError(bool end_of_stream, const std::string& text)
        : std::runtime_error(text), end_of_stream_(end_of_stream) {}
    bool end_of_stream() const { return end_of_stream_; }

private:
    bool end_of_stream_;
};

/// The header that goes before an outgoing message's body of `body_size` bytes.
std::string frame_header(std::size_t body_size);

/// The value of a "Content-Length:" header: an unsigned decimal, one leading '+' allowed, white space
/// around it ignored. Throws FramingError with the number parser's message.
std::uint64_t parse_content_length(std::string_view value);

/// Splits a server's output into message bodies: headers through a read buffer, the part of a body
/// not read with them straight from the pipe into the body.
class FrameReader {
public:
    explicit FrameReader(runtime::PipeReader& pipe) : pipe_(pipe) {}
    /// The next body as text; throws FramingError.
    boost::asio::awaitable<std::string> next_message();

private:
    boost::asio::awaitable<bool> fill();  // false at the end of the stream
    boost::asio::awaitable<std::string> read_header_line();

    runtime::PipeReader& pipe_;
    std::string buffer_;
    std::size_t head_ = 0;
};

}  // namespace zarvo::lsp
