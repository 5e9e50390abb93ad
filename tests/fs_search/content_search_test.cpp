// Content search on small fixtures: query forms, line texts and columns, caps, encodings,
// binary files and what the walk leaves out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fs_search/content_search.hpp"
#include "fs_search/search_error.hpp"
#include "fs_search/unicode_text.hpp"
#include "test_support.hpp"

namespace zarvo::fs_search {
namespace {

using testing::TempTree;

// The defaults describe a case-sensitive literal search. A cap left at nullopt is handed on unset,
// so the search applies its own.
ContentSearchOptions options(bool case_sensitive = true, bool whole_word = false, bool regex = false,
                             std::optional<std::uint32_t> max_results = std::nullopt,
                             std::optional<std::uint32_t> max_per_file = std::nullopt) {
    // Filled by position, so the order must stay that of the struct's fields; two swapped flags
    // would still compile.
    return ContentSearchOptions{case_sensitive, whole_word, regex, max_results, max_per_file};
}

// The texts of the lines that match `query` in a one-file folder holding `content`.
std::vector<std::string> matching_lines(const std::string& content, const std::string& query,
                                        const ContentSearchOptions& opts) {
    TempTree tree;
    tree.write("root/f.txt", content);
    std::vector<std::string> out;
    // The loop keeps the whole temporary result alive, because it binds directly to a member of
    // it.
    for (const auto& f : search_contents(tree.root(), query, opts).files)
        for (const auto& m : f.matches) out.push_back(m.lineText);
    return out;
}

// A regular expression sees one line at a time. Thus "\\Aa" matches on the second line,
// "(?<!x\\n)a" succeeds because the line before is out of sight, and "a[^x]b" cannot reach across
// a line feed although its class admits one.
TEST(ContentSearch, QueryForms) {
    struct Case {
        std::string name, content, query;
        ContentSearchOptions opts;
        std::vector<std::string> want;
    };
    // Whole word looks at the neighbours of the hit even when the query begins with a sign: "-x"
    // counts after the blank in "a -x" but not after the letter in "a-x". Underscores and
    // combining marks belong to a word, so "_foo" is refused, as is foo followed by the mark CC
    // 81. In the (?x) case the pattern ends in a comment, which would swallow a word check
    // appended to the same line.
    const std::vector<Case> cases = {
        {"literal dot is a dot", "axb\na.b\n", "a.b", options(), {"a.b"}},
        {"literal parentheses", "x\n(x)\n", "(x)", options(), {"(x)"}},
        {"literal sign, hyphen, tilde, ampersand", "a#-~&b\nab\n", "#-~&", options(), {"a#-~&b"}},
        {"literal trailing space is required", "foo\nfoo bar\n", "foo ", options(), {"foo bar"}},
        {"literal backslash and brackets", "a\\[b]{c}^$|*+?\nabc\n", "\\[b]{c}^$|*+?", options(), {"a\\[b]{c}^$|*+?"}},
        {"regex dot", "axb\nab\n", "a.b", options(true, false, true), {"axb"}},
        {"case-insensitive", "foo\nFOO\nbar\n", "Foo", options(false), {"foo", "FOO"}},
        {"case-sensitive", "foo\nFOO\n", "Foo", options(true), {}},
        {"case-insensitive Unicode folding",
         "STRASSE\n\xC3\x84pfel\n",
         "\xC3\xA4PFEL",
         options(false),
         {"\xC3\x84pfel"}},
        {"whole word", "a foo b\nfoo.\nfoobar\n_foo\nfoo_\n", "foo", options(true, true), {"a foo b", "foo."}},
        {"whole word with a leading non-word character", "a -x\na-x\n", "-x", options(true, true), {"a -x"}},
        {"whole word next to a mark", "foo\xCC\x81 x\nfoo x\n", "foo", options(true, true), {"foo x"}},
        {"whole word later on the line", "foobar foo\n", "foo", options(true, true), {"foobar foo"}},
        {"whole word of an extended pattern ending in a comment",
         "a foo b\nfoobar\n",
         "(?x) foo # the word",
         options(true, true, true),
         {"a foo b"}},
        {"anchors hold per line", "xa\nab\n", "^a", options(true, false, true), {"ab"}},
        {"look-behind sees no previous line", "x\nab\n", "(?<!x\\n)a", options(true, false, true), {"ab"}},
        {"absolute anchor per line", "b\nab\n", "\\Aa", options(true, false, true), {"ab"}},
        {"possessive stops at the line end", "a  \nb\n", "a\\s*+$", options(true, false, true), {"a  "}},
        {"class with a line feed does not join lines", "a\nb\n", "a[^x]b", options(true, false, true), {}},
    };
    // The comparison includes the order, so matches must come back from top to bottom.
    for (const auto& c : cases) EXPECT_EQ(matching_lines(c.content, c.query, c.opts), c.want) << c.name;
}

TEST(ContentSearch, PatternErrorsComeFromTheEngine) {
    TempTree tree;
    try {
        // The tree holds no files, so the error has to come from the pattern itself and not from
        // trying it on a line.
        search_contents(tree.root(), "a(b", options(true, false, true));
        FAIL() << "no error";
    } catch (const SearchError& e) {
        // Offset 3 is the end of the three-character pattern, where the parenthesis is found to be
        // missing.
        EXPECT_EQ(std::string(e.what()), "missing closing parenthesis at offset 3");
    }
}

// A literal longer than the engine's compiled form can hold (a pasted block of text) still
// searches as its own text, with the same case and word options; the match columns count
// characters as for any literal.
TEST(ContentSearch, LongLiteralsSearchAsTheirText) {
    // Each round adds 22 bytes, or 21 characters, full of signs that mean something in a regular
    // expression. The loop stops after 1819 rounds, at 40018 bytes. Both strings grow alike and
    // differ in letter case only.
    std::string lower, upper;
    while (lower.size() < 40000) {
        lower += "a.b(c)*[d]{e}^$|\\ \xC3\xA4x-";
        upper += "A.B(C)*[D]{E}^$|\\ \xC3\x84X-";
    }
    lower += "z";
    upper += "Z";
    const std::string near_miss = lower.substr(0, lower.size() - 1) + "q";
    const std::string content = "\xC3\xA9 " + lower + " end\n" + near_miss + "\n" + upper + "_\nw" + lower + "\n";
    struct Case {
        std::string name, query;
        ContentSearchOptions opts;
        std::vector<std::uint32_t> lines;
    };
    const std::vector<Case> cases = {
        {"exact case", lower, options(true), {1, 4}},
        {"exact case, whole word", lower, options(true, true), {1}},
        {"ignoring case", upper, options(false), {1, 3, 4}},
        {"ignoring case, whole word", upper, options(false, true), {1}},
        {"exact case finds only its own casing", upper, options(true), {3}},
        {"last character differs", lower.substr(0, lower.size() - 1) + "y", options(false), {}},
    };
    TempTree tree;
    tree.write("root/f.txt", content);
    for (const auto& c : cases) {
        const auto result = search_contents(tree.root(), c.query, c.opts);
        std::vector<std::uint32_t> lines;
        for (const auto& f : result.files)
            for (const auto& m : f.matches) lines.push_back(m.lineNumber);
        EXPECT_EQ(lines, c.lines) << c.name;
        if (!lines.empty() && lines[0] == 1) {
            const LineMatch& m = result.files[0].matches[0];
            EXPECT_EQ(m.lineText, "\xC3\xA9 " + lower + " end") << c.name;
            EXPECT_EQ(m.colStart, 2u) << c.name;
            // The accented letter and the blank take two columns, and the literal has 1819 * 21 +
            // 1 = 38200 characters, so the end column is 38202 although the byte count is higher.
            EXPECT_EQ(m.colEnd, 2u + char_column(lower, lower.size())) << c.name;
        }
    }

    // Every length across the engine's cap, where the bare literal fits but its word bounds may not.
    for (std::size_t length = 32600; length <= 32900; length += 4) {
        // Only the first line qualifies, because in the second the letter x touches the word. A
        // length at which the word bounds were lost would give two matches.
        const std::string word(length, 'w');
        TempTree words;
        words.write("root/w.txt", "x " + word + " y\nx" + word + "\n");
        const auto result = search_contents(words.root(), word, options(true, true));
        ASSERT_EQ(result.files.size(), 1u) << length;
        EXPECT_EQ(result.files[0].matches.size(), 1u) << length;
    }

    // A regular expression too large for the engine is still refused with the engine's words.
    std::string pattern;
    while (pattern.size() < 200000) pattern += "(?:ab|cd)";
    try {
        search_contents(tree.root(), pattern, options(true, false, true));
        FAIL() << "no error";
    } catch (const SearchError& e) {
        // Only the opening of the message is compared, so the offset at which the engine gives up
        // is not pinned.
        EXPECT_TRUE(std::string(e.what()).starts_with("regular expression is too large at offset ")) << e.what();
    }
}

TEST(ContentSearch, RootErrorsAndBlankQueries) {
    TempTree tree;
    tree.write("file", "x");
    // A missing path and a plain file must give the same message, as neither can be walked.
    for (const std::string& root : {(tree.dir() / "missing").string(), (tree.dir() / "file").string()}) {
        try {
            search_contents(root, "x", options());
            FAIL() << root;
        } catch (const SearchError& e) {
            EXPECT_EQ(std::string(e.what()), "not a directory: " + root);
        }
        // The same bad roots raise no error here: a query of white space alone, including the
        // Unicode space E2 80 83, is answered with an empty result before the root matters.
        const auto blank = search_contents(root, " \t\xE2\x80\x83 ", options());
        EXPECT_TRUE(blank.files.empty());
        EXPECT_FALSE(blank.truncated);
    }
}

TEST(ContentSearch, LineTextsAndColumns) {
    struct Case {
        std::string name, content, query;
        bool regex;
        LineMatch want;
    };
    const std::string long_line(200000, 'y');
    // Lines count from 1 and columns from 0, with the end column exclusive. "x\\s*" on "ab x"
    // would also take the line feed, so its end is held at 4, the length of the line text. All
    // carriage returns before the line feed are dropped, and UTF-16 text is returned as UTF-8, as
    // E9 becoming C3 A9 shows.
    const std::vector<Case> cases = {
        {"CRLF", "a x\r\n", "x", false, {1, "a x", 2, 3}},
        {"two CRs", "x\r\r\n", "x", false, {1, "x", 0, 1}},
        {"characters, not bytes", "\xC3\xA9 x\n", "x", false, {1, "\xC3\xA9 x", 2, 3}},
        {"astral character counts one", "\xF0\x9F\x98\x80x\n", "x", false, {1, "\xF0\x9F\x98\x80x", 1, 2}},
        {"match into the terminator is clamped", "ab x\n", "x\\s*", true, {1, "ab x", 3, 4}},
        {"line number", "a\nb\nc x\n", "x", false, {3, "c x", 2, 3}},
        {"very long line whole",
         long_line + "x" + long_line + "\n",
         "x",
         false,
         {1, long_line + "x" + long_line, 200000, 200001}},
        {"UTF-8 byte-order mark not in the line", "\xEF\xBB\xBFx\n", "x", false, {1, "x", 0, 1}},
        {"UTF-16LE",
         std::string("\xFF\xFE"
                     "a\0\n\0x\0\n\0",
                     10),
         "x",
         false,
         {2, "x", 0, 1}},
        {"UTF-16BE", std::string("\xFE\xFF\0\xE9\0x\0\n", 8), "x", false, {1, "\xC3\xA9x", 1, 2}},
    };
    for (const auto& c : cases) {
        TempTree tree;
        tree.write("root/f", c.content);
        const auto result = search_contents(tree.root(), c.query, options(true, false, c.regex));
        ASSERT_EQ(result.files.size(), 1u) << c.name;
        // Both size checks have to stop the test, because the first match is read right after
        // them.
        ASSERT_EQ(result.files[0].matches.size(), 1u) << c.name;
        const LineMatch& m = result.files[0].matches[0];
        // Tying the fields compares all four in a single check, under the name of the case.
        EXPECT_EQ(std::tie(m.lineNumber, m.lineText, m.colStart, m.colEnd),
                  std::tie(c.want.lineNumber, c.want.lineText, c.want.colStart, c.want.colEnd))
            << c.name;
    }
}

TEST(ContentSearch, FilesThatContributeNothing) {
    const std::string big(70 * 1024, 'y');
    struct Case {
        std::string name, content;
        std::vector<std::uint32_t> lines;
    };
    // What precedes a NUL counts only if it was already complete in an earlier read. In "x\nab"
    // the first line ends at byte 2, inside the three-byte read, and is kept; in "abx\nab" it ends
    // at byte 4 and is lost. Bytes that are not UTF-8 matter only on a matching line, and then the
    // matches before it go as well.
    const std::vector<Case> cases = {
        {"NUL near the start", std::string("abx\nab\0\n", 8), {}},
        {"a line ending inside the first three-byte read goes before the NUL", std::string("x\nab\0\n", 6), {1}},
        {"NUL after the first 64 KiB read keeps earlier lines", "x\n" + big + "\n" + std::string("x\0\n", 3), {1}},
        {"Latin-1 matching line drops the whole file", "x one\nx caf\xE9\n", {}},
        {"Latin-1 line that does not match is fine", "x one\ncaf\xE9\n", {1}},
    };
    for (const auto& c : cases) {
        TempTree tree;
        tree.write("root/f", c.content);
        // A file that is not listed and one listed without matches both leave this empty, so the
        // test does not tell them apart.
        std::vector<std::uint32_t> got;
        for (const auto& f : search_contents(tree.root(), "x", options()).files)
            for (const auto& m : f.matches) got.push_back(m.lineNumber);
        EXPECT_EQ(got, c.lines) << c.name;
    }
}

TEST(ContentSearch, WhatTheWalkLeavesOut) {
    TempTree tree;
    // Each file contains the query, so one that is absent from the result was left out by the walk
    // and not by its text. The name "build" is skipped as a whole name, which is why build.gradle
    // stays, and "target" is skipped here although it is a plain file.
    for (const char* f : {"root/B.txt", "root/a.txt", "root/.hidden", "root/ignored.txt", "root/node_modules/m.txt",
                          "root/build/b.txt", "root/sub/target", "root/build.gradle", "outside/o.txt"})
        tree.write(f, "x\n");
    // This file contains an x too, in "txt", so it would be listed if hidden files were searched.
    tree.write("root/.ignore", "ignored.txt\n");
    // Both links lead to a file that would match, so following either would add an entry.
    std::filesystem::create_symlink(tree.dir() / "outside/o.txt", tree.dir() / "root/link.txt");
    std::filesystem::create_directory_symlink(tree.dir() / "outside", tree.dir() / "root/linkdir");
    std::vector<std::string> rels;
    for (const auto& f : search_contents(tree.root(), "x", options()).files) rels.push_back(f.rel);
    // The order is part of the check: capitals sort before small letters, so B.txt precedes a.txt.
    EXPECT_EQ(rels, (std::vector<std::string>{"B.txt", "a.txt", "build.gradle"}));
}

TEST(ContentSearch, Caps) {
    TempTree tree;
    for (int i = 0; i < 3; ++i) tree.write("root/f" + std::to_string(i), "x\nx\nx\n");
    struct Case {
        std::string name;
        std::optional<std::uint32_t> max_results, max_per_file;
        std::size_t files, lines_per_file;
        bool truncated;
    };
    // Three files of three lines give nine matches. Reaching the total cap sets truncated even
    // when nothing is left over, so 9 sets it and 10 does not. The cap per file never sets it
    // here, and a value of 0 still keeps one line.
    for (const Case& c : std::vector<Case>{{"maxResults 0", 0, std::nullopt, 0, 0, true},
                                           {"maxPerFile 0 keeps the first line", std::nullopt, 0, 3, 1, false},
                                           {"maxPerFile 2", std::nullopt, 2, 3, 2, false},
                                           {"exactly maxResults is truncated", 9, std::nullopt, 3, 3, true},
                                           {"room left", 10, std::nullopt, 3, 3, false}}) {
        const auto r = search_contents(tree.root(), "x", options(true, false, false, c.max_results, c.max_per_file));
        EXPECT_EQ(r.files.size(), c.files) << c.name;
        // With no files this loop checks nothing, so the zero case rests on the file count above.
        for (const auto& f : r.files) EXPECT_EQ(f.matches.size(), c.lines_per_file) << c.name;
        EXPECT_EQ(r.truncated, c.truncated) << c.name;
    }
}

TEST(ContentSearch, CapsAboveTheirMaximum) {
    TempTree tree;
    std::string many;
    for (int i = 0; i < 2500; ++i) many += "x\n";
    for (int i = 0; i < 10; ++i) tree.write("root/f" + std::to_string(i), many);
    // Asks for far more than is allowed, so the sizes below show the limits that the search
    // applies itself: 2000 of the 2500 lines in each file.
    const auto per_file = search_contents(tree.root(), "x", options(true, false, false, 1000000, 1000000));
    std::size_t total = 0;
    for (const auto& f : per_file.files) {
        EXPECT_EQ(f.matches.size(), 2000u);
        total += f.matches.size();
    }
    // 20,000 lines fill the maximum global cap exactly.
    EXPECT_EQ(total, 20000u);
    EXPECT_TRUE(per_file.truncated);
}

TEST(ContentSearch, WalkBudget) {
    TempTree tree;
    // Creates 100 * 501 = 50100 empty files, so the walk alone has to run into its limit.
    for (int d = 0; d < 100; ++d) {
        tree.mkdir("root/d" + std::to_string(d));
        for (int i = 0; i < 501; ++i) {
            const auto p = tree.dir() / ("root/d" + std::to_string(d)) / std::to_string(i);
            // The temporary stream creates the file and closes it at the end of the statement, so
            // no handles pile up.
            std::ofstream(p) << "";
        }
    }
    tree.write("root/zz/x", "x\n");
    // The query occurs in no file, so truncated cannot come from a cap on matches and must come
    // from the walk.
    EXPECT_TRUE(search_contents(tree.root(), "nothing", options()).truncated);
}

}  // namespace
}  // namespace zarvo::fs_search
