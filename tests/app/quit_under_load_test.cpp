// Quitting while everything the application runs is busy: kernels printing without pause, with
// a completion waiting on one of them and another kernel still starting, a language server flooding
// its messages while the page sends more, a terminal printing without pause, a streamed search
// walking a large tree, the package watcher announcing changes, and the login-shell probe hanging.
// Every worker and event source must stop before the application's states go: the process exits 0,
// the sanitizers (in the tree built with them) report nothing, and no process it started is left.

#include "driven_host.hpp"
#include "headless_session.hpp"
#include "support/process_end.hpp"
#include "support/sanitizer_reports.hpp"
#include "test_process.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <fstream>

namespace zarvo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// A tree large enough that a streamed search for "needle" is still walking it when the quit comes.
void write_search_tree(const fs::path& root) {
    std::string text;
    for (int line = 0; line < 200; ++line) text += "a needle in line " + std::to_string(line) + "\n";
    for (int d = 0; d < 40; ++d) {
        const fs::path dir = root / ("d" + std::to_string(d));
        fs::create_directories(dir);
        for (int f = 0; f < 100; ++f) std::ofstream(dir / ("f" + std::to_string(f) + ".txt")) << text;
    }
}

bool names_text(const boost::json::object& message, const std::string& text) {
    return boost::json::serialize(message).find(text) != std::string::npos;
}

TEST(QuitUnderLoad, EveryHostQuitsCleanlyWhileKernelsServersTerminalsAndSearchesAreBusy) {
    if (!has_python_kernel()) GTEST_SKIP() << "python3-ipykernel is not installed";
    struct Case {
        const char* host;
        const char* way;
        int signal_number;  // 0: the end of input
    };
    const Case cases[] = {
        {"--headless", "end of input", 0},
        {"--headless", "SIGTERM", SIGTERM},
        {"--serve", "SIGINT", SIGINT},
        {"--serve", "end of input", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + ", " + c.way);
        TemporaryDirectory dir;
        Reports reports(dir.path() / "reports");
        const std::string fifo = reports.path().string();
        const fs::path runtime_dir = dir.path() / "jupyter-runtime";
        const fs::path site_packages = dir.path() / "env" / "lib" / "python3.11" / "site-packages";
        fs::create_directories(site_packages);
        write_search_tree(dir.path() / "tree");
        const fs::path probe_shell =
            script(dir.path() / "login-shell", "sleep 1000 &\necho \"probe $$ $!\" > '" + fifo + "'\nwait");
        // Prints without pause and keeps changing the watched packages.
        const fs::path terminal_shell =
            script(dir.path() / "terminal-shell", "echo \"terminal $$\" > '" + fifo +
                                                      "'\nwhile :; do echo zarvo terminal output; : > '" +
                                                      (site_packages / "changed").string() + "'; sleep 0.02; done");
        const fs::path server = reporting_fake_server(dir.path(), reports);
        const fs::path flood = notification_flood(dir.path());
        std::vector<std::string> environment{"SHELL=" + probe_shell.string(), "PATH=/usr/bin:/bin",
                                             "JUPYTER_RUNTIME_DIR=" + runtime_dir.string()};
        const fs::path sanitizer_dir = dir.path() / "sanitizer";
        for (auto& entry : sanitizer_report_environment(sanitizer_dir)) environment.push_back(std::move(entry));
        const std::unique_ptr<DrivenHost> app = start_host(c.host, dir.path(), environment);

        // Two kernels printing without pause; a completion waits on the first, which is busy.
        std::vector<std::string> sessions;
        for (int k = 0; k < 2; ++k) {
            const auto connected = app->call(
                "connect_kernel", {{"kernel", python_kernel_offer()},
                                   {"notebookPath", (dir.path() / ("n" + std::to_string(k) + ".ipynb")).string()}});
            ASSERT_TRUE(connected.contains("ok")) << boost::json::serialize(connected);
            sessions.emplace_back(connected.at("ok").at("session_id").as_string());
            const auto executed =
                app->call("execute_request",
                          {{"sessionId", sessions.back()},
                           {"cellId", "flood"},
                           {"code", "import os\nopen(r'" + fifo + "', 'w').write(f'kernel" + std::to_string(k) +
                                        " {os.getpid()}\\n')\n"
                                        "import time\nwhile True:\n    print('zarvo kernel output ' * 20, "
                                        "flush=True)\n    time.sleep(0.01)"}});
            ASSERT_TRUE(executed.contains("ok")) << boost::json::serialize(executed);
        }
        ASSERT_TRUE(app->wait_for([](const boost::json::object& m) { return names_text(m, "zarvo kernel output"); }));
        app->post("get_completions", {{"sessionId", sessions.front()}, {"code", "os.pa"}, {"cursorPos", 5}});

        const auto started = app->call(
            "start_lsp_server", {{"command", server.string()},
                                 {"args", boost::json::array{"--stdout-file", flood.string(), "--echo", "--hang"}},
                                 {"rootUri", nullptr},
                                 {"language", "python"}});
        ASSERT_TRUE(started.contains("ok")) << boost::json::serialize(started);
        const std::string server_id(started.at("ok").at("server_id").as_string());
        ASSERT_TRUE(app->wait_event("lsp-server-message"));
        for (int i = 0; i < 100; ++i) {
            app->post("send_lsp_message",
                      {{"serverId", server_id},
                       {"message", R"({"jsonrpc":"2.0","method":"$/ping","params":{"n":)" + std::to_string(i) + "}}"}});
        }

        const auto watched =
            app->call("watch_active_environment", {{"prefix", (dir.path() / "env").string()}, {"pythonPath", nullptr}});
        ASSERT_TRUE(watched.contains("ok")) << boost::json::serialize(watched);
        const auto terminal = app->call(
            "spawn_terminal", {{"shell", terminal_shell.string()}, {"cwd", nullptr}, {"cols", 80}, {"rows", 24}});
        ASSERT_TRUE(terminal.contains("ok")) << boost::json::serialize(terminal);
        ASSERT_TRUE(app->wait_event("terminal-event"));
        ASSERT_TRUE(app->wait_event("lsp-environment-changed"));

        app->post("search_in_files_streaming", {{"root", (dir.path() / "tree").string()},
                                                {"query", "needle"},
                                                {"options",
                                                 {{"caseSensitive", false},
                                                  {"wholeWord", false},
                                                  {"regex", false},
                                                  {"maxResults", nullptr},
                                                  {"maxPerFile", nullptr}}},
                                                {"onEvent", "__CHANNEL__:9"}});
        ASSERT_TRUE(
            app->wait_for([](const boost::json::object& m) { return m.contains("channel") && m.at("channel") == 9; }));

        // A third kernel is still starting when the quit comes: it reports the moment it exists.
        boost::json::object starting = python_kernel_offer();
        starting["argv"] = boost::json::array{
            "/bin/sh", "-c",
            "echo \"starting $$\" > '" + fifo + "'; exec /usr/bin/python3 -m ipykernel_launcher -f \"$0\"",
            "{connection_file}"};
        app->post("connect_kernel", {{"kernel", starting}, {"notebookPath", (dir.path() / "late.ipynb").string()}});

        std::vector<int> started_pids;
        for (const char* name : {"kernel0", "kernel1", "probe", "terminal", "server", "starting"}) {
            const std::vector<int> pids = reports.wait_for(name, [&] { app->drain(); });
            ASSERT_FALSE(pids.empty()) << name << " never reported";
            started_pids.insert(started_pids.end(), pids.begin(), pids.end());
        }

        app->quit(c.signal_number);
        EXPECT_EQ(app->wait_exit(), 0);
        EXPECT_EQ(sanitizer_reports(sanitizer_dir), "");
        for (int pid : started_pids)
            EXPECT_TRUE(ends_within(pid, 5s)) << "process " << pid << " outlived the application";
        // The kernels' own processes and the server name the case's directory on their command lines.
        for (int pid : processes_naming(dir.path().string())) {
            EXPECT_TRUE(ends_within(pid, 5s)) << "process " << pid << " outlived the application";
        }
        EXPECT_EQ(connection_files(runtime_dir), 0u) << "a connection file, with its key, was left behind";
    }
}

}  // namespace
}  // namespace zarvo::testing
