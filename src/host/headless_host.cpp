#include "host/headless_host.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <unistd.h>

#include "host/quit_signals.hpp"
#include "runtime/pipe_stream.hpp"

namespace zarvo::host {
namespace {

// The same bound the browser host puts on one message: a request line longer than this is
// answered with an error and skipped, never held whole.
constexpr std::size_t kMaxLine = std::size_t{64} << 20;

// The id of a line that will not be read whole, when the line begins {"id": followed by a
// number or a text; else null.
std::string leading_id(std::string_view line) {
    auto skip_blanks = [&] { line.remove_prefix(std::min(line.find_first_not_of(" \t\r"), line.size())); };
    for (std::string_view expected : {"{", "\"id\"", ":"}) {
        skip_blanks();
        if (!line.starts_with(expected)) return "null";
        line.remove_prefix(expected.size());
    }
    skip_blanks();
    // The id token ends at the first comma or closing brace outside a text.
    std::size_t end = 0;
    for (bool in_text = false, escaped = false; end < line.size() && end < 1024; ++end) {
        const char c = line[end];
        if (in_text) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_text = false;
        } else if (c == '"') {
            in_text = true;
        } else if (c == ',' || c == '}') {
            break;
        }
    }
    boost::system::error_code ec;
    const boost::json::value id = boost::json::parse(line.substr(0, end), ec);
    return !ec && (id.is_number() || id.is_string()) ? boost::json::serialize(id) : "null";
}

}  // namespace

class HeadlessHost::Sink : public ipc::ResponseSink {
public:
    Sink(HeadlessHost& host, std::string id) : host_(host), id_(std::move(id)) {}
    void answer(bool ok, std::string json) override {
        host_.out_->write_line("{\"id\":" + id_ + (ok ? ",\"ok\":" : ",\"err\":") + json + "}");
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

HeadlessHost::HeadlessHost(int input_fd, int output_fd)
    : input_fd_(input_fd),
      out_(std::make_shared<LineWriter>(output_fd)),
      channels_(std::make_shared<Channels>(out_)) {
    runtime::enlarge_pipe(output_fd);
}

bool HeadlessHost::deliver_event(std::string_view name, std::string json) {
    return out_->write_line("{\"event\":" + boost::json::serialize(boost::json::string(name)) +
                            ",\"payload\":" + json + "}");
}

bool HeadlessHost::maximize_window(std::string_view) { return false; }

void HeadlessHost::answer_done() {
    std::lock_guard guard(pending_lock_);
    --pending_;
    pending_changed_.notify_all();
}

void HeadlessHost::handle_line(const ipc::CommandSet& commands, ipc::App& app, std::string_view line) {
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
    boost::system::error_code ec;
    boost::json::value request = boost::json::parse(line, ec);
    const boost::json::object* fields = ec ? nullptr : request.if_object();
    const boost::json::value* cmd = fields ? fields->if_contains("cmd") : nullptr;
    const boost::json::value* id = fields ? fields->if_contains("id") : nullptr;
    const boost::json::value* args = fields ? fields->if_contains("args") : nullptr;
    if (!cmd || !cmd->is_string() || (args && !args->is_object() && !args->is_string())) {
        std::string why = ec ? ec.message() : "expected an object with \"id\", \"cmd\" and \"args\"";
        out_->write_line("{\"id\":" + (id ? boost::json::serialize(*id) : std::string("null")) +
                         ",\"err\":" + boost::json::serialize(boost::json::string("invalid request line: " + why)) +
                         "}");
        return;
    }

    ipc::Payload payload = boost::json::object();
    // A string stands for a raw-bytes payload.
    if (args && args->is_object()) payload = args->get_object();
    if (args && args->is_string()) payload = std::string(args->get_string());
    {
        std::lock_guard guard(pending_lock_);
        ++pending_;
    }
    ipc::Invocation invocation{std::string(cmd->get_string()), std::move(payload),
                               ipc::Responder(std::make_unique<Sink>(*this, id ? boost::json::serialize(*id) : "null")),
                               channels_};
    if (!ipc::invoke_handler(commands, app, invocation)) {
        invocation.responder.error_text("Command " + invocation.command + " not found");
    }
}

void HeadlessHost::refuse_long_line(std::string_view head) {
    out_->write_line("{\"id\":" + leading_id(head.substr(0, 4096)) + ",\"err\":" +
                     boost::json::serialize(boost::json::string("invalid request line: longer than the " +
                                                                std::to_string(kMaxLine) + "-byte limit")) +
                     "}");
}

void HeadlessHost::serve(const ipc::CommandSet& commands, ipc::App& app) {
    // A large request (a whole document) then crosses the pipe in a few reads instead of sixteen per megabyte.
    runtime::enlarge_pipe(input_fd_);
    QuitSignals quit;
    constexpr std::size_t read_size = 64 * 1024;
    std::string buffer;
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
        if (watched[1].revents != 0) return;
        const std::size_t filled = buffer.size();
        buffer.resize(filled + read_size);
        ssize_t n = ::read(input_fd_, buffer.data() + filled, read_size);
        buffer.resize(filled + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::size_t start = 0;
        if (skipping) {
            // The rest of an over-long line, up to its line feed, is dropped unread.
            start = scanned = std::min(buffer.find('\n'), buffer.size() - 1) + 1;
            skipping = buffer[start - 1] != '\n';
        }
        for (std::size_t end; (end = buffer.find('\n', scanned)) != std::string::npos; start = scanned = end + 1) {
            if (end - start > kMaxLine) {
                refuse_long_line(std::string_view(buffer).substr(start, end - start));
            } else {
                handle_line(commands, app, std::string_view(buffer).substr(start, end - start));
            }
        }
        buffer.erase(0, start);
        scanned = buffer.size();
        if (buffer.size() > kMaxLine) {
            refuse_long_line(buffer);
            std::string().swap(buffer);
            scanned = 0;
            skipping = true;
        }
    }
    if (!buffer.empty() && !skipping) handle_line(commands, app, buffer);

    // Answers still owed by running tasks go out before the shutdown; a task that never ends
    // (a stuck peer) does not hold the process forever.
    std::unique_lock guard(pending_lock_);
    pending_changed_.wait_for(guard, std::chrono::seconds(30), [&] { return pending_ == 0; });
}

}  // namespace zarvo::host
