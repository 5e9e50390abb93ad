#pragma once
// The headless host: JSON lines on standard input and output, for tests, benchmarks and scripts.
//   in:  {"id":N,"cmd":"name","args":{...}}   (channel arguments as "__CHANNEL__:K")
//   out: {"id":N,"ok":value} | {"id":N,"err":value} | {"event":"name","payload":value}
//        | {"channel":K,"index":I,"message":value} | {"channel":K,"end":count}
// End of input, SIGINT or SIGTERM shuts the application down in order and exits 0.

#include "host/line_writer.hpp"
#include "ipc/app.hpp"
#include "ipc/command.hpp"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace zarvo::host {

class HeadlessHost : public ipc::Host {
public:
    HeadlessHost(int input_fd, int output_fd);

    bool deliver_event(std::string message) override;
    bool maximize_window(std::string_view label) override;

    /// Reads calls until end of input, dispatching each; then begins the application's quit and
    /// waits (bounded) for the answers still owed. SIGINT or SIGTERM ends it at once. Runs on the main thread, which is
    /// where main-thread commands run.
    void serve(const ipc::CommandSet& commands, ipc::App& app);

    /// One request line; answers malformed ones with an error line. Lines longer than 64 MiB
    /// are answered with an error (with their id when the line begins with it) and skipped.
    void handle_line(const ipc::CommandSet& commands, ipc::App& app, std::string_view line);

private:
    class Sink;
    class Channels;
    class HeldLines;
    void answer_done();
    /// Answers a line longer than the line limit, of which `head` is the beginning, with an error.
    void refuse_long_line(std::string_view head);

    int input_fd_;
    std::shared_ptr<LineWriter> out_;
    std::shared_ptr<Channels> channels_;
    std::shared_ptr<HeldLines> held_;
    std::mutex pending_lock_;
    std::condition_variable pending_changed_;
    std::size_t pending_ = 0;
};

}  // namespace zarvo::host
