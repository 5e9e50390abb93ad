// Request lines through `zarvo --headless` as a careless or hostile page might send them: every
// line is answered to the id it was sent with (echoed as the exact text sent), arguments are read
// strictly (a record refuses a key given twice, an unsigned number refuses "-0", a path refuses
// an embedded NUL), and a thousand task calls in flight are each answered exactly once.

#include "headless_session.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace zarvo::testing {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

const std::vector<std::string> quiet = {"ZARVO_SIMULATE_SHELL_ENV_TIMEOUT="};

/// The raw answer line whose id is written exactly `id_text`; waits for it.
std::string raw_answer(HeadlessSession& session, const std::string& id_text) {
    const std::string prefix = "{\"id\":" + id_text + ",";
    for (std::size_t seen = 0;;) {
        const auto& raw = session.raw_lines();
        for (; seen < raw.size(); ++seen) {
            if (raw[seen].starts_with(prefix)) return raw[seen];
        }
        // Any further line is a sign to look again; none within the wait fails the case.
        if (!session.wait_for([](const json::object&) { return true; }, std::chrono::seconds(30))) return "";
    }
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(RequestLines, EveryLineIsAnsweredToItsIdEchoedAsSent) {
    HeadlessSession session(quiet);
    const std::string comm = R"("cmd":"send_comm_msg","args":{"sessionId":"s","commId":"c","data":)";
    struct Case {
        std::string what;
        std::string line;
        std::string id;      // the id's text as sent
        std::string answer;  // the whole answer line; empty: only its id and kind are checked
        bool ok = false;
    };
    const std::vector<Case> cases = {
        {"an id no double holds", R"({"id":1e400,"cmd":"no_such","args":{}})", "1e400",
         R"({"id":1e400,"err":"Command no_such not found"})"},
        {"a negative zero id", R"({"id":-0,"cmd":"no_such","args":{}})", "-0",
         R"({"id":-0,"err":"Command no_such not found"})"},
        {"a string id with an escape", R"({"id":"r\u00e9q","cmd":"no_such"})", R"("r\u00e9q")",
         R"({"id":"r\u00e9q","err":"Command no_such not found"})"},
        {"arguments deeper than the bound", "{\"id\":4," + comm + nested(200) + "}}", "4",
         R"({"id":4,"err":"invalid request line: the arguments nest deeper than 128 levels"})"},
        {"arguments just inside the bound reach the command", "{\"id\":5," + comm + "{\"x\":" + nested(126) + "}}}",
         "5", R"({"id":5,"err":{"kind":"NotFound","details":"s"}})"},
        {"a lone surrogate in the arguments", R"({"id":6,"cmd":"parse_table","args":{"path":"\ud800.csv"}})", "6", ""},
        {"a lone surrogate before the id", R"({"cmd":"\udc00","id":7})", "7", ""},
        {"a line cut short", R"({"id":8,"cmd":"parse_table","args":{"path":)", "8", ""},
        {"an id after a value that is not JSON", R"({"x":[1,{"y":nope}],"id":9,"cmd":"no_such"})", "9", ""},
    };
    for (const auto& c : cases) {
        session.send_line(c.line);
        const std::string answer = raw_answer(session, c.id);
        ASSERT_FALSE(answer.empty()) << c.what;
        if (!c.answer.empty()) {
            EXPECT_EQ(answer, c.answer) << c.what;
        } else {
            EXPECT_TRUE(answer.starts_with("{\"id\":" + c.id + ",\"err\":\"invalid request line: "))
                << c.what << ": " << answer;
        }
    }
    // An id that is no JSON scalar is not echoed: the call is still answered, to null.
    session.send_line(R"({"id":{"a":1},"cmd":"no_such"})");
    EXPECT_EQ(raw_answer(session, "null"), R"({"id":null,"err":"Command no_such not found"})");
}

TEST(RequestLines, ArgumentsAreReadAsStrictlyAsTheyWereSent) {
    HeadlessSession session(quiet);
    const fs::path root = session.home() / "workspace";
    fs::create_directories(root);
    std::ofstream(root / "t.dat") << "a,b\n1,2\n";
    std::ofstream(root / "t.csv") << "a,b\n1,2\n";
    const std::string dir = json::serialize(json::string(root.string()));
    // "t.dat\u0000.csv" would reach the OS as "t.dat", a file that exists.
    const std::string nul_path = "\"" + root.string() + "/t.dat\\u0000.csv\"";
    auto nul_refusal = [&](const std::string& key, const std::string& command, const std::string& shown) {
        return "invalid args `" + key + "` for command `" + command + "`: invalid value: string " + shown +
               ", expected text without a NUL (U+0000) character";
    };
    struct Case {
        std::string what;
        std::string cmd;
        std::string args;
        std::string error;  // the answer's error text
    };
    const std::vector<Case> cases = {
        {"a record key given twice", "search_in_files",
         R"({"root":)" + dir +
             R"(,"query":"a","options":{"caseSensitive":true,"wholeWord":false,"regex":false,"regex":true}})",
         "invalid args `options` for command `search_in_files`: duplicate field `regex`"},
        {"an unsigned argument of -0", "fs_search", R"({"root":)" + dir + R"(,"query":"t","limit":-0})",
         "invalid args `limit` for command `fs_search`: invalid type: floating point `-0.0`, expected u32"},
        {"an unsigned record field of -0", "search_in_files",
         R"({"root":)" + dir +
             R"(,"query":"a","options":{"caseSensitive":true,"wholeWord":false,"regex":false,"maxResults":-0}})",
         "invalid args `options` for command `search_in_files`: invalid type: floating point `-0.0`, expected u32"},
        {"a 16-bit argument of -0", "resize_terminal", R"({"sessionId":"x","cols":-0,"rows":24})",
         "invalid args `cols` for command `resize_terminal`: invalid type: floating point `-0.0`, expected u16"},
        {"a table path with a NUL", "parse_table", R"({"path":)" + nul_path + "}",
         nul_refusal("path", "parse_table", nul_path)},
        {"a search root with a NUL", "fs_search", R"({"root":"/tmp\u0000x","query":"a"})",
         nul_refusal("root", "fs_search", R"("/tmp\u0000x")")},
        {"a content search root with a NUL", "search_in_files",
         R"({"root":"a\u0000","query":"a","options":{"caseSensitive":true,"wholeWord":false,"regex":false}})",
         nul_refusal("root", "search_in_files", R"("a\u0000")")},
        {"a terminal shell with a NUL", "spawn_terminal", R"({"shell":"/bin/sh\u0000-x","cols":80,"rows":24})",
         nul_refusal("shell", "spawn_terminal", R"("/bin/sh\u0000-x")")},
        {"a terminal folder with a NUL", "spawn_terminal", R"({"cwd":"/\u0000","cols":80,"rows":24})",
         nul_refusal("cwd", "spawn_terminal", R"("/\u0000")")},
        {"a workspace root with a NUL", "discover_environments", R"({"workspaceRoots":["/a","/b\u0000"]})",
         nul_refusal("workspaceRoots", "discover_environments", R"("/b\u0000")")},
        {"a language server program with a NUL", "start_lsp_server",
         R"({"command":"pylsp\u0000","args":[],"rootUri":null,"language":"python"})",
         nul_refusal("command", "start_lsp_server", R"("pylsp\u0000")")},
        {"a watched prefix with a NUL", "watch_active_environment", R"({"prefix":"/env\u0000","pythonPath":null})",
         nul_refusal("prefix", "watch_active_environment", R"("/env\u0000")")},
    };
    int id = 100;
    for (const auto& c : cases) {
        session.send_line("{\"id\":" + std::to_string(++id) + ",\"cmd\":\"" + c.cmd + "\",\"args\":" + c.args + "}");
        auto answer = session.answer(id);
        ASSERT_TRUE(answer.contains("err")) << c.what << ": " << json::serialize(answer);
        EXPECT_EQ(answer.at("err"), json::value(c.error)) << c.what;
    }
    // The same calls written without the fault are read and run.
    const auto table = session.call("parse_table", {{"path", (root / "t.csv").string()}});
    EXPECT_TRUE(table.contains("ok")) << json::serialize(table);
    session.send_line(R"({"id":900,"cmd":"fs_search","args":{"root":)" + dir + R"(,"query":"t","limit":0}})");
    EXPECT_TRUE(session.answer(900).contains("ok"));
}

TEST(RequestLines, AThousandTaskCallsInFlightAreEachAnsweredExactlyOnce) {
    HeadlessSession session(quiet);
    // Task commands that answer at once, with a value, with an argument error read on the
    // worker, and with the body's own error, all sent before the first answer is read.
    const std::vector<std::pair<std::string, json::object>> calls = {
        {"cancel_content_search", {}},
        {"list_active_kernels", {}},
        {"fs_search", {{"root", 5}, {"query", "x"}}},
        {"disconnect_kernel", {{"sessionId", "nobody"}}},
    };
    std::map<int, std::string> sent;
    std::string batch;
    for (int i = 0; i < 1000; ++i) {
        const auto& [cmd, args] = calls[i % calls.size()];
        const int id = 1 + i;
        sent[id] = cmd;
        batch += json::serialize(json::object{{"id", id}, {"cmd", cmd}, {"args", args}}) + "\n";
    }
    session.send_line(batch.substr(0, batch.size() - 1));
    session.close_input();
    ASSERT_EQ(session.wait_exit(std::chrono::seconds(120)), 0);

    std::map<std::int64_t, int> answers;
    for (const auto& line : session.lines()) {
        if (const auto* id = line.if_contains("id")) ++answers[id->as_int64()];
    }
    ASSERT_EQ(answers.size(), sent.size());
    for (const auto& [id, count] : answers) {
        EXPECT_EQ(count, 1) << "request " << id << " (" << sent[static_cast<int>(id)] << ")";
    }
}

}  // namespace
}  // namespace zarvo::testing
