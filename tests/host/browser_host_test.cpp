// The browser test host as a page and a stranger meet it: `zarvo --serve` is started for real
// and every refusal is asked for over a real connection.

#include "browser_session.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zarvo::testing;
using namespace std::chrono_literals;

using Server = BrowserServer;

// One host process serves the whole suite, so a test must leave it able to answer the next one.
// Tests that need files work in temporary directories of their own, and those that need a socket
// open their own page.
class BrowserHost : public ::testing::Test {
protected:
    // GoogleTest calls this once before the first test of the suite, and the matching teardown
    // once after the last.
    static void SetUpTestSuite() { server = new Server(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static Server* server;
};
Server* BrowserHost::server = nullptr;

TEST_F(BrowserHost, EveryRequestNeedsTheTokenTheExactHostAndTheExactOrigin) {
    const Server& s = *server;
    // Same length as the real token but certain to differ in the first character: a token starting
    // with 'a' is set against a run of 'b', any other against a run of 'a'. A comparison of
    // lengths alone cannot pass it.
    std::string wrong_token(s.token.size(), s.token.front() == 'a' ? 'b' : 'a');
    struct Case {
        std::string what;
        std::string target;
        HeaderList headers;
        int status;
    } cases[] = {
        {"token in the query", "/?token=" + s.token, {{"Host", s.authority}}, 200},
        {"token in the cookie", "/index.html", {{"Host", s.authority}, {"Cookie", "zarvo_token=" + s.token}}, 200},
        {"same-origin page request", "/?token=" + s.token, {{"Host", s.authority}, {"Origin", s.origin}}, 200},
        {"no token", "/", {{"Host", s.authority}}, 403},
        {"wrong token of the same length", "/?token=" + wrong_token, {{"Host", s.authority}}, 403},
        {"token cut short", "/?token=" + s.token.substr(1), {{"Host", s.authority}}, 403},
        {"token with a tail", "/?token=" + s.token + "0", {{"Host", s.authority}}, 403},
        {"wrong cookie", "/", {{"Host", s.authority}, {"Cookie", "zarvo_token=" + wrong_token}}, 403},
        {"Host by name", "/?token=" + s.token, {{"Host", "localhost:" + std::to_string(s.port)}}, 403},
        {"Host without port", "/?token=" + s.token, {{"Host", "127.0.0.1"}}, 403},
        {"no Host", "/?token=" + s.token, {}, 403},
        {"foreign Origin", "/?token=" + s.token, {{"Host", s.authority}, {"Origin", "http://evil.example"}}, 403},
        {"Origin of another port",
         "/?token=" + s.token,
         {{"Host", s.authority}, {"Origin", "http://127.0.0.1:" + std::to_string(s.port + 1)}},
         403},
        {"null Origin", "/?token=" + s.token, {{"Host", s.authority}, {"Origin", "null"}}, 403},
    };
    // Rows expecting 200 show which forms of a request are accepted; the 403 rows spoil one part
    // of such a request, so a failure points at a single check.
    for (const auto& c : cases) {
        HttpReply reply = s.get(c.target, c.headers);
        EXPECT_EQ(reply.status, c.status) << c.what;
        if (c.status == 200) {
            EXPECT_EQ(reply.headers["content-type"], "text/html") << c.what;
            // The policy has to name the host's own WebSocket address, or the browser would keep
            // the page from opening its connection for calls.
            EXPECT_NE(reply.headers["content-security-policy"].find("ws://" + s.authority), std::string::npos);
        } else {
            EXPECT_EQ(reply.body.find("<html"), std::string::npos) << c.what << ": a refusal shows no page";
        }
    }
}

// Browsers let a page open a WebSocket to a foreign origin, so the host itself has to check the
// Origin header during the handshake.
TEST_F(BrowserHost, TheWebSocketCarriesCallsOnlyForTheRightOrigin) {
    const Server& s = *server;
    {
        WebSocketClient page(s.port, "/ipc?token=" + s.token, {{"Origin", s.origin}});
        page.send(R"({"id":7,"cmd":"get_shell_env_status","args":{}})");
        auto answer = next_answer(page);
        EXPECT_EQ(answer.at("id"), 7);
        EXPECT_TRUE(answer.contains("ok")) << answer;
        page.send("not json");
        // Text that is not JSON gets an error and the connection stays open. The answer must still
        // have an id member, because next_answer passes over messages without one.
        auto refused = next_answer(page);
        EXPECT_TRUE(refused.at("err").as_string().starts_with("invalid request: ")) << refused;
    }
    // Each row departs in one respect from the handshake accepted above.
    struct Case {
        const char* what;
        std::string target;
        HeaderList headers;
    } refusals[] = {
        {"no Origin", "/ipc?token=" + s.token, {}},
        {"foreign Origin", "/ipc?token=" + s.token, {{"Origin", "http://evil.example"}}},
        {"no token", "/ipc", {{"Origin", s.origin}}},
        {"wrong Host",
         "/ipc?token=" + s.token,
         {{"Origin", s.origin}, {"Host", "localhost:" + std::to_string(s.port)}}},
    };
    for (const auto& c : refusals) {
        // The handshake takes place in the constructor, so a refused upgrade surfaces as an
        // exception there and no client object exists afterwards.
        EXPECT_THROW(WebSocketClient(s.port, c.target, c.headers), boost::system::system_error) << c.what;
    }
}

TEST_F(BrowserHost, EveryCallIsAnsweredToItsIdEchoedAsSent) {
    const Server& s = *server;
    WebSocketClient page(s.port, "/ipc?token=" + s.token, {{"Origin", s.origin}});
    // 200 nested arrays, well past the 128 levels named in the expected error.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    // The first id is beyond the largest double, about 1.8e308, so parsing and printing it again
    // would lose it. The last path is a lone UTF-16 surrogate, which stands for no character; its
    // expected text is only a prefix, leaving the rest of the message open.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"id":1e400,"cmd":"no_such","args":{}})", R"({"id":1e400,"err":"Command no_such not found"})"},
        {R"({"id":2,"cmd":"send_comm_msg","args":{"sessionId":"s","commId":"c","data":)" + deep + "}}",
         R"({"id":2,"err":"invalid request: the arguments nest deeper than 128 levels"})"},
        {R"({"id":3,"cmd":"parse_table","args":{"path":"\ud800"}})", R"({"id":3,"err":"invalid request: )"},
    };
    for (const auto& [request, answer] : cases) {
        page.send(request);
        // The raw batch: an id that no double holds must come back as the text that was sent.
        std::string batch;
        while (batch.find("{\"id\":") == std::string::npos) batch = page.receive();
        // Searched for rather than compared, since a batch is an array that may hold other
        // messages too.
        EXPECT_NE(batch.find(answer), std::string::npos) << request.substr(0, 80) << " -> " << batch;
    }
}

// An event the page emits comes back to every page under its name, unless no listener could
// ever have that name: then the call fails and nothing is sent.
TEST_F(BrowserHost, AnEventThePageEmitsNeedsALegalName) {
    const Server& s = *server;
    WebSocketClient page(s.port, "/ipc?token=" + s.token, {{"Origin", s.origin}});
    // The start of the error text; the refused name follows it unchanged, so for the empty name
    // the message ends right after the colon and space.
    const std::string refused = "only alphanumeric, '-', '/', ':', '_' permitted for event names: ";
    struct Case {
        std::string name;
        bool delivered;
    };
    // Names go out as UTF-8. The second row shows that letters and digits outside ASCII count as
    // alphanumeric, while the later rows hold one forbidden character each or nothing at all.
    const std::vector<Case> cases = {
        {"note-saved/a:b_1", true},
        {"\u00fcbersicht-\u00b2-\u0661", true},  // a letter, a superscript digit, an Arabic-Indic digit
        {"two words", false},
        {"tab\tname", false},
        {"dotted.name", false},
        {"no\u00a0break", false},  // a non-breaking space is no letter
        {"arrow\u2192", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const std::string& name = c.name;
        // The payload 7 marks the test's own event, so that the loop below can tell it from
        // others.
        const int id = send_call(page, "plugin:event|emit", {{"event", name}, {"payload", 7}});
        // The event, if sent, is queued to the page before the answer to the call that sent it.
        std::vector<std::string> events;
        std::optional<boost::json::object> answer;
        // Batches are read directly instead of through next_answer, which would drop the events
        // this test has to see.
        while (!answer) {
            boost::json::value batch = boost::json::parse(page.receive());
            for (auto& message : batch.as_array()) {
                auto& object = message.as_object();
                // The core's own events (the PATH settling) may pass by meanwhile.
                if (object.contains("event") && object.at("payload") == 7)
                    events.emplace_back(object.at("event").as_string().c_str());
                // Does not leave the inner loop, so the rest of the batch is still searched for
                // events.
                if (object.contains("id") && object.at("id") == id) answer = object;
            }
        }
        if (c.delivered) {
            EXPECT_TRUE(answer->contains("ok")) << c.name << ": " << boost::json::serialize(*answer);
            // Comparing the whole list also catches an event delivered twice or under an altered
            // name.
            EXPECT_EQ(events, std::vector<std::string>{name}) << c.name;
        } else {
            ASSERT_TRUE(answer->contains("err")) << c.name << ": " << boost::json::serialize(*answer);
            EXPECT_EQ(std::string(answer->at("err").as_string()), refused + name) << c.name;
            EXPECT_TRUE(events.empty()) << c.name;
        }
    }
}

TEST_F(BrowserHost, OversizedRequestsAndMessagesAreRefused) {
    const Server& s = *server;
    // A request body past 1 MiB: the connection is dropped without an answer.
    HeaderList headers{{"Host", s.authority}, {"Content-Type", "text/plain"}};
    // One byte over the limit: 1,048,577 bytes. With no reply to parse, the client reports the
    // closed connection as a system_error.
    EXPECT_THROW(
        http_request("127.0.0.1", s.port, "GET", "/?token=" + s.token, headers, std::string((1 << 20) + 1, 'x')),
        boost::system::system_error);
    // Headers past 16 KiB: the same.
    headers.emplace_back("X-Padding", std::string(20 * 1024, 'p'));
    // This request has no body, so the 20 KiB padding header alone must cause the refusal.
    EXPECT_THROW(http_request("127.0.0.1", s.port, "GET", "/?token=" + s.token, headers), boost::system::system_error);

    // A WebSocket message past 64 MiB closes the socket; a message just under the cap is read.
    WebSocketClient page(s.port, "/ipc?token=" + s.token, {{"Origin", s.origin}});
    std::string large = R"({"id":1,"cmd":"get_shell_env_status","args":{"pad":")";
    // The padding fills up to 64 bytes below 64 MiB, and the three closing characters follow, so
    // the message ends 61 bytes under the cap whatever the length of its opening part.
    large += std::string((64u << 20) - large.size() - 64, 'x') + "\"}}";
    page.send(large);
    EXPECT_EQ(next_answer(page).at("id"), 1);
    // Sending may fail or succeed, depending on when the host closes. The check that counts is the
    // receive afterwards, which has to throw in both cases.
    try {
        page.send(std::string((64u << 20) + 1, ' '));
    } catch (const boost::system::system_error&) {
        // The host may close before the whole frame is written.
    }
    EXPECT_ANY_THROW(page.receive());
    // The host still serves others.
    EXPECT_EQ(s.get("/?token=" + s.token, {{"Host", s.authority}}).status, 200);
}

TEST_F(BrowserHost, ListensOnTheLoopbackAddressOnlyWithAFreshTokenPerProcess) {
    const Server& s = *server;
    // Bound to 127.0.0.1 alone: the same port on another loopback address has no listener.
    EXPECT_THROW(http_request("127.0.0.2", s.port, "GET", "/?token=" + s.token, {{"Host", s.authority}}),
                 boost::system::system_error);
    Server other;
    EXPECT_EQ(other.token.size(), 64u);
    EXPECT_NE(other.token, s.token);
    // The Host header is right for the second process, which leaves the first one's token as the
    // sole reason for the 403.
    EXPECT_EQ(other.get("/?token=" + s.token, {{"Host", other.authority}}).status, 403);
}

/// What the descriptor `fd` of process `pid` refers to ("pipe:[N]", a path), or empty.
std::string descriptor_target(int pid, int fd) {
    char target[256] = {};
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    // readlink adds no terminator and returns -1 on failure. The string is therefore built from
    // the returned length, and a failure becomes an empty string.
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    return std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// The host watches the page's input (its standard input, whose end quits it) through a descriptor
// of its own; a program the application starts must not inherit that one and hold the input open.
TEST_F(BrowserHost, ItsWatchOfTheInputIsClosedOnExec) {
    const Server& s = *server;
    // Served only once the host runs, which is after its watch is set up.
    ASSERT_EQ(s.get("/?token=" + s.token, {{"Host", s.authority}}).status, 200);
    const int pid = s.process->pid();
    // Descriptors of the same pipe read as the same "pipe:[N]" text, so comparing link targets
    // finds the other descriptors that refer to the input.
    const std::string input = descriptor_target(pid, 0);
    ASSERT_TRUE(input.starts_with("pipe:")) << input;
    int watches = 0;
    // The fdinfo directory has one file per open descriptor, named by its number and listing its
    // flags.
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fdinfo")) {
        const int fd = std::stoi(entry.path().filename().string());
        // Skips the standard streams, where the input itself is descriptor 0, and whatever refers
        // to something else.
        if (fd < 3 || descriptor_target(pid, fd) != input) continue;
        std::ifstream info(entry.path());
        std::string line;
        while (std::getline(info, line)) {
            // Octal, as the kernel writes it.
            if (line.starts_with("flags:")) {
                // Parsing skips the blank after the colon and reads base 8; read as decimal, the
                // digits would give the wrong bits and the test of the close-on-exec flag would
                // mean nothing.
                EXPECT_NE(std::stoul(line.substr(6), nullptr, 8) & O_CLOEXEC, 0u) << "descriptor " << fd;
                ++watches;
            }
        }
    }
    // Without this count the test would pass when no watching descriptor was found, as the flag
    // check would never have run.
    EXPECT_EQ(watches, 1) << "no descriptor of the host's own watches its input";
}

/// The inodes of the sockets that listen on TCP, from the kernel's tables.
std::set<std::string> listening_socket_inodes() {
    std::set<std::string> inodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        // Drops the line of column headings.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            // The columns are separated by blanks and the inode is the tenth, so the ones before
            // it are read just to get there. State 0A is the kernel's code for a listening socket.
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            if (state == "0A") inodes.insert(inode);
        }
    }
    return inodes;
}

// A plain TEST outside the fixture, because it needs a host started without --serve.
TEST(BrowserHostOff, WithoutTheFlagNothingListens) {
    TemporaryDirectory home;
    TestProcess headless(zarvo_binary(), {"--headless"}, isolated_environment(home.path()), true);
    headless.write_input(R"({"id":1,"cmd":"get_shell_env_status","args":{}})"
                         "\n");
    std::optional<std::string> answer;
    // Other output lines may come first and are skipped. A read that yields no line ends the loop
    // with an empty answer, which the assertion below reports.
    while ((answer = headless.read_line(60s)) && answer->find("\"id\":1") == std::string::npos) {
    }
    ASSERT_TRUE(answer) << "the headless host did not answer";
    // Taken after the answer, when the host is known to be up and handling calls; an earlier look
    // could miss a listener opened during startup.
    const auto listening = listening_socket_inodes();
    std::string fd_dir = "/proc/" + std::to_string(headless.pid()) + "/fd";
    DIR* dir = ::opendir(fd_dir.c_str());
    ASSERT_NE(dir, nullptr);
    while (dirent* entry = ::readdir(dir)) {
        char target[256] = {};
        std::string link = fd_dir + "/" + entry->d_name;
        ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        std::string text(target, n > 0 ? static_cast<std::size_t>(n) : 0);
        // Also passes over the "." and ".." entries, which are no links and so leave the text
        // empty.
        if (!text.starts_with("socket:[")) continue;
        // Cuts the number out of the link text: "socket:[12345]" has 14 characters, so 5 are taken
        // from position 8, giving "12345".
        std::string inode = text.substr(8, text.size() - 9);
        EXPECT_FALSE(listening.contains(inode)) << "descriptor " << entry->d_name << " listens";
    }
    ::closedir(dir);
}

// The peak of the host's resident memory so far, in bytes.
std::uint64_t peak_memory(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The kernel gives the value in units of 1024 bytes: "VmHWM: 5120 kB" is read as 5120,
        // stopping at the unit, and returned as 5242880.
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

// A local file asked for whole is sent as it is read: every byte arrives, and the host's memory
// never holds the file.
TEST_F(BrowserHost, AWholeLocalFileArrivesWithoutTheHostHoldingIt) {
    const Server& s = *server;
    TemporaryDirectory work;
    const fs::path big = work.path() / "recording.bin";
    const std::uint64_t size = 192ull << 20;
    // Marks at the first byte, past the middle and at the last byte, so a cut, shifted or repeated
    // stretch moves or loses at least one of them.
    const std::map<std::uint64_t, char> marks = {{0, 'a'}, {(100ull << 20) + 1, 'b'}, {size - 1, 'z'}};
    {
        std::ofstream out(big, std::ios::binary);
        // Seeking past the end leaves gaps that read as zero bytes, so little is written. The map
        // runs in ascending order, and the mark at size - 1 gives the file its full length.
        for (const auto& [at, mark] : marks) {
            out.seekp(static_cast<std::streamoff>(at));
            out.put(mark);
        }
    }
    std::string target = "/asset/";
    // Escapes everything but letters and digits, slashes included, so "/tmp" becomes "%2Ftmp" and
    // the path stays one segment of the URL. The character is unsigned because isalnum and the
    // two-digit hex form both need a non-negative value.
    for (unsigned char c : big.string()) {
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", c);
        target += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(escaped);
    }
    // The peak never falls and already includes what earlier tests caused, so only its growth over
    // this request says anything.
    const std::uint64_t peak_before = peak_memory(s.process->pid());

    HttpReply reply = s.get(target + "?token=" + s.token, {{"Host", s.authority}});
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.headers["content-type"], "application/octet-stream");
    EXPECT_EQ(reply.headers["content-length"], std::to_string(size));
    ASSERT_EQ(reply.body.size(), size);
    std::map<std::uint64_t, char> seen;
    // Collects the non-zero bytes with their positions; equality with the marks then proves the
    // gaps arrived as zeros too.
    for (std::size_t i = 0; i < reply.body.size(); ++i) {
        if (reply.body[i] != 0) seen[i] = reply.body[i];
    }
    EXPECT_EQ(seen, marks);
    // Allows 48 MiB of growth, a quarter of the file, which a host holding all 192 MiB at once
    // would exceed when starting from its peak.
    EXPECT_LT(peak_memory(s.process->pid()), peak_before + size / 4);
}

TEST_F(BrowserHost, WritingATextFileReplacesItWhole) {
    const Server& s = *server;
    TemporaryDirectory work;
    const fs::path dir = work.path();
    WebSocketClient page(s.port, "/ipc?token=" + s.token, {{"Origin", s.origin}});
    // The append member is sent only when asked for, so the other writes show what happens when it
    // is left out.
    auto write = [&](const fs::path& path, const std::string& contents, bool append = false) {
        boost::json::object args{{"path", path.string()}, {"contents", contents}};
        if (append) args["append"] = true;
        return call(page, "plugin:fs|write_text_file", std::move(args));
    };
    auto inode = [](const fs::path& path) {
        struct stat info {};
        ::stat(path.c_str(), &info);
        return info.st_ino;
    };
    // Uses lstat so that a symbolic link would be judged by itself and not by what it points to.
    auto mode = [](const fs::path& path) {
        struct stat info {};
        ::lstat(path.c_str(), &info);
        return info.st_mode & 07777;
    };
    // The mask can be read only by setting it, so it is set to 0 and put back at once. The host,
    // as a child process, inherits the same mask, and with 022 a new file is expected to have
    // 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);

    // A new file: the usual permissions.
    EXPECT_TRUE(write(dir / "new.txt", "first").contains("ok"));
    EXPECT_EQ(read_file(dir / "new.txt"), "first");
    EXPECT_EQ(mode(dir / "new.txt"), 0666u & ~mask);

    // An existing file is replaced by a new one (another inode) that keeps its permissions.
    std::ofstream(dir / "kept.txt") << "old contents, longer than the new";
    // 0600 differs from what a new file gets under the usual mask, so finding it afterwards shows
    // that the mode was carried over.
    fs::permissions(dir / "kept.txt", fs::perms::owner_read | fs::perms::owner_write);
    const auto before = inode(dir / "kept.txt");
    EXPECT_TRUE(write(dir / "kept.txt", "new").contains("ok"));
    EXPECT_EQ(read_file(dir / "kept.txt"), "new");
    EXPECT_EQ(mode(dir / "kept.txt"), 0600u);
    EXPECT_NE(inode(dir / "kept.txt"), before);

    // Appending keeps what was there.
    EXPECT_TRUE(write(dir / "kept.txt", " and more", true).contains("ok"));
    EXPECT_EQ(read_file(dir / "kept.txt"), "new and more");

    // A link planted where the file goes is replaced, not followed.
    fs::create_symlink(dir / "elsewhere.txt", dir / "planted.txt");
    EXPECT_TRUE(write(dir / "planted.txt", "here").contains("ok"));
    EXPECT_FALSE(fs::is_symlink(dir / "planted.txt"));
    EXPECT_EQ(read_file(dir / "planted.txt"), "here");
    EXPECT_FALSE(fs::exists(dir / "elsewhere.txt"));

    // Failures answer an error and leave everything as it was.
    fs::create_directory(dir / "a-folder");
    std::ofstream(dir / "a-folder" / "inside.txt") << "inside";
    struct Failure {
        fs::path path;
        std::string_view error_start;
    } failures[] = {
        {dir / "a-folder", "failed to write file at path: "},
        {dir / "missing" / "x.txt", "failed to write file at path: "},
        {dir / ".hidden", "forbidden path: "},
        {dir / "a-folder" / ".." / "escape.txt", "forbidden path: "},
    };
    // The last path would resolve to escape.txt in the work directory itself, so its refusal is
    // about the ".." in the path and not about where it leads.
    for (const auto& f : failures) {
        auto answer = write(f.path, "nothing");
        ASSERT_TRUE(answer.contains("err")) << f.path;
        EXPECT_TRUE(answer.at("err").as_string().starts_with(f.error_start)) << answer.at("err");
    }
    EXPECT_EQ(read_file(dir / "a-folder" / "inside.txt"), "inside");
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_FALSE(fs::exists(dir / "escape.txt"));

    // No temporary file stays behind.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    // The exact set also proves that .hidden was not created and that appending left nothing
    // extra.
    EXPECT_EQ(names, (std::set<std::string>{"a-folder", "kept.txt", "new.txt", "planted.txt"}));
}

TEST_F(BrowserHost, RenamingNeverReplacesAnEntry) {
    const Server& s = *server;
    TemporaryDirectory work;
    const fs::path dir = work.path();
    WebSocketClient page(s.port, "/ipc?token=" + s.token, {{"Origin", s.origin}});
    auto rename = [&](const fs::path& from, const fs::path& to) {
        return call(page, "plugin:fs|rename", {{"oldPath", from.string()}, {"newPath", to.string()}});
    };
    std::ofstream(dir / "a.txt") << "a";
    std::ofstream(dir / "b.txt") << "b";
    fs::create_directories(dir / "full" / "sub");
    std::ofstream(dir / "full" / "inside.txt") << "inside";
    // A POSIX rename silently replaces an empty folder with another folder, so this target needs a
    // check of its own.
    fs::create_directory(dir / "empty");
    // An existence check that follows links would call this name free; the entry is the link
    // itself.
    fs::create_symlink(dir / "nowhere.txt", dir / "dangling.txt");

    // Every refusal starts with the old path and ends with its own reason, so the two ends of the
    // message are checked separately.
    struct Refusal {
        std::string_view name;
        fs::path from, to;
        std::string error_end;
    } refusals[] = {
        {"a file onto a file", dir / "a.txt", dir / "b.txt", "an entry already exists at " + (dir / "b.txt").string()},
        {"a file onto a folder", dir / "a.txt", dir / "empty",
         "an entry already exists at " + (dir / "empty").string()},
        {"a folder onto an empty folder", dir / "full", dir / "empty",
         "an entry already exists at " + (dir / "empty").string()},
        {"a file onto a dangling link", dir / "a.txt", dir / "dangling.txt",
         "an entry already exists at " + (dir / "dangling.txt").string()},
        {"a file onto itself", dir / "a.txt", dir / "a.txt", "an entry already exists at " + (dir / "a.txt").string()},
        {"a missing entry", dir / "missing.txt", dir / "c.txt", "No such file or directory"},
        {"a folder into itself", dir / "full", dir / "full" / "sub" / "full", "Invalid argument"},
    };
    for (const auto& r : refusals) {
        auto answer = rename(r.from, r.to);
        ASSERT_TRUE(answer.contains("err")) << r.name;
        const std::string error(answer.at("err").as_string());
        EXPECT_TRUE(error.starts_with("failed to rename old path: " + r.from.string() + ": "))
            << r.name << ": " << error;
        EXPECT_TRUE(error.ends_with(r.error_end)) << r.name << ": " << error;
    }
    // Nothing moved and nothing was replaced.
    EXPECT_EQ(read_file(dir / "a.txt"), "a");
    EXPECT_EQ(read_file(dir / "b.txt"), "b");
    EXPECT_EQ(read_file(dir / "full" / "inside.txt"), "inside");
    EXPECT_TRUE(fs::is_empty(dir / "empty"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.txt"));
    EXPECT_FALSE(fs::exists(dir / "c.txt"));

    // Moves to free names go through, a folder with what it holds.
    EXPECT_TRUE(rename(dir / "a.txt", dir / "c.txt").contains("ok"));
    // Also shows that the refused attempts left the folder "empty" usable as a parent.
    EXPECT_TRUE(rename(dir / "full", dir / "empty" / "moved").contains("ok"));
    EXPECT_FALSE(fs::exists(dir / "a.txt"));
    EXPECT_EQ(read_file(dir / "c.txt"), "a");
    EXPECT_EQ(read_file(dir / "empty" / "moved" / "inside.txt"), "inside");
    EXPECT_TRUE(fs::is_directory(dir / "empty" / "moved" / "sub"));
}

}  // namespace
