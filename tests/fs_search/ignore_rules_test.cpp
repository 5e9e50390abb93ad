// Single ignore patterns against git's own verdict (git check-ignore --no-index).
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "fs_search/ignore_rules.hpp"
#include "fs_search/wildmatch.hpp"
#include "test_support.hpp"

namespace zarvo::fs_search {
namespace {

using testing::TempTree;

// A path relative to the repository root. The kind is stored with it because a pattern that ends
// in a slash matches directories only.
struct Probe {
    std::string path;
    bool is_dir;
};

const std::vector<Probe>& probes() {
    // Built once and never changed, because verdicts are matched to probes by index. Folders stand
    // before what they contain. Names such as "a*b", "[x]" and "tail " tell an escaped sign from a
    // special one.
    static const std::vector<Probe> list = {{"a", true},
                                            {"a/b", true},
                                            {"a/b/c", true},
                                            {"a/b/c/file.txt", false},
                                            {"a/x.txt", false},
                                            {"b", true},
                                            {"b/foo", false},
                                            {"foo", true},
                                            {"foo/bar", true},
                                            {"foo/bar/baz", true},
                                            {"foo/bar/baz/qux", false},
                                            {"foo.txt", false},
                                            {"Foo.TXT", false},
                                            {"ab", false},
                                            {"abc", false},
                                            {"a*b", false},
                                            {"a?c", false},
                                            {"[x]", false},
                                            {"!bang", false},
                                            {"#hash", false},
                                            {"x.d", true},
                                            {"x.d/y", false},
                                            {"sub", true},
                                            {"sub/foo", true},
                                            {"sub/foo/bar", false},
                                            {"sub/a", true},
                                            {"sub/a/b", true},
                                            {"sub/a/b/c", false},
                                            {"tail ", false},
                                            {"-dash", false},
                                            {"c", false}};
    return list;
}

// What git says about every probe for one .gitignore holding `pattern`.
std::vector<bool> git_verdicts(const TempTree& tree, const std::string& pattern) {
    // Replaces the file of the previous call, so exactly one pattern is in force.
    tree.write("repo/.gitignore", pattern + "\n");
    std::string input;
    // Names are ended by NUL, as -z demands, so blanks and signs in them need no quoting.
    for (const auto& p : probes()) input += p.path + '\0';
    // With -v and -n git reports on every path, including those that no pattern matches, so the
    // verdicts stay in step with the probes. --no-index makes it judge by the patterns alone.
    const std::string out = testing::run_command({"git", "check-ignore", "--no-index", "--stdin", "-z", "-v", "-n"},
                                                 (tree.dir() / "repo").string(), nullptr, input);
    const auto fields = testing::split(out, '\0');
    std::vector<bool> verdicts;
    // A record has four fields: source, line number, pattern and path. The bound leaves out an
    // incomplete remainder after the last record.
    for (std::size_t i = 0; i + 3 < fields.size(); i += 4) {
        // An empty pattern means no match, and one that starts with "!" brings the path back, so
        // both count as not ignored. An escaped "\\!bang" starts with a backslash and still counts
        // as ignored.
        const std::string& matched = fields[i + 2];
        verdicts.push_back(!matched.empty() && matched.front() != '!');
    }
    return verdicts;
}

// Ours, with git's rule that nothing below an excluded directory can come back.
bool our_verdict(const IgnoreRules& rules, const Probe& probe) {
    std::size_t slash = 0;
    // Visits the parents from the top: for "a/b/c" it tries "a" and then "a/b". The first ignored
    // one settles the answer, whatever the pattern says about the path itself.
    while ((slash = probe.path.find('/', slash)) != std::string::npos) {
        const std::string parent = probe.path.substr(0, slash);
        // Takes the last part of the parent, "b" for "a/b", or the whole of it when it has no
        // slash.
        const std::string name = parent.substr(parent.rfind('/') == std::string::npos ? 0 : parent.rfind('/') + 1);
        if (rules.match(parent, name, true) == IgnoreMatch::ignore) return true;
        // Steps past the slash just found; otherwise the search would find it again and never end.
        ++slash;
    }
    const auto last = probe.path.rfind('/');
    const std::string name = last == std::string::npos ? probe.path : probe.path.substr(last + 1);
    // Both a re-included path and an unmatched one give false, as in git_verdicts.
    return rules.match(probe.path, name, probe.is_dir) == IgnoreMatch::ignore;
}

// Each test gets a fixture object of its own, and with it a new tree and repository; the patterns
// within one test share them.
class IgnorePatternsAgainstGit : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because check-ignore works only inside a repository.
        testing::run_command({"git", "init", "-q", "repo"}, tree.dir().string());
        for (const auto& p : probes()) {
            if (p.is_dir)
                tree.mkdir("repo/" + p.path);
            else
                tree.write("repo/" + p.path, "x");
        }
    }

    void check(const std::string& pattern) {
        const auto expected = git_verdicts(tree, pattern);
        // Guards the indexing below. A failure leaves only this function, so the calling test goes
        // on with its next pattern.
        ASSERT_EQ(expected.size(), probes().size()) << pattern;
        // Parses the same text that git reads from its file, line feed included.
        const IgnoreRules rules = IgnoreRules::parse(pattern + "\n");
        for (std::size_t i = 0; i < probes().size(); ++i)
            EXPECT_EQ(our_verdict(rules, probes()[i]), expected[i])
                << "pattern '" << pattern << "' path '" << probes()[i].path << "'";
    }

    TempTree tree;
};

TEST_F(IgnorePatternsAgainstGit, HandPickedPatterns) {
    for (const std::string pattern : {"foo",          "/foo",         "foo/",         "/foo/",   "foo/bar",
                                      "foo/bar/",     "**/bar",       "**/foo/bar",   "foo/**",  "foo/**/qux",
                                      "a/**/c",       "a/**/b/**/c",  "*.txt",        "*.TXT",   "*",
                                      "*/",           "/*",           "/*/",          "?",       "??",
                                      "a?c",          "a\\?c",        "a\\*b",        "a*b",     "\\!bang",
                                      "!bang",        "\\#hash",      "#hash",        "[ab]",    "[!a]b",
                                      "[^a]b",        "[a-c]",        "[]x]",         "\\[x]",   "[[]x]",
                                      "[[:alpha:]]b", "[[:digit:]]",  "[[:punct:]]*", "[a-]",    "x.d/*",
                                      "x.d/**",       "**",           "**/",          "/**",     "a**",
                                      "**b",          "a/**b",        "sub/**/bar",   "sub/*/b", "sub/*/*/c",
                                      "tail\\ ",      "tail ",        "-dash",        "*/b",     "*/b/",
                                      "a/b/c/*.txt",  "foo/bar/baz/", "[a-c]/b",      "[\\]]",   "a[",
                                      "a\\",          "x.d/y/",       "**/a/b",       "sub/**"})
        check(pattern);
}

TEST_F(IgnorePatternsAgainstGit, GeneratedPatterns) {
    const std::vector<std::string> pieces = {"a",   "b", "c", "foo",  "bar",  "sub",   "*",
                                             "**",  "?", "/", "[ab]", "[!a]", "[a-c]", "[[:alpha:]]",
                                             "\\*", ".", "x", "d",    "txt",  "file"};
    // The fixed seed and the plain remainders give the same 150 patterns on every run, so a
    // failure can be repeated. Adding a piece or another draw changes all that follow.
    std::mt19937 rng(20261214);
    for (int n = 0; n < 150; ++n) {
        std::string p;
        if (rng() % 5 == 0) p += "!";
        if (rng() % 4 == 0) p += "/";
        const int len = 1 + static_cast<int>(rng() % 5);
        for (int i = 0; i < len; ++i) p += pieces[rng() % pieces.size()];
        if (rng() % 5 == 0) p += "/";
        // A lone negation cannot re-include anything in a file of one pattern; still a valid probe.
        check(p);
    }
}

TEST(IgnoreRules, LastMatchingPatternDecides) {
    // The carriage return after "build/" has to go, or the pattern would no longer end in a slash.
    // Comments and blank lines yield no pattern.
    const IgnoreRules rules = IgnoreRules::parse("*.log\n!keep.log\n# comment\n\n  \nbuild/\r\n");
    struct Case {
        std::string rel;
        bool is_dir;
        IgnoreMatch want;
    };
    // Both log patterns match "keep.log" and the later one wins, which gives whitelist and not
    // none. Without a slash they apply at any depth, hence "d/keep.log", while "build/" matches
    // the folder but not a file of that name.
    for (const Case& c : std::vector<Case>{{"x.log", false, IgnoreMatch::ignore},
                                           {"keep.log", false, IgnoreMatch::whitelist},
                                           {"d/keep.log", false, IgnoreMatch::whitelist},
                                           {"build", true, IgnoreMatch::ignore},
                                           {"build", false, IgnoreMatch::none},
                                           {"# comment", false, IgnoreMatch::none}}) {
        const auto slash = c.rel.rfind('/');
        // The rules take the full relative path and its last part separately; without a slash the
        // two are the same.
        EXPECT_EQ(rules.match(c.rel, slash == std::string::npos ? c.rel : c.rel.substr(slash + 1), c.is_dir), c.want)
            << c.rel;
    }
}

}  // namespace
}  // namespace zarvo::fs_search
