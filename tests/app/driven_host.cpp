/*
 * Puts two kinds of host behind DrivenHost so that one quit test can run against either, and
 * supplies the scripts, files and process lookups such tests need. Headless passes calls on to a
 * HeadlessSession; Served starts the binary with --serve, reads the address it prints and then
 * talks to it over a WebSocket. Waiting rests on wait_for, which wait_event and Served::call use,
 * and which passes over messages that don't match, so a test should wait for things in the order
 * they arrive.
 */
#include "driven_host.hpp"

#include "headless_session.hpp"
#include "http_client.hpp"
#include "test_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace zarvo::testing {

namespace fs = std::filesystem;

// The unnamed stream is closed before the permissions are set and the path is returned. Linux
// refuses to execute a file that is still open for writing.
fs::path script(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

fs::path reporting_fake_server(const fs::path& dir, const Reports& reports) {
    // ZARVO_SOURCE_DIR must be set in the test's environment; there is no fallback for the path
    // built from it.
    const std::string fake_server = std::string(std::getenv("ZARVO_SOURCE_DIR")) + "/tests/lsp/fake_server.py";
    // $$ is the shell's pid, and exec keeps it for the Python process that replaces the shell, so
    // the reported pid is the server's own. Without exec a signal to that pid would reach the
    // shell. "$@" hands the caller's arguments on unchanged.
    return script(dir / "server", "echo \"server $$\" > '" + reports.path().string() + "'\nexec /usr/bin/python3 '" +
                                      fake_server + "' \"$@\"");
}

fs::path notification_flood(const fs::path& dir) {
    const fs::path flood = dir / "flood";
    std::ofstream out(flood, std::ios::binary);
    // The body comes to 2079 bytes and its framing to 24, so 5000 messages make about 10.5 MB.
    // Content-Length counts the bytes after the blank line, so it is taken from the finished body.
    const std::string body = R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"type":3,"message":")" +
                             std::string(2000, 'x') + "\"}}";
    for (int i = 0; i < 5000; ++i) out << "Content-Length: " << body.size() << "\r\n\r\n" << body;
    return flood;
}

std::size_t connection_files(const fs::path& runtime_dir) {
    std::size_t count = 0;
    std::error_code ec;
    // With an error code in place of exceptions, a directory that is missing or can't be read
    // counts as 0, and a failure on the way ends the walk with the count so far.
    for (fs::directory_iterator it(runtime_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        count += name.starts_with("kernel-") && name.ends_with(".json") ? 1 : 0;
    }
    return count;
}

std::vector<int> processes_naming(const std::string& text) {
    std::vector<int> pids;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Processes are the entries of /proc whose names are digits throughout; others, such as
        // "self" or "meminfo", are skipped, which also keeps stoi from throwing.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process that ends between the listing and this read yields an empty text and is not
        // counted. The arguments in cmdline are separated by NUL bytes, so `text` has to lie
        // within one argument to be found.
        std::ifstream cmdline(it->path() / "cmdline", std::ios::binary);
        const std::string words((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        if (words.find(text) != std::string::npos) pids.push_back(std::stoi(name));
    }
    return pids;
}

// Works for both hosts because it goes through the virtual wait_for. Answers have no "event"
// member, and testing for it first keeps at() from throwing on them.
bool DrivenHost::wait_event(const std::string& name) {
    return wait_for([&](const boost::json::object& message) {
        return message.contains("event") && message.at("event") == name.c_str();
    });
}

namespace {

class Headless final : public DrivenHost {
public:
    explicit Headless(std::vector<std::string> environment) : session_(std::move(environment)) {}
    boost::json::object call(const std::string& cmd, boost::json::object args) override {
        return session_.call(cmd, std::move(args), quit_patience);
    }
    void post(const std::string& cmd, boost::json::object args) override { session_.send(cmd, std::move(args)); }
    bool wait_for(const std::function<bool(const boost::json::object&)>& match) override {
        return session_.wait_for(match, quit_patience).has_value();
    }
    void quit(int signal_number) override {
        if (signal_number == 0) return session_.close_input();
        session_.send_signal(signal_number);
    }
    int wait_exit() override { return session_.wait_exit(quit_patience); }
    // The predicate accepts nothing, so the wait runs its full 50 ms and reads whatever arrives
    // meanwhile.
    void drain() override {
        session_.wait_for([](const boost::json::object&) { return false; }, std::chrono::milliseconds(50));
    }
    int pid() const override { return session_.pid(); }

private:
    HeadlessSession session_;
};

class Served final : public DrivenHost {
public:
    Served(const fs::path& home, const std::vector<std::string>& environment)
        : process_(zarvo_binary(), {"--serve"}, isolated_environment(home, environment), true) {
        // http://127.0.0.1:PORT/?token=T
        const std::optional<std::string> line = process_.read_line(quit_patience);
        if (!line) throw std::runtime_error("the host printed no address");
        const std::string prefix = "http://127.0.0.1:";
        const std::string port = line->substr(prefix.size(), line->find('/', prefix.size()) - prefix.size());
        const std::string token = line->substr(line->find("?token=") + 7);
        page_.emplace(static_cast<unsigned short>(std::stoi(port)), "/ipc?token=" + token,
                      HeaderList{{"Origin", "http://127.0.0.1:" + port}});
    }
    boost::json::object call(const std::string& cmd, boost::json::object args) override {
        // Taken before post, which puts this number into the request and then advances the
        // counter.
        const int id = next_id_;
        post(cmd, std::move(args));
        boost::json::object answer;
        // Events and answers to earlier posts are passed over on the way. When no answer comes in
        // time, the object returned is empty.
        wait_for([&](const boost::json::object& message) {
            if (!message.contains("id") || message.at("id") != id) return false;
            answer = message;
            return true;
        });
        return answer;
    }
    void post(const std::string& cmd, boost::json::object args) override {
        page_->send(
            boost::json::serialize(boost::json::object{{"id", next_id_++}, {"cmd", cmd}, {"args", std::move(args)}}));
    }
    bool wait_for(const std::function<bool(const boost::json::object&)>& match) override {
        const auto deadline = std::chrono::steady_clock::now() + quit_patience;
        while (std::chrono::steady_clock::now() < deadline) {
            // One received text is a JSON array that may carry several messages, which are offered
            // to `match` in their order.
            const boost::json::value batch = boost::json::parse(page_->receive(quit_patience));
            for (const auto& message : batch.as_array()) {
                if (match(message.as_object())) return true;
            }
        }
        return false;
    }
    void quit(int signal_number) override {
        if (signal_number == 0) return process_.close_input();
        ::kill(process_.pid(), signal_number);
    }
    // No exit within the patience becomes -1, as the interface promises.
    int wait_exit() override { return process_.wait_exit(quit_patience).value_or(-1); }
    // The browser host queues what the page has not read yet and never waits on it.
    void drain() override {}
    int pid() const override { return process_.pid(); }

private:
    // Declared before page_ so that the connection is destroyed before the process it leads to.
    // page_ is optional because its address isn't known until the process has printed it.
    TestProcess process_;
    std::optional<WebSocketClient> page_;
    // Shared by call and post, so the late answer to a posted call can't be taken for the one a
    // later call waits for.
    int next_id_ = 1;
};

}  // namespace

std::unique_ptr<DrivenHost> start_host(const std::string& host, const fs::path& dir,
                                       const std::vector<std::string>& environment) {
    // The headless host is given no directory and uses its session's own home; any other name
    // starts the browser host, whose home is created first.
    if (host == "--headless") return std::make_unique<Headless>(environment);
    fs::create_directories(dir / "home");
    return std::make_unique<Served>(dir / "home", environment);
}

}  // namespace zarvo::testing
