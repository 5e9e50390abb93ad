/*
 * Checks how find_program() resolves a name along a colon-separated path text, and how
 * child_path_text() picks that text from a child's environment. The fixture builds a small
 * directory tree for each test, so expected results are full paths below it.
 */
#include "runtime/program_lookup.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "child_process_test_support.hpp"

namespace zarvo::runtime {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Directories: run/ has an executable "tool", alt/ another, plain/ a non-executable file "tool",
// dir/ a directory named "tool".
class ProgramLookup : public ::testing::Test {
protected:
    void SetUp() override {
        tmp.write("run/tool", "#!/bin/sh\n");
        tmp.write("alt/tool", "#!/bin/sh\n");
        // The contents match run/tool; only the missing execute bit can make the lookup pass this
        // one over.
        tmp.write("plain/tool", "#!/bin/sh\n", fs::perms::owner_read | fs::perms::owner_write);
        fs::create_directories(tmp.path() / "dir/tool");
    }
    std::string dir(const std::string& name) const { return (tmp.path() / name).string(); }

    TempDir tmp;
};

TEST_F(ProgramLookup, FindsTheFirstExecutableRegularFileAlongThePath) {
    struct Case {
        std::string name;
        std::string path;
        std::optional<std::string> found;
    };
    // Results are compared as exact text, so a trailing slash in an entry must not be doubled:
    // "run/" gives "run/tool", not "run//tool".
    const Case cases[] = {
        {"tool", dir("run") + ":" + dir("alt"), dir("run") + "/tool"},
        {"tool", dir("alt") + ":" + dir("run"), dir("alt") + "/tool"},
        {"tool", dir("plain") + ":" + dir("alt"), dir("alt") + "/tool"},  // not executable: passed over
        {"tool", dir("dir") + ":" + dir("alt"), dir("alt") + "/tool"},    // a directory: passed over
        {"tool", dir("run") + "/", dir("run") + "/tool"},                 // trailing slash
        {"tool", "/nonexistent:" + dir("run"), dir("run") + "/tool"},
        {"tool", dir("plain") + ":" + dir("dir"), std::nullopt},
        {"tool", "", std::nullopt},
        {"", dir("run"), std::nullopt},
        {"./tool", "", "./tool"},  // names with a slash are used as given
        {"/no/such/program", dir("run"), "/no/such/program"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find_program(c.name, c.path), c.found) << c.name << " along " << c.path;
    }
}

TEST_F(ProgramLookup, EmptyEntriesDoNotMeanTheCurrentDirectory) {
    fs::path before = fs::current_path();
    // A runnable "tool" lies in the new current directory, so reading an empty entry as "." would
    // find it and fail the test. The directory is process-wide and has to be put back at the end.
    fs::current_path(tmp.path() / "run");
    for (std::string path : {"", ":", "::", ":/nonexistent:"}) {
        EXPECT_EQ(find_program("tool", path), std::nullopt) << "PATH \"" << path << "\"";
    }
    EXPECT_EQ(find_program("tool", ".:"), "./tool");  // an explicit "." still counts
    fs::current_path(before);
}

TEST(ChildPathText, ComesFromTheChildsEnvironment) {
    std::vector<std::string> with_path = {"HOME=/x", "PATH=/only/here", "PATH=/shadowed"};
    std::vector<std::string> without_path = {"HOME=/x", "XPATH=/not/this"};
    // The first PATH entry wins over a later duplicate.
    EXPECT_EQ(child_path_text(with_path), "/only/here");
    // "XPATH=/not/this" contains "PATH=" but does not start with it, so it must not match and the
    // default applies.
    EXPECT_EQ(child_path_text(without_path), "/bin:/usr/bin");
    const char* own = std::getenv("PATH");
    // No environment list stands for our own environment, with the same default when PATH is unset
    // there.
    EXPECT_EQ(child_path_text(std::nullopt), own ? own : "/bin:/usr/bin");
}

}  // namespace
}  // namespace zarvo::runtime
