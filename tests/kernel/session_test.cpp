// Kernel sessions driven through their actor with a real ipykernel (and, named as such, the scripted
// fake kernel where a fault must be provoked): lifecycle states, requests, interrupts, restarts,
// death of the kernel, and floods of output.

#include "kernel/client/requests.hpp"
#include "kernel/launch/connection_info.hpp"
#include "kernel/launch/launch.hpp"
#include "runtime/child_process_run.hpp"
#include "session_fixture.hpp"
#include "support/process_end.hpp"
#include "support/reports.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

namespace zarvo::kernel::testing {
namespace {

using namespace std::chrono_literals;
constexpr auto patience = 60s;

KernelInfo started(SessionUnderTest& session) {
    auto outcome = session.start();
    if (auto* error = std::get_if<KernelError>(&outcome)) {
        ADD_FAILURE() << "start failed: " << error->details;
        return {};
    }
    return std::get<KernelInfo>(outcome);
}

std::string stream_text(const std::vector<KernelFrontendEvent>& events, const std::string& cell) {
    std::string text;
    for (const auto& event : events) {
        if (const CellOutput* output = cell_output_of(event, cell)) {
            if (const auto* stream = std::get_if<StreamOutput>(output)) text += stream->text;
        }
    }
    return text;
}

template <class Output>
const Output* find_output(const std::vector<KernelFrontendEvent>& events) {
    for (const auto& event : events) {
        if (const auto* cell = std::get_if<CellOutputEvent>(&event)) {
            if (const auto* output = std::get_if<Output>(&cell->output)) return output;
        }
    }
    return nullptr;
}

bool is_dead_status(const KernelFrontendEvent& event, const std::string& session) {
    const auto* status = std::get_if<StatusChangedEvent>(&event);
    return status && status->session_id == session && status->execution_state == ExecutionState::dead;
}

int kernel_pid(SessionUnderTest& session) {
    auto run = session.run_cell("pid", "import os; print(os.getpid())");
    return std::stoi(stream_text(run.events, "pid"));
}

// What a request answers in a given lifecycle state; "ok" for a success.
std::string outcome_of(SessionUnderTest& session, const std::string& request) {
    try {
        if (request == "start") session.ask<KernelInfo>(start_request());
        if (request == "restart") session.ask<Done>(restart_request());
        if (request == "execute") session.ask<std::string>(execute_request("c", "1"));
        if (request == "complete") session.ask<CompleteResult>(complete_request("x", 1));
        if (request == "inspect") session.ask<InspectResult>(inspect_request("x", 1, 0));
        if (request == "interrupt") session.ask<Done>(interrupt_request());
        if (request == "info") return session.ask<std::optional<KernelInfo>>(info_request()) ? "listed" : "absent";
        if (request == "stop") session.ask<Done>(stop_request());
        return "ok";
    } catch (const KernelError& e) {
        return std::string(wire_name(e.kind)) + " " + e.details;
    }
}

struct StateCase {
    std::string request;
    std::string answer;
};

void expect_answers(SessionUnderTest& session, const std::string& state, const std::vector<StateCase>& cases) {
    for (const auto& c : cases) EXPECT_EQ(outcome_of(session, c.request), c.answer) << state << ", " << c.request;
}

TEST(KernelSessionStates, EachStateAnswersAsItsRulesSay) {
    SessionUnderTest never_started(python_kernel());
    expect_answers(never_started, "Stopped",
                   {{"stop", "ExecutionFailed cannot stop kernel from state Stopped"},
                    {"restart", "ExecutionFailed cannot restart kernel from state Stopped"},
                    {"execute", "NotFound no running kernel for this notebook"},
                    {"interrupt", "NotFound no running kernel for this notebook"},
                    {"info", "absent"}});

    SessionUnderTest session(python_kernel());
    const KernelInfo info = started(session);
    expect_answers(session, "Running",
                   {{"start", "ExecutionFailed cannot start kernel from state Running"}, {"info", "listed"}});

    ::kill(-kernel_pid(session), SIGKILL);
    ASSERT_TRUE(
        session.sink().wait_for([&](const auto& e) { return is_dead_status(e, info.session_id); }, 0, patience));
    expect_answers(session, "Failed",
                   {{"start", "ExecutionFailed cannot start kernel from state Failed"},
                    {"restart", "ExecutionFailed cannot restart kernel from state Failed"},
                    {"execute", "NotFound no running kernel for this notebook"},
                    {"complete", "NotFound no running kernel for this notebook"},
                    {"info", "absent"},
                    {"stop", "ok"}});
    expect_answers(session, "Stopped after a stop",
                   {{"stop", "ExecutionFailed cannot stop kernel from state Stopped"}, {"info", "absent"}});
}

TEST(KernelSession, StartWritesTheSessionAndItsConnectionFileAndRunsInTheNotebooksFolder) {
    TempDir folder;
    const std::string notebook = (folder.path() / "nb.ipynb").string();
    SessionUnderTest session(python_kernel(), notebook);
    const KernelInfo info = started(session);
    EXPECT_EQ(info.name, "python3");
    EXPECT_EQ(info.notebook_path, notebook);
    EXPECT_EQ(info.working_dir, folder.path().string());
    auto run = session.run_cell("cwd", "import os; print(os.getcwd())");
    EXPECT_EQ(stream_text(run.events, "cwd"), folder.path().string() + "\n");
    const auto file = session.home().runtime_dir() / ("kernel-" + info.session_id + ".json");
    ConnectionInfo connection = read_connection_file(file);
    EXPECT_EQ(connection.key.size(), 36u);
    session.ask<Done>(stop_request());
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(KernelSession, AFolderTheKernelCannotEnterIsNamedInTheFailure) {
    TempDir root;
    const auto missing = root.path() / "gone";
    const auto file = root.path() / "a-file";
    std::ofstream(file).close();
    struct Case {
        std::filesystem::path folder;
        std::string cause;
    };
    for (const Case& c : {Case{missing, "No such file or directory"}, Case{file, "Not a directory"}}) {
        SCOPED_TRACE(c.folder);
        SessionUnderTest session(python_kernel(), (c.folder / "nb.ipynb").string());
        auto outcome = session.start();
        ASSERT_TRUE(std::holds_alternative<KernelError>(outcome));
        EXPECT_EQ(
            std::string(wire_name(std::get<KernelError>(outcome).kind)) + " " + std::get<KernelError>(outcome).details,
            "ExecutionFailed Spawn kernel '" + system_python + "': cannot enter the working folder '" +
                c.folder.string() + "': " + c.cause);
        expect_answers(session, "Failed after a failed start", {{"info", "absent"}});
    }
}

TEST(KernelSession, CompletesAndInspects) {
    SessionUnderTest session(python_kernel());
    started(session);
    session.run_cell("setup", "import os");
    CompleteResult completion = session.ask<CompleteResult>(complete_request("os.pat", 6));
    EXPECT_NE(std::find(completion.matches.begin(), completion.matches.end(), "path"), completion.matches.end());
    EXPECT_EQ(completion.cursor_start, 3u);
    EXPECT_EQ(completion.cursor_end, 6u);

    InspectResult inspection = session.ask<InspectResult>(inspect_request("len", 3, 0));
    EXPECT_TRUE(inspection.found);
    ASSERT_TRUE(inspection.data.contains("text/plain"));
    InspectResult nothing = session.ask<InspectResult>(inspect_request("no_such_name_here", 17, 0));
    EXPECT_FALSE(nothing.found);
}

TEST(KernelSession, InterruptStopsASleepingCellByEitherMode) {
    struct Case {
        const char* mode;
        bool by_message;
    };
    for (const Case c : {Case{"signal", false}, Case{"message", true}}) {
        SCOPED_TRACE(c.mode);
        TempDir spec;
        std::optional<std::string> spec_dir;
        if (c.by_message) {
            std::ofstream(spec.path() / "kernel.json") << R"({"argv": [], "interrupt_mode": "message"})";
            spec_dir = spec.path().string();
        }
        SessionUnderTest session(python_kernel(spec_dir));
        started(session);
        const std::size_t from = session.sink().events().size();
        session.ask<std::string>(execute_request("sleep", loop_printing("looping")));
        // Only once the cell prints is the kernel inside the user's code: an interrupt before that
        // (it announces the input before running it) is caught by the kernel itself.
        ASSERT_TRUE(session.sink().wait_for(
            [](const auto& e) {
                const CellOutput* output = cell_output_of(e, "sleep");
                const auto* stream = output ? std::get_if<StreamOutput>(output) : nullptr;
                return stream && stream->text.find("looping") != std::string::npos;
            },
            from, patience));
        session.ask<Done>(interrupt_request());
        // By message, the interrupt request has a busy and an idle status of its own, which can pass
        // before the cell's error does: wait for the error itself, then for the cell to end.
        ASSERT_TRUE(session.sink().wait_for(
            [](const auto& e) {
                const CellOutput* output = cell_output_of(e, "sleep");
                return output && std::holds_alternative<ErrorOutput>(*output);
            },
            from, patience));
        auto events = session.wait_cell("sleep", from, patience);
        const auto* error = find_output<ErrorOutput>(events);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->ename, "KeyboardInterrupt");
        ASSERT_NE(find_output<ExecuteReplyOutput>(events), nullptr);
        EXPECT_EQ(find_output<ExecuteReplyOutput>(events)->status, ExecuteStatus::error);
    }
}

TEST(KernelSession, RestartKeepsTheSessionAndItsConnectionFile) {
    SessionUnderTest session(python_kernel());
    const KernelInfo before = started(session);
    const auto file = session.home().runtime_dir() / ("kernel-" + before.session_id + ".json");
    const ConnectionInfo connection = read_connection_file(file);
    session.run_cell("a", "x = 41");
    const int old_pid = kernel_pid(session);

    session.ask<Done>(restart_request());
    auto after = session.ask<std::optional<KernelInfo>>(info_request());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->session_id, before.session_id);
    EXPECT_EQ(read_connection_file(file), connection);
    EXPECT_NE(kernel_pid(session), old_pid);
    // A fresh kernel: what the old one defined is gone.
    auto run = session.run_cell("b", "print(x)");
    ASSERT_NE(find_output<ErrorOutput>(run.events), nullptr);
    EXPECT_EQ(find_output<ErrorOutput>(run.events)->ename, "NameError");
}

// Any program's connection may take a port of the file while the kernel is down, and ipykernel then
// ends at once on its failed bind: the restart comes back on fresh ports, written into the same file.
TEST(KernelSession, ARestartWhoseShellPortWasTakenComesBackOnFreshPorts) {
    SessionUnderTest session(python_kernel());
    const KernelInfo before = started(session);
    const auto file = session.home().runtime_dir() / ("kernel-" + before.session_id + ".json");
    ConnectionInfo edited = read_connection_file(file);
    KernelPorts taken = allocate_kernel_ports();
    edited.shell_port = taken.ports[0];
    replace_connection_file(file, edited);

    session.ask<Done>(restart_request());
    const ConnectionInfo after = read_connection_file(file);
    EXPECT_NE(after.shell_port, taken.ports[0]);
    EXPECT_EQ(after.key, edited.key);
    auto run = session.run_cell("b", "print('back')");
    EXPECT_EQ(stream_text(run.events, "b"), "back\n");
}

TEST(KernelSession, KernelDeathFailsTheSessionWithOneDeadStatus) {
    SessionUnderTest session(python_kernel());
    const KernelInfo info = started(session);
    const auto file = session.home().runtime_dir() / ("kernel-" + info.session_id + ".json");
    ::kill(-kernel_pid(session), SIGKILL);
    auto dead = session.sink().wait_for([&](const auto& e) { return is_dead_status(e, info.session_id); }, 0, patience);
    ASSERT_TRUE(dead);
    // The session handles requests one after another, and every notice of the loss is one of them:
    // by the time it answers this request, sent after the dead status, it has handled every notice
    // queued before, and the runtime that could send more is gone.
    EXPECT_EQ(outcome_of(session, "execute"), "NotFound no running kernel for this notebook");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(
        session.sink().wait_for([&](const auto& e) { return is_dead_status(e, info.session_id); }, *dead + 1, 0ms))
        << "a second dead status";
}

// After an error, ipykernel aborts the execute requests already queued and then stops aborting one
// turn of its event loop later; a request that arrives in that turn, even after the aborted ones
// were answered, is aborted too (jupyter_client sees the same). Such a reply is delivered like any
// other, and the cell is simply sent again.
TEST(KernelSession, RunAllWithAnErrorAbortsTheQueuedCellsAndRunsOn) {
    SessionUnderTest session(python_kernel());
    started(session);
    const std::size_t from = session.sink().events().size();
    // The failing cell holds until the cells behind it have been sent, so they are queued when it fails.
    TempDir gate;
    const std::string gate_file = (gate.path() / "open").string();
    session.ask<std::string>(execute_request(
        "c1", "import os, time\nwhile not os.path.exists(r'" + gate_file + "'): time.sleep(0.01)\n1/0"));
    session.ask<std::string>(execute_request("c2", "print('x')"));
    session.ask<std::string>(execute_request("c3", "2+2"));
    std::ofstream(gate_file).close();
    auto first = session.wait_cell("c1", from, patience);
    auto third = session.wait_cell("c3", from, patience);
    auto second = session.wait_cell("c2", from, patience);
    ASSERT_NE(find_output<ErrorOutput>(first), nullptr);
    EXPECT_EQ(find_output<ErrorOutput>(first)->ename, "ZeroDivisionError");
    for (const auto* cell : {&second, &third}) {
        ASSERT_NE(find_output<ExecuteReplyOutput>(*cell), nullptr);
        EXPECT_EQ(find_output<ExecuteReplyOutput>(*cell)->status, ExecuteStatus::abort);
        EXPECT_EQ(find_output<StreamOutput>(*cell), nullptr);
    }
    std::string printed;
    for (int attempt = 0; attempt < 3 && printed.empty(); ++attempt) {
        auto next = session.run_cell("c4", "print('next')");
        const auto* reply = find_output<ExecuteReplyOutput>(next.events);
        ASSERT_NE(reply, nullptr);
        if (reply->status == ExecuteStatus::abort) continue;
        EXPECT_EQ(reply->status, ExecuteStatus::ok);
        printed = stream_text(next.events, "c4");
    }
    EXPECT_EQ(printed, "next\n");
}

// The helper of AnOrphanedKernelEndsWithItsApplication, run in a copy of this program: it starts a
// kernel, reports the kernel's pid and dies without stopping it.
TEST(KernelSessionOrphan, StartsAKernelAndDiesAbruptly) {
    const char* report = std::getenv("ZARVO_TEST_ORPHAN_REPORT");
    if (!report) GTEST_SKIP() << "runs only as the helper of AnOrphanedKernelEndsWithItsApplication";
    SessionUnderTest session(python_kernel());
    started(session);
    const int pid = kernel_pid(session);
    {
        std::ofstream out(report);
        out << pid;
    }
    std::_Exit(0);
}

bool process_gone(int pid) {
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(KernelSession, AnOrphanedKernelEndsWithItsApplication) {
    SessionUnderTest session(python_kernel());
    started(session);
    auto run = session.run_cell("env", "import os; print(os.environ.get('JPY_PARENT_PID'))");
    EXPECT_EQ(stream_text(run.events, "env"), std::to_string(::getpid()) + "\n");

    TempDir dir;
    const auto report = dir.path() / "kernel-pid";
    runtime::SpawnOptions helper;
    helper.program = std::filesystem::read_symlink("/proc/self/exe").string();
    helper.args = {"--gtest_filter=KernelSessionOrphan.StartsAKernelAndDiesAbruptly"};
    helper.environment = current_environment();
    helper.environment->push_back("ZARVO_TEST_ORPHAN_REPORT=" + report.string());
    // The orphan must not hold this test's own output open.
    helper.stdout_mode = runtime::Stdio::null;
    helper.stderr_mode = runtime::Stdio::null;
    runtime::ProgramOutput out = runtime::run_program_blocking(helper, 120s);
    ASSERT_TRUE(out.status.success()) << out.status.describe();
    int orphan = 0;
    std::ifstream(report) >> orphan;
    ASSERT_GT(orphan, 0);
    const auto give_up = std::chrono::steady_clock::now() + patience;
    while (!process_gone(orphan) && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(process_gone(orphan)) << "kernel " << orphan << " outlived its application";
    if (!process_gone(orphan)) ::kill(-orphan, SIGKILL);
}

TEST(KernelSession, AFloodOfFlushedPrintsArrivesWholeAndInOrder) {
    SessionUnderTest session(python_kernel());
    started(session);
    const std::size_t from = session.sink().events().size();
    session.ask<std::string>(execute_request("flood", flood_of_prints()));
    session.ask<std::string>(execute_request("after", "print('after')"));
    auto flood = session.wait_cell("flood", from, patience);
    auto after = session.wait_cell("after", from, patience);
    EXPECT_EQ(stream_text(flood, "flood"), flood_text());
    EXPECT_EQ(stream_text(after, "after"), "after\n");
}

TEST(FakeKernelSession, FaultsOfTheKernelBecomeTheirAnswers) {
    struct Case {
        const char* mode;
        // Only the deadline a case is about is short: a loaded machine may take seconds to start
        // the fake kernel's Python, and a short connect deadline would then end the ready case.
        ConnectDeadlines deadlines;
        std::string answer;
    };
    for (const auto& c : {Case{"never-ready",
                               {patience, 2s},
                               "ConnectionFailed Kernel not ready: kernel did not become ready within 2s"},
                          // Three launches, each ending at once; the connect deadline is never reached.
                          Case{"exit",
                               {patience, 2s},
                               "ConnectionFailed Connect ZMQ: shell connect: the kernel ended with exit code 3 "
                               "before a handshake with tcp://127.0.0.1:"}}) {
        SCOPED_TRACE(c.mode);
        SessionUnderTest session(fake_kernel(c.mode), "", c.deadlines);
        auto outcome = session.start();
        ASSERT_TRUE(std::holds_alternative<KernelError>(outcome));
        const KernelError& error = std::get<KernelError>(outcome);
        EXPECT_EQ((std::string(wire_name(error.kind)) + " " + error.details).substr(0, c.answer.size()), c.answer);
        expect_answers(session, "Failed after a failed start",
                       {{"info", "absent"}, {"restart", "ExecutionFailed cannot restart kernel from state Failed"}});
    }
}

// Quitting while a kernel starts: the start's kernel never answers, and the quit does not wait out
// the start's deadline. The kernel and what it started are ended and reaped at once, the start
// answers that the application is quitting, and the connection file, which holds the kernel's key,
// is gone; whether the kernel had not listened yet or listens and never answers the probes.
TEST(FakeKernelSession, QuittingWhileAKernelStartsEndsTheStartAtOnce) {
    enum class Stage { not_listening, not_answering };
    // Half the start's deadlines: a start that waits for either cannot pass.
    constexpr auto well_before_the_deadline = 15s;
    for (const Stage stage : {Stage::not_listening, Stage::not_answering}) {
        SCOPED_TRACE(stage == Stage::not_listening ? "kernel not listening yet" : "kernel never answering");
        TempDir dir;
        zarvo::testing::Reports reports(dir.path() / "reports", patience);
        const std::string fifo = reports.path().string();
        const std::string program = stage == Stage::not_listening
                                        ? "sleep 1000"
                                        : "FAKE_KERNEL_REPORTS='" + fifo + "' " + system_python + " '" +
                                              test_source("fake_kernel.py").string() + "' never-ready-reporting \"$0\"";
        // The kernel starts a child in its process group and reports both before it can answer.
        KernelLaunchSpec kernel{
            "fake",
            "Fake",
            "python",
            {"/bin/sh", "-c", "sleep 1000 &\necho \"kernel $$ $!\" > '" + fifo + "'\nexec env " + program,
             "{connection_file}"},
            std::nullopt};
        KernelSupervisor supervisor;
        SessionUnderTest session(kernel, "", ConnectDeadlines{}, supervisor.launches());
        auto start = std::async(std::launch::async, [&] { return session.start(); });
        const std::vector<int> started = reports.wait_for("kernel");
        ASSERT_EQ(started.size(), 2u) << "the kernel and its child";
        if (stage == Stage::not_answering) {
            ASSERT_EQ(reports.wait_for("probed").size(), 1u) << "no readiness probe reached the kernel";
        }

        const auto quit_at = std::chrono::steady_clock::now();
        supervisor.shutdown_all(session.runtime().executor(), 10s);
        const auto outcome = start.get();
        EXPECT_LT(std::chrono::steady_clock::now() - quit_at, well_before_the_deadline)
            << "the start waited for its deadline";
        ASSERT_TRUE(std::holds_alternative<KernelError>(outcome));
        const KernelError& error = std::get<KernelError>(outcome);
        EXPECT_EQ(std::string(wire_name(error.kind)) + " " + error.details,
                  "ExecutionFailed the application is quitting");
        // This process is the kernel's parent: ended and reaped, its number names nothing.
        EXPECT_TRUE(::kill(started[0], 0) != 0 && errno == ESRCH) << "kernel process " << started[0] << " is left";
        EXPECT_TRUE(zarvo::testing::ends_within(started[1], patience)) << "the kernel's child outlived the start";
        EXPECT_FALSE(std::filesystem::exists(session.home().runtime_dir()) &&
                     !std::filesystem::is_empty(session.home().runtime_dir()))
            << "a connection file, with its key, was left behind";
    }
}

// The compute view lists the running kernels whenever a session changes: a restart whose kernel
// takes its whole ready deadline must not hold that listing up, nor any other session's line in it.
TEST(FakeKernelSession, ASessionARestartIsChangingIsListedAsIdleAtOnce) {
    SessionUnderTest session(fake_kernel("ready-once"), "", ConnectDeadlines{patience, 3s});
    const KernelInfo info = started(session);
    const auto& actor = session.actor();
    ASSERT_TRUE(actor->listing());
    EXPECT_EQ(actor->listing()->session_id, info.session_id);

    const auto relaunched = session.home().runtime_dir() / ("kernel-" + info.session_id + ".json.relaunched");
    auto restart = std::async(std::launch::async, [&] { return outcome_of(session, "restart"); });
    // The relaunched kernel says it is there, and never answers: the restart waits out its deadline.
    const auto until = std::chrono::steady_clock::now() + patience;
    while (!std::filesystem::exists(relaunched) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(std::filesystem::exists(relaunched));
    const std::optional<KernelInfo> during = actor->listing();
    ASSERT_TRUE(during);
    EXPECT_EQ(during->session_id, info.session_id);
    EXPECT_EQ(during->execution_state, ExecutionState::idle);

    EXPECT_EQ(restart.get().substr(0, 36), "ConnectionFailed Kernel not ready: k");
    EXPECT_FALSE(actor->listing()) << "a session whose restart failed is no longer listed";
}

TEST(FakeKernelSession, TheSessionQueueHoldsThirtyTwoRequestsAndFurtherSendersWaitForRoom) {
    SessionUnderTest session(fake_kernel("never-ready"), "", ConnectDeadlines{30s, 5s});
    const auto& actor = session.actor();
    auto start = submit<KernelInfo>(actor, start_request());
    // The actor is held busy starting a kernel that never becomes ready; once it has taken the
    // start, every request sent meanwhile waits for it.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (actor->load().queued != 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the actor never took the start";
        std::this_thread::yield();
    }
    std::vector<boost::asio::awaitable<std::optional<KernelInfo>>> infos;
    for (int i = 0; i < 40; ++i) infos.push_back(submit<std::optional<KernelInfo>>(actor, info_request()));
    const KernelActor::Load load = actor->load();
    EXPECT_EQ(load.queued, KernelActor::queue_capacity);
    EXPECT_EQ(load.waiting, 8u);

    // When the start fails, the queue drains and the senders that waited are answered too.
    auto answered = session.runtime().block_on([](auto start, auto infos) -> boost::asio::awaitable<std::size_t> {
        try {
            co_await std::move(start);
        } catch (const KernelError&) {
        }
        std::size_t count = 0;
        for (auto& info : infos) count += (co_await std::move(info)) ? 0 : 1;
        co_return count;
    }(std::move(start), std::move(infos)));
    EXPECT_EQ(answered, 40u);
    const KernelActor::Load drained = actor->load();
    EXPECT_EQ(drained.queued + drained.waiting, 0u);
}

TEST(FakeKernelSession, ABadIopubSignatureLosesTheConnection) {
    SessionUnderTest session(fake_kernel("bad-iopub-signature"));
    const KernelInfo info = started(session);
    EXPECT_TRUE(
        session.sink().wait_for([&](const auto& e) { return is_dead_status(e, info.session_id); }, 0, patience));
    EXPECT_EQ(outcome_of(session, "info"), "absent");
}

// The kernel dies on the request itself, so the request is pending when the connection ends.
TEST(FakeKernelSession, ARequestPendingWhenTheKernelDiesFailsWithTheLossAtOnce) {
    for (const char* request : {"complete", "inspect"}) {
        SCOPED_TRACE(request);
        SessionUnderTest session(fake_kernel("dies-on-request"));
        started(session);
        const auto asked = std::chrono::steady_clock::now();
        const std::string answer = outcome_of(session, request);
        const auto waited = std::chrono::steady_clock::now() - asked;
        // Lost on shell, or closed by the session when iopub was lost first.
        const std::string expected = std::string("ExecutionFailed ") + request + ": the connection to the kernel ";
        EXPECT_EQ(answer.substr(0, expected.size()), expected) << answer;
        EXPECT_LT(waited, shell_reply_timeout) << "the request waited out its deadline";
    }
}

// A shell reply can come before the kernel has taken the iopub subscription; a cell run at once
// would then lose what it printed.
TEST(FakeKernelSession, ACellRunTheMomentTheKernelIsReadyKeepsWhatItPrints) {
    SessionUnderTest session(fake_kernel("subscribes-late"));
    started(session);
    auto run = session.run_cell("c", "anything", patience);
    EXPECT_EQ(stream_text(run.events, "c"), "first output\n");
}

TEST(FakeKernelSession, OddMessagesAreRoutedLenientlyAndTheSessionRunsOn) {
    SessionUnderTest session(fake_kernel("odd-messages"));
    const KernelInfo info = started(session);
    EXPECT_EQ(outcome_of(session, "complete"), "Protocol Unexpected reply to complete_request: inspect_reply");
    const std::size_t from = session.sink().events().size();
    const std::string id = session.ask<std::string>(execute_request("c", "anything"));
    auto events = session.wait_cell("c", from, patience);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], KernelFrontendEvent(
                             CellOutputEvent{info.session_id, "c", id, ExecuteReplyOutput{ExecuteStatus::abort, 0}}));
    // The odd message comes on iopub and the reply on shell: nothing orders the two, so wait for it.
    auto is_unhandled = [](const auto& e) { return std::holds_alternative<UnhandledMessageEvent>(e); };
    EXPECT_TRUE(session.sink().wait_for(is_unhandled, from, patience));
    auto all = session.sink().events();
    auto unhandled = std::find_if(all.begin() + from, all.end(), is_unhandled);
    ASSERT_NE(unhandled, all.end());
    EXPECT_EQ(std::get<UnhandledMessageEvent>(*unhandled).msg_type, "custom_thing");
    EXPECT_EQ(stream_text(all, "c"), "");  // the orphan stream had no parent and went nowhere
    EXPECT_EQ(outcome_of(session, "info"), "listed");
}

// A kernel run through `sh -c script` with the connection file as $0.
KernelLaunchSpec shell_kernel(const std::string& script) {
    return KernelLaunchSpec{"shell", "Shell", "python", {"/bin/sh", "-c", script, "{connection_file}"}, std::nullopt};
}

std::string repeated_lines(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) lines += "echo 'noise line " + std::to_string(i) + " of the start' >&2; ";
    return lines;
}

TEST(KernelSession, AKernelThatEndsBeforeItConnectsNamesWhatItSaidLastInItsFailure) {
    struct Case {
        std::string name;
        std::string script;
        std::vector<std::string> said;
        std::vector<std::string> not_said;
    };
    const std::vector<Case> cases{
        {"a missing module",
         "echo 'Traceback (most recent call last):' >&2; "
         "echo \"ModuleNotFoundError: No module named 'ipykernel'\" >&2; exit 1",
         {"exit code 1", "\nTraceback (most recent call last):\nModuleNotFoundError: No module named 'ipykernel'"},
         {}},
        {"a long story, of which the end",
         repeated_lines(200) + "echo 'the last words' >&2; exit 3",
         {"exit code 3", "noise line 199 of the start\nthe last words"},
         {"noise line 0 of", "noise line 100 of"}},
        {"nothing at all", "exit 4", {"exit code 4"}, {"\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionUnderTest session(shell_kernel(c.script));
        auto outcome = session.start();
        ASSERT_TRUE(std::holds_alternative<KernelError>(outcome));
        const std::string details = std::get<KernelError>(outcome).details;
        for (const auto& text : c.said) EXPECT_NE(details.find(text), std::string::npos) << details;
        for (const auto& text : c.not_said) EXPECT_EQ(details.find(text), std::string::npos) << details;
        const auto words = details.find('\n');
        if (words != std::string::npos) {
            EXPECT_LE(details.size() - words - 1, KernelStderr::kept_bytes);
        }
    }
}

}  // namespace
}  // namespace zarvo::kernel::testing
