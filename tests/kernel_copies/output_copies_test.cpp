// How many times a large output of a real kernel is copied between the ZeroMQ frame it arrives in
// and the line the headless host writes: the frame is read where it lies (verified and parsed from
// it), the parsed text moves into the event, and the event is written once into the message the
// host writes out. Counted by the buffers at least as large as the payload that the program asks
// its allocator for, from the request to the host's line; the frames themselves are ZeroMQ's own.

#include "counting_allocator.hpp"
#include "support/recorder.hpp"
#include "test_support.hpp"

#include "host/headless_host.hpp"
#include "ipc/events.hpp"
#include "kernel/client/kernel_client.hpp"
#include "kernel/client/requests.hpp"
#include "kernel/launch/launch.hpp"
#include "kernel/lifecycle/event_sink.hpp"
#include "kernel/lifecycle/listeners.hpp"
#include "runtime/runtime.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace zarvo::kernel {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t payload_size = 20 * 1024 * 1024;
// Upper bound so a broken kernel fails the test instead of hanging it; never asserted as a speed.
constexpr auto patience = 120s;

// What the page side keeps of one line, without ever holding a large one whole (which would count).
struct LineSeen {
    std::size_t length = 0;
    std::string head;  // the first bytes
    std::string tail;  // the last bytes
    std::size_t x_count = 0;
    std::size_t escaped_newlines = 0;  // the two bytes `\n`
};

// Reads the host's output as the page would, line by line, in chunks of a buffer made up front.
class PageSide {
public:
    /// Reads `fd` until every writer of it is gone; closes it then.
    explicit PageSide(int fd) : fd_(fd), chunk_(1 << 20), thread_([this] { read_all(); }) {}
    ~PageSide() {
        thread_.join();
        ::close(fd_);
    }

    /// Waits for the first line from index `from` on that passes `match`; its index, or none.
    template <class Match>
    std::optional<std::size_t> wait_for(std::size_t from, Match match, std::chrono::milliseconds within = patience) {
        return lines_.wait_for(from, match, within);
    }
    std::size_t count() { return lines_.count(); }
    LineSeen line(std::size_t index) { return lines_.at(index); }

private:
    static constexpr std::size_t kept = 256;

    void read_all() {
        LineSeen current;
        char previous = 0;
        for (ssize_t n; (n = ::read(fd_, chunk_.data(), chunk_.size())) > 0;) {
            for (ssize_t i = 0; i < n; ++i) {
                const char c = chunk_[static_cast<std::size_t>(i)];
                if (c == '\n') {
                    lines_.add(std::move(current));
                    current = LineSeen{};
                    previous = 0;
                    continue;
                }
                ++current.length;
                if (current.head.size() < kept) current.head.push_back(c);
                current.tail.push_back(c);
                if (current.tail.size() == 2 * kept) current.tail.erase(0, kept);
                current.x_count += c == 'x';
                current.escaped_newlines += previous == '\\' && c == 'n';
                previous = previous == '\\' ? 0 : c;  // an escaped backslash starts nothing
            }
        }
        lines_.end();
    }

    int fd_;
    std::vector<char> chunk_;
    zarvo::testing::Recorder<LineSeen> lines_;
    std::thread thread_;
};

int pipe_end(int (&fds)[2], int which) {
    if (fds[0] < 0 && ::pipe2(fds, O_CLOEXEC) != 0) return -1;
    return fds[which];
}

// A real ipykernel connected to the session's listeners, whose events the headless host writes
// to a pipe that the page side reads.
class KernelToHost {
public:
    KernelToHost() {
        ipc::EventRegistrations registrations;
        registrations.add<KernelEvent>();
        ipc::mount_event_table(app_, registrations);
        launch_.ports.close();  // right before the spawn, so the kernel can bind them
        kernel_.emplace(
            kernel_command_line({testing::system_python, "-m", "ipykernel_launcher", "-f", "{connection_file}"},
                                launch_.connection_file),
            testing::isolated_environment(root_.path()));
        auto listeners = std::make_shared<SessionListeners>(
            ListenerShares{launch_.session_id,
                           routes_,
                           std::make_shared<SharedExecutionState>(ExecutionState::starting),
                           make_app_event_sink(app_),
                           pending_,
                           auth_,
                           {}});
        auto connection = std::make_unique<KernelConnection>(launch_.connection, launch_.session_id, listeners);
        EXPECT_EQ(runtime_.block_on(listeners->connected()), std::nullopt);
        client_.emplace(std::move(connection), auth_, pending_);
    }
    ~KernelToHost() {
        client_->close();
        kernel_->kill();
        host_.reset();  // the page side reads to the end once every writer of the pipe is gone
        ::close(fds_[1]);
    }

    /// Asks kernel_info until an iopub status of it reaches the page: from then on iopub delivers.
    void wait_until_iopub_delivers() {
        const auto give_up = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < give_up) {
            const std::size_t from = page_.count();
            JupyterMessage probe = new_request_message("kernel_info_request", empty_content());
            runtime_.block_on(client_->shell_request(probe, patience));
            // A status on the page says the subscription is in place. Published before the
            // subscription took, the request's statuses are lost: after a while it is asked again.
            const auto status = [](const LineSeen& line) {
                return line.head.find("status_changed") != std::string::npos;
            };
            if (page_.wait_for(from, status, 2s)) {
                return;
            }
        }
        FAIL() << "the kernel's iopub never delivered a status";
    }

    /// Runs `code` in a cell and waits for the first line of it at least `min_length` long.
    std::optional<LineSeen> run_until_large_line(const std::string& code, std::size_t min_length) {
        const std::size_t from = page_.count();
        JupyterMessage request = new_request_message("execute_request", execute_request_content(code));
        routes_->insert(std::string(msg_id(request)), "cell-1");
        (void)client_->queue(JupyterChannel::shell, request);
        auto index = page_.wait_for(from, [&](const LineSeen& line) { return line.length >= min_length; });
        if (!index) return std::nullopt;
        return page_.line(*index);
    }

private:
    testing::TempDir root_;
    int fds_[2] = {-1, -1};
    PageSide page_{pipe_end(fds_, 0)};
    std::optional<host::HeadlessHost> host_{std::in_place, -1, fds_[1]};
    runtime::Runtime runtime_{2, 1};
    ipc::App app_{*host_, runtime_, ipc::AppPaths{}};
    KernelLaunch launch_ =
        prepare_kernel_launch("python3", std::nullopt, (root_.path() / "a.ipynb").string(), root_.path() / "runtime");
    std::shared_ptr<const Authentication> auth_ = make_authentication(launch_.connection.key);
    std::shared_ptr<CellRoutes> routes_ = std::make_shared<CellRoutes>();
    std::shared_ptr<PendingReplies> pending_ = std::make_shared<PendingReplies>();
    std::optional<testing::ChildGroup> kernel_;
    std::optional<KernelClient> client_;
};

struct CopyCase {
    std::string name;
    std::string code;      // displays a text/plain payload of payload_size characters
    std::size_t newlines;  // how many of them are line feeds (escaped in JSON)
    std::size_t copies;    // buffers of the payload's size the way from frame to line takes
};

TEST(KernelOutputCopies, ALargeDisplayIsCopiedOnlyIntoItsValueAndItsLine) {
    // The payload of the kernel benchmark, and a text of 64-character lines of the same size: JSON
    // escapes its line feeds, and the parser gathers an escaped string before it becomes a value.
    const std::vector<CopyCase> cases = {
        {"characters",
         "from IPython.display import display\ndisplay({'text/plain': 'x' * (20 * 1024 * 1024)}, raw=True)", 0, 2},
        {"lines",
         "from IPython.display import display\n"
         "display({'text/plain': ('x' * 63 + '\\n') * (20 * 1024 * 1024 // 64)}, raw=True)",
         payload_size / 64, 3},
    };
    KernelToHost session;
    session.wait_until_iopub_delivers();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zarvo::testing::count_allocations_from(payload_size);
        std::optional<LineSeen> line = session.run_until_large_line(c.code, payload_size);
        const std::size_t copies = zarvo::testing::counted_allocations();
        zarvo::testing::count_allocations_from(0);
        ASSERT_TRUE(line) << "no line as long as the payload reached the page";
        EXPECT_NE(line->head.find("{\"event\":\"kernel-event\",\"payload\":{\"event\":{\"type\":\"cell_output\""),
                  std::string::npos)
            << line->head;
        EXPECT_NE(line->head.find("\"output\":{\"type\":\"display_data\",\"data\":{\"text/plain\":\"xxx"),
                  std::string::npos)
            << line->head;
        EXPECT_NE(line->tail.find("\"},\"metadata\":{},\"display_id\":null,\"update\":false}}}}"), std::string::npos)
            << line->tail;
        EXPECT_EQ(line->x_count, payload_size - c.newlines + 1);  // and the one of "text/plain"
        EXPECT_EQ(line->escaped_newlines, c.newlines);
        EXPECT_EQ(copies, c.copies);
    }
}

}  // namespace
}  // namespace zarvo::kernel
