// The workspace-search commands through `zarvo --headless`: the collected search against ripgrep,
// the streamed search's channel messages, cancellation, and the dispatcher's argument rules.
#include "../fs_search/ripgrep_oracle.hpp"
#include "../fs_search/test_support.hpp"
#include "headless_session.hpp"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

namespace zarvo::testing {
namespace {

namespace json = boost::json;

using fs_search::testing::TempTree;
using Query = fs_search::testing::OracleQuery;
using Line = fs_search::testing::MatchLine;

// Runs the search commands in a headless host process and judges them by the JSON lines it prints.
// The collected search is compared with ripgrep over the same tree, and the streamed search with
// the collected one. The stream tests send a request, let read_stream take its channel's messages
// up to the done, and only then ask for the answer. Order between messages and answers is checked
// by position in session.lines(), so a position means something only once the line in question has
// arrived. Options built by options() carry both caps as null, which leaves the search at its
// defaults.
json::object options(const Query& q) {
    return {{"caseSensitive", q.case_sensitive},
            {"wholeWord", q.whole_word},
            {"regex", q.regex},
            {"maxResults", nullptr},
            {"maxPerFile", nullptr}};
}

// Turns one file entry of an answer into the line type the ripgrep oracle uses, so both results
// compare with a plain equality. to_number throws on a negative or fractional number instead of
// rounding it, so a malformed position fails the test.
std::vector<Line> lines_of(const json::object& file) {
    std::vector<Line> lines;
    for (const auto& m : file.at("matches").as_array()) {
        const auto& o = m.as_object();
        lines.emplace_back(o.at("lineNumber").to_number<std::uint32_t>(), std::string(o.at("lineText").as_string()),
                           o.at("colStart").to_number<std::uint32_t>(), o.at("colEnd").to_number<std::uint32_t>());
    }
    return lines;
}

// A small tree with what both searches treat alike: nested folders, an ".ignore" file, a hidden
// file, CRLF line ends, non-ASCII text before a match, upper case sorting before lower case.
void write_tree(const TempTree& dir) {
    dir.write("root/src/main.rs", "fn main() {\n    let alpha = 1;\n    println!(\"{}\", alpha);\n}\n");
    dir.write("root/src/lib/util.py", "def Alpha():\n    return 'alphabet'\n\n# alpha_beta\n");
    // Each \xC3\xA9 pair is one two-byte character, so a column counted in bytes differs from one
    // counted in characters: counting from zero, "alpha" on the second line starts at byte 10 but
    // at character 8.
    dir.write("root/docs/readme.md", "# Alpha\r\nThe \xC3\xA9t\xC3\xA9 alpha.\r\n");
    // In byte order "B" (0x42) comes before "a" (0x61). A sort that ignores case would put a.txt
    // first and fail the is_sorted check on the answer.
    dir.write("root/B.txt", "alpha beta\n");
    dir.write("root/a.txt", "beta\nalpha.\n");
    dir.write("root/.hidden.txt", "alpha\n");
    dir.write("root/.ignore", "ignored.txt\n");
    dir.write("root/ignored.txt", "alpha\n");
}

// Every channel message of stream `channel` up to and including its done, in output order, and
// where the done stood among all lines.
struct Stream {
    std::vector<json::object> messages;
    // Index into session.lines(), not into messages. It stays 0 when the stream ended without a
    // done.
    std::size_t done_at = 0;

    // Leaves out the last message, taken to be the done, so the count is right only for a stream
    // that read_stream followed to its end.
    std::size_t matches() const { return messages.empty() ? 0 : messages.size() - 1; }
    const json::object& done() const { return messages.back(); }
};

// Collects messages one by one until the done arrives or the wait gives up, which is recorded as a
// failure and returns what came so far. A caller that has already taken messages off the session
// passes them as already_read, since they will not be delivered again and the index check counts
// from them.
Stream read_stream(HeadlessSession& session, std::int64_t channel, std::vector<json::object> already_read = {}) {
    Stream stream{std::move(already_read)};
    while (true) {
        auto line = session.wait_for([channel](const json::object& l) {
            const auto* c = l.if_contains("channel");
            // A line can name the channel without carrying a message, so both are required before
            // "message" is read below.
            return c && c->as_int64() == channel && l.contains("message");
        });
        if (!line) {
            ADD_FAILURE() << "the stream ended without done";
            return stream;
        }
        // Indexes must run from 0 without gaps or swaps. With one message handed in as
        // already_read, the next one is expected to carry index 1.
        EXPECT_EQ(line->at("index").as_int64(), static_cast<std::int64_t>(stream.messages.size()));
        stream.messages.push_back(line->at("message").as_object());
        // Leaves before the kind check below, so whatever precedes the done has to be a match.
        if (stream.messages.back().at("kind").as_string() == "done") break;
        EXPECT_EQ(stream.messages.back().at("kind").as_string(), "match");
    }
    // Searches the full record of output because wait_for returns a line without its position.
    // Later hits overwrite earlier ones, so the index of the channel's last message remains, which
    // is the done.
    for (std::size_t i = 0; i < session.lines().size(); ++i) {
        const auto& l = session.lines()[i];
        if (l.contains("message") && l.at("channel").as_int64() == channel) stream.done_at = i;
    }
    return stream;
}

// Returns the number of lines when the answer is not there, which is larger than any real
// position. A "done before answer" check would then pass for nothing, so callers fetch the answer
// first.
std::size_t position_of_answer(const HeadlessSession& session, int id) {
    for (std::size_t i = 0; i < session.lines().size(); ++i) {
        const auto* found = session.lines()[i].if_contains("id");
        if (found && found->is_int64() && found->as_int64() == id) return i;
    }
    return session.lines().size();
}

TEST(SearchCommands, SearchInFilesAnswersWhatRipgrepFinds) {
    TempTree dir;
    write_tree(dir);
    const std::string root = dir.root();
    HeadlessSession session;
    // The queries cover case, whole words and regex in turn. "alpha." has regex off, so its dot is
    // literal: it matches in a.txt and readme.md but not "alpha beta" in B.txt, which a regex dot
    // would accept. The last query checks that finding nothing is still an "ok" answer with no
    // files.
    for (const Query& q : std::vector<Query>{{"alpha", true, false, false},
                                             {"ALPHA", false, false, false},
                                             {"alpha\\w*", true, false, true},
                                             {"alpha", false, true, false},
                                             {"alpha.", true, false, false},
                                             {"no such text", true, false, false}}) {
        const auto answer =
            session.call("search_in_files", {{"root", root}, {"query", q.text}, {"options", options(q)}});
        ASSERT_TRUE(answer.contains("ok")) << json::serialize(answer);
        const auto& result = answer.at("ok").as_object();
        // A truncated answer would lack matches that ripgrep reports, so the comparison below
        // needs a complete one.
        EXPECT_FALSE(result.at("truncated").as_bool());
        fs_search::testing::MatchesByFile got;
        std::vector<std::string> rels;
        for (const auto& f : result.at("files").as_array()) {
            const auto& file = f.as_object();
            // The order of the files is lost once they are stored by path in got, so the relative
            // names are kept in a list and checked for sorting on their own.
            rels.emplace_back(file.at("rel").as_string());
            got[std::string(file.at("path").as_string())] = lines_of(file);
        }
        EXPECT_TRUE(std::is_sorted(rels.begin(), rels.end())) << q.text;
        EXPECT_EQ(got, fs_search::testing::ripgrep_matches(root, q)) << q.text;
    }
}

TEST(SearchCommands, StreamSendsEachFileThenDoneBeforeItsAnswer) {
    TempTree dir;
    write_tree(dir);
    const std::string root = dir.root();
    const Query q{"alpha", true, false, false};
    HeadlessSession session;
    const auto collected =
        session.call("search_in_files", {{"root", root}, {"query", q.text}, {"options", options(q)}});

    // Uses send and not call, because the answer is expected only after the stream's messages. The
    // number after "__CHANNEL__:" comes back as the integer "channel" of each message.
    const int id =
        session.send("search_in_files_streaming",
                     {{"root", root}, {"query", q.text}, {"options", options(q)}, {"onEvent", "__CHANNEL__:7"}});
    const Stream stream = read_stream(session, 7);
    const auto answer = session.answer(id);
    EXPECT_EQ(json::serialize(answer), R"({"id":)" + std::to_string(id) + R"(,"ok":null})");
    EXPECT_LT(stream.done_at, position_of_answer(session, id));
    EXPECT_EQ(json::serialize(stream.done()), R"({"kind":"done","truncated":false})");

    // The same files and lines as the collected search, in whatever order they finished.
    std::map<std::string, json::value> streamed, expected;
    for (std::size_t i = 0; i < stream.matches(); ++i) {
        const auto& file = stream.messages[i].at("file").as_object();
        // emplace reports false when the key exists, which is how a file delivered in two messages
        // is noticed.
        EXPECT_TRUE(streamed.emplace(std::string(file.at("rel").as_string()), file).second) << "a file sent twice";
    }
    for (const auto& f : collected.at("ok").at("files").as_array()) expected.emplace(f.at("rel").as_string(), f);
    EXPECT_EQ(streamed, expected);
    // The five are main.rs, util.py, readme.md, B.txt and a.txt. The hidden file and ignored.txt
    // contain "alpha" too and must stay out. The fixed number also keeps two equally empty results
    // from passing as equal.
    EXPECT_EQ(streamed.size(), 5u);

    // The page learns how many messages the channel carried.
    const auto end = session.wait_for([](const json::object& l) { return l.contains("end"); });
    ASSERT_TRUE(end);
    // The count includes the done: five matches and one done make 6.
    EXPECT_EQ(end->at("end").as_int64(), static_cast<std::int64_t>(stream.messages.size()));
}

TEST(SearchCommands, StreamOfABlankQueryOrAMissingRoot) {
    TempTree dir;
    const std::string missing = (dir.dir() / "missing").string();
    const Query q{"x", true, false, false};
    HeadlessSession session;

    // The root does not exist here either, yet a blank query ends normally with a lone done. The
    // query therefore has to be looked at before the root is, or this would answer the error
    // expected further down.
    const int blank =
        session.send("search_in_files_streaming",
                     {{"root", missing}, {"query", "   "}, {"options", options(q)}, {"onEvent", "__CHANNEL__:1"}});
    const Stream stream = read_stream(session, 1);
    EXPECT_EQ(stream.messages.size(), 1u);
    EXPECT_EQ(json::serialize(stream.done()), R"({"kind":"done","truncated":false})");
    EXPECT_TRUE(session.answer(blank).at("ok").is_null());

    const auto failed =
        session.call("search_in_files_streaming",
                     {{"root", missing}, {"query", "x"}, {"options", options(q)}, {"onEvent", "__CHANNEL__:2"}});
    EXPECT_EQ(failed.at("err").as_string(), "not a directory: " + missing);
    // The failure may show only in the answer: not even a done may be sent on channel 2. Since
    // call has returned, whatever the host wrote before that answer is already among the lines.
    for (const auto& line : session.lines()) {
        const auto* channel = line.if_contains("channel");
        EXPECT_FALSE(channel && channel->as_int64() == 2 && line.contains("message")) << json::serialize(line);
    }
}

TEST(SearchCommands, CancelEndsARunningStreamWithTruncatedDone) {
    // Every file matches once, below every cap: uncancelled, the stream would send them all and
    // done with truncated false. The host's output pipe fills while nobody reads it, so the walk
    // is still running when the cancel arrives.
    TempTree dir;
    constexpr int files = 6000;
    // i % 40 spreads the files over 40 folders of 150 each, and the running number keeps the names
    // distinct.
    for (int i = 0; i < files; ++i) dir.write("root/d" + std::to_string(i % 40) + "/f" + std::to_string(i), "needle\n");
    const std::string root = dir.root();
    // The cap of 20000 lies well above the 6000 possible matches, so a truncated done can only
    // come from the cancel.
    json::object opts{{"caseSensitive", true}, {"wholeWord", false}, {"regex", false}, {"maxResults", 20000}};
    HeadlessSession session;

    const int stream_id =
        session.send("search_in_files_streaming",
                     {{"root", root}, {"query", "needle"}, {"options", opts}, {"onEvent", "__CHANNEL__:3"}});
    // The cancel must not go out before the search has begun, and a first message proves that it
    // has.
    auto first = session.wait_for([](const json::object& l) { return l.contains("message"); });
    ASSERT_TRUE(first);
    const int cancel_id = session.send("cancel_content_search");
    // The first message was taken by the wait above, so it is handed over. Without it read_stream
    // would expect index 0 and meet index 1.
    const Stream stream = read_stream(session, 3, {first->at("message").as_object()});
    EXPECT_EQ(json::serialize(stream.done()), R"({"kind":"done","truncated":true})");
    // The walk has to stop early, not just report truncated after sending everything: at most 5998
    // of the 6000 matches may have been sent.
    EXPECT_LT(stream.matches() + 1, static_cast<std::size_t>(files));
    EXPECT_TRUE(session.answer(cancel_id).at("ok").is_null());
    EXPECT_TRUE(session.answer(stream_id).at("ok").is_null());
    EXPECT_LT(stream.done_at, position_of_answer(session, stream_id));

    // A stream started after the cancel is not affected by it.
    const int next =
        session.send("search_in_files_streaming",
                     {{"root", root}, {"query", "needle"}, {"options", opts}, {"onEvent", "__CHANNEL__:4"}});
    const Stream again = read_stream(session, 4);
    EXPECT_EQ(again.matches(), static_cast<std::size_t>(files));
    EXPECT_EQ(json::serialize(again.done()), R"({"kind":"done","truncated":false})");
    EXPECT_TRUE(session.answer(next).at("ok").is_null());
}

// Calls sent back to back take effect in the order sent, whichever worker picks each up: a search
// is never stopped by the one it superseded, nor by a cancel sent before it.
TEST(SearchCommands, BackToBackCallsTakeEffectInTheOrderSent) {
    TempTree dir;
    constexpr int files = 1500;
    for (int i = 0; i < files; ++i) dir.write("root/d" + std::to_string(i % 30) + "/f" + std::to_string(i), "needle\n");
    const std::string root = dir.root();
    json::object opts{{"caseSensitive", true}, {"wholeWord", false}, {"regex", false}, {"maxResults", 20000}};
    HeadlessSession session;
    // Sends without waiting for the answer, so that several requests can be under way at once.
    const auto search = [&](std::int64_t channel) {
        return session.send("search_in_files_streaming", {{"root", root},
                                                          {"query", "needle"},
                                                          {"options", opts},
                                                          {"onEvent", "__CHANNEL__:" + std::to_string(channel)}});
    };
    std::int64_t channel = 10;
    for (int round = 0; round < 8; ++round) {
        // Every search gets a channel of its own, so late messages of an old one cannot be mixed
        // into a new one. Round 0 uses 10, 11 and 12, round 7 uses 31, 32 and 33.
        const std::int64_t superseded = channel++, newer = channel++, after_cancel = channel++;
        search(superseded);
        search(newer);
        const Stream whole = read_stream(session, newer);
        EXPECT_EQ(whole.matches(), static_cast<std::size_t>(files)) << "round " << round;
        EXPECT_EQ(json::serialize(whole.done()), R"({"kind":"done","truncated":false})") << "round " << round;
        // Only a proper end is asked of the superseded search. It may have been stopped anywhere
        // or have finished first, so neither its match count nor its truncated flag is checked.
        read_stream(session, superseded);

        // The cancel's answer is deliberately not awaited, so the next search is sent right behind
        // it.
        session.send("cancel_content_search");
        search(after_cancel);
        const Stream again = read_stream(session, after_cancel);
        EXPECT_EQ(again.matches(), static_cast<std::size_t>(files)) << "round " << round;
        EXPECT_EQ(json::serialize(again.done()), R"({"kind":"done","truncated":false})") << "round " << round;
        // Stops after the first bad round, as later ones would only repeat the failure.
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(SearchCommands, ArgumentsAreReadByTheDispatcherRules) {
    TempTree dir;
    // 250 names match "hit", 50 more than the default limit of 200, so the limit shows both in the
    // number of hits and in the truncated flag.
    for (int i = 0; i < 250; ++i) dir.write("root/hit" + std::to_string(i), "");
    const std::string root = dir.root();
    const json::object flags{{"caseSensitive", true}, {"wholeWord", false}, {"regex", false}};
    HeadlessSession session;

    struct Case {
        std::string cmd;
        json::object args;
        std::string error;
    };
    // The last bad channel has the right shape but its number is 2^32, one more than 32 unsigned
    // bits can hold, and it gets the same refusal as plain "x".
    const Case cases[] = {
        {"fs_search",
         {{"root", root}},
         "invalid args `query` for command `fs_search`: command fs_search missing required key query"},
        {"fs_search",
         {{"query", "x"}},
         "invalid args `root` for command `fs_search`: command fs_search missing required key root"},
        {"fs_search",
         {{"root", root}, {"query", "x"}, {"limit", -1}},
         "invalid args `limit` for command `fs_search`: "},
        {"fs_search",
         {{"root", root}, {"query", "x"}, {"limit", 1.5}},
         "invalid args `limit` for command `fs_search`: "},
        {"search_in_files",
         {{"root", root}, {"query", "x"}, {"options", {{"caseSensitive", true}, {"wholeWord", false}}}},
         "invalid args `options` for command `search_in_files`: missing field `regex`"},
        {"search_in_files",
         {{"root", root}, {"query", "x"}, {"options", nullptr}},
         "invalid args `options` for command `search_in_files`: "},
        {"search_in_files_streaming",
         {{"root", root}, {"query", "x"}, {"options", flags}, {"onEvent", "x"}},
         "invalid channel value `x`, expected a string in the `__CHANNEL__:ID` format"},
        {"search_in_files_streaming",
         {{"root", root}, {"query", "x"}, {"options", flags}, {"onEvent", "__CHANNEL__:4294967296"}},
         "invalid channel value `__CHANNEL__:4294967296`, expected a string in the `__CHANNEL__:ID` format"},
        {"search_in_files_streaming",
         {{"root", root}, {"query", "x"}, {"options", flags}},
         "invalid args `onEvent` for command `search_in_files_streaming`: command search_in_files_streaming missing "
         "required key onEvent"},
    };
    for (const auto& c : cases) {
        const auto answer = session.call(c.cmd, c.args);
        ASSERT_TRUE(answer.contains("err")) << json::serialize(answer);
        const std::string error(answer.at("err").as_string());
        // An expected text ending in ": " is only a prefix, for cases where the detail is not
        // pinned down. Something must still follow it, so an error with an empty reason fails.
        if (c.error.ends_with(": ")) {
            EXPECT_TRUE(error.starts_with(c.error) && error.size() > c.error.size()) << error;
        } else {
            EXPECT_EQ(error, c.error);
        }
    }

    // A null "limit" and no "limit" both take the default of 200 hits; caps read the same way.
    const auto absent = session.call("fs_search", {{"root", root}, {"query", "hit"}});
    const auto null = session.call("fs_search", {{"root", root}, {"query", "hit"}, {"limit", nullptr}});
    ASSERT_TRUE(absent.contains("ok")) << json::serialize(absent);
    EXPECT_EQ(absent.at("ok").at("hits").as_array().size(), 200u);
    EXPECT_TRUE(absent.at("ok").at("truncated").as_bool());
    EXPECT_EQ(absent.at("ok"), null.at("ok"));
    const auto hit = absent.at("ok").at("hits").at(0).as_object();
    // Holds because the files lie directly in the root; in a subfolder the name alone would not
    // complete the path.
    EXPECT_EQ(hit.at("path").as_string(), root + "/" + std::string(hit.at("name").as_string()));
    EXPECT_FALSE(hit.at("isDir").as_bool());
    // flags has no cap keys while options() sends them as null, and both forms must give the same
    // answer.
    EXPECT_EQ(
        session.call("search_in_files", {{"root", root}, {"query", "x"}, {"options", flags}}).at("ok"),
        session
            .call("search_in_files", {{"root", root}, {"query", "x"}, {"options", options({"x", true, false, false})}})
            .at("ok"));
}

}  // namespace
}  // namespace zarvo::testing
