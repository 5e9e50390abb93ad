/*
 * Tests the protocol of the headless host: one JSON request per line goes in, and an answer with
 * the same id comes out, with events in between. Ordinary requests go through send or call, which
 * number them; send_line is for cases where the exact bytes matter. The cases cover order and
 * shutdown, malformed requests, the reading of arguments, lines around the 64 MiB limit, and how
 * the probe of the login shell settles. Answers are mostly compared in serialised form, so the
 * order of their members and the wording of errors are fixed too.
 */
#include "headless_session.hpp"
#include "support/test_directories.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

namespace zarvo::testing {
namespace {

// Answers have no "event" member, so if_contains gives null for them and they count as no match.
bool is_event(const boost::json::object& line, std::string_view name) {
    const auto* event = line.if_contains("event");
    return event && event->is_string() && event->as_string() == name;
}

TEST(HeadlessHost, AnswersEveryCallExactlyOnceInOrderAndShutsDownAtEndOfInput) {
    HeadlessSession session({"ZARVO_SIMULATE_SHELL_ENV_TIMEOUT="});
    std::vector<int> ids;
    for (int i = 0; i < 40; ++i) {
        // Of the 40 calls, the 14 whose index is divisible by 3 name an unknown command. Mixing
        // them in shows that an error answer keeps its place among the others and doesn't overtake
        // them.
        ids.push_back(session.send(i % 3 == 0 ? "no_such_command" : "get_shell_env_status"));
    }
    // Closed before any answer has been read, so the host has to finish the calls it was already
    // sent before it exits.
    session.close_input();
    EXPECT_EQ(session.wait_exit(), 0);

    std::vector<std::int64_t> answered;
    for (const auto& line : session.lines()) {
        // Lines without an id are events and may fall anywhere between the answers, so they are
        // left out of the comparison.
        if (const auto* id = line.if_contains("id")) answered.push_back(id->as_int64());
    }
    // Main-thread commands answer in call order, each once.
    ASSERT_EQ(answered.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(answered[i], ids[i]);
}

TEST(HeadlessHost, UnknownAndMalformedCallsAreAnsweredWithTheirTexts) {
    HeadlessSession session({"ZARVO_SIMULATE_SHELL_ENV_TIMEOUT="});
    struct Case {
        std::string line;
        std::string expected;  // the serialised answer line
    };
    // The first three show that a name must match exactly: a capital letter, a trailing blank and
    // a missing last letter are each not found, and the third gets that answer although it has no
    // "args" at all. The last two have a member of the wrong type and are refused as malformed,
    // still under their own id.
    const Case cases[] = {
        {R"({"id":1,"cmd":"Get_shell_env_status","args":{}})",
         R"({"id":1,"err":"Command Get_shell_env_status not found"})"},
        {R"({"id":2,"cmd":"get_shell_env_status ","args":{}})",
         R"({"id":2,"err":"Command get_shell_env_status  not found"})"},
        {R"({"id":3,"cmd":"get_shell_env_statu"})", R"({"id":3,"err":"Command get_shell_env_statu not found"})"},
        {R"({"id":4,"cmd":7})",
         R"({"id":4,"err":"invalid request line: expected an object with \"id\", \"cmd\" and \"args\""})"},
        {R"({"id":5,"cmd":"get_shell_env_status","args":[1]})",
         R"({"id":5,"err":"invalid request line: expected an object with \"id\", \"cmd\" and \"args\""})"},
    };
    for (const auto& c : cases) {
        session.send_line(c.line);
        // These lines bypass the session's numbering, so the id to wait for is read from the line
        // itself.
        int id = static_cast<int>(boost::json::parse(c.line).as_object().at("id").as_int64());
        EXPECT_EQ(boost::json::serialize(session.answer(id)), c.expected) << c.line;
    }
}

// A call's arguments are parsed once, apart from the rest of its line: what is read, and what a
// fault anywhere in the line is answered with, are the whole line's.
TEST(HeadlessHost, ArgumentsAreReadFromTheLastArgsMemberAndAFaultAnywhereIsAnswered) {
    HeadlessSession session({"ZARVO_SIMULATE_SHELL_ENV_TIMEOUT="});
    // Sent to a server id that isn't running, this command answers NotFound with that id in
    // "details", which shows which "args" member the host read and how it unescaped it.
    const std::string send = R"("cmd":"send_lsp_message")";
    // A string in place of the arguments object counts as a bytes payload, which has no keys to
    // look up, so the command's first argument is the one reported.
    const std::string bytes_refused =
        "invalid args `serverId` for command `send_lsp_message`: command send_lsp_message "
        "expected a value for key serverId but the IPC call used a bytes payload";
    // deep(2) gives "[[]]". In the cases below the arguments object is itself one level, so
    // deep(127) makes 128 levels and is accepted, while deep(128) makes 129 and is refused.
    auto deep = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    struct Case {
        std::string line;
        std::string expected;  // the serialised answer line
    };
    // Cases 1 to 3 repeat "args", and the last one counts whether it is an object or a string.
    // Case 4 has escaped quotes and a brace inside a string, which must not end the object early.
    // Cases 5 to 7 and 10 put the fault inside the arguments, after the whole object, in a lone
    // surrogate, and in a member behind valid arguments.
    const Case cases[] = {
        {R"({"id":1,)" + send +
             R"(,"args":{"serverId":"first","message":"m"},"args":{"serverId":"second","message":"m"}})",
         R"({"id":1,"err":{"kind":"NotFound","details":"second"}})"},
        {R"({"id":2,)" + send + R"(,"args":"raw","args":{"serverId":"second","message":"m"}})",
         R"({"id":2,"err":{"kind":"NotFound","details":"second"}})"},
        {R"({"id":3,)" + send + R"(,"args":{"serverId":"first","message":"m"},"args":"raw"})",
         R"({"id":3,"err":")" + bytes_refused + R"("})"},
        {R"({"id":4,)" + send + R"(,"args":{"serverId":"a\\\"}b","message":"\\"}})",
         R"({"id":4,"err":{"kind":"NotFound","details":"a\\\"}b"}})"},
        {R"({"id":5,)" + send + R"(,"args":{"serverId":}})", R"({"id":5,"err":"invalid request line: syntax error"})"},
        {R"({"id":6,)" + send + R"(,"args":{"serverId":"s","message":"m"}} x)",
         R"({"id":6,"err":"invalid request line: extra data"})"},
        {R"({"id":7,)" + send + R"(,"args":{"serverId":"\ud800","message":"m"}})",
         R"({"id":7,"err":"invalid request line: syntax error"})"},
        {R"({"id":8,"cmd":"list_lsp_servers","args":{"x":)" + deep(127) + "}}", R"({"id":8,"ok":[]})"},
        {R"({"id":9,"cmd":"list_lsp_servers","args":{"x":)" + deep(128) + "}}",
         R"({"id":9,"err":"invalid request line: the arguments nest deeper than 128 levels"})"},
        {R"({"id":10,"cmd":"list_lsp_servers","args":{},"x":[1,}})",
         R"({"id":10,"err":"invalid request line: syntax error"})"},
    };
    for (const auto& c : cases) {
        session.send_line(c.line);
        // Some of these lines are deliberately not valid JSON, so the id can't be parsed out as in
        // the test before. The six characters of {"id": are skipped, and stoi stops at the comma.
        const int id = std::stoi(c.line.substr(6));
        EXPECT_EQ(boost::json::serialize(session.answer(id)), c.expected) << c.line.substr(0, 120);
    }
}

TEST(HeadlessHost, StatusReadsKeyFreeEvenFromABytesPayload) {
    HeadlessSession session({"ZARVO_SIMULATE_SHELL_ENV_TIMEOUT="});
    // The status is settled once this event has come, so the answer below doesn't depend on how
    // fast the probe ran.
    ASSERT_TRUE(session.wait_for([](const auto& line) { return is_event(line, "path-resolved"); }));
    // The same kind of payload that send_lsp_message refuses is accepted here, because this
    // command looks up no key.
    session.send_line(R"({"id":9,"cmd":"get_shell_env_status","args":"raw bytes"})");
    EXPECT_EQ(boost::json::serialize(session.answer(9)), R"({"id":9,"ok":"timed_out"})");
}

// A request line padded to `size` bytes with a text argument the command does not read.
std::string padded_line(const std::string& head, std::size_t size) {
    // `head` is an object left open; these three bytes close the text, the arguments and the
    // request. The padding is `size` less what is already there and less these three, so the line
    // comes out at exactly `size` bytes. `size` must be large enough for both, as the subtraction
    // is unsigned.
    const std::string tail = "\"}}";
    std::string line = head + ",\"args\":{\"pad\":\"";
    line.append(size - line.size() - tail.size(), 'x');
    return line + tail;
}

// 64 shifted left by 20 is 67108864, the number in the refusal's text. The two must change
// together.
constexpr std::size_t line_limit = std::size_t{64} << 20;

TEST(HeadlessHost, LinesPastTheLimitAreRefusedWithTheirIdAndTheNextLinesStillServed) {
    HeadlessSession session({"ZARVO_SIMULATE_SHELL_ENV_TIMEOUT="});
    const std::string refused = R"("invalid request line: longer than the 67108864-byte limit")";
    struct Case {
        std::string name;
        std::string line;
        std::string expected;  // the serialised answer line
    };
    // The refused lines run from 1 byte to 1 MiB past the limit, and their ids are a number or a
    // text, before or after the command. Each refusal must carry the id although the request
    // itself isn't served.
    const Case cases[] = {
        {"at the limit", padded_line(R"({"id":1001,"cmd":"get_shell_env_status")", line_limit),
         R"({"id":1001,"ok":"timed_out"})"},
        {"one byte past it", padded_line(R"({"id":1002,"cmd":"get_shell_env_status")", line_limit + 1),
         R"({"id":1002,"err":)" + refused + "}"},
        {"a text id with blanks",
         padded_line(R"( { "id" : "a,}\"b" ,"cmd":"get_shell_env_status")", line_limit + 70000),
         R"({"id":"a,}\"b","err":)" + refused + "}"},
        {"an id after the command, within the line's head",
         padded_line(R"({"cmd":"get_shell_env_status","id":1004)", line_limit + (1u << 20)),
         R"({"id":1004,"err":)" + refused + "}"},
    };
    for (const auto& c : cases) {
        session.send_line(c.line);
        // The session's own calls take ids from 1; the cases' answers are the others.
        auto answer = session.wait_for([](const auto& line) {
            // 1001 is accepted for its size and the text id for not being an integer, while an
            // answer to one of the session's own calls, such as 1, is passed over.
            const auto* id = line.if_contains("id");
            return id && !(id->is_int64() && id->as_int64() < 1000);
        });
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(boost::json::serialize(*answer), c.expected) << c.name;
        // The line after it is read from its own start.
        EXPECT_EQ(session.call("get_shell_env_status").at("ok").as_string(), "timed_out") << c.name;
    }
}

TEST(HeadlessHost, ALineFarPastTheLimitIsNeverHeldWhole) {
    HeadlessSession session({"ZARVO_SIMULATE_SHELL_ENV_TIMEOUT="});
    // 120 MiB is 56 MiB past the limit, so a host that kept the whole line would hold nearly twice
    // what it is allowed to.
    session.send_line(padded_line(R"({"id":7,"cmd":"get_shell_env_status")", 120u << 20));
    EXPECT_TRUE(session.answer(7).contains("err"));
    session.close_input();
    // Fatal, because the peak read below should cover a run that has ended.
    ASSERT_EQ(session.wait_exit(), 0);
    // The 64 MiB the line may fill, the program itself, and room for a loaded machine's noise.
    // AddressSanitizer's shadow and quarantine multiply what a program holds, so the bound means
    // nothing in that tree; the answer and the orderly exit above still do.
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(session.peak_memory_kib(), 200 * 1024);
#endif
}

// The login shell is replaced by small scripts that behave as the case needs.
class LoginShellProbe : public ::testing::Test {
protected:
    // The counter gives each script its own file, shell-1, shell-2 and so on, so a table of cases
    // can be built in full before the first of them runs.
    std::string script(const std::string& body) {
        const std::string path = (dir_ / ("shell-" + std::to_string(++count_))).string();
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // Runs after the test body, when the sessions declared there are gone and no host still needs
    // a script.
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_ = zarvo::testing::make_temp_directory("zarvo-fake-shell");
    int count_ = 0;
};

TEST_F(LoginShellProbe, SettlesOnceAndReportsTheOutcome) {
    struct Case {
        std::string name;
        std::vector<std::string> environment;
        std::string status;
        std::string path;  // empty: the seed stays
    };
    // The host starts the shell with -ilc and a command as the second argument, and the first
    // script exits with 9 on any other flag. A script that evaluates "$2" prints its PATH the way
    // the host asked for it. Output alone doesn't count: the script that prints a PATH and then
    // exits with 1 is reported as failed, as are a word without a slash, no output, and a shell
    // that can't be started.
    const std::vector<Case> cases = {
        {"simulated timeout", {"ZARVO_SIMULATE_SHELL_ENV_TIMEOUT=1"}, "timed_out", ""},
        {"a PATH printed with blanks around it",
         {"SHELL=" + script("[ \"$1\" = -ilc ] || exit 9; PATH='  /usr/bin:/bin '; eval \"$2\"")},
         "hydrated",
         "/usr/bin:/bin"},
        {"a word without a slash", {"SHELL=" + script("printf 'nothing'")}, "failed", ""},
        {"a PATH but a failing exit", {"SHELL=" + script("eval \"$2\"; exit 1")}, "failed", ""},
        {"empty output", {"SHELL=" + script("exit 0")}, "failed", ""},
        {"a shell that cannot be started", {"SHELL=/nonexistent/shell"}, "failed", ""},
        {"an empty SHELL", {"SHELL="}, "failed", ""},
    };
    for (const auto& c : cases) {
        // A new host for each case, since the probe runs at launch with the environment given
        // here.
        HeadlessSession session(c.environment);
        auto event = session.wait_for([](const auto& line) { return is_event(line, "path-resolved"); });
        ASSERT_TRUE(event) << c.name;
        EXPECT_EQ(boost::json::serialize(event->at("payload")), "{\"status\":\"" + c.status + "\"}") << c.name;
        // The event and the command must agree on the outcome.
        EXPECT_EQ(session.call("get_shell_env_status").at("ok").as_string(), c.status) << c.name;
        session.close_input();
        EXPECT_EQ(session.wait_exit(), 0) << c.name;
        int events = 0;
        // Counted after the host has exited, so a second event arriving late would show. lines()
        // also holds those that wait_for has already read.
        for (const auto& line : session.lines()) events += is_event(line, "path-resolved") ? 1 : 0;
        EXPECT_EQ(events, 1) << c.name;
    }
}

// A launcher that ignores SIGCHLD hands that on to what it starts; the shell that printed its PATH
// and exited 0 must still count as hydrated, its exit status being ours to wait for.
TEST_F(LoginShellProbe, AShellStartedUnderALauncherThatIgnoresChildSignalsHydrates) {
    struct sigaction ignore {};
    struct sigaction previous {};
    // Unlike a handler, an ignored signal stays ignored across exec. While SIGCHLD is ignored the
    // kernel discards the exit status of children, and waiting for one fails with ECHILD, so a
    // host that left the inherited setting alone could not learn that the shell exited with 0.
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGCHLD, &ignore, &previous);
    // Has to start between the two sigaction calls, as the host takes over the setting in force
    // when it is launched.
    HeadlessSession session({"SHELL=" + script("PATH=/opt/launched/bin:/usr/bin; eval \"$2\"")});
    // Ours again before the host can exit, so the session still reaps it.
    ::sigaction(SIGCHLD, &previous, nullptr);
    auto event = session.wait_for([](const auto& line) { return is_event(line, "path-resolved"); });
    ASSERT_TRUE(event);
    EXPECT_EQ(boost::json::serialize(event->at("payload")), "{\"status\":\"hydrated\"}");
    EXPECT_EQ(session.call("get_shell_env_status").at("ok").as_string(), "hydrated");
    session.close_input();
    EXPECT_EQ(session.wait_exit(), 0);
}

}  // namespace
}  // namespace zarvo::testing
