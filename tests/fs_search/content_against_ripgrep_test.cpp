// Content search against `rg --json`: the same files, line numbers, line texts and
// first-match columns, on a real source tree and on a tree of encoding fixtures.
#include <gtest/gtest.h>

#include "fs_search/content_search.hpp"
#include "ripgrep_oracle.hpp"
#include "test_support.hpp"

namespace zarvo::fs_search {
namespace {

using Query = testing::OracleQuery;
using ByFile = testing::MatchesByFile;

// Runs our search and groups its matches by path in the shape the oracle returns. A path gets a
// key only once it has a match, so files without matches cannot upset the comparison of sizes.
ByFile ours(const std::string& root, const Query& q) {
    const auto result =
        search_contents(root, q.text, ContentSearchOptions{q.case_sensitive, q.whole_word, q.regex, 20000, 2000});
    // A capped result would differ from the oracle merely because it was cut short, so reaching a
    // cap is reported as a failure of its own.
    EXPECT_FALSE(result.truncated) << q.text;
    ByFile out;
    for (const auto& f : result.files)
        for (const auto& m : f.matches) out[f.path].emplace_back(m.lineNumber, m.lineText, m.colStart, m.colEnd);
    return out;
}

// Compares in both directions: the first loop finds missing files and differing lines, the second
// finds files that only our search lists.
void expect_same(const std::string& root, const Query& q) {
    const ByFile expected = testing::ripgrep_matches(root, q);
    const ByFile got = ours(root, q);
    // Two empty results would compare equal and prove nothing, so every query but this marker must
    // find something.
    if (q.text != "zarvo_no_such_text") {
        EXPECT_FALSE(expected.empty()) << "the oracle found nothing for " << q.text;
    }
    // A mismatch here does not stop the function, so the loops below can still name the files
    // concerned.
    EXPECT_EQ(got.size(), expected.size()) << q.text;
    for (const auto& [path, lines] : expected) {
        const auto it = got.find(path);
        if (it == got.end()) {
            ADD_FAILURE() << q.text << ": missing " << path;
            continue;
        }
        EXPECT_EQ(it->second, lines) << q.text << " in " << path;
    }
    for (const auto& [path, lines] : got)
        if (!expected.contains(path)) ADD_FAILURE() << q.text << ": extra " << path;
}

TEST(ContentAgainstRipgrep, RealSourceTree) {
    // The C++ standard library headers that the compiler of this build ships.
    const std::string root = "/usr/include/c++/12";
    // After the text, the flags stand for case-sensitive, whole word and regular expression, in
    // that order.
    for (const Query& q : std::vector<Query>{{"_M_impl", true, false, false},
                                             {"allocator", false, false, false},
                                             {"\\bsize_t\\s+\\w+", true, false, true},
                                             {"iterator", true, true, false},
                                             {"Size", false, true, false},
                                             {"^\\s*#\\s*include\\s+<", true, false, true},
                                             {"(operator|return)\\s*[\\(=]", true, false, true},
                                             {"zarvo_no_such_text", true, false, false}})
        expect_same(root, q);
}

TEST(ContentAgainstRipgrep, EncodingFixtures) {
    testing::TempTree tree;
    const std::string big(70 * 1024, 'x');
    tree.write("root/crlf.txt", "alpha one\r\nbeta\r\nalpha two\r\r\n");
    // The mark is a separate literal because a hexadecimal escape takes in all the hex digits that
    // follow, and the "a" of "alpha" is one.
    tree.write("root/bom8.txt",
               "\xEF\xBB\xBF"
               "alpha first\nsecond alpha\n");
    tree.write("root/utf16le.txt", std::string("\xFF\xFE"
                                               "a\0l\0p\0h\0a\0 \0\xE9\0\n\0z\0\n\0a\0l\0p\0h\0a\0\n\0",
                                               32));
    // The length is spelled out because a string built from the bare literal would end at the
    // first NUL, right after the mark. Two bytes of mark and six characters of two bytes each make
    // 14.
    tree.write("root/utf16be.txt", std::string("\xFE\xFF\0a\0l\0p\0h\0a\0\n", 14));
    tree.write("root/nul-early.txt", std::string("alpha\nxyz\0\n", 11));
    tree.write("root/nul-first-read.txt", std::string("a\nb\0alpha\n", 10));
    // Tells characters from bytes: the first "alpha" starts at character 2 but at byte 3, since
    // the accented letter takes two bytes.
    tree.write("root/columns.txt", "\xC3\xA9 alpha \xF0\x9F\x98\x80 alpha\n");
    // More than 64 KiB lies on each side of the match, so neither the line nor its text fits in
    // one block of that size.
    tree.write("root/long.txt", big + " alpha " + big + "\n");
    tree.write("root/no-newline.txt", "last alpha");
    // Gives "^$" and "\\s$" something to find: two empty lines and one that ends in a blank. "z*"
    // matches the empty string, so it hits lines without any z as well.
    tree.write("root/blank-lines.txt", "a\n\nb \n\n");
    for (const Query& q : std::vector<Query>{{"alpha", true, false, false},
                                             {"ALPHA", false, false, false},
                                             {"alpha\\s*$", true, false, true},
                                             {"^alpha", true, false, true},
                                             {"alpha", true, true, false},
                                             {"^$", true, false, true},
                                             {"z*", true, false, true},
                                             {"\\s$", true, false, true}})
        expect_same(tree.root(), q);
}

}  // namespace
TEST(ContentAgainstRipgrep, NulAfterTheFirstReadHidesOnlyWhatFollows) {
    // ripgrep itself answers this file differently from run to run (whether the matches before a
    // late NUL are shown depends on its threads), so it is pinned here rather than compared.
    testing::TempTree tree;
    const std::string big(70 * 1024, 'x');
    // The NUL is appended as a one-character string of its own, because adding the bare literal
    // would add nothing. The long line pushes it beyond the first 64 KiB.
    tree.write("root/nul-late.txt", "alpha early\n" + big + "\nalpha later\n" + std::string("\0", 1) + "alpha gone\n");
    const auto result = search_contents(tree.root(), "alpha", ContentSearchOptions{true, false, false, 100, 100});
    ASSERT_EQ(result.files.size(), 1u);
    // Must stop the test when there is no match, since the next check reads the first element.
    ASSERT_FALSE(result.files[0].matches.empty());
    EXPECT_EQ(result.files[0].matches[0].lineText, "alpha early");
    // Rules out only the line behind the NUL. Whether "alpha later" is listed is deliberately left
    // open.
    for (const auto& match : result.files[0].matches) EXPECT_NE(match.lineText, "alpha gone");
}

}  // namespace zarvo::fs_search
