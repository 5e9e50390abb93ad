#include "host/headless_host.hpp"

#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "host/page_messages.hpp"
#include "ipc/delivery_batch.hpp"
#include "host/quit_signals.hpp"
#include "runtime/pipe_stream.hpp"
#include "wire/request_fields.hpp"

namespace zarvo::host {
namespace {

// The same bound the browser host puts on one message: a request line longer than this is
// answered with an error and skipped, never held whole.
constexpr std::size_t max_line = std::size_t{64} << 20;
// Once the host stops serving, how long its output may still wait for the reader, in all: enough for
// a reader that is still reading to take the last answers and events, while one that stopped reading
// cannot hold the quit.
constexpr std::chrono::seconds output_grace{5};

}  // namespace

class HeadlessHost::Sink : public ipc::ResponseSink {
public:
    Sink(HeadlessHost& host, std::string id) : host_(host), id_(std::move(id)) {}
    void answer(bool ok, std::string json) override {
        host_.out_->write_line(answer_message(id_, ok, json));
        host_.answer_done();
    }

private:
    HeadlessHost& host_;
    std::string id_;
};

class HeadlessHost::Channels : public ipc::ChannelTransport {
public:
    explicit Channels(std::shared_ptr<LineWriter> out) : out_(std::move(out)) {}
    bool send(std::uint32_t channel, std::uint64_t index, std::string json) override {
        return out_->write_line("{\"channel\":" + std::to_string(channel) + ",\"index\":" + std::to_string(index) +
                                ",\"message\":" + json + "}");
    }
    void end(std::uint32_t channel, std::uint64_t count) override {
        out_->write_line("{\"channel\":" + std::to_string(channel) + ",\"end\":" + std::to_string(count) + "}");
    }

private:
    std::shared_ptr<LineWriter> out_;
};

// Events held together (a kernel's messages that arrived at once) go out in one write, and so
// wake the reader once for all of them; none is copied to join them.
class HeadlessHost::HeldLines : public ipc::HeldTarget {
public:
    explicit HeldLines(std::shared_ptr<LineWriter> out) : out_(std::move(out)) {}
    void post_held(std::vector<std::string> messages) override { out_->write_lines(messages); }

private:
    std::shared_ptr<LineWriter> out_;
};

HeadlessHost::HeadlessHost(int input_fd, int output_fd)
    : input_fd_(input_fd),
      out_(std::make_shared<LineWriter>(output_fd)),
      channels_(std::make_shared<Channels>(out_)),
      held_(std::make_shared<HeldLines>(out_)) {
    runtime::enlarge_pipe(output_fd);
}

bool HeadlessHost::deliver_event(std::string message) {
    if (ipc::DeliveryBatch::hold(held_, message)) return true;
    return out_->write_line(message);
}

bool HeadlessHost::maximize_window(std::string_view) { return false; }

void HeadlessHost::answer_done() {
    std::lock_guard guard(pending_lock_);
    --pending_;
    pending_changed_.notify_all();
}

void HeadlessHost::handle_line(const ipc::CommandSet& commands, ipc::App& app, std::string_view line) {
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
    std::string error, id_json;
    auto request = parse_page_request(line, error, id_json);
    if (!request) {
        out_->write_line(answer_message(id_json, false,
                                        boost::json::serialize(boost::json::string("invalid request line: " + error))));
        return;
    }
    {
        std::lock_guard guard(pending_lock_);
        ++pending_;
    }
    ipc::Invocation invocation =
        std::move(*request).invocation(ipc::Responder(std::make_unique<Sink>(*this, id_json)), channels_);
    if (!ipc::invoke_handler(commands, app, invocation)) {
        invocation.responder.error_text("Command " + invocation.command + " not found");
    }
}

void HeadlessHost::refuse_long_line(std::string_view head) {
    // The id is looked for in the line's head only: an id sent after the bulk of a line is not kept.
    const auto id = wire::scan_request_fields(head.substr(0, 4096)).id;
    out_->write_line(answer_message(
        id ? *id : "null", false,
        boost::json::serialize(
            boost::json::string("invalid request line: longer than the " + std::to_string(max_line) + "-byte limit"))));
}

void HeadlessHost::serve(const ipc::CommandSet& commands, ipc::App& app) {
    // A large request (a whole document) then crosses the pipe in a few reads instead of sixteen per megabyte.
    runtime::enlarge_pipe(input_fd_);
    QuitSignals quit;
    constexpr std::size_t first_read = 64 * 1024;
    std::size_t read_size = first_read;
    // Storage that only grows: growing a string zero-fills its new bytes, which cost a small request
    // more than reading it did. Its bytes from `begin` to `filled` are read and not yet handled.
    std::string buffer;
    std::size_t begin = 0;
    std::size_t filled = 0;
    std::size_t scanned = 0;  // bytes of buffer already searched for a line feed
    bool skipping = false;    // inside a line already refused as too long
    while (true) {
        pollfd watched[2] = {{input_fd_, POLLIN, 0}, {quit.fd(), POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // A quit signal ends the session as the end of input would, without waiting for answers
        // still owed: the shutdown that follows settles them.
        if (watched[1].revents != 0) {
            out_->stop_waiting(output_grace);
            return;
        }
        if (buffer.size() - filled < read_size) {
            // The handled head goes from the front only when the rest of the buffer has no room for
            // the next read, and a buffer that grows takes room for several: the partial line at the
            // end (a large request still arriving) is then moved once every few reads, not after each.
            if (begin > 0) {
                std::memmove(buffer.data(), buffer.data() + begin, filled - begin);
                filled -= begin;
                scanned -= begin;
                begin = 0;
            }
            if (buffer.size() - filled < read_size) buffer.resize(filled + 4 * read_size);
        }
        ssize_t n = ::read(input_fd_, buffer.data() + filled, read_size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        filled += static_cast<std::size_t>(n);
        // Reads grow while they come back full (a large request is waiting) and stay grown: the
        // buffer keeps its room, so a large read costs a small request nothing, while a large one
        // that starts again from a small read takes five reads for its megabyte.
        if (static_cast<std::size_t>(n) == read_size) read_size = std::min(read_size * 2, runtime::large_pipe);
        const std::string_view held(buffer.data(), filled);
        std::size_t start = begin;
        if (skipping) {
            // The rest of an over-long line, up to its line feed, is dropped unread.
            start = scanned = std::min(held.find('\n', scanned), held.size() - 1) + 1;
            skipping = held[start - 1] != '\n';
        }
        for (std::size_t end; (end = held.find('\n', scanned)) != std::string_view::npos; start = scanned = end + 1) {
            if (end - start > max_line) {
                refuse_long_line(held.substr(start, end - start));
            } else {
                handle_line(commands, app, held.substr(start, end - start));
            }
        }
        begin = start;
        scanned = filled;
        if (begin == filled) begin = filled = scanned = 0;
        if (filled - begin > max_line) {
            refuse_long_line(held.substr(begin));
            std::string().swap(buffer);
            begin = filled = scanned = 0;
            skipping = true;
        }
    }
    if (filled > begin && !skipping) {
        handle_line(commands, app, std::string_view(buffer.data() + begin, filled - begin));
    }

    // Answers still owed by running tasks go out before the shutdown; a task that never ends
    // (a stuck peer) does not hold the process forever. Work that only the quit would end (a
    // kernel still starting) is ended first, so that its answer says so at once.
    app.begin_quit();
    std::unique_lock guard(pending_lock_);
    pending_changed_.wait_for(guard, std::chrono::seconds(30), [&] { return pending_ == 0; });
    out_->stop_waiting(output_grace);
}

}  // namespace zarvo::host
