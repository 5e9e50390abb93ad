#include "kernel/client/kernel_connection.hpp"
#include "kernel/client/readiness.hpp"
#include "kernel/client/requests.hpp"
#include "kernel/launch/launch.hpp"
#include "kernel/lifecycle/routing.hpp"

#include "test_support.hpp"

#include <boost/asio.hpp>
#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace zarvo::kernel {
namespace {

using namespace std::chrono_literals;

// Upper bounds so a broken peer fails the test instead of hanging it; never asserted as speeds.
constexpr auto patience = 60s;

// Collects what the I/O thread reports, for the test thread to wait on.
class RecordingObserver final : public ConnectionObserver {
public:
    void on_connected(std::optional<std::string> error) override {
        std::lock_guard lock(mutex_);
        connected_ = std::move(error);
        changed_.notify_all();
    }
    void on_messages(JupyterChannel channel, std::vector<RawMessage> messages) override {
        std::lock_guard lock(mutex_);
        for (auto& message : messages)
            (channel == JupyterChannel::shell ? shell_ : iopub_).push_back(std::move(message));
        changed_.notify_all();
    }
    void on_channel_lost(JupyterChannel channel, std::string) override {
        std::lock_guard lock(mutex_);
        lost_.push_back(channel);
        changed_.notify_all();
    }

    std::optional<std::string> wait_connected() {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, patience, [&] { return connected_.has_value(); }));
        return connected_.value_or(std::string("no connect report"));
    }
    std::optional<RawMessage> next(JupyterChannel channel, std::chrono::milliseconds within) {
        std::unique_lock lock(mutex_);
        auto& queue = channel == JupyterChannel::shell ? shell_ : iopub_;
        if (!changed_.wait_for(lock, within, [&] { return !queue.empty(); })) return std::nullopt;
        RawMessage message = std::move(queue.front());
        queue.pop_front();
        return message;
    }
    std::vector<JupyterChannel> wait_lost(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, patience, [&] { return lost_.size() >= count; });
        return lost_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::optional<std::string>> connected_;
    std::deque<RawMessage> shell_, iopub_;
    std::vector<JupyterChannel> lost_;
};

// Sends one message and waits for the I/O thread to have handed it to the socket.
std::optional<std::string> send_and_wait(KernelConnection& connection, JupyterChannel channel,
                                         std::vector<std::string> frames) {
    std::promise<std::optional<std::string>> sent;
    auto result = sent.get_future();
    connection.send(channel, std::move(frames), [&sent](std::optional<std::string> error) { sent.set_value(error); });
    return result.get();
}

// A kernel process started from our connection file, in its own process group under a private HOME,
// and our connection to it.
class KernelUnderTest {
public:
    explicit KernelUnderTest(std::vector<std::string> argv) {
        env_ = testing::isolated_environment(root_.path());
        launch_ = prepare_kernel_launch("python3", std::nullopt, (root_.path() / "nb" / "a.ipynb").string(),
                                        root_.path() / "home" / ".local" / "share" / "jupyter" / "runtime");
        auth_ = make_authentication(launch_.connection.key);
        launch_.ports.close();  // right before the spawn, so the kernel can bind them
        process_ = std::make_unique<testing::ChildGroup>(kernel_command_line(argv, launch_.connection_file), env_);
        connection_ = std::make_unique<KernelConnection>(launch_.connection, launch_.session_id, observer_);
    }

    static std::vector<std::string> ipykernel() {
        return {testing::system_python, "-m", "ipykernel_launcher", "-f", "{connection_file}"};
    }

    RecordingObserver& observer() { return *observer_; }
    KernelConnection& connection() { return *connection_; }
    const Authentication& auth() const { return *auth_; }
    const KernelLaunch& launch() const { return launch_; }
    const std::filesystem::path& root() const { return root_.path(); }
    std::vector<std::string> env() const { return env_; }
    testing::ChildGroup& process() { return *process_; }

    JupyterMessage decode(const RawMessage& raw) const {
        auto views = frame_views(raw);
        return decode_message(views, *auth_);
    }

    std::string send_request(JupyterMessage message) {
        std::string id(msg_id(message));
        EXPECT_EQ(send_and_wait(*connection_, JupyterChannel::shell, encode_message(message, *auth_)), std::nullopt);
        return id;
    }

    // The shell reply to msg_id, skipping others, or nothing within the deadline.
    std::optional<JupyterMessage> shell_reply(const std::string& id, std::chrono::milliseconds deadline) {
        auto until = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left <= 0ms) return std::nullopt;
            auto raw = observer_->next(JupyterChannel::shell, left);
            if (!raw) return std::nullopt;
            JupyterMessage reply = decode(*raw);
            if (parent_msg_id(reply) == id) return reply;
        }
    }

    // The readiness wait with kernel_info probes, as the connect step runs it.
    std::optional<std::string> wait_ready() {
        boost::asio::io_context io;
        auto probe = [this](std::chrono::milliseconds deadline) -> boost::asio::awaitable<bool> {
            std::string id = send_request(new_request_message("kernel_info_request", empty_content()));
            co_return shell_reply(id, deadline).has_value();
        };
        auto result = boost::asio::co_spawn(io, wait_until_ready(probe, ready_timeout, ready_poll_interval),
                                            boost::asio::use_future);
        io.run();
        return result.get();
    }

private:
    testing::TempDir root_;
    std::vector<std::string> env_;
    KernelLaunch launch_;
    std::unique_ptr<Authentication> auth_;
    std::unique_ptr<testing::ChildGroup> process_;
    std::shared_ptr<RecordingObserver> observer_ = std::make_shared<RecordingObserver>();
    std::unique_ptr<KernelConnection> connection_;
};

// The iopub events of one execution up to its idle status, and the event of its execute_reply.
struct Execution {
    std::vector<KernelFrontendEvent> iopub;
    std::optional<KernelFrontendEvent> reply;
};

// The iopub events whose parent is id, up to its idle status; on_event may act on each as it comes.
std::vector<KernelFrontendEvent> events_until_idle(
    KernelUnderTest& kernel, const CellRoutes& routes, const std::string& id,
    const std::function<void(const KernelFrontendEvent&)>& on_event = {}) {
    const std::string session = kernel.launch().session_id;
    std::vector<KernelFrontendEvent> events;
    for (;;) {
        auto raw = kernel.observer().next(JupyterChannel::iopub, patience);
        if (!raw) {
            ADD_FAILURE() << "no idle status for " << id;
            return events;
        }
        JupyterMessage message = kernel.decode(*raw);
        if (parent_msg_id(message) != id) continue;
        auto event = kernel_event_for_message(message, session, cell_id_for_parent(routes, message));
        if (!event) continue;
        events.push_back(*event);
        if (on_event) on_event(*event);
        if (*event == KernelFrontendEvent(StatusChangedEvent{session, ExecutionState::idle})) return events;
    }
}

Execution run_cell(KernelUnderTest& kernel, const std::string& cell, const std::string& code,
                   const std::function<void(const KernelFrontendEvent&)>& on_event = {}) {
    CellRoutes routes;
    JupyterMessage request = new_request_message("execute_request", execute_request_content(code));
    const std::string id(msg_id(request));
    routes.insert(id, cell);  // before the send, as the request task does
    kernel.send_request(std::move(request));
    Execution execution;
    execution.iopub = events_until_idle(kernel, routes, id, on_event);
    if (auto reply = kernel.shell_reply(id, patience)) {
        execution.reply =
            kernel_event_for_message(*reply, kernel.launch().session_id, cell_id_for_parent(routes, *reply));
    }
    return execution;
}

const CellOutput* output_of(const KernelFrontendEvent& event) {
    if (const auto* cell = std::get_if<CellOutputEvent>(&event)) return &cell->output;
    if (const auto* capture = std::get_if<OutputCaptureEvent>(&event)) return &capture->output;
    return nullptr;
}

// The text of every stream output among the events, in order.
std::string stream_text(const std::vector<KernelFrontendEvent>& events) {
    std::string text;
    for (const auto& event : events) {
        if (const CellOutput* output = output_of(event)) {
            if (const auto* stream = std::get_if<StreamOutput>(output)) text += stream->text;
        }
    }
    return text;
}

template <class Output>
const Output* find_output(const std::vector<KernelFrontendEvent>& events) {
    for (const auto& event : events) {
        if (const CellOutput* output = output_of(event)) {
            if (const auto* found = std::get_if<Output>(output)) return found;
        }
    }
    return nullptr;
}

TEST(RealKernel, BecomesReadyAndRunsACellIntoEvents) {
    KernelUnderTest kernel(KernelUnderTest::ipykernel());
    ASSERT_EQ(kernel.observer().wait_connected(), std::nullopt);
    ASSERT_EQ(kernel.wait_ready(), std::nullopt);

    Execution execution = run_cell(kernel, "cell-1", "print(1)");
    const std::string session = kernel.launch().session_id;
    auto id_of = [&](const KernelFrontendEvent& event) { return std::get<CellOutputEvent>(event).parent_msg_id; };
    ASSERT_EQ(execution.iopub.size(), 4u);
    const std::string parent = id_of(execution.iopub[1]);
    const std::vector<KernelFrontendEvent> expected = {
        StatusChangedEvent{session, ExecutionState::busy},
        CellOutputEvent{session, "cell-1", parent, ExecuteInputOutput{"print(1)", 1}},
        CellOutputEvent{session, "cell-1", parent, StreamOutput{StreamName::stdout_, "1\n"}},
        StatusChangedEvent{session, ExecutionState::idle},
    };
    EXPECT_EQ(execution.iopub, expected);
    EXPECT_EQ(execution.reply, KernelFrontendEvent(CellOutputEvent{session, "cell-1", parent,
                                                                   ExecuteReplyOutput{ExecuteStatus::ok, 1}}));
}

TEST(RealKernel, OutputThatIsNotUtf8ArrivesRepairedAndTheKernelRunsOn) {
    KernelUnderTest kernel(KernelUnderTest::ipykernel());
    ASSERT_EQ(kernel.observer().wait_connected(), std::nullopt);
    ASSERT_EQ(kernel.wait_ready(), std::nullopt);
    Execution bad = run_cell(kernel, "c", "print(b'ab\\xffcd'.decode('utf-8', 'surrogateescape'))");
    ASSERT_GE(bad.iopub.size(), 3u);
    EXPECT_EQ(std::get<StreamOutput>(std::get<CellOutputEvent>(bad.iopub[2]).output).text,
              "ab\xEF\xBF\xBD"
              "cd\n");
    Execution next = run_cell(kernel, "c", "2+2");
    ASSERT_GE(next.iopub.size(), 3u);
    EXPECT_EQ(std::get<ExecuteResultOutput>(std::get<CellOutputEvent>(next.iopub[2]).output).data.at("text/plain"),
              "4");
}

// jupyter_client attaches to a kernel we launched, through our connection file alone.
TEST(RealKernel, JupyterClientAttachesThroughOurConnectionFile) {
    KernelUnderTest kernel(KernelUnderTest::ipykernel());
    ASSERT_EQ(kernel.observer().wait_connected(), std::nullopt);
    ASSERT_EQ(kernel.wait_ready(), std::nullopt);
    auto result = testing::run_process({testing::system_python, "-c", R"py(
import sys
from jupyter_client import BlockingKernelClient
c = BlockingKernelClient(connection_file=sys.argv[1])
c.load_connection_file()
c.start_channels()
c.wait_for_ready(timeout=60)
reply = c.execute_interactive("print(6 * 7)", timeout=60)
print(reply["content"]["status"])
)py",
                                        kernel.launch().connection_file.string()},
                                       kernel.env());
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "42\nok\n");
}

TEST(RealKernel, CompletesAndInspectsThroughShellReplies) {
    KernelUnderTest kernel(KernelUnderTest::ipykernel());
    ASSERT_EQ(kernel.observer().wait_connected(), std::nullopt);
    ASSERT_EQ(kernel.wait_ready(), std::nullopt);

    std::string complete =
        kernel.send_request(new_request_message("complete_request", complete_request_content("import o", 8)));
    auto complete_reply = kernel.shell_reply(complete, shell_reply_timeout);
    ASSERT_TRUE(complete_reply.has_value());
    EXPECT_EQ(msg_type(*complete_reply), "complete_reply");
    CompleteResult completion = complete_result_from_reply(*complete_reply);
    EXPECT_NE(std::find(completion.matches.begin(), completion.matches.end(), "os"), completion.matches.end());
    EXPECT_EQ(completion.cursor_start, 7u);
    EXPECT_EQ(completion.cursor_end, 8u);

    std::string inspect =
        kernel.send_request(new_request_message("inspect_request", inspect_request_content("len", 3, 0)));
    auto inspect_reply = kernel.shell_reply(inspect, shell_reply_timeout);
    ASSERT_TRUE(inspect_reply.has_value());
    InspectResult inspection = inspect_result_from_reply(*inspect_reply);
    EXPECT_TRUE(inspection.found);
    ASSERT_TRUE(inspection.data.contains("text/plain"));
    EXPECT_NE(std::string(inspection.data.at("text/plain").as_string()).find("len"), std::string::npos);
}

// A comm the kernel opens with a buffer, and our message back to it, whose printed answer has no
// cell and so goes to output capture by its parent id.
TEST(RealKernel, CommTrafficBothWaysAndOutputCapture) {
    KernelUnderTest kernel(KernelUnderTest::ipykernel());
    ASSERT_EQ(kernel.observer().wait_connected(), std::nullopt);
    ASSERT_EQ(kernel.wait_ready(), std::nullopt);
    Execution opened = run_cell(kernel, "cell-w", R"py(
from ipykernel.comm import Comm
c = Comm(target_name="zarvo.test", data={"a": 1}, buffers=[b"xy"])
c.on_msg(lambda m: print("got", m["content"]["data"]["n"]))
)py");
    const CommOpen* open = nullptr;
    for (const auto& event : opened.iopub) {
        if (const auto* comm = std::get_if<CommMessageEvent>(&event)) open = std::get_if<CommOpen>(&comm->comm);
    }
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->target_name, "zarvo.test");
    EXPECT_EQ(open->data, json_object_to_map(boost::json::parse(R"({"a": 1})")));
    EXPECT_EQ(open->buffers, std::vector<std::string>{"eHk="});

    JupyterMessage message = new_request_message("comm_msg", comm_msg_content(open->comm_id, {{"n", 5}}));
    const std::string id = kernel.send_request(std::move(message));
    CellRoutes no_cells;
    auto events = events_until_idle(kernel, no_cells, id);
    const std::string session = kernel.launch().session_id;
    EXPECT_NE(
        std::find(events.begin(), events.end(),
                  KernelFrontendEvent(OutputCaptureEvent{session, id, StreamOutput{StreamName::stdout_, "got 5\n"}})),
        events.end());
}

TEST(RealKernel, InterruptRequestOnControlStopsARunningCell) {
    KernelUnderTest kernel(KernelUnderTest::ipykernel());
    ASSERT_EQ(kernel.observer().wait_connected(), std::nullopt);
    ASSERT_EQ(kernel.wait_ready(), std::nullopt);
    bool interrupted = false;
    // The interrupt goes once the cell has printed from inside its loop: sent on execute_input, it can
    // reach the kernel before the user's code runs, where the kernel itself catches it.
    Execution execution =
        run_cell(kernel, "c", testing::loop_printing("looping"), [&](const KernelFrontendEvent& event) {
            const CellOutput* output = output_of(event);
            const auto* stream = output ? std::get_if<StreamOutput>(output) : nullptr;
            if (interrupted || !stream || stream->text.find("looping") == std::string::npos) return;
            interrupted = true;
            auto frames = encode_message(new_request_message("interrupt_request", empty_content()), kernel.auth());
            EXPECT_EQ(send_and_wait(kernel.connection(), JupyterChannel::control, std::move(frames)), std::nullopt);
        });
    const ErrorOutput* error = find_output<ErrorOutput>(execution.iopub);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->ename, "KeyboardInterrupt");
    ASSERT_TRUE(execution.reply.has_value());
    EXPECT_EQ(std::get<ExecuteReplyOutput>(std::get<CellOutputEvent>(*execution.reply).output).status,
              ExecuteStatus::error);
}

// Nothing of a flood of flushed prints is dropped or reordered on its way through the connection.
TEST(RealKernel, AFloodOfPrintsArrivesWholeAndInOrder) {
    KernelUnderTest kernel(KernelUnderTest::ipykernel());
    ASSERT_EQ(kernel.observer().wait_connected(), std::nullopt);
    ASSERT_EQ(kernel.wait_ready(), std::nullopt);
    Execution flood = run_cell(kernel, "c", testing::flood_of_prints());
    EXPECT_EQ(stream_text(flood.iopub), testing::flood_text());
    ASSERT_TRUE(flood.reply.has_value());
    Execution next = run_cell(kernel, "d", "1+1");
    const auto* result = find_output<ExecuteResultOutput>(next.iopub);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->data.at("text/plain"), "2");
}

// Requests sent from several threads at once, some while the I/O thread waits and some while a
// flood keeps it busy, all leave, each thread's in the order it sent them, and every reply arrives.
TEST(RealKernel, RequestsFromSeveralThreadsDuringAFloodLeaveInEachThreadsOrder) {
    KernelUnderTest kernel(KernelUnderTest::ipykernel());
    ASSERT_EQ(kernel.observer().wait_connected(), std::nullopt);
    ASSERT_EQ(kernel.wait_ready(), std::nullopt);
    const std::string flood = kernel.send_request(
        new_request_message("execute_request", execute_request_content(testing::flood_of_prints())));

    constexpr std::size_t senders = 4;
    constexpr std::size_t each = 25;
    std::vector<std::vector<std::string>> sent(senders);
    std::mutex errors_mutex;
    std::vector<std::string> errors;
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < senders; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < each; ++i) {
                JupyterMessage request = new_request_message("kernel_info_request", empty_content());
                sent[t].emplace_back(msg_id(request));
                kernel.connection().send(JupyterChannel::shell, encode_message(request, kernel.auth()),
                                         [&](std::optional<std::string> error) {
                                             if (!error) return;
                                             std::lock_guard lock(errors_mutex);
                                             errors.push_back(*error);
                                         });
            }
        });
    }
    for (auto& thread : threads) thread.join();

    std::vector<std::string> answered;
    bool flood_answered = false;
    while (answered.size() < senders * each || !flood_answered) {
        auto raw = kernel.observer().next(JupyterChannel::shell, patience);
        ASSERT_TRUE(raw.has_value()) << answered.size() << " of " << senders * each << " replies arrived";
        JupyterMessage reply = kernel.decode(*raw);
        const std::string parent(parent_msg_id(reply));
        if (parent == flood) {
            flood_answered = true;
        } else {
            answered.push_back(parent);
        }
    }
    EXPECT_EQ(errors, std::vector<std::string>{});
    for (std::size_t t = 0; t < senders; ++t) {
        std::vector<std::string> order;
        for (const auto& id : answered) {
            if (std::find(sent[t].begin(), sent[t].end(), id) != sent[t].end()) order.push_back(id);
        }
        EXPECT_EQ(order, sent[t]) << "sender " << t;
    }
}

// A kernel drops the output its socket cannot hand on, and while this process is held up (a loaded
// machine, here a stop) our receive buffer is all the room that output has. A flood of a fraction
// of the room the system grants one socket, published while this process is stopped, arrives whole.
TEST(FakeKernel, OutputPublishedWhileThisProcessIsStoppedArrivesWhole) {
    std::size_t system_limit = 0;
    std::ifstream("/proc/sys/net/core/rmem_max") >> system_limit;
    ASSERT_GT(system_limit, 0u);
    // The system grants twice the request up to its limit and keeps about half for data; each line's
    // message takes under 2 KiB on the wire.
    const std::size_t room = std::min<std::size_t>(system_limit, 16u << 20);
    const std::size_t lines = room / 2 / 2048;
    KernelUnderTest kernel({testing::system_python, testing::test_source("fake_kernel.py").string(),
                            "floods-while-stopped", "{connection_file}"});
    ASSERT_EQ(kernel.observer().wait_connected(), std::nullopt);
    ASSERT_EQ(kernel.wait_ready(), std::nullopt);
    Execution flood = run_cell(kernel, "c", std::to_string(lines) + " " + std::to_string(::getpid()));
    const std::string text = stream_text(flood.iopub);
    std::string expected;
    for (std::size_t i = 0; i < lines; ++i) {
        char number[24];  // room for any size_t, so no build sees a truncation
        std::snprintf(number, sizeof number, "%06zu ", i);
        expected += number + std::string(1017, 'x') + "\n";
    }
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<std::ptrdiff_t>(lines));
    EXPECT_TRUE(text == expected) << "the lines arrived changed or out of order";
    EXPECT_TRUE(flood.reply.has_value());
}

// A kernel that ends right after its last words: the client hears every one of them before it
// hears that the kernel is gone. The loss and the words come in one wake-up most easily when this
// process was held up meanwhile, so the kernel stops it while it speaks; a few rounds, since which
// of the two the library reports first is up to its own thread.
TEST(FakeKernel, WhatAKernelSentBeforeItExitedArrivesBeforeItsLoss) {
    constexpr int rounds = 6;
    constexpr int lines = 50;
    for (int round = 0; round < rounds; ++round) {
        KernelUnderTest kernel({testing::system_python, testing::test_source("fake_kernel.py").string(),
                                "exits-after-run", "{connection_file}"});
        ASSERT_EQ(kernel.observer().wait_connected(), std::nullopt);
        ASSERT_EQ(kernel.wait_ready(), std::nullopt);
        Execution last = run_cell(kernel, "c", std::to_string(lines) + " " + std::to_string(::getpid()));
        std::string expected;
        for (int i = 0; i < lines; ++i) expected += "line " + std::to_string(i) + "\n";
        EXPECT_EQ(stream_text(last.iopub), expected) << "round " << round;
        EXPECT_TRUE(last.reply.has_value()) << "round " << round;
        auto lost = kernel.observer().wait_lost(2);
        EXPECT_EQ(lost.size(), 2u) << "round " << round;
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(RealKernel, KernelDeathIsReportedAsLossOfShellAndIopub) {
    KernelUnderTest kernel(KernelUnderTest::ipykernel());
    ASSERT_EQ(kernel.observer().wait_connected(), std::nullopt);
    ASSERT_EQ(kernel.wait_ready(), std::nullopt);
    kernel.process().kill();
    auto lost = kernel.observer().wait_lost(2);
    std::sort(lost.begin(), lost.end());
    EXPECT_EQ(lost, (std::vector<JupyterChannel>{JupyterChannel::shell, JupyterChannel::iopub}));
}

TEST(FakeKernel, ABadIopubSignatureIsRefusedWhileShellStillVerifies) {
    KernelUnderTest kernel({testing::system_python, testing::test_source("fake_kernel.py").string(),
                            "bad-iopub-signature", "{connection_file}"});
    ASSERT_EQ(kernel.observer().wait_connected(), std::nullopt);
    ASSERT_EQ(kernel.wait_ready(), std::nullopt);
    auto raw = kernel.observer().next(JupyterChannel::iopub, patience);
    ASSERT_TRUE(raw.has_value());
    try {
        kernel.decode(*raw);
        ADD_FAILURE() << "a message signed with another key was accepted";
    } catch (const MessageError& error) {
        EXPECT_STREQ(error.what(), "signature mismatch");
    }
}

TEST(KernelConnectionTest, ConnectFailsWhenNoKernelListensWithinTheDeadline) {
    KernelPorts ports = allocate_kernel_ports();
    ConnectionInfo info;
    info.shell_port = ports.ports[0];
    info.iopub_port = ports.ports[1];
    info.stdin_port = ports.ports[2];
    info.control_port = ports.ports[3];
    info.hb_port = ports.ports[4];
    info.key = "k";
    ports.close();  // nobody listens on them now
    auto observer = std::make_shared<RecordingObserver>();
    KernelConnection connection(info, "session", observer, 1s);
    auto error = observer->wait_connected();
    ASSERT_TRUE(error.has_value());
    const std::string prefix =
        "shell connect: no handshake with tcp://127.0.0.1:" + std::to_string(info.shell_port) + " within 1s";
    EXPECT_EQ(error->substr(0, prefix.size()), prefix) << *error;
}

// Closing must not linger over messages a silent peer never takes.
TEST(KernelConnectionTest, ClosesWithoutWaitingForASilentPeer) {
    KernelPorts ports = allocate_kernel_ports();  // listening, but nobody ever accepts the handshake
    ConnectionInfo info;
    info.shell_port = ports.ports[0];
    info.iopub_port = ports.ports[1];
    info.stdin_port = ports.ports[2];
    info.control_port = ports.ports[3];
    info.hb_port = ports.ports[4];
    auto observer = std::make_shared<RecordingObserver>();
    {
        KernelConnection connection(info, "session", observer);
        auto frames = encode_message(new_request_message("shutdown_request", shutdown_request_content()),
                                     *make_authentication(""));
        EXPECT_EQ(send_and_wait(connection, JupyterChannel::control, frames), std::nullopt);
    }
    SUCCEED();  // reaching this line is the point: the destructor returned
}

}  // namespace
}  // namespace zarvo::kernel
