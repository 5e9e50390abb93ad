// Quitting the headless host or the browser test host, by the end of its input or by SIGTERM or
// SIGINT, stops everything the application started: the kernel with the processes it started and its
// connection file (which holds its key), the terminal's shell, and a login shell still hanging in the
// PATH probe with its children.

#include "headless_session.hpp"
#include "http_client.hpp"
#include "support/process_end.hpp"
#include "test_process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <utility>
#include <map>
#include <sstream>

namespace zarvo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto patience = 60s;

/// A named pipe on which the processes of a case report themselves, one "NAME PID..." line each.
class Reports {
public:
    explicit Reports(fs::path path) : path_(std::move(path)) {
        if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        // Read and write: never blocks on open, and no end of file between two writers.
        fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("cannot open the report pipe");
    }
    ~Reports() { ::close(fd_); }
    const fs::path& path() const { return path_; }

    /// The pids reported under `name`; empty when none came before the deadline.
    std::vector<int> wait_for(const std::string& name) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!reported_.contains(name)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
            char chunk[512];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n > 0) buffer_.append(chunk, static_cast<std::size_t>(n));
            for (std::size_t end; (end = buffer_.find('\n')) != std::string::npos; buffer_.erase(0, end + 1)) {
                std::istringstream line(buffer_.substr(0, end));
                std::string reporter;
                line >> reporter;
                for (int pid; line >> pid;) reported_[reporter].push_back(pid);
            }
        }
        return reported_[name];
    }

private:
    fs::path path_;
    int fd_ = -1;
    std::string buffer_;
    std::map<std::string, std::vector<int>> reported_;
};

fs::path script(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

std::size_t connection_files(const fs::path& runtime_dir) {
    std::size_t count = 0;
    std::error_code ec;
    for (fs::directory_iterator it(runtime_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        count += name.starts_with("kernel-") && name.ends_with(".json") ? 1 : 0;
    }
    return count;
}

/// The processes whose command line names `text`, as /proc lists them now.
std::vector<int> processes_naming(const std::string& text) {
    std::vector<int> pids;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream cmdline(it->path() / "cmdline", std::ios::binary);
        const std::string words((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        if (words.find(text) != std::string::npos) pids.push_back(std::stoi(name));
    }
    return pids;
}

/// A host under test, started with `environment` added, driven by calls and quit by the test.
class DrivenHost {
public:
    virtual ~DrivenHost() = default;
    /// The answer of one call ({"id":…,"ok"|"err":…}).
    virtual boost::json::object call(const std::string& cmd, boost::json::object args) = 0;
    /// Sends one call and goes on without its answer.
    virtual void post(const std::string& cmd, boost::json::object args) = 0;
    /// Whether an event of that name came before the deadline.
    virtual bool wait_event(const std::string& name) = 0;
    /// Ends the host's input (0) or sends it the signal.
    virtual void quit(int signal_number) = 0;
    /// The exit status, -1 when it did not exit in time.
    virtual int wait_exit() = 0;
};

class Headless final : public DrivenHost {
public:
    explicit Headless(std::vector<std::string> environment) : session_(std::move(environment)) {}
    boost::json::object call(const std::string& cmd, boost::json::object args) override {
        return session_.call(cmd, std::move(args), patience);
    }
    void post(const std::string& cmd, boost::json::object args) override { session_.send(cmd, std::move(args)); }
    bool wait_event(const std::string& name) override {
        return session_
            .wait_for([&](const boost::json::object& line) { return line.contains("event") && line.at("event") == name.c_str(); },
                      patience)
            .has_value();
    }
    void quit(int signal_number) override {
        if (signal_number == 0) return session_.close_input();
        session_.send_signal(signal_number);
    }
    int wait_exit() override { return session_.wait_exit(patience); }

private:
    HeadlessSession session_;
};

class Served final : public DrivenHost {
public:
    Served(const fs::path& home, const std::vector<std::string>& environment)
        : process_(zarvo_binary(), {"--serve"}, isolated_environment(home, environment), true) {
        // http://127.0.0.1:PORT/?token=T
        const std::optional<std::string> line = process_.read_line(patience);
        if (!line) throw std::runtime_error("the host printed no address");
        const std::string prefix = "http://127.0.0.1:";
        const std::string port = line->substr(prefix.size(), line->find('/', prefix.size()) - prefix.size());
        const std::string token = line->substr(line->find("?token=") + 7);
        page_.emplace(static_cast<unsigned short>(std::stoi(port)), "/ipc?token=" + token,
                      HeaderList{{"Origin", "http://127.0.0.1:" + port}});
    }
    boost::json::object call(const std::string& cmd, boost::json::object args) override {
        const int id = next_id_;
        post(cmd, std::move(args));
        while (true) {
            const boost::json::value batch = boost::json::parse(page_->receive(patience));
            for (const auto& message : batch.as_array()) {
                if (message.as_object().contains("id") && message.at("id") == id) return message.as_object();
            }
        }
    }
    void post(const std::string& cmd, boost::json::object args) override {
        page_->send(boost::json::serialize(boost::json::object{{"id", next_id_++}, {"cmd", cmd}, {"args", std::move(args)}}));
    }
    bool wait_event(const std::string& name) override {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            const boost::json::value batch = boost::json::parse(page_->receive(patience));
            for (const auto& message : batch.as_array()) {
                if (message.as_object().contains("event") && message.at("event") == name.c_str()) return true;
            }
        }
        return false;
    }
    void quit(int signal_number) override {
        if (signal_number == 0) return process_.close_input();
        ::kill(process_.pid(), signal_number);
    }
    int wait_exit() override { return process_.wait_exit(patience).value_or(-1); }

private:
    TestProcess process_;
    std::optional<WebSocketClient> page_;
    int next_id_ = 1;
};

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
            std::unique_ptr<DrivenHost> app;
            if (host == std::string("--headless")) {
                app = std::make_unique<Headless>(environment);
            } else {
                fs::create_directories(dir.path() / "home");
                app = std::make_unique<Served>(dir.path() / "home", environment);
            }

            const auto connected = app->call("connect_kernel", {{"kernel", python_kernel_offer()},
                                                                {"notebookPath", (dir.path() / "analysis.ipynb").string()}});
            ASSERT_TRUE(connected.contains("ok")) << boost::json::serialize(connected);
            const std::string session_id(connected.at("ok").at("session_id").as_string());
            const auto executed = app->call(
                "execute_request",
                {{"sessionId", session_id},
                 {"cellId", "c1"},
                 {"code", "import os, subprocess\nchild = subprocess.Popen(['sleep', '1000'])\n"
                          "open(r'" + fifo + "', 'w').write(f'kernel {os.getpid()} {child.pid}\\n')"}});
            ASSERT_TRUE(executed.contains("ok")) << boost::json::serialize(executed);
            const auto terminal = app->call("spawn_terminal", {{"shell", terminal_shell.string()}, {"cwd", nullptr},
                                                               {"cols", 80}, {"rows", 24}});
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
                for (int pid : pids) EXPECT_TRUE(ends_within(pid, patience)) << what << " process " << pid << " outlived the application";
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
    HeadlessSession app({"PATH=/usr/bin:/bin", "JUPYTER_RUNTIME_DIR=" + runtime_dir.string(),
                         "ZARVO_SIMULATE_SHELL_ENV_TIMEOUT=1"});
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
    const std::string fake_server = std::string(std::getenv("ZARVO_SOURCE_DIR")) + "/tests/lsp/fake_server.py";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory dir;
        Reports reports(dir.path() / "reports");
        // The server reports its pid at once, then is the scripted fake (which ignores SIGTERM).
        const fs::path server = script(dir.path() / "server", "echo \"server $$\" > '" + reports.path().string() +
                                                                  "'\nexec /usr/bin/python3 '" + fake_server + "' \"$@\"");
        // Enough notifications that the reader is still announcing them when the quit comes.
        const fs::path flood = dir.path() / "flood";
        {
            std::ofstream out(flood, std::ios::binary);
            const std::string body = R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"type":3,"message":")" +
                                     std::string(2000, 'x') + "\"}}";
            for (int i = 0; i < 5000; ++i) out << "Content-Length: " << body.size() << "\r\n\r\n" << body;
        }
        const std::vector<std::string> environment{"ZARVO_SIMULATE_SHELL_ENV_TIMEOUT=1", "PATH=/usr/bin:/bin"};
        std::unique_ptr<DrivenHost> app;
        if (c.host == std::string("--headless")) {
            app = std::make_unique<Headless>(environment);
        } else {
            fs::create_directories(dir.path() / "home");
            app = std::make_unique<Served>(dir.path() / "home", environment);
        }
        auto start = [&](boost::json::array args) {
            return boost::json::object{
                {"command", server.string()}, {"args", std::move(args)}, {"rootUri", nullptr}, {"language", "python"}};
        };

        if (c.phase == Phase::starting) {
            // Several starts in flight; the quit comes as soon as the first process exists.
            for (int i = 0; i < 3; ++i) {
                app->post("start_lsp_server", start({"--hang", "--marker", (dir.path() / std::to_string(i)).string()}));
            }
            ASSERT_EQ(reports.wait_for("server").size(), 1u);
        } else {
            const auto started = app->call("start_lsp_server", start({"--stdout-file", flood.string(), "--echo", "--hang"}));
            ASSERT_TRUE(started.contains("ok")) << boost::json::serialize(started);
            const std::string server_id(started.at("ok").at("server_id").as_string());
            ASSERT_TRUE(app->wait_event("lsp-server-message"));
            for (int i = 0; i < 200; ++i) {
                app->post("send_lsp_message",
                          {{"serverId", server_id},
                           {"message", R"({"jsonrpc":"2.0","method":"$/ping","params":{"n":)" + std::to_string(i) + "}}"}});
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
