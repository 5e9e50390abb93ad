/*
 * Checks how the starting PATH is built from an inherited PATH, the lines of files and candidate
 * directories, along with the helpers that compare paths and trim blanks. A case fills in only the
 * sources it needs and compares the joined text. The fixture makes a new directory before each of
 * its tests and removes it afterwards, so files and links do not carry over.
 */
#include "shell_env.hpp"
#include "support/test_directories.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zarvo {
namespace {

class SeedPath : public ::testing::Test {
protected:
    void SetUp() override { root_ = zarvo::testing::make_temp_directory("zarvo-seed"); }
    void TearDown() override { fs::remove_all(root_); }

    // Does not create parent directories and does not report a failed open. One case below depends
    // on this to name a file that does not exist.
    fs::path write(const std::string& name, const std::string& text) {
        fs::path file = root_ / name;
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
    fs::path dir(const std::string& name) {
        fs::create_directories(root_ / name);
        return root_ / name;
    }

    fs::path root_;
};

TEST(SamePathComponents, ComparesComponentsNotSpelling) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // The comparison works on the text alone. Doubled and trailing slashes and inner `.`
    // components do not count, but a leading `.` does, and `..` is not resolved: behind a symbolic
    // link `/usr/bin/..` need not be `/usr`.
    const Case cases[] = {
        {"/usr/bin", "/usr/bin/", true}, {"/usr//bin", "/usr/bin", true}, {"/usr/./bin", "/usr/bin", true},
        {"usr/bin", "/usr/bin", false},  {"./bin", "bin", false},         {"bin/.", "bin", true},
        {"/Usr/bin", "/usr/bin", false}, {"/usr/bin/..", "/usr", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(same_path_components(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    }
}

TEST_F(SeedPath, InheritedEntriesKeepTheirFirstSpellingAndOrder) {
    SeedSources sources;
    // The empty entry between the two colons is dropped, and the last entry has the same
    // components as the first.
    sources.inherited_path = "/usr/bin::/bin:/usr/bin/";
    EXPECT_EQ(build_seed_path(sources), "/usr/bin:/bin");
}

TEST_F(SeedPath, FilesAddTrimmedLinesThatAreNew) {
    SeedSources sources;
    sources.inherited_path = "/usr/bin";
    sources.files = {write("paths", "  /opt/x/bin \r\n\n/usr/bin\n\u3000/opt/y\u2003\n"),
                     write("missing-is-skipped/none", "")};
    EXPECT_EQ(build_seed_path(sources), "/usr/bin:/opt/x/bin:/opt/y");
}

TEST_F(SeedPath, FileThatIsNotUtf8IsSkippedWhole) {
    SeedSources sources;
    // One bad byte costs the file its good line as well, unlike the inherited path, where such a
    // byte is replaced.
    sources.files = {write("bad", "/good\n/bad\xff\n"), write("ok", "/ok\n")};
    EXPECT_EQ(build_seed_path(sources), "/ok");
}

TEST_F(SeedPath, CandidatesOnlyWhenTheyAreDirectories) {
    fs::path real = dir("real");
    fs::path plain = write("plain", "x");
    fs::path link = root_ / "link";
    fs::create_directory_symlink(real, link);
    SeedSources sources;
    // The link counts as a directory and is not resolved, so it stays beside its own target.
    sources.candidates = {root_ / "absent", plain, link, real};
    EXPECT_EQ(build_seed_path(sources), link.string() + ":" + real.string());
}

TEST_F(SeedPath, AnEntryHoldingTheSeparatorFallsBackToTheInheritedPath) {
    SeedSources sources;
    sources.inherited_path = "/a:/b";
    sources.files = {write("paths", "/c:/d\n")};
    EXPECT_EQ(build_seed_path(sources), "/a:/b");

    // `files` still holds the line with the colon, so the fallback is taken again. An inherited
    // path that is not valid UTF-8 then gives the empty text instead of a mended one.
    sources.inherited_path = "/a\xff";
    EXPECT_EQ(build_seed_path(sources), "");
    sources.inherited_path.reset();
    EXPECT_EQ(build_seed_path(sources), "");
}

TEST_F(SeedPath, InvalidBytesOfTheInheritedPathBecomeReplacementCharacters) {
    SeedSources sources;
    sources.inherited_path = "/a\xff:/b";
    EXPECT_EQ(build_seed_path(sources), "/a\uFFFD:/b");
}

TEST_F(SeedPath, NothingGivesTheEmptyText) { EXPECT_EQ(build_seed_path(SeedSources{}), ""); }

TEST(TrimUnicodeSpace, TrimsAsciiAndWideBlanks) {
    EXPECT_EQ(trim_unicode_space(" \t/usr/bin\r\n"), "/usr/bin");
    EXPECT_EQ(trim_unicode_space("\u00A0\u2028x y\u3000"), "x y");
    EXPECT_EQ(trim_unicode_space("\u00e9"), "\u00e9");
    EXPECT_EQ(trim_unicode_space("   "), "");
}

}  // namespace
}  // namespace zarvo
