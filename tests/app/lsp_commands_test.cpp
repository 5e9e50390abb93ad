/*
 * Drives the application's language-server commands through a headless session and checks the JSON
 * that comes back. A test starts a session, calls commands by name and reads `ok` or `err` from
 * the answer, while reply_of and stopped_event pick server messages and stop notices out of the
 * event lines. The ManagedInstall tests have the application make a Python environment and run pip
 * in it, with a loopback PackageIndex or with shell scripts in the place of Python. Order matters
 * there: the index and the environment variables come before the session, and a step must have
 * reported itself running before a test quits, kills or releases it.
 */
#include "headless_session.hpp"
#include "driven_host.hpp"
#include "support/process_end.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

// POSIX leaves this declaration to the program; SetUp walks the array to find inherited PIP_
// variables.
extern char** environ;

namespace zarvo::testing {
namespace {

namespace fs = std::filesystem;
using boost::json::object;
using boost::json::value;

// ZARVO_SOURCE_DIR has to be set for the test run: getenv gives null otherwise, and a std::string
// cannot be made from null.
std::string lsp_sources() { return std::string(std::getenv("ZARVO_SOURCE_DIR")) + "/tests/lsp"; }

// An answer without `err` gives a text too, so comparing it with an expected error fails with the
// whole answer printed instead of throwing. The field named by `key` has to hold a string.
std::string error_text(const object& answer, const char* key = "details") {
    if (!answer.contains("err")) return "(no error) " + boost::json::serialize(answer);
    return std::string(answer.at("err").as_object().at(key).as_string());
}

object initialize_request(int id, const fs::path& root) {
    return {{"jsonrpc", "2.0"},
            {"id", id},
            {"method", "initialize"},
            {"params", {{"processId", nullptr}, {"rootUri", "file://" + root.string()}, {"capabilities", object{}}}}};
}

/// Waits for the message of `server_id` that answers request `id`.
std::optional<object> reply_of(HeadlessSession& session, const std::string& server_id, int id) {
    // The server's message travels as a string inside the payload, so it is parsed a second time,
    // here to match its id and below to return it. Notifications have no id and are passed over.
    auto line = session.wait_for(
        [&](const object& line) {
            // Tested before the payload is touched: an answer to a command has no `event`, and
            // `at` throws on a key that is not there.
            if (!line.contains("event") || line.at("event").as_string() != "lsp-server-message") return false;
            const auto& payload = line.at("payload").as_object();
            if (payload.at("server_id").as_string() != server_id) return false;
            auto message = boost::json::parse(payload.at("message").as_string()).as_object();
            return message.contains("id") && message.at("id") == value(id);
        },
        std::chrono::seconds(60));
    if (!line) return std::nullopt;
    return boost::json::parse(line->at("payload").as_object().at("message").as_string()).as_object();
}

// Matches on the server's id as well as the event name, so another server's stop is not mistaken
// for this one. The order of the && terms keeps lines without an event from reaching the payload
// lookup.
std::optional<object> stopped_event(HeadlessSession& session, const std::string& server_id) {
    auto line = session.wait_for(
        [&](const object& line) {
            return line.contains("event") && line.at("event").as_string() == "lsp-server-stopped" &&
                   line.at("payload").as_object().at("server_id").as_string() == server_id;
        },
        std::chrono::seconds(30));
    if (!line) return std::nullopt;
    return line->at("payload").as_object();
}

// Builds a new object for each caller, so a test can overwrite `language`, as the rust cases do,
// without changing another request.
object python_request(const fs::path& root) {
    return {{"language", "python"},        {"root_uri", "file://" + root.string()}, {"root_path", root.string()},
            {"environment_path", nullptr}, {"environment_identity", nullptr},       {"command_override", nullptr}};
}

// The fixed PATH is what lets a test expect an exact place for a bare command name, such as
// /usr/bin/pylsp.
const std::vector<std::string> quiet_shell = {"ZARVO_SIMULATE_SHELL_ENV_TIMEOUT=1", "PATH=/usr/bin:/bin"};

TEST(LspCommands, PylspFromTheSettingsFileAnswersInitializeAndStops) {
    HeadlessSession session(quiet_shell);
    const fs::path root = session.home() / "project";
    fs::create_directories(root);
    auto saved =
        session.call("save_lsp_settings", {{"settings", {{"languages", {{"python", {{"command", "pylsp"}}}}}}}});
    ASSERT_TRUE(saved.contains("ok")) << boost::json::serialize(saved);
    // The settings were saved without `args`; what is read back must have the empty list filled
    // in.
    auto settings = session.call("get_lsp_settings");
    EXPECT_EQ(settings.at("ok"), boost::json::parse(R"({"languages":{"python":{"command":"pylsp","args":[]}}})"));

    auto acquired = session.call("acquire_lsp_server", {{"request", python_request(root)}});
    ASSERT_TRUE(acquired.contains("ok")) << boost::json::serialize(acquired);
    const auto& info = acquired.at("ok").as_object();
    const std::string server_id(info.at("server_id").as_string());
    // A command from the settings counts as an override: the spec id is the language plus
    // `-override`, and the bare name `pylsp` must come back as the full path found on PATH.
    EXPECT_EQ(info.at("spec_id"), "python-override");
    EXPECT_EQ(info.at("resolution_source"), "override");
    EXPECT_EQ(info.at("command"), "/usr/bin/pylsp");
    EXPECT_EQ(info.at("ref_count"), 1);

    // The JSON-RPC request is passed as a string. The answer to this call says that the message
    // was taken; the server's own reply arrives as a separate event, which reply_of waits for.
    auto sent = session.call("send_lsp_message", {{"serverId", server_id},
                                                  {"message", boost::json::serialize(initialize_request(1, root))}});
    ASSERT_TRUE(sent.contains("ok")) << boost::json::serialize(sent);
    auto reply = reply_of(session, server_id, 1);
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->at("result").as_object().contains("capabilities"));

    auto listed = session.call("list_lsp_servers");
    ASSERT_EQ(listed.at("ok").as_array().size(), 1u);

    auto stopped = session.call("stop_lsp_server", {{"serverId", server_id}});
    ASSERT_TRUE(stopped.contains("ok")) << boost::json::serialize(stopped);
    auto event = stopped_event(session, server_id);
    ASSERT_TRUE(event.has_value());
    // A stop that was asked for must not be reported as a crash.
    EXPECT_FALSE(event->at("unexpected").as_bool());
    EXPECT_TRUE(session.call("list_lsp_servers").at("ok").as_array().empty());
    // The id is known no longer once the server has stopped, so a second stop is an error and not
    // a silent success. The id is pasted into the expected JSON and must therefore need no
    // escaping.
    auto again = session.call("stop_lsp_server", {{"serverId", server_id}});
    EXPECT_EQ(again.at("err"), boost::json::parse(R"({"kind":"NotFound","details":")" + server_id + "\"}"));
}

TEST(LspCommands, ClangdStartsFromAnExplicitCommandLine) {
    HeadlessSession session(quiet_shell);
    auto started = session.call("start_lsp_server", {{"command", "clangd"},
                                                     {"args", boost::json::array{"--log=error"}},
                                                     {"rootUri", nullptr},
                                                     {"language", "cpp"}});
    ASSERT_TRUE(started.contains("ok")) << boost::json::serialize(started);
    const auto& info = started.at("ok").as_object();
    const std::string server_id(info.at("server_id").as_string());
    // A null rootUri comes back as an empty string, and a command given outright is labelled an
    // override just as one from the settings is.
    EXPECT_EQ(info.at("root_uri"), "");
    EXPECT_EQ(info.at("spec_id"), "cpp-override");
    // The answer to this send is not looked at: had it been refused, the reply awaited next would
    // be missing.
    session.call("send_lsp_message",
                 {{"serverId", server_id}, {"message", boost::json::serialize(initialize_request(7, session.home()))}});
    auto reply = reply_of(session, server_id, 7);
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->at("result").as_object().contains("capabilities"));
    // The same command line again shares the server.
    auto second = session.call("start_lsp_server", {{"command", "clangd"},
                                                    {"args", boost::json::array{"--log=error"}},
                                                    {"rootUri", nullptr},
                                                    {"language", "cpp"}});
    EXPECT_EQ(second.at("ok").as_object().at("server_id"), info.at("server_id"));
    // Each of the two starts holds one reference, so the count goes from 1 to 2 while the id stays
    // the same.
    EXPECT_EQ(second.at("ok").as_object().at("ref_count"), 2);
}

// Requests of every size, sent in bursts without waiting, end and begin anywhere in the host's
// reads and the server's pipe: each message comes back whole, escapes and UTF-8 as they went, in
// the order it was sent, and every send is answered once. A burst of many small messages has the
// answers and the echoes written by two threads at once. A burst stays under the host's output
// pipe, which the test reads only between bursts.
TEST(LspCommands, MessagesSentInBurstsComeBackWholeAndInOrder) {
    HeadlessSession session(quiet_shell);
    auto started =
        session.call("start_lsp_server", {{"command", "python3"},
                                          {"args", boost::json::array{lsp_sources() + "/fake_server.py", "--echo"}},
                                          {"rootUri", nullptr},
                                          {"language", "bench"}});
    ASSERT_TRUE(started.contains("ok")) << boost::json::serialize(started);
    const std::string server_id(started.at("ok").as_object().at("server_id").as_string());
    // The sizes are lower bounds in bytes. 65535, 65536 and 65537 lie around 64 KiB, and 8191 and
    // 8193 around 8 KiB, so that message ends fall just before and after likely buffer edges. The
    // last burst is 400 small messages.
    const std::vector<std::vector<std::size_t>> bursts = {
        {10, 300000, 0, 120000, 70000, 5},
        {150000, 150000, 150000, 150000, 150000},
        {1, 2, 3, 90000, 400000, 17},
        {700000},
        {33, 65536, 65535, 65537, 131072, 8191, 8193},
        std::vector<std::size_t>(400, 200),
    };
    // Forty bytes holding quotes, a backslash, control characters and UTF-8 sequences of two,
    // three and four bytes. A split inside one of them, or a wrong escape, changes the echoed
    // text.
    const std::string piece = "\"quoted\" \\ line\n\t\u0001 \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 plain text ";
    // Counts on across the bursts, so the start of a message tells it apart from the others; the
    // failure texts print its first 12 characters.
    int n = 0;
    for (const auto& sizes : bursts) {
        std::vector<std::string> sent;
        std::vector<int> ids;
        for (std::size_t size : sizes) {
            // The header `{"n":0,"text":` is 14 bytes, so sizes such as 0, 5 and 10 add no piece.
            // Size 17 comes with n at 16 and a header of 15 bytes, so one piece is added and 55
            // are sent. The text is not closed as JSON; the test compares it byte for byte and
            // does not parse it.
            std::string text = "{\"n\":" + std::to_string(n++) + ",\"text\":";
            while (text.size() < size) text += piece;
            sent.push_back(std::move(text));
            // `text` has been moved from by now, so the request takes its copy from sent.back().
            // send returns the request's id without waiting for the answer.
            ids.push_back(session.send("send_lsp_message", {{"serverId", server_id}, {"message", sent.back()}}));
        }
        // The wait takes the next server message whatever it holds; comparing it with `sent`
        // position by position is what checks the order.
        for (const std::string& message : sent) {
            auto line = session.wait_for(
                [&](const object& line) {
                    return line.contains("event") && line.at("event").as_string() == "lsp-server-message";
                },
                std::chrono::seconds(60));
            ASSERT_TRUE(line.has_value()) << "no echo of message " << message.substr(0, 12);
            const auto& payload = line->at("payload").as_object();
            EXPECT_EQ(payload.at("server_id").as_string(), server_id);
            const auto& echoed = payload.at("message").as_string();
            EXPECT_EQ(echoed.size(), message.size()) << message.substr(0, 12);
            // The comparison sits inside EXPECT_TRUE so that a mismatch does not print both texts,
            // which can be 700000 bytes long. The size check before it gives the useful numbers.
            EXPECT_TRUE(echoed == message) << message.substr(0, 12);
        }
        // Answers may lie anywhere between the echoes, so they are fetched by request id once the
        // echoes have been read.
        for (int id : ids) EXPECT_TRUE(session.answer(id).contains("ok")) << "request " << id;
    }
    // Fetching an answer by id would not show a second one with the same id. Counting the lines
    // per id does: a request answered twice gives 2. Lines without an id, such as events, are
    // skipped.
    std::map<std::int64_t, int> answers;
    for (const auto& line : session.lines()) {
        if (const auto* id = line.if_contains("id")) ++answers[id->as_int64()];
    }
    for (const auto& [id, count] : answers) EXPECT_EQ(count, 1) << "request " << id;
}

TEST(LspCommands, ResolutionAndArgumentErrors) {
    HeadlessSession session(quiet_shell);
    auto request = python_request(session.home());
    request["language"] = "rust";
    auto resolved = session.call("resolve_lsp_server", {{"request", request}});
    EXPECT_EQ(resolved.at("err"),
              boost::json::parse(R"({"kind":"Unavailable","details":"no language-server specs registered for rust"})"));
    // This request leaves out `root_path`. The error is searched as serialized text, so the test
    // asks that the field be named and leaves the rest of the wording open.
    auto missing = session.call("acquire_lsp_server", {{"request", {{"language", "python"}, {"root_uri", ""}}}});
    ASSERT_TRUE(missing.contains("err"));
    EXPECT_NE(boost::json::serialize(missing.at("err")).find("root_path"), std::string::npos);
    EXPECT_EQ(session.call("managed_server_status").at("ok"), boost::json::array{});
    // For an id that is not known the details are just that id. r-languageserver is known but
    // comes from the environment, so its install and its removal are each refused with a sentence
    // of their own.
    EXPECT_EQ(error_text(session.call("install_managed_server", {{"id", "ruff"}})), "ruff");
    EXPECT_EQ(error_text(session.call("uninstall_managed_server", {{"id", "r-languageserver"}})),
              "r-languageserver is not app-managed; nothing to uninstall");
    EXPECT_EQ(error_text(session.call("install_managed_server", {{"id", "r-languageserver"}})),
              "r-languageserver is resolved from the environment; nothing to install");
    // No server was started in this session, so `x` names none; the three commands that take an id
    // must agree on the kind of error.
    EXPECT_EQ(error_text(session.call("release_lsp_server", {{"serverId", "x"}}), "kind"), "NotFound");
    EXPECT_EQ(error_text(session.call("restart_lsp_server", {{"serverId", "x"}}), "kind"), "NotFound");
    EXPECT_EQ(error_text(session.call("send_lsp_message", {{"serverId", "x"}, {"message", "{}"}}), "kind"), "NotFound");
}

// The user has made the settings file and not yet written it: the page still reads its settings,
// and servers are still resolved, as if there were none; a file that is begun but broken says why.
TEST(LspCommands, ASettingsFileOfNothingButWhiteSpaceIsNoSettings) {
    HeadlessSession session(quiet_shell);
    const fs::path config = session.home() / ".config/com.zarvo.desktop";
    fs::create_directories(config);
    auto request = python_request(session.home());
    // No spec is registered for rust, so getting that error shows that the settings were read
    // without complaint. A fault in the file would give the `parse` error expected at the end
    // instead.
    request["language"] = "rust";
    for (const char* text : {"", "\n  \n"}) {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the next command. The session is not started again, so the commands have to
        // notice the changed file by themselves.
        std::ofstream(config / "lsp.json", std::ios::binary | std::ios::trunc) << text;
        const auto settings = session.call("get_lsp_settings");
        ASSERT_TRUE(settings.contains("ok")) << boost::json::serialize(settings);
        EXPECT_EQ(settings.at("ok"), boost::json::parse(R"({"languages":{}})"));
        EXPECT_EQ(error_text(session.call("resolve_lsp_server", {{"request", request}})),
                  "no language-server specs registered for rust");
        EXPECT_EQ(error_text(session.call("acquire_lsp_server", {{"request", request}})),
                  "no language-server specs registered for rust");
    }
    std::ofstream(config / "lsp.json", std::ios::binary | std::ios::trunc) << "{\n";
    const std::string broken = error_text(session.call("resolve_lsp_server", {{"request", request}}));
    // rfind with position 0 tests for a prefix. The file's path must be in the message, while the
    // parser's own words after it are left open.
    EXPECT_EQ(broken.rfind("parse " + (config / "lsp.json").string() + ": ", 0), 0u) << broken;
}

// The user gives their server's entry a setting that names one key twice: every command that reads
// the settings says which key and where, nothing more starts, the server already running goes on
// answering, and the file stays as the user wrote it.
TEST(LspCommands, ASettingsFileThatNamesAKeyTwiceIsRefusedWithTheKey) {
    HeadlessSession session(quiet_shell);
    const fs::path config = session.home() / ".config/com.zarvo.desktop";
    fs::create_directories(config);
    // Left open on purpose, with three braces still to close: the first file closes them at once,
    // the second adds `env` before them. The script's path is serialized as JSON so that its
    // characters are escaped.
    const std::string entry = R"({"languages": {"python": {"command": "/usr/bin/python3", "args": [)" +
                              boost::json::serialize(value(lsp_sources() + "/fake_server.py")) + R"(, "--echo"])";
    std::ofstream(config / "lsp.json", std::ios::binary) << entry << "}}}";
    const auto request = python_request(session.home());
    auto acquired = session.call("acquire_lsp_server", {{"request", request}});
    ASSERT_TRUE(acquired.contains("ok")) << boost::json::serialize(acquired);
    const std::string server_id(acquired.at("ok").as_object().at("server_id").as_string());

    const std::string repeated = entry + ",\n  \"env\": {\"A\": \"1\", \"A\": \"2\"}}}}";
    std::ofstream(config / "lsp.json", std::ios::binary | std::ios::trunc) << repeated;
    // One expected value for three commands: a refusal must read the same whether it comes from
    // acquiring, resolving or fetching the settings.
    const value refused = {
        {"kind", "Protocol"},
        {"details", "parse " + (config / "lsp.json").string() + ": duplicate key `A` at line 2 column 23"}};
    EXPECT_EQ(session.call("acquire_lsp_server", {{"request", request}}).at("err"), refused);
    EXPECT_EQ(session.call("resolve_lsp_server", {{"request", request}}).at("err"), refused);
    EXPECT_EQ(session.call("get_lsp_settings").at("err"), refused);

    const auto listed = session.call("list_lsp_servers").at("ok").as_array();
    ASSERT_EQ(listed.size(), 1u);
    // Still 1: the refused acquire must not have taken a reference on the running server.
    EXPECT_EQ(listed[0].as_object().at("ref_count"), 1);
    session.call("send_lsp_message",
                 {{"serverId", server_id}, {"message", boost::json::serialize(initialize_request(3, session.home()))}});
    // Started with --echo, the fake server sends the request itself back, so the message found
    // here is the one just sent, carrying id 3.
    EXPECT_TRUE(reply_of(session, server_id, 3).has_value());
    std::ifstream file(config / "lsp.json", std::ios::binary);
    // Read in binary and compared whole, so a rewrite that changed no more than the spacing would
    // show. The empty braces make the end-of-stream iterator.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), repeated);
}

/// A loopback package index serving the wheels of a directory, for as long as the test runs. A
/// holding index keeps each download back until `release`, and says when one is held.
class PackageIndex {
public:
    enum Mode { serving, holding };
    explicit PackageIndex(const fs::path& wheels, Mode mode = serving) {
        // `out` carries the index's reports to the test, `in` the test's release to the index.
        int out[2];
        int in[2];
        // Close-on-exec keeps these ends out of programs started later. dup2 in the child makes
        // copies without that flag, so its standard input and output stay open across execl.
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        // When the index is only serving, the null in the place of --hold already ends the
        // argument list. If execl fails, _exit leaves without running the exit handlers or
        // flushing the buffers copied from the test process.
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(in[0], 0);
            ::execl("/usr/bin/python3", "/usr/bin/python3", (lsp_sources() + "/package_index.py").c_str(),
                    wheels.c_str(), mode == holding ? "--hold" : nullptr, nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(in[0]);
        // The child's ends have been closed in this process, so an index that dies shows as end of
        // file on `out_` instead of as a silence lasting the whole timeout.
        out_ = out[0];
        in_ = in[1];
        // The first line the script writes is taken as its port. It has to be read here, before
        // the `held` reports that callers look for.
        url_ = "http://127.0.0.1:" + line(std::chrono::seconds(30)) + "/simple";
    }
    // The index may be waiting for a release that does not come, so it is killed rather than asked
    // to end. waitpid then collects it, so no zombie is left behind.
    ~PackageIndex() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::close(out_);
        ::close(in_);
    }
    const std::string& url() const { return url_; }
    /// The index's next report ("held <file>" for a held download), or empty when none came in time.
    std::string line(std::chrono::milliseconds timeout) {
        std::string text;
        char c;
        // Reads one byte at a time so that nothing past the newline is taken: a second report
        // already in the pipe stays there for the next call.
        while (true) {
            pollfd ready{out_, POLLIN, 0};
            // The timeout starts anew for each byte, so it limits the silence and not the time for
            // the whole line. When it runs out, a line begun but not ended is dropped.
            if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return {};
            // End of file or a read error ends the line as a newline does, returning what has come
            // so far.
            if (::read(out_, &c, 1) != 1 || c == '\n') return text;
            text += c;
        }
    }
    /// Lets every held download, and every later one, go.
    void release() { EXPECT_EQ(::write(in_, "\n", 1), 1); }

private:
    pid_t pid_ = -1;
    // This side's ends of the two pipes: reports are read from `out_`, the release is written to
    // `in_`. The destructor closes both.
    int out_ = -1;
    int in_ = -1;
    std::string url_;
};

/// pip sees only the index and settings the test gives it.
class ManagedInstall : public ::testing::Test {
protected:
    void SetUp() override {
        // Names are gathered first and unset afterwards, because unsetenv alters the very array
        // the loop walks. `PIP_INDEX_URL=x` is kept as `PIP_INDEX_URL`.
        std::vector<std::string> pip_names;
        for (char** entry = environ; *entry; ++entry) {
            std::string text(*entry);
            if (text.starts_with("PIP_")) pip_names.push_back(text.substr(0, text.find('=')));
        }
        for (const auto& name : pip_names) ::unsetenv(name.c_str());
        // The process id keeps test programs running side by side apart. Tests within one program
        // share the name, so a folder left by an earlier run is removed before use.
        dir_ = fs::temp_directory_path() / ("zarvo-managed-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // `mode` is both the folder's name and the script's argument, so wheels of different modes do
    // not mix. The paths reach the shell unquoted and must hold no spaces or other characters
    // special to it.
    fs::path wheel_dir(const std::string& mode) {
        const fs::path out = dir_ / mode;
        const std::string command = "/usr/bin/python3 " + lsp_sources() + "/make_wheel.py " + out.string() + " " + mode;
        EXPECT_EQ(std::system((command + " > /dev/null").c_str()), 0);
        return out;
    }
    /// pip gives up on a silent index after `timeout` seconds; a held download is silent until released.
    std::vector<std::string> pip_environment(const std::string& index_url, const std::string& path = "/usr/bin:/bin",
                                             const std::string& timeout = "5") {
        // The null device as configuration file makes pip load none. Without a cache it has to
        // fetch from the index, which the held downloads depend on, and with no retries a dead
        // index fails at the first attempt.
        return {"ZARVO_SIMULATE_SHELL_ENV_TIMEOUT=1",
                "PATH=" + path,
                "PIP_CONFIG_FILE=/dev/null",
                "PIP_INDEX_URL=" + index_url,
                "PIP_NO_CACHE_DIR=1",
                "PIP_DISABLE_PIP_VERSION_CHECK=1",
                "PIP_RETRIES=0",
                "PIP_TIMEOUT=" + timeout};
    }
    /// `environment` with `home` as the home of every start of the application made with it.
    static std::vector<std::string> at_home(std::vector<std::string> environment, const fs::path& home) {
        // Two sessions started with the same list find the same files, which the tests that start
        // the application again rely on. The XDG folders are set along with HOME so that settings
        // and data land below `home`.
        environment.insert(
            environment.end(),
            {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
             "XDG_DATA_HOME=" + (home / ".local/share").string(), "XDG_CACHE_HOME=" + (home / ".cache").string()});
        return environment;
    }
    /// A case's own home and bin folders under `dir`, made, and the file that tells its fakes to finish.
    struct CaseDirs {
        fs::path home;
        fs::path bin;
        // Named here but not created: while it is missing the fakes hang, and a test creates it to
        // let the next install run through.
        fs::path finish;
    };
    static CaseDirs case_dirs(const fs::path& dir) {
        CaseDirs dirs{dir / "home", dir / "bin", dir / "finish"};
        fs::create_directories(dirs.home);
        fs::create_directories(dirs.bin);
        return dirs;
    }
    static object status(HeadlessSession& session) { return session.call("basedpyright_status").at("ok").as_object(); }
    // The tests meet three states: false and false before an environment is usable, true and false
    // with an environment but no finished server, true and true after a complete install.
    static object status_of(bool env, bool installed) {
        return {{"env_exists", env}, {"basedpyright_installed", installed}};
    }

    fs::path dir_;
};

TEST_F(ManagedInstall, InstallsResolvesServesAndUninstalls) {
    // Declared before the session and so destroyed after it: the index is there for as long as the
    // application may run pip.
    PackageIndex index(wheel_dir("with-server"));
    HeadlessSession session(pip_environment(index.url()));
    EXPECT_EQ(status(session), status_of(false, false));
    auto installed = session.call("install_basedpyright", {}, std::chrono::seconds(300));
    ASSERT_TRUE(installed.contains("ok")) << boost::json::serialize(installed);
    EXPECT_EQ(status(session), status_of(true, true));

    const fs::path root = session.home() / "project";
    fs::create_directories(root);
    auto resolved = session.call("resolve_lsp_server", {{"request", python_request(root)}});
    ASSERT_TRUE(resolved.contains("ok")) << boost::json::serialize(resolved);
    // The managed copy lives under the session's own data folder; resolving must name this very
    // file and not a server found on PATH.
    const fs::path managed =
        session.home() / ".local/share/com.zarvo.desktop/language-servers/python-venv/bin/basedpyright-langserver";
    EXPECT_EQ(resolved.at("ok").as_object().at("source"), "managed");
    EXPECT_EQ(resolved.at("ok").as_object().at("executable"), value(managed.string()));

    auto acquired = session.call("acquire_lsp_server", {{"request", python_request(root)}});
    ASSERT_TRUE(acquired.contains("ok")) << boost::json::serialize(acquired);
    const std::string server_id(acquired.at("ok").as_object().at("server_id").as_string());
    session.call("send_lsp_message",
                 {{"serverId", server_id}, {"message", boost::json::serialize(initialize_request(1, root))}});
    // A reply shows that the installed launcher really runs, which the status and the resolved
    // path alone do not.
    ASSERT_TRUE(reply_of(session, server_id, 1).has_value());

    // A second install skips the venv step and runs pip again.
    auto again = session.call("install_managed_server", {{"id", "basedpyright"}}, std::chrono::seconds(300));
    EXPECT_TRUE(again.contains("ok")) << boost::json::serialize(again);

    auto removed = session.call("uninstall_managed_server", {{"id", "basedpyright"}});
    EXPECT_TRUE(removed.contains("ok")) << boost::json::serialize(removed);
    EXPECT_EQ(status(session), status_of(false, false));
    // Removing what is already gone succeeds, unlike stopping a server twice.
    EXPECT_TRUE(session.call("uninstall_managed_server", {{"id", "basedpyright"}}).contains("ok"));
}

TEST_F(ManagedInstall, AnInstallAskedForWhileOneRunsIsRefusedAndTheFirstFinishes) {
    PackageIndex index(wheel_dir("with-server"), PackageIndex::holding);
    // With the usual 5 seconds pip could give up while the download is held and the test is still
    // asking its questions.
    HeadlessSession session(pip_environment(index.url(), "/usr/bin:/bin", "600"));
    const int first = session.send("install_basedpyright");
    // This report is the meeting point: the environment has been made and pip is in the middle of
    // its download. Without waiting for it, the second request could come before there is an
    // install in progress.
    ASSERT_EQ(index.line(std::chrono::seconds(120)).rfind("held basedpyright-", 0), 0u);

    // A page drawn again or a second window asks while pip of the first still downloads.
    const std::vector<std::pair<std::string, object>> again = {
        {"install_basedpyright", {}},
        {"install_managed_server", {{"id", "basedpyright"}}},
    };
    // The install can be asked for by two command names; both have to see the one that is running,
    // and both are answered while it still runs.
    for (const auto& [command, args] : again) {
        EXPECT_EQ(session.call(command, args).at("err"),
                  boost::json::parse(R"({"kind":"Unavailable","details":)"
                                     R"("basedpyright is already being installed; wait for that install to finish"})"))
            << command;
    }
    // The environment is complete by now, since pip is running in it, but the server does not
    // count as installed until pip has ended.
    EXPECT_EQ(status(session), status_of(true, false));

    // Has to come before the wait for the first answer: pip cannot finish while its download is
    // held.
    index.release();
    auto finished = session.answer(first, std::chrono::seconds(300));
    EXPECT_TRUE(finished.contains("ok")) << boost::json::serialize(finished);
    EXPECT_EQ(status(session), status_of(true, true));
    // Once it has ended, an install may be asked for again.
    auto later = session.call("install_managed_server", {{"id", "basedpyright"}}, std::chrono::seconds(300));
    EXPECT_TRUE(later.contains("ok")) << boost::json::serialize(later);
}

TEST_F(ManagedInstall, ARemovalAskedForWhileTheInstallRunsIsRefusedAndTheInstallFinishes) {
    PackageIndex index(wheel_dir("with-server"), PackageIndex::holding);
    HeadlessSession session(pip_environment(index.url(), "/usr/bin:/bin", "600"));
    const fs::path venv = session.home() / ".local/share/com.zarvo.desktop/language-servers/python-venv";
    const int install = session.send("install_basedpyright");
    ASSERT_EQ(index.line(std::chrono::seconds(120)).rfind("held basedpyright-", 0), 0u);

    // Another window removes the server while pip still downloads into its environment.
    auto refused = session.call("uninstall_managed_server", {{"id", "basedpyright"}});
    ASSERT_TRUE(refused.contains("err")) << boost::json::serialize(refused);
    EXPECT_EQ(refused.at("err"),
              boost::json::parse(
                  R"({"kind":"Unavailable","details":)"
                  R"("basedpyright is being installed; wait for that install to finish before removing it"})"));
    // The refusal must come before anything is deleted; the interpreter pip is running on is still
    // in its place.
    EXPECT_TRUE(fs::is_regular_file(venv / "bin/python")) << venv;

    index.release();
    auto finished = session.answer(install, std::chrono::seconds(300));
    EXPECT_TRUE(finished.contains("ok")) << boost::json::serialize(finished);
    EXPECT_EQ(status(session), status_of(true, true));
    EXPECT_TRUE(fs::is_regular_file(venv / "bin/basedpyright-langserver"));
    // Once it has ended, the removal goes through.
    auto removed = session.call("uninstall_managed_server", {{"id", "basedpyright"}});
    EXPECT_TRUE(removed.contains("ok")) << boost::json::serialize(removed);
    // The removal takes the whole environment, not just the server in it.
    EXPECT_FALSE(fs::exists(venv));
}

TEST_F(ManagedInstall, QuittingWhileTheInstallRunsEndsItsPipAndWaitsForNothing) {
    PackageIndex index(wheel_dir("with-server"), PackageIndex::holding);
    HeadlessSession session(pip_environment(index.url(), "/usr/bin:/bin", "600"));
    session.send("install_basedpyright");
    ASSERT_EQ(index.line(std::chrono::seconds(120)).rfind("held basedpyright-", 0), 0u);
    const fs::path python = session.home() / ".local/share/com.zarvo.desktop/language-servers/python-venv/bin/python";
    // Looked up before the quit, because a process can be found by its command line only while it
    // lives. The venv's interpreter path picks this pip out from other Python processes.
    const std::vector<int> pips = processes_naming(python.string());
    ASSERT_EQ(pips.size(), 1u) << "pip, fetching from the held index";

    // pip would wait ten minutes on the held download; the quit does not.
    session.close_input();
    // Closing the input is how a headless session is told to quit. The index is not released, so
    // the download cannot end by itself and hide a missing kill.
    EXPECT_EQ(session.wait_exit(quit_patience), 0);
    EXPECT_TRUE(ends_within(pips[0], quit_patience)) << "pip outlived the application";
}

// The end of the headless input ends the install's running step at once, whichever it is, rather
// than waiting for its answer as for any answer owed; and what the step had half made is not taken
// for made when the application starts again: a venv cut short has its interpreter but no pip.
TEST_F(ManagedInstall, TheEndOfInputEndsTheRunningStepAtOnceAndLeavesNothingHalfMadeTakenForMade) {
    enum class Step { venv, pip };
    struct Case {
        const char* name;
        Step step;
        // What the next start must report: a venv cut short counts as no environment, while a pip
        // cut short leaves the finished environment standing.
        object status_after;
    };
    // Half the 30 s the host gives the answers it owes: a quit that waits for the install cannot pass.
    constexpr auto well_before_the_wait = std::chrono::seconds(15);
    for (const Case& c :
         {Case{"venv", Step::venv, status_of(false, false)}, Case{"pip", Step::pip, status_of(true, false)}}) {
        SCOPED_TRACE(c.name);
        // Each case has its own home, so what the venv case leaves behind cannot be seen by the
        // pip case.
        const fs::path home = dir_ / c.name / "home";
        const fs::path bin = dir_ / c.name / "bin";
        fs::create_directories(home);
        fs::create_directories(bin);
        Reports reports(dir_ / c.name / "reports");
        // Filled for the pip case alone. It is declared outside the session's block so that it
        // outlives both sessions that are given its address.
        std::optional<PackageIndex> index;
        std::string path = "/usr/bin:/bin";
        // The script is run as `python3 -m venv DIR`, so its $3 is the environment's folder.
        // `exec` puts sleep in the shell's own process, so the reported $$ is still the id of what
        // hangs.
        if (c.step == Step::venv) {
            // A Python whose venv makes the interpreter, says so, and hangs before it would add pip.
            script(bin / "python3",
                   "mkdir -p \"$3/bin\"\nln -s /usr/bin/python3 \"$3/bin/python\"\necho \"venv $$\" > '" +
                       reports.path().string() + "'\nexec sleep 1000");
            // Put in front so that this python3 is found before the system's, which the script
            // still links to by its full path.
            path = bin.string() + ":" + path;
        } else {
            // Here the system's Python makes a real environment, and the held download stops the
            // install in its second step.
            index.emplace(wheel_dir("with-server"), PackageIndex::holding);
        }
        const std::vector<std::string> environment =
            at_home(pip_environment(index ? index->url() : "http://127.0.0.1:9/simple", path, "600"), home);
        {
            HeadlessSession session(environment);
            session.send("install_basedpyright");
            int step_pid = -1;
            if (c.step == Step::venv) {
                const std::vector<int> venv = reports.wait_for("venv");
                ASSERT_EQ(venv.size(), 1u) << "the venv step did not start";
                step_pid = venv[0];
            } else {
                ASSERT_EQ(index->line(std::chrono::seconds(120)).rfind("held basedpyright-", 0), 0u);
                const std::vector<int> pips = processes_naming(
                    (home / ".local/share/com.zarvo.desktop/language-servers/python-venv/bin/python").string());
                ASSERT_EQ(pips.size(), 1u) << "pip, fetching from the held index";
                step_pid = pips[0];
            }

            // Taken before the input is closed, so the measured time covers the whole quit.
            const auto quit_at = std::chrono::steady_clock::now();
            session.close_input();
            EXPECT_EQ(session.wait_exit(quit_patience), 0);
            EXPECT_LT(std::chrono::steady_clock::now() - quit_at, well_before_the_wait)
                << "the quit waited for the install";
            // The exit of the application does not prove this: a child can live on after its
            // parent, so the step's own process is checked.
            EXPECT_TRUE(ends_within(step_pid, quit_patience)) << "the step outlived the application";
        }
        // Started with the same environment, and so with the same home, this session finds what
        // the first one left on disk.
        HeadlessSession again(environment);
        EXPECT_EQ(status(again), c.status_after);
    }
}

// The application killed outright while venv runs never cleans up after it, and what killed it may
// take venv along: venv has made the interpreter but not pip. The next start does not take that for
// an environment, and the next install makes it again instead of failing in it for good.
TEST_F(ManagedInstall, AVenvCutShortByTheApplicationKilledOutrightIsMadeAgain) {
    const auto [home, bin, finish] = case_dirs(dir_);
    Reports reports(dir_ / "reports");
    // An interpreter without pip, as a venv cut short leaves it, and one whose pip installs the server.
    const fs::path without_pip = script(dir_ / "without-pip", "echo 'No module named pip' >&2\nexit 1");
    // It is run through the link in the environment's bin folder, so $0 names that link and the
    // launcher is written next to it, where the application looks, and not beside this script.
    const fs::path with_pip = script(dir_ / "with-pip",
                                     "bin=$(dirname \"$0\")\nprintf '#!/bin/sh\\n' > \"$bin/basedpyright-langserver\"\n"
                                     "chmod +x \"$bin/basedpyright-langserver\"");
    // venv makes the interpreter, then, unless told to finish, says so and hangs before it would add pip.
    script(bin / "python3", "mkdir -p \"$3/bin\"\nln -s '" + without_pip.string() + "' \"$3/bin/python\"\n[ -e '" +
                                finish.string() + "' ] && exec ln -sf '" + with_pip.string() +
                                "' \"$3/bin/python\"\necho \"venv $$\" > '" + reports.path().string() +
                                "'\nexec sleep 1000");
    const std::vector<std::string> environment =
        at_home(pip_environment("http://127.0.0.1:9/simple", bin.string() + ":/usr/bin:/bin"), home);
    const fs::path venv = home / ".local/share/com.zarvo.desktop/language-servers/python-venv";
    {
        HeadlessSession session(environment);
        session.send("install_basedpyright");
        const std::vector<int> running = reports.wait_for("venv");
        ASSERT_EQ(running.size(), 1u) << "the venv step did not start";
        session.send_signal(SIGKILL);
        // A death by signal is reported as 128 plus its number, here 128 + 9 = 137. The fake venv
        // would go on sleeping without the application, so the test then kills it by its reported
        // id.
        EXPECT_EQ(session.wait_exit(quit_patience), 128 + SIGKILL);
        ::kill(running[0], SIGKILL);
        EXPECT_TRUE(ends_within(running[0], quit_patience));
    }
    // The test means something only with this leftover in place: without an interpreter the next
    // start would report no environment for a simpler reason.
    ASSERT_TRUE(fs::is_regular_file(venv / "bin/python")) << "venv cut short left no interpreter";

    // The fakes check no more than that the file exists. From here on venv swaps the link to the
    // interpreter whose pip works, and does not hang.
    std::ofstream(finish).put('\n');
    HeadlessSession again(environment);
    // The interpreter file is there, yet the environment must not count, because it has no pip.
    EXPECT_EQ(status(again), status_of(false, false));
    const object installed = again.call("install_basedpyright", {}, quit_patience);
    EXPECT_TRUE(installed.contains("ok")) << boost::json::serialize(installed);
    EXPECT_EQ(status(again), status_of(true, true));
}

// pip writes the server's launcher before it has finished. A pip cut short after that, killed or
// ended by the quit, leaves a launcher that would run a half-installed server: it is not taken for
// installed, neither now nor at the next start, and the next install provisions again.
TEST_F(ManagedInstall, APipCutShortAfterWritingTheLauncherLeavesNothingTakenForInstalled) {
    enum class End { pip_killed, quit };
    for (End end : {End::pip_killed, End::quit}) {
        const fs::path dir = dir_ / (end == End::pip_killed ? "killed" : "quit");
        SCOPED_TRACE(dir.filename().string());
        const auto [home, bin, finish] = case_dirs(dir);
        Reports reports(dir / "reports");
        // The environment's interpreter is this pip: it writes the launcher, then says so and hangs,
        // unless told to finish; the Python on PATH makes an environment of it.
        const std::string writes_launcher =
            "bin=$(dirname \"$0\")\nprintf '#!/bin/sh\\n' > \"$bin/basedpyright-langserver\"\n"
            "chmod +x \"$bin/basedpyright-langserver\"\n";
        // Placed between writing the launcher and hanging: with the file there, this pip exits 0
        // with its work done; without it, it is stuck with the launcher already written.
        const std::string finishes_when_told = "[ -e '" + finish.string() + "' ] && exit 0\n";
        const std::string says_so_and_hangs = "echo \"pip $$\" > '" + reports.path().string() + "'\nexec sleep 1000";
        const fs::path pip = script(dir / "pip", writes_launcher + finishes_when_told + says_so_and_hangs);
        // The environment's `python` is a link to the fake pip, so whatever the application runs
        // with that interpreter runs the script. As $0 is the link, the launcher lands in the
        // environment's bin folder.
        script(bin / "python3", "mkdir -p \"$3/bin\"\nln -s '" + pip.string() + "' \"$3/bin/python\"");
        const std::vector<std::string> environment =
            at_home(pip_environment("http://127.0.0.1:9/simple", bin.string() + ":/usr/bin:/bin"), home);
        const fs::path launcher =
            home / ".local/share/com.zarvo.desktop/language-servers/python-venv/bin/basedpyright-langserver";
        {
            HeadlessSession session(environment);
            const int install = session.send("install_basedpyright");
            const std::vector<int> pips = reports.wait_for("pip");
            ASSERT_EQ(pips.size(), 1u) << "pip did not start";
            // Settles the starting point before anything is cut short: the launcher was written
            // ahead of the report, so it must be on disk now.
            ASSERT_TRUE(fs::is_regular_file(launcher));
            if (end == End::pip_killed) {
                ::kill(pips[0], SIGKILL);
                // The application lives on in this case and owes an answer, which must give the
                // signal that ended pip.
                EXPECT_EQ(error_text(session.answer(install, quit_patience)),
                          "pip install basedpyright==1.39.8 failed (signal: 9)");
                // The launcher exists at this moment, so the status cannot rest on that file
                // alone.
                EXPECT_EQ(status(session), status_of(true, false));
            } else {
                session.close_input();
                EXPECT_EQ(session.wait_exit(quit_patience), 0);
            }
            EXPECT_TRUE(ends_within(pips[0], quit_patience)) << "pip outlived the install";
        }
        HeadlessSession again(environment);
        // Still on disk after the restart, so the status that follows is not explained by the file
        // having been removed.
        EXPECT_TRUE(fs::is_regular_file(launcher));
        EXPECT_EQ(status(again), status_of(true, false));
        const object resolved = again.call("resolve_lsp_server", {{"request", python_request(home)}});
        // An error or a server from another source will do here; what must not happen is that the
        // half-installed launcher is offered as the managed one.
        EXPECT_FALSE(resolved.contains("ok") && resolved.at("ok").as_object().at("source") == "managed")
            << boost::json::serialize(resolved);

        // Created before the second install is asked for, so that this time pip exits with success
        // instead of hanging.
        std::ofstream(finish).put('\n');
        const object installed = again.call("install_basedpyright", {}, quit_patience);
        EXPECT_TRUE(installed.contains("ok")) << boost::json::serialize(installed);
        EXPECT_EQ(status(again), status_of(true, true));
    }
}

TEST_F(ManagedInstall, HonestFailures) {
    {
        // No index answers: pip's own complaint is the message.
        HeadlessSession session(pip_environment("http://127.0.0.1:9/simple"));
        auto failed = session.call("install_basedpyright", {}, std::chrono::seconds(300));
        EXPECT_EQ(error_text(failed, "kind"), "Io");
        // Only the start is fixed, since the rest is pip's own wording.
        EXPECT_EQ(error_text(failed).rfind("pip install basedpyright==1.39.8 failed: ", 0), 0u) << error_text(failed);
        // The environment stays for the next attempt.
        EXPECT_EQ(status(session), status_of(true, false));
    }
    {
        PackageIndex index(wheel_dir("without-server"));
        HeadlessSession session(pip_environment(index.url()));
        auto failed = session.call("install_basedpyright", {}, std::chrono::seconds(300));
        // pip itself succeeds with this wheel, so its exit status is not enough: the launcher has
        // to be looked for afterwards.
        EXPECT_EQ(error_text(failed), "basedpyright-langserver not found after install");
        EXPECT_EQ(status(session), status_of(true, false));
    }
    {
        const fs::path bin = dir_ / "broken-bin";
        fs::create_directories(bin);
        // Shell built-ins and a full path to the shell are all these two scripts use, because the
        // PATH given below holds nothing but their own folder.
        std::ofstream(bin / "python3") << "#!/bin/sh\necho 'venv exploded' >&2\nexit 3\n";
        fs::permissions(bin / "python3", fs::perms::owner_all);
        std::ofstream(bin / "python") << "#!/bin/sh\nexit 4\n";
        fs::permissions(bin / "python", fs::perms::owner_all);
        HeadlessSession session(pip_environment("http://127.0.0.1:9/simple", bin.string()));
        EXPECT_EQ(error_text(session.call("install_basedpyright", {}, std::chrono::seconds(60))),
                  "python -m venv failed: venv exploded");
        // With python3 gone the application has to fall back to `python`. That script prints
        // nothing, so the message gives the exit status, 4, where the first had the error text
        // `venv exploded`.
        fs::remove(bin / "python3");
        EXPECT_EQ(error_text(session.call("install_basedpyright", {}, std::chrono::seconds(60))),
                  "python -m venv failed (exit status: 4)");
        // Neither script made anything, so no environment may be reported after the two failures.
        EXPECT_EQ(status(session), status_of(false, false));
    }
}

}  // namespace
}  // namespace zarvo::testing
