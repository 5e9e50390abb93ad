// Byte streams from the scripted fake server, read through the real reader task.
#include "lsp_harness.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace zarvo::lsp::testing {
namespace {

namespace fs = std::filesystem;

// The length counts bytes, not characters: frame("{}") gives "Content-Length: 2", a blank line and
// then the two bytes.
std::string frame(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One header line of 70,000 bytes, past the 65,536 limit, with a valid message behind it. The case
// expects no messages, so the reader must stop there and not skip ahead to the next header.
std::string long_header_line() {
    std::string stream(70000, 'x');
    stream.append("\r\n").append(frame("{}"));
    return stream;
}

struct FramingCase {
    const char* name;
    // The raw bytes the fake server writes to stdout, broken framing included.
    std::string stream;
    // The bodies expected, in order. An empty list means that no message arrived, while a list
    // holding one empty string is a message of length zero.
    std::vector<std::string> messages;
    std::string reason;
};

std::vector<FramingCase> framing_cases() {
    const std::string multibyte = "{\"t\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"}";
    // Longer than any one read: most of it comes from the pipe straight into the body, and the
    // message behind it must start exactly where it ends.
    const std::string large = "{\"d\":\"" + std::string(3 << 20, 'y') + "\"}";
    // The first read of 8,192 bytes ends right after the second message's length line.
    const std::string to_a_read_edge = "\"" + std::string(8147, 'z') + "\"";
    // The read edge adds up like this: the first body is 8147 + 2 quotes = 8149 bytes, its header
    // 24, together 8173; the next line, "Content-Length: 7" with its line ending, is 19 more,
    // which makes 8192. The multibyte body is 17 bytes but only 11 characters, so a count of
    // characters would cut it short. The overflow value is 2 to the 64th, one more than 64
    // unsigned bits hold.
    return {
        {"AReadEndingAfterAHeaderLine",
         frame(to_a_read_edge) + frame("\"hello\"") + frame("\"world\""),
         {to_a_read_edge, "\"hello\"", "\"world\""},
         "server process exited"},
        {"OneMessage", "Content-Length: 5\r\n\r\nhello", {"hello"}, "server process exited"},
        {"TwoBackToBack", frame("{\"a\":1}") + frame("{\"b\":2}"), {"{\"a\":1}", "{\"b\":2}"}, "server process exited"},
        {"LargeThenSmall", frame(large) + frame("{\"b\":2}"), {large, "{\"b\":2}"}, "server process exited"},
        {"EarlyEofInALargeBody", "Content-Length: 4194304\r\n\r\n" + large, {}, "server process exited"},
        {"BareLineFeeds", "Content-Length: 5\n\nhello", {"hello"}, "server process exited"},
        {"PlusAndSpaces", "Content-Length:   +12  \r\n\r\nhello, world", {"hello, world"}, "server process exited"},
        {"MinusOne", "Content-Length: -1\r\n\r\n", {}, "read failed: invalid digit found in string"},
        {"EmptyValue", "Content-Length:\r\n\r\n", {}, "read failed: cannot parse integer from empty string"},
        {"Overflow",
         "Content-Length: 18446744073709551616\r\n\r\n",
         {},
         "read failed: number too large to fit in target type"},
        {"LowerCaseName", "content-length: 5\r\n\r\nhello", {}, "read failed: Missing Content-Length header"},
        {"ContentTypeAround",
         "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length: 2\r\nContent-Type: x\r\n\r\n{}",
         {"{}"},
         "server process exited"},
        {"LaterLengthWins", "Content-Length: 99\r\nContent-Length: 2\r\n\r\n{}", {"{}"}, "server process exited"},
        {"MultiByteLength", frame(multibyte), {multibyte}, "server process exited"},
        {"ZeroLength", "Content-Length: 0\r\n\r\n", {""}, "server process exited"},
        {"EarlyEofInBody", "Content-Length: 10\r\n\r\nhello", {}, "server process exited"},
        {"EofInHeaders", frame("{}") + "Content-Len", {"{}"}, "server process exited"},
        {"BodyNotUtf8",
         "Content-Length: 3\r\n\r\na\xFF"
         "b",
         {},
         "read failed: invalid utf-8 sequence from index 1"},
        {"HeaderNotUtf8",
         "X-\xFF\r\nContent-Length: 2\r\n\r\n{}",
         {},
         "read failed: stream did not contain valid UTF-8"},
        {"HeaderLineTooLong", long_header_line(), {}, "read failed: LSP header line exceeds 65536 bytes"},
        {"JustOverTheLimit",
         "Content-Length: 67108865\r\n\r\n",
         {},
         "read failed: Content-Length 67108865 exceeds maximum 67108864"},
    };
}

class Framing : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framing, ServerOutputBecomesEventsThenAStop) {
    const auto& c = GetParam();
    Harness h;
    const fs::path stream = h.dir / "stdout.bin";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the server starts and reads it.
    std::ofstream(stream, std::ios::binary) << c.stream;
    auto info = h.acquire(Harness::fake_request({"--stdout-file", stream.string()}));
    // The stop is awaited before the messages are compared, so a case that expects none does not
    // pass merely because it looked too early.
    ASSERT_TRUE(h.host.wait_until([&] { return !h.host.stops_of(info.server_id).empty(); }));
    EXPECT_EQ(h.host.messages_of(info.server_id), c.messages);
    auto stops = h.host.stops_of(info.server_id);
    // Exactly one stop, even where a read failure and the end of the process could each report
    // one.
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].at("reason").as_string(), c.reason);
    // The server ended on its own while still its session's server: a crash, and it is gone.
    EXPECT_TRUE(stops[0].at("unexpected").as_bool());
    EXPECT_TRUE(h.manager.list().empty());
}

// GoogleTest accepts only letters, digits and underscores in these names, and each must be unique,
// hence the case names without spaces.
INSTANTIATE_TEST_SUITE_P(Streams, Framing, ::testing::ValuesIn(framing_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The limit is inclusive: 67108864 bytes pass here, while the case with 67108865 is refused from
// its header alone. The small message behind the body shows that the reader is still aligned after
// it.
TEST(FramingLimit, ABodyOfExactly64MiBIsRelayed) {
    Harness h;
    const fs::path stream = h.dir / "stdout.bin";
    {
        std::ofstream out(stream, std::ios::binary);
        out << "Content-Length: 67108864\r\n\r\n" << std::string(67108864, 'a') << frame("{}");
    }
    auto info = h.acquire(Harness::fake_request({"--stdout-file", stream.string()}));
    // Far more data than in the other tests passes through here, so the wait gets a longer limit
    // of its own.
    ASSERT_TRUE(h.host.wait_until([&] { return !h.host.stops_of(info.server_id).empty(); }, std::chrono::seconds(120)));
    auto messages = h.host.messages_of(info.server_id);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].size(), 67108864u);
    EXPECT_EQ(messages[1], "{}");
    EXPECT_EQ(h.host.stops_of(info.server_id)[0].at("reason").as_string(), "server process exited");
}

TEST(StderrTail, KeepsTheLast100LinesWithTheirLeadingBlanks) {
    Harness h;
    const fs::path errors = h.dir / "stderr.txt";
    {
        std::ofstream out(errors, std::ios::binary);
        for (int i = 1; i <= 101; ++i) out << "  line " << i << " \t\r\n";
    }
    // The tail is read from the manager's list, which a server leaves when it exits, so this one
    // has to stay alive.
    auto info = h.acquire(Harness::fake_request({"--stderr-file", errors.string(), "--hang"}));
    ASSERT_TRUE(h.wait_for_snapshot(info.server_id, [](const LspServerInfo& s) {
        return !s.stderr_tail.empty() && s.stderr_tail.back() == "  line 101";
    }));
    auto tail = h.manager.list().front().stderr_tail;
    ASSERT_EQ(tail.size(), 100u);
    EXPECT_EQ(tail.front(), "  line 2");
}

// Bytes that are not UTF-8 must neither stop the stderr reader nor end the server.
TEST(StderrTail, InvalidUtf8KeepsThePipeDrained) {
    Harness h;
    const fs::path errors = h.dir / "stderr.bin";
    {
        std::ofstream out(errors, std::ios::binary);
        for (int i = 0; i < 1000; ++i) out << std::string(1000, '\xFF') << '\n';
        out << "after\n";
    }
    const fs::path stream = h.dir / "stdout.bin";
    std::ofstream(stream, std::ios::binary) << frame("{\"done\":true}");
    // A megabyte of stderr is far more than a pipe holds: the message only comes if stderr is drained.
    auto info = h.acquire(
        Harness::fake_request({"--stderr-file", errors.string(), "--stdout-file", stream.string(), "--hang"}));
    ASSERT_TRUE(h.host.wait_until([&] { return !h.host.messages_of(info.server_id).empty(); }));
    // The message and the tail come through different pipes, so the arrival of one says nothing
    // about the other.
    ASSERT_TRUE(h.wait_for_snapshot(info.server_id, [](const LspServerInfo& s) {
        return !s.stderr_tail.empty() && s.stderr_tail.back() == "after";
    }));
    auto tail = h.manager.list().front().stderr_tail;
    // The tail is the last 99 invalid lines plus "after". The first line must begin with EF BF BD,
    // the UTF-8 form of the replacement character U+FFFD.
    EXPECT_EQ(tail.size(), 100u);
    EXPECT_EQ(tail.front().substr(0, 3), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace zarvo::lsp::testing
