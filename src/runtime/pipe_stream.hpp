#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/process_spawn_fd.hpp"

namespace zarvo::runtime {

namespace asio = boost::asio;

/// The capacity asked of pipes that carry large messages: Linux's default limit for an unprivileged process.
inline constexpr std::size_t large_pipe = 1024 * 1024;

/// Asks for a pipe of large_pipe bytes, so a large message crosses it in a few reads and its writer
/// need not wait for each one. Refused (not a pipe, or over the system's limit), the pipe keeps its size.
void enlarge_pipe(int fd);

/// Our reading end of a child's output pipe, with line, exact-size and whole-stream reads sharing one buffer.
/// One reader at a time; errors other than the end of the stream throw boost::system::system_error.
class PipeReader {
public:
    PipeReader(const asio::any_io_executor& executor, UniqueFd fd);

    /// The next line without its '\n'; a last line without one is returned too; none at the end of the stream.
    asio::awaitable<std::optional<std::string>> read_line();
    /// Exactly `size` bytes; throws asio::error::eof when the stream ends first.
    asio::awaitable<std::string> read_exact(std::size_t size);
    /// Appends exactly `size` bytes to `out`: what is buffered, then the rest read from the pipe straight
    /// into `out`, so a large message is not copied through the buffer. False when the stream ends first.
    asio::awaitable<bool> read_exact_into(std::string& out, std::size_t size);
    /// Whatever is buffered, or else whatever the next read gives; empty only at the end of the stream.
    asio::awaitable<std::string> read_some();
    /// Everything up to the end of the stream.
    asio::awaitable<std::string> read_to_end();
    /// Closes our end; the child then gets EPIPE / SIGPIPE when it writes.
    void close();

private:
    asio::awaitable<bool> fill();  // false at the end of the stream
    std::string take(std::size_t size);

    asio::posix::stream_descriptor stream_;
    std::string buffer_;
    std::size_t head_ = 0;          // bytes before this offset were handed out already
    std::size_t chunk_ = 8 * 1024;  // size of the next read
};

/// Our writing end of a child's input pipe.
class PipeWriter {
public:
    PipeWriter(const asio::any_io_executor& executor, UniqueFd fd);

    /// Writes all of `data`; throws std::system_error (EPIPE when the child closed its end).
    asio::awaitable<void> write_all(std::string_view data);
    /// Writes all of `head` and then all of `rest`, in one write while the pipe takes them.
    asio::awaitable<void> write_all(std::string_view head, std::string_view rest);
    /// The descriptor, for writes made outside this writer while it has none in flight.
    int native_handle() { return stream_.native_handle(); }
    /// Closes our end, so the child reads the end of its input.
    void close();

private:
    asio::posix::stream_descriptor stream_;
};

}  // namespace zarvo::runtime
