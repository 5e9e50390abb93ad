/*
 * Checks the codec that turns a JupyterMessage into signed wire frames and back. Messages built by
 * the request helpers are encoded and compared with fixed JSON text, or handed to a Python script
 * in which jupyter_client verifies them; frames made by jupyter_client are decoded in the other
 * direction. For refusals and lenient reading, a helper signs raw JSON text with the shared test
 * key, so that a case can carry content the encoder would not produce. Frames travel to and from
 * Python as hex.
 */
#include "kernel/client/message.hpp"
#include "kernel/client/requests.hpp"

#include "test_support.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace zarvo::kernel {
namespace {

namespace json = boost::json;
using testing::hex;

const std::string key = "a0436f6c-1916-498b-8eb9-e81ab9368e84";

// The views point into the strings of the given vector, which must outlive every use of the
// result.
std::vector<std::string_view> as_views(const std::vector<std::string>& frames) {
    return {frames.begin(), frames.end()};
}

// Reads two digits per byte, so "00ff" becomes the bytes 0x00 and 0xff. A single digit left at the
// end is ignored, and stoi throws on a pair it cannot read as a number.
std::string unhex(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

TEST(MessageCodec, RequestHeaderHasTheFixedMembersInOrder) {
    JupyterMessage message = new_request_message("kernel_info_request", empty_content());
    std::vector<std::string> keys;
    // A Boost.JSON object iterates in insertion order, so the collected keys show the order in
    // which the header was filled.
    for (const auto& member : message.header) keys.emplace_back(member.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"msg_id", "username", "session", "date", "msg_type", "version"}));
    // The fixed 4 and the [89ab] are the version and variant digits of a random (version 4) UUID.
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    EXPECT_TRUE(std::regex_match(std::string(msg_id(message)), uuid));
    EXPECT_TRUE(std::regex_match(std::string(message.header.at("session").as_string()), uuid));
    EXPECT_NE(message.header.at("session"), message.header.at("msg_id"));
    EXPECT_TRUE(std::regex_match(std::string(message.header.at("date").as_string()),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)")));
    EXPECT_EQ(message.header.at("version"), "5.3");
    EXPECT_TRUE(message.parent_header.empty());
    EXPECT_TRUE(message.metadata.empty());
}

TEST(MessageCodec, RequestContentsAreWrittenInTheirFixedOrder) {
    // std::map sorts its keys by byte value, which puts "B" before "a" and "b". The comm_msg case
    // below therefore expects B, a, b, although the entries are given as b, a, B.
    std::map<std::string, json::value> data{{"b", 2}, {"a", json::value_from("x")}, {"B", nullptr}};
    const std::vector<std::pair<json::object, std::string>> cases = {
        {execute_request_content("print(1)"),
         R"j({"code":"print(1)","silent":false,"store_history":true,"user_expressions":{},"allow_stdin":false,"stop_on_error":true})j"},
        {complete_request_content("imp", 3), R"({"code":"imp","cursor_pos":3})"},
        {inspect_request_content("len", 2, 1), R"({"code":"len","cursor_pos":2,"detail_level":1})"},
        {comm_msg_content("c1", data), R"({"comm_id":"c1","data":{"B":null,"a":"x","b":2}})"},
        {shutdown_request_content(), R"({"restart":false})"},
        {empty_content(), "{}"},
    };
    auto auth = make_authentication(key);
    for (const auto& [content, expected] : cases) {
        auto frames = encode_message(new_request_message("any", content), *auth);
        // Without identities or buffers there are six frames: delimiter, signature, header, parent
        // header, metadata and content. The assertion stops the test before index 5 could run past
        // the end.
        ASSERT_EQ(frames.size(), 6u);
        EXPECT_EQ(frames[5], expected);
    }
}

// jupyter_client's Session is the oracle: it must verify and read what we send.
TEST(MessageCodec, JupyterClientVerifiesAndReadsOurMessages) {
    testing::TempDir root;
    JupyterMessage message = new_request_message("execute_request", execute_request_content("print('\xc3\xa9')"));
    message.identities = {"client-identity"};
    // The explicit length keeps the zero byte; built from the bare literal, the string would end
    // before it and be empty.
    message.buffers = {std::string("\x00\xff", 2)};
    auto frames = encode_message(message, *make_authentication(key));
    // The order matters to the script: it takes the key from argv[1] and all later arguments as
    // the frames.
    std::vector<std::string> args{key};
    for (const auto& frame : frames) args.push_back(hex(frame));
    std::string out = testing::run_python(root.path(), R"(
import json, sys
from jupyter_client.session import Session
s = Session(key=sys.argv[1].encode(), signature_scheme="hmac-sha256")
frames = [bytes.fromhex(x) for x in sys.argv[2:]]
idents, rest = s.feed_identities(frames, copy=True)
msg = s.deserialize(rest, content=True, copy=True)
print(json.dumps({"idents": [i.decode() for i in idents], "msg_id": msg["header"]["msg_id"],
                  "msg_type": msg["msg_type"], "content": msg["content"],
                  "buffers": [bytes(b).hex() for b in msg["buffers"]]}))
)",
                                          args);
    json::value seen = json::parse(out);
    EXPECT_EQ(seen.at("idents"), json::parse(R"(["client-identity"])"));
    EXPECT_EQ(seen.at("msg_id").as_string(), msg_id(message));
    EXPECT_EQ(seen.at("msg_type"), "execute_request");
    // Object equality in Boost.JSON ignores member order, so the order in which Python prints the
    // members does not matter.
    EXPECT_EQ(seen.at("content"), message.content);
    EXPECT_EQ(seen.at("buffers"), json::parse(R"(["00ff"])"));
}

TEST(MessageCodec, ReadsWhatJupyterClientSends) {
    testing::TempDir root;
    std::string out = testing::run_python(root.path(), R"(
import sys
from jupyter_client.session import Session
s = Session(key=sys.argv[1].encode(), signature_scheme="hmac-sha256")
parent = s.msg("comm_msg", content={})
msg = s.msg("comm_msg", content={"comm_id": "c", "data": {"x": [1, 2]}}, parent=parent)
# Session.send appends the buffers after the signed frames, as serialize leaves them out.
frames = s.serialize(msg, ident=[b"peer"]) + [b"\x00\x01", b"xyz"]
print(parent["header"]["msg_id"])
print(" ".join(bytes(f).hex() for f in frames))
)",
                                          {key});
    // The first line holds the parent's message id, the second all frames as hex words separated
    // by spaces. Splitting on white space drops empty words, so each frame the script sends needs
    // at least one byte.
    std::istringstream lines(out);
    std::string parent_id, frames_line;
    std::getline(lines, parent_id);
    std::getline(lines, frames_line);
    std::vector<std::string> frames;
    std::istringstream words(frames_line);
    for (std::string word; words >> word;) frames.push_back(unhex(word));

    // The decoder checks the signature jupyter_client made with the same key, so this also shows
    // that both sides sign the same bytes.
    JupyterMessage message = decode_message(as_views(frames), *make_authentication(key));
    EXPECT_EQ(message.identities, std::vector<std::string>{"peer"});
    EXPECT_EQ(msg_type(message), "comm_msg");
    EXPECT_EQ(parent_msg_id(message), parent_id);
    EXPECT_EQ(message.content, json::parse(R"({"comm_id": "c", "data": {"x": [1, 2]}})"));
    EXPECT_EQ(message.buffers, (std::vector<std::string>{std::string("\x00\x01", 2), "xyz"}));
}

// Frames of a message signed with the test key, with the JSON parts given as raw text.
std::vector<std::string> signed_frames(std::string header, std::string parent, std::string metadata,
                                       std::string content) {
    auto auth = make_authentication(key);
    // The signature covers the four JSON frames in wire order, and neither the identity nor the
    // delimiter.
    std::string signature = auth->sign({header, parent, metadata, content});
    // The tests below edit frames by position: 1 is the delimiter, 2 the signature and 6 the
    // content.
    return {"ident", std::string(message_delimiter), signature, header, parent, metadata, content};
}

// A header the decoder accepts, so that a case which breaks another frame is refused for that
// frame alone.
const std::string good_header =
    R"({"msg_id":"m1","msg_type":"stream","session":"s","username":"k","date":"","version":"5.3"})";

TEST(MessageCodec, RefusesBrokenFramesAndSignatures) {
    auto good = signed_frames(good_header, R"({"msg_id":"p"})", "{}", R"({"name":"stdout","text":"hi"})");
    auto without_delimiter = good;
    without_delimiter.erase(without_delimiter.begin() + 1);
    auto missing_content = good;
    missing_content.pop_back();
    auto bad_signature = good;
    // Picking the other of two digits changes the signature whatever its first character is.
    bad_signature[2][0] = bad_signature[2][0] == '0' ? '1' : '0';
    auto unsigned_frames = good;
    unsigned_frames[2].clear();
    auto tampered = good;
    // Still valid JSON of the same shape, so only the signature, made over the old text, can give
    // the change away.
    tampered[6] = R"({"name":"stdout","text":"HI"})";
    // Content past a mebibyte is verified beside its parse: the same refusals, a bad signature first.
    const std::string large_text(std::size_t{1} << 20, 'x');
    auto large = signed_frames(good_header, "{}", "{}", R"({"name":"stdout","text":")" + large_text + "\"}");
    auto large_tampered = large;
    // Position 20 is the x of the key "text", not part of the long value. The content becomes
    // valid JSON with a key "teXt", so the refusal has to come from the signature.
    large_tampered[6][20] = 'X';
    // The string is never closed, but the signature is made over exactly this text. It verifies,
    // and the parse is what fails.
    auto large_unreadable = signed_frames(good_header, "{}", "{}", "{\"text\":\"" + large_text);
    // Both faults at once: the expected "signature mismatch" shows that the signature's verdict
    // wins over the parse error.
    auto large_unreadable_badly_signed = large_unreadable;
    large_unreadable_badly_signed[2][0] = large_unreadable_badly_signed[2][0] == '0' ? '1' : '0';
    auto large_unsigned = large;
    large_unsigned[2].clear();

    // Each case holds a name for failure output, the frames, and a text that must occur somewhere
    // in the error message.
    const std::vector<std::tuple<std::string, std::vector<std::string>, std::string>> cases = {
        {"missing delimiter", without_delimiter, "missing delimiter frame <IDS|MSG>"},
        {"missing content frame", missing_content, "missing frames after <IDS|MSG>"},
        {"bad signature", bad_signature, "signature mismatch"},
        {"missing signature", unsigned_frames, "missing signature"},
        {"content changed after signing", tampered, "signature mismatch"},
        {"header not JSON", signed_frames("{", "{}", "{}", "{}"), "undecodable header"},
        {"header not an object", signed_frames("[]", "{}", "{}", "{}"), "header is not a JSON object"},
        {"parent not an object", signed_frames(good_header, "1", "{}", "{}"), "parent_header is not a JSON object"},
        {"content not JSON", signed_frames(good_header, "{}", "{}", "{\"a\":"), "undecodable content"},
        {"large content changed after signing", large_tampered, "signature mismatch"},
        {"large content unsigned", large_unsigned, "missing signature"},
        {"large content not JSON", large_unreadable, "undecodable content"},
        {"large content not JSON, badly signed", large_unreadable_badly_signed, "signature mismatch"},
        {"large content, header not JSON", signed_frames("{", "{}", "{}", "\"" + large_text + "\""),
         "undecodable header"},
    };
    auto auth = make_authentication(key);
    for (const auto& [name, frames, expected] : cases) {
        try {
            decode_message(as_views(frames), *auth);
            // Reached only when decoding did not throw. ADD_FAILURE records that and lets the
            // remaining cases run.
            ADD_FAILURE() << name << ": accepted";
        } catch (const MessageError& error) {
            EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << name << ": " << error.what();
        }
    }
    // The untouched frames must decode, or the refusals above would prove nothing about the edits
    // made to them.
    EXPECT_NO_THROW(decode_message(as_views(good), *auth));
    EXPECT_EQ(decode_message(as_views(large), *auth).content.at("text").as_string().size(), large_text.size());
}

TEST(MessageCodec, ReadsContentLeniently) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"invalid UTF-8 byte",
         "{\"text\":\"ab\xff"
         "cd\"}",
         "ab\xEF\xBF\xBD"
         "cd"},
        {"truncated sequence", "{\"text\":\"x\xe2\x82\"}", "x\xEF\xBF\xBD"},
        {"unpaired surrogate escape", R"({"text":"ab\udcffcd"})",
         "ab\xEF\xBF\xBD"
         "cd"},
        {"paired surrogate escape", R"({"text":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},
        {"escaped backslash before u", R"({"text":"\\udcff"})", "\\udcff"},
    };
    auto auth = make_authentication(key);
    for (const auto& [name, content, text] : cases) {
        // The signature is made over the unrepaired bytes, so decoding has to verify the content
        // as received and not after its repair.
        auto frames = signed_frames(good_header, "{}", "{}", content);
        JupyterMessage message = decode_message(as_views(frames), *auth);
        EXPECT_EQ(message.content.at("text").as_string(), text) << name;
    }
}

TEST(MessageCodec, UnsignedConnectionsReadUnsignedMessages) {
    // The delimiter comes first, so there are no identities, and a parent header without a msg_id
    // reads as an empty parent id.
    std::vector<std::string> frames{std::string(message_delimiter), "", good_header, "{}", "{}", "{}"};
    JupyterMessage message = decode_message(as_views(frames), *make_authentication(""));
    EXPECT_TRUE(message.identities.empty());
    EXPECT_EQ(msg_id(message), "m1");
    EXPECT_EQ(parent_msg_id(message), "");
}

}  // namespace
}  // namespace zarvo::kernel
