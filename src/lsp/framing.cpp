/*
 * Splits a language server's output into messages framed by a Content-Length header, and builds
 * that header for a given body size. FrameReader keeps unread bytes in buffer_ from head_ on:
 * next_message reads header lines until a blank one, then takes the body first from the buffer and
 * then from the pipe. Only one next_message may run at a time, since both fields are in use across
 * its waits. Errors are FramingError, flagged true for an early end of the pipe and false for
 * malformed data.
 */
#include "lsp/framing.hpp"

#include "runtime/pipe_stream.hpp"
#include "wire/utf8.hpp"

#include <optional>

namespace zarvo::lsp {

namespace {

constexpr std::size_t read_buffer_size = 8192;

[[noreturn]] void invalid_data(const std::string& text) { throw FramingError(false, text); }

std::string_view trim(std::string_view text) {
    const char* blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string utf8_error(std::string_view bytes) {
    return "invalid utf-8 sequence from index " + std::to_string(wire::valid_utf8_prefix(bytes));
}

}  // namespace

std::string frame_header(std::size_t body_size) { return "Content-Length: " + std::to_string(body_size) + "\r\n\r\n"; }

std::uint64_t parse_content_length(std::string_view value) {
    value = trim(value);
    if (value.empty()) invalid_data("cannot parse integer from empty string");
    if (value.front() == '+') {
        value.remove_prefix(1);
        if (value.empty()) invalid_data("invalid digit found in string");
    }
    std::uint64_t number = 0;
    for (char c : value) {
        if (c < '0' || c > '9') invalid_data("invalid digit found in string");
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying: after 1844674407370955161 a 5 is accepted and
        // gives UINT64_MAX, a 6 is refused.
        if (number > (UINT64_MAX - digit) / 10) invalid_data("number too large to fit in target type");
        number = number * 10 + digit;
    }
    return number;
}

boost::asio::awaitable<bool> FrameReader::fill() {
    // With all bytes consumed, head_ goes back to 0, which lets the next chunk be moved in instead
    // of appended.
    if (head_ > 0 && head_ == buffer_.size()) {
        buffer_.clear();
        head_ = 0;
    }
    std::string chunk = co_await pipe_.read_some();
    if (chunk.empty()) co_return false;
    if (buffer_.empty()) {
        buffer_ = std::move(chunk);
    } else {
        buffer_.append(chunk);
    }
    co_return true;
}

boost::asio::awaitable<std::string> FrameReader::read_header_line() {
    // Counted from head_: fill() may move the unread bytes to the front of the buffer.
    std::size_t searched = 0;
    for (;;) {
        const auto newline = buffer_.find('\n', head_ + searched);
        if (newline != std::string::npos) {
            if (newline + 1 - head_ > max_header_line) invalid_data("LSP header line exceeds 65536 bytes");
            std::string line = buffer_.substr(head_, newline + 1 - head_);
            head_ = newline + 1;
            co_return line;
        }
        // The limit also holds for a line still without its newline; otherwise a stream that never
        // sends one would grow the buffer without end.
        if (buffer_.size() - head_ > max_header_line) invalid_data("LSP header line exceeds 65536 bytes");
        // These bytes hold no newline, so the next search starts after them.
        searched = buffer_.size() - head_;
        const bool more = co_await fill();
        if (!more) throw FramingError(true, "EOF reading LSP headers");
    }
}

boost::asio::awaitable<std::string> FrameReader::next_message() {
    std::optional<std::uint64_t> length;
    for (;;) {
        std::string line = co_await read_header_line();
        if (!wire::is_valid_utf8(line)) invalid_data("stream did not contain valid UTF-8");
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // A blank line ends the headers. Other headers are skipped, and a repeated Content-Length
        // replaces the earlier one.
        if (line.empty()) break;
        constexpr std::string_view name = "Content-Length:";
        if (line.starts_with(name)) length = parse_content_length(std::string_view(line).substr(name.size()));
    }
    if (!length) invalid_data("Missing Content-Length header");
    // Checked before the reserve below, so a huge announced length allocates nothing.
    if (*length > max_message_length) {
        invalid_data("Content-Length " + std::to_string(*length) + " exceeds maximum " +
                     std::to_string(max_message_length));
    }
    const auto size = static_cast<std::size_t>(*length);
    std::string body;
    body.reserve(size);
    const std::size_t buffered = std::min(size, buffer_.size() - head_);
    body.append(buffer_, head_, buffered);
    head_ += buffered;
    if (body.size() < size) {
        // The rest of the body goes from the pipe straight into it, not through the read buffers.
        const bool complete = co_await pipe_.read_exact_into(body, size - body.size());
        if (!complete) throw FramingError(true, "early eof");
    }
    // Keep the buffer from growing past one read's worth once a large body has passed through.
    if (head_ == buffer_.size()) {
        buffer_.clear();
        head_ = 0;
    } else if (head_ > read_buffer_size) {
        // Smaller consumed stretches stay in place, so the unread bytes are not shifted after
        // every message.
        buffer_.erase(0, head_);
        head_ = 0;
    }
    // By now head_ is past the frame, so the bad body has been consumed when this throws.
    if (!wire::is_valid_utf8(body)) invalid_data(utf8_error(body));
    co_return body;
}

}  // namespace zarvo::lsp
