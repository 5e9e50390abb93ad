#include "runtime/pipe_stream.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>

#include <fcntl.h>

namespace zarvo::runtime {
namespace {

// The first read of a run, kept small: the buffer grows by it, zero-filled, on every read, which for a
// small message cost more than the read. Reads that come back full grow from there.
constexpr std::size_t read_chunk = 8 * 1024;

}  // namespace

void enlarge_pipe(int fd) { (void)::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(large_pipe)); }

// A child that writes a large message in one go (a language server's megabyte of diagnostics) then
// does so without waiting for us.
PipeReader::PipeReader(const asio::any_io_executor& executor, UniqueFd fd) : stream_(executor, fd.get()) {
    enlarge_pipe(fd.get());
    fd.release();
}

asio::awaitable<bool> PipeReader::fill() {
    if (head_ > 0 && head_ * 2 >= buffer_.size()) {
        buffer_.erase(0, head_);
        head_ = 0;
    }
    std::size_t old_size = buffer_.size();
    buffer_.resize(old_size + chunk_);
    // Results go to plain locals: g++ 12 mishandles structured bindings and co_await inside conditions.
    std::tuple<boost::system::error_code, std::size_t> result = co_await stream_.async_read_some(
        asio::buffer(buffer_.data() + old_size, chunk_), asio::as_tuple(asio::use_awaitable));
    boost::system::error_code error = std::get<0>(result);
    const std::size_t got = std::get<1>(result);
    buffer_.resize(old_size + got);
    // Reads grow while they come back full (a large write is waiting) and shrink back once they do not.
    chunk_ = got == chunk_ ? std::min(chunk_ * 2, large_pipe) : read_chunk;
    if (error == asio::error::eof) co_return false;
    if (error) throw boost::system::system_error(error, "reading a child's output");
    co_return true;
}

std::string PipeReader::take(std::size_t size) {
    std::string result = buffer_.substr(head_, size);
    head_ += size;
    if (head_ == buffer_.size()) {
        buffer_.clear();
        head_ = 0;
    }
    return result;
}

asio::awaitable<std::optional<std::string>> PipeReader::read_line() {
    std::size_t scanned = head_;
    for (;;) {
        std::size_t newline = buffer_.find('\n', scanned);
        if (newline != std::string::npos) {
            std::string line = take(newline - head_ + 1);
            line.pop_back();
            co_return line;
        }
        scanned = buffer_.size() - head_;  // relative: fill() may move the buffered bytes to the front
        bool more = co_await fill();
        if (!more) {
            if (head_ == buffer_.size()) co_return std::nullopt;
            co_return take(buffer_.size() - head_);
        }
        scanned += head_;
    }
}

asio::awaitable<std::string> PipeReader::read_exact(std::size_t size) {
    while (buffer_.size() - head_ < size) {
        bool more = co_await fill();
        if (!more) throw boost::system::system_error(asio::error::eof, "reading a child's output");
    }
    co_return take(size);
}

asio::awaitable<bool> PipeReader::read_exact_into(std::string& out, std::size_t size) {
    const std::size_t buffered = std::min(size, buffer_.size() - head_);
    out.append(buffer_, head_, buffered);
    head_ += buffered;
    if (head_ == buffer_.size()) {
        buffer_.clear();
        head_ = 0;
    }
    // Room for all of the rest at once: growing the string before each read would zero-fill the
    // whole rest again every time, and a megabyte arrives in many reads.
    std::size_t filled = out.size();
    const std::size_t target = filled + (size - buffered);
    out.resize(target);
    while (filled < target) {
        std::tuple<boost::system::error_code, std::size_t> result = co_await stream_.async_read_some(
            asio::buffer(out.data() + filled, target - filled), asio::as_tuple(asio::use_awaitable));
        boost::system::error_code error = std::get<0>(result);
        filled += std::get<1>(result);
        if (error) out.resize(filled);
        if (error == asio::error::eof) co_return false;
        if (error) throw boost::system::system_error(error, "reading a child's output");
    }
    co_return true;
}

asio::awaitable<std::string> PipeReader::read_some() {
    if (head_ == buffer_.size()) {
        bool more = co_await fill();
        (void)more;  // at the end of the stream nothing is buffered, so an empty result says so
    }
    co_return take(buffer_.size() - head_);
}

asio::awaitable<std::string> PipeReader::read_to_end() {
    for (;;) {
        bool more = co_await fill();
        if (!more) break;
    }
    co_return take(buffer_.size() - head_);
}

void PipeReader::close() {
    boost::system::error_code ignored;
    stream_.close(ignored);
}

PipeWriter::PipeWriter(const asio::any_io_executor& executor, UniqueFd fd) : stream_(executor, fd.get()) {
    fd.release();
}

asio::awaitable<void> PipeWriter::write_all(std::string_view data) {
    co_await asio::async_write(stream_, asio::buffer(data.data(), data.size()), asio::use_awaitable);
}

asio::awaitable<void> PipeWriter::write_all(std::string_view head, std::string_view rest) {
    const std::array<asio::const_buffer, 2> parts{asio::buffer(head.data(), head.size()),
                                                  asio::buffer(rest.data(), rest.size())};
    co_await asio::async_write(stream_, parts, asio::use_awaitable);
}

void PipeWriter::close() {
    boost::system::error_code ignored;
    stream_.close(ignored);
}

}  // namespace zarvo::runtime
