// Quitting the headless host or the browser test host, by the end of its input or by SIGTERM or
// SIGINT, stops everything the application started: the kernel with the processes it started and its
// connection file (which holds its key), the terminal's shell, and a login shell still hanging in the
// PATH probe with its children.

#include "driven_host.hpp"
#include "headless_session.hpp"
#include "support/process_end.hpp"
#include "test_process.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <string_view>
#include <thread>
#include <utility>

namespace zarvo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto patience = quit_patience;

TEST(Quit, EveryWayOfQuittingEveryHostEndsKernelsShellsAndTheLoginShellProbe) {
    if (!has_python_kernel()) GTEST_SKIP() << "python3-ipykernel is not installed";
    struct Way {
        const char* name;
        int signal_number;  // 0: the end of input
    };
    for (const char* host : {"--headless", "--serve"}) {
        for (const Way way : {Way{"end of input", 0}, Way{"SIGTERM", SIGTERM}, Way{"SIGINT", SIGINT}}) {
            SCOPED_TRACE(std::string(host) + ", " + way.name);
            TemporaryDirectory dir;
            Reports reports(dir.path() / "reports");
            const std::string fifo = reports.path().string();
            // A login shell whose start-up hangs, with a child of its own.
            const fs::path probe_shell =
                script(dir.path() / "login-shell", "sleep 1000 &\necho \"probe $$ $!\" > '" + fifo + "'\nwait");
            const fs::path terminal_shell =
                script(dir.path() / "terminal-shell", "echo \"terminal $$\" > '" + fifo + "'\nexec sleep 1000");
            const fs::path runtime_dir = dir.path() / "jupyter-runtime";
            const std::vector<std::string> environment{"SHELL=" + probe_shell.string(), "PATH=/usr/bin:/bin",
                                                       "JUPYTER_RUNTIME_DIR=" + runtime_dir.string()};
            const std::unique_ptr<DrivenHost> app = start_host(host, dir.path(), environment);

            const auto connected = app->call(
                "connect_kernel",
                {{"kernel", python_kernel_offer()}, {"notebookPath", (dir.path() / "analysis.ipynb").string()}});
            ASSERT_TRUE(connected.contains("ok")) << boost::json::serialize(connected);
            const std::string session_id(connected.at("ok").at("session_id").as_string());
            const auto executed =
                app->call("execute_request", {{"sessionId", session_id},
                                              {"cellId", "c1"},
                                              {"code",
                                               "import os, subprocess\nchild = subprocess.Popen(['sleep', '1000'])\n"
                                               "open(r'" +
                                                   fifo + "', 'w').write(f'kernel {os.getpid()} {child.pid}\\n')"}});
            ASSERT_TRUE(executed.contains("ok")) << boost::json::serialize(executed);
            const auto terminal = app->call(
                "spawn_terminal", {{"shell", terminal_shell.string()}, {"cwd", nullptr}, {"cols", 80}, {"rows", 24}});
            ASSERT_TRUE(terminal.contains("ok")) << boost::json::serialize(terminal);

            const std::vector<int> kernel = reports.wait_for("kernel");
            const std::vector<int> probe = reports.wait_for("probe");
            const std::vector<int> shell = reports.wait_for("terminal");
            ASSERT_EQ(kernel.size(), 2u) << "the kernel and its child";
            ASSERT_EQ(probe.size(), 2u) << "the login shell and its child";
            ASSERT_EQ(shell.size(), 1u) << "the terminal's shell";
            EXPECT_EQ(connection_files(runtime_dir), 1u);

            app->quit(way.signal_number);
            EXPECT_EQ(app->wait_exit(), 0);
            const std::pair<const char*, std::vector<int>> started[] = {
                {"kernel", kernel}, {"login shell", probe}, {"terminal", shell}};
            for (const auto& [what, pids] : started) {
                for (int pid : pids)
                    EXPECT_TRUE(ends_within(pid, patience))
                        << what << " process " << pid << " outlived the application";
            }
            EXPECT_EQ(connection_files(runtime_dir), 0u) << "a connection file, with its key, was left behind";
        }
    }
}

// A kernel still starting when the application is told to quit is stopped with the others: it is
// not entered into a table the quit has already emptied, where it would hold the quit for ever and
// send its events into an application that is gone.
TEST(Quit, AKernelStillStartingWhenTheApplicationQuitsIsStopped) {
    if (!has_python_kernel()) GTEST_SKIP() << "python3-ipykernel is not installed";
    TemporaryDirectory dir;
    Reports reports(dir.path() / "reports");
    const fs::path runtime_dir = dir.path() / "jupyter-runtime";
    HeadlessSession app(
        {"PATH=/usr/bin:/bin", "JUPYTER_RUNTIME_DIR=" + runtime_dir.string(), "ZARVO_SIMULATE_SHELL_ENV_TIMEOUT=1"});
    boost::json::object kernel = python_kernel_offer();
    // The kernel reports its pid the moment it starts, long before it can answer.
    kernel["argv"] = boost::json::array{
        "/bin/sh", "-c",
        "echo \"kernel $$\" > '" + reports.path().string() + "'; exec /usr/bin/python3 -m ipykernel_launcher -f \"$0\"",
        "{connection_file}"};
    app.send("connect_kernel", {{"kernel", kernel}, {"notebookPath", (dir.path() / "analysis.ipynb").string()}});
    const std::vector<int> started = reports.wait_for("kernel");
    ASSERT_EQ(started.size(), 1u);

    app.send_signal(SIGTERM);
    EXPECT_EQ(app.wait_exit(patience), 0);
    EXPECT_TRUE(ends_within(started.front(), patience)) << "the kernel outlived the application";
    EXPECT_EQ(connection_files(runtime_dir), 0u) << "a connection file, with its key, was left behind";
}

// A kernel that never becomes ready would hold the quit for the whole of the start's 30 s deadline.
// The quit ends it at once instead, with the processes it started, whether it has not listened yet
// or listens and never answers the probes. The headless host, which still answers what it owes,
// answers the start that the quit cut short.
TEST(Quit, QuittingWhileAKernelStartsEndsTheKernelAtOnce) {
    if (!has_python_kernel()) GTEST_SKIP() << "python3-ipykernel is not installed";
    enum class Stage { not_listening, not_answering };
    struct Case {
        const char* name;
        const char* host;
        int signal_number;  // 0: the end of input
        Stage stage;
    };
    const Case cases[] = {
        {"headless, SIGTERM, kernel not listening yet", "--headless", SIGTERM, Stage::not_listening},
        {"headless, SIGINT, kernel never answering", "--headless", SIGINT, Stage::not_answering},
        {"headless, end of input, kernel not listening yet", "--headless", 0, Stage::not_listening},
        {"headless, end of input, kernel never answering", "--headless", 0, Stage::not_answering},
        {"browser host, end of input, kernel never answering", "--serve", 0, Stage::not_answering},
        {"browser host, SIGTERM, kernel not listening yet", "--serve", SIGTERM, Stage::not_listening},
    };
    // Half the start's deadline: a quit that waits for it cannot pass.
    constexpr auto well_before_the_deadline = 15s;
    const std::string fake_kernel = (fs::path(ZARVO_TEST_SOURCE_DIR) / "tests/kernel/fake_kernel.py").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory dir;
        Reports reports(dir.path() / "reports");
        const std::string fifo = reports.path().string();
        const fs::path runtime_dir = dir.path() / "jupyter-runtime";
        const std::string program = c.stage == Stage::not_listening
                                        ? "sleep 1000"
                                        : "/usr/bin/python3 '" + fake_kernel + "' never-ready-reporting \"$0\"";
        boost::json::object kernel = python_kernel_offer();
        // The kernel starts a child in its process group and reports both before it can answer.
        kernel["argv"] =
            boost::json::array{"/bin/sh", "-c", "sleep 1000 &\necho \"kernel $$ $!\" > '" + fifo + "'\nexec " + program,
                               "{connection_file}"};
        const std::unique_ptr<DrivenHost> app =
            start_host(c.host, dir.path(),
                       {"PATH=/usr/bin:/bin", "JUPYTER_RUNTIME_DIR=" + runtime_dir.string(),
                        "FAKE_KERNEL_REPORTS=" + fifo, "ZARVO_SIMULATE_SHELL_ENV_TIMEOUT=1"});
        app->post("connect_kernel", {{"kernel", kernel}, {"notebookPath", (dir.path() / "analysis.ipynb").string()}});
        const std::vector<int> started = reports.wait_for("kernel");
        ASSERT_EQ(started.size(), 2u) << "the kernel and its child";
        if (c.stage == Stage::not_answering) {
            ASSERT_EQ(reports.wait_for("probed").size(), 1u) << "no readiness probe reached the kernel";
        }

        const auto quit_at = std::chrono::steady_clock::now();
        app->quit(c.signal_number);
        EXPECT_EQ(app->wait_exit(), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - quit_at, well_before_the_deadline)
            << "the quit waited for the kernel's start deadline";
        if (std::string_view(c.host) == "--headless") {
            EXPECT_TRUE(app->wait_for([](const boost::json::object& message) {
                const auto* error = message.if_contains("err");
                return message.contains("id") && error && error->is_object() &&
                       error->as_object().at("details") == "the application is quitting";
            })) << "the start was not answered that the application is quitting";
        }
        // Ended and reaped by the application itself before it exited, not left to whoever inherits it.
        EXPECT_TRUE(::kill(started[0], 0) != 0 && errno == ESRCH)
            << "kernel process " << started[0] << " outlived the application";
        EXPECT_TRUE(ends_within(started[1], patience)) << "the kernel's child outlived the application";
        EXPECT_EQ(connection_files(runtime_dir), 0u) << "a connection file, with its key, was left behind";
    }
}

// A page that stops reading the host's output and then quits: the kernel's output fills the pipe,
// the thread that writes it waits for a reader that never comes, and the quit still ends the host and
// the kernel instead of waiting for that write for ever.
TEST(Quit, QuittingAHostWhoseOutputIsNoLongerReadEndsIt) {
    if (!has_python_kernel()) GTEST_SKIP() << "python3-ipykernel is not installed";
    for (const int signal_number : {0, SIGTERM}) {
        SCOPED_TRACE(signal_number == 0 ? "end of input" : "SIGTERM");
        TemporaryDirectory dir;
        Reports reports(dir.path() / "reports");
        const fs::path runtime_dir = dir.path() / "jupyter-runtime";
        HeadlessSession app({"PATH=/usr/bin:/bin", "JUPYTER_RUNTIME_DIR=" + runtime_dir.string(),
                             "ZARVO_SIMULATE_SHELL_ENV_TIMEOUT=1"});
        const auto connected = app.call("connect_kernel", {{"kernel", python_kernel_offer()},
                                                           {"notebookPath", (dir.path() / "analysis.ipynb").string()}});
        ASSERT_TRUE(connected.contains("ok")) << boost::json::serialize(connected);
        const std::string session_id(connected.at("ok").at("session_id").as_string());
        app.send("execute_request",
                 {{"sessionId", session_id},
                  {"cellId", "c1"},
                  {"code",
                   "import os\nopen(r'" + reports.path().string() +
                       "', 'w').write(f'kernel {os.getpid()}\\n')\nwhile True:\n    print('x' * 4000, flush=True)"}});
        const std::vector<int> kernel = reports.wait_for("kernel");
        ASSERT_EQ(kernel.size(), 1u);
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!app.output_is_full() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(app.output_is_full()) << "the kernel's output never filled the host's pipe";

        if (signal_number == 0) {
            app.close_input();
        } else {
            app.send_signal(signal_number);
        }
        // Watched without reading: reading the output now would free the writer the quit must not wait for.
        EXPECT_TRUE(ends_within(app.pid(), patience)) << "the host waited for a reader of its output";
        EXPECT_EQ(app.wait_exit(), 0);
        EXPECT_TRUE(ends_within(kernel.front(), patience)) << "the kernel outlived the application";
        EXPECT_EQ(connection_files(runtime_dir), 0u) << "a connection file, with its key, was left behind";
    }
}

// The language servers' quit guard: no server starts once quitting has begun, and every server
// (even one that ignores SIGTERM) is stopped, its output reader and input writer ended, before the
// application's states go, whether it was still starting or in the middle of a conversation.
TEST(Quit, LanguageServersStartingOrTalkingWhenTheApplicationQuitsAreStopped) {
    enum class Phase { starting, talking };
    struct Case {
        const char* name;
        const char* host;
        Phase phase;
        int signal_number;  // 0: the end of input
    };
    const Case cases[] = {
        {"headless, servers starting", "--headless", Phase::starting, 0},
        {"headless, messages flowing", "--headless", Phase::talking, SIGTERM},
        {"browser host, servers starting", "--serve", Phase::starting, SIGTERM},
        {"browser host, messages flowing", "--serve", Phase::talking, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory dir;
        Reports reports(dir.path() / "reports");
        const fs::path server = reporting_fake_server(dir.path(), reports);
        // Enough notifications that the reader is still announcing them when the quit comes.
        const fs::path flood = notification_flood(dir.path());
        const std::vector<std::string> environment{"ZARVO_SIMULATE_SHELL_ENV_TIMEOUT=1", "PATH=/usr/bin:/bin"};
        const std::unique_ptr<DrivenHost> app = start_host(c.host, dir.path(), environment);
        auto start = [&](boost::json::array args) {
            return boost::json::object{
                {"command", server.string()}, {"args", std::move(args)}, {"rootUri", nullptr}, {"language", "python"}};
        };

        if (c.phase == Phase::starting) {
            // Several starts in flight; the quit comes as soon as the first process exists.
            for (int i = 0; i < 3; ++i) {
                app->post("start_lsp_server", start({"--hang", "--marker", (dir.path() / std::to_string(i)).string()}));
            }
            // Two starts can report in the same read; what matters is that one process exists.
            ASSERT_FALSE(reports.wait_for("server").empty());
        } else {
            const auto started =
                app->call("start_lsp_server", start({"--stdout-file", flood.string(), "--echo", "--hang"}));
            ASSERT_TRUE(started.contains("ok")) << boost::json::serialize(started);
            const std::string server_id(started.at("ok").at("server_id").as_string());
            ASSERT_TRUE(app->wait_event("lsp-server-message"));
            for (int i = 0; i < 200; ++i) {
                app->post("send_lsp_message", {{"serverId", server_id},
                                               {"message", R"({"jsonrpc":"2.0","method":"$/ping","params":{"n":)" +
                                                               std::to_string(i) + "}}"}});
            }
        }

        app->quit(c.signal_number);
        EXPECT_EQ(app->wait_exit(), 0);
        // Every server process (each names the case's directory), the ones whose start the quit
        // overtook among them.
        for (int pid : processes_naming(dir.path().string())) {
            EXPECT_TRUE(ends_within(pid, 5s)) << "server process " << pid << " outlived the application";
        }
        for (int pid : reports.wait_for("server")) {
            EXPECT_TRUE(ends_within(pid, 5s)) << "server process " << pid << " outlived the application";
        }
    }
}

}  // namespace
}  // namespace zarvo::testing
