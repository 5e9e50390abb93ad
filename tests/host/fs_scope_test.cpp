/*
 * Checks path scoping from two sides: patterns matched against plain strings, and paths resolved
 * in a real directory tree that contains symbolic links. The fixture builds a new tree before each
 * of its tests and removes it afterwards, and those tests derive their absolute paths from root_.
 * One of them sets up its own scope over the work folder, while the other takes the scope held by
 * main_capability() and so depends on what that grants.
 */
#include "host/capability.hpp"
#include "host/fs_scope.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using zarvo::host::FsScope;
using zarvo::host::ForbiddenPath;
using zarvo::host::scope_pattern_matches;

TEST(ScopePattern, MatchesByComponentWithHiddenNamesKeptOut) {
    struct Case {
        const char* pattern;
        const char* path;
        bool matches;
    } cases[] = {
        {"**", "/home/ana/notes/a.ipynb", true},
        {"**", "/", true},
        {"**", "/home/ana/.config/x", false},  // hidden folder
        {"**", "/home/ana/.bashrc", false},    // hidden file
        {"**/.gitignore", "/home/ana/proj/.gitignore", true},
        {"**/.gitignore", "/home/ana/.git/.gitignore", false},
        {"/home/*/notes", "/home/ana/notes", true},
        {"/home/*/notes", "/home/ana/x/notes", false},  // "*" never crosses "/"
        {"/home/ana/no?es", "/home/ana/notes", true},
        {"/home/ana/no?es", "/home/ana/no/es", false},  // "?" never matches "/"
        {"/HOME/ANA/**", "/home/ana/Notes.md", true},   // case-insensitive
        {"/home/ana/**", "/home/ana", true},            // "**" takes zero components
        {"/home/ana/**", "/home/anabel/x", false},
        {"/home/ana/*.md", "/home/ana/.hidden.md", false},
        {"/home/ana/.*", "/home/ana/.hidden", true},  // a literal dot lets a hidden name in
        {"/home/**/x", "/home/a/b/c/x", true},
        {"/home/**/x", "/home/a/b/c/y", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scope_pattern_matches(c.pattern, c.path), c.matches) << c.pattern << " vs " << c.path;
    }
}

class ScopeResolve : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's tree; the
        // removal below clears what an interrupted run with the same id left behind.
        root_ = fs::temp_directory_path() / ("zarvo-scope-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "work" / "sub");
        fs::create_directories(root_ / "outside");
        fs::create_directories(root_ / "work" / ".git");
        std::ofstream(root_ / "work" / "sub" / "a.txt") << "a";
        std::ofstream(root_ / "outside" / "secret.txt") << "s";
        fs::create_directory_symlink(root_ / "outside", root_ / "work" / "escape");
        // Nothing creates new.txt, so this link names a missing target that would lie outside
        // work.
        fs::create_symlink(root_ / "outside" / "new.txt", root_ / "work" / "dangling");
        // This has to follow the creation, since canonical() fails on a missing path. If the
        // temporary directory is itself reached through a link, expected strings built from the
        // unresolved spelling would differ from the resolved ones.
        root_ = fs::canonical(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
};

TEST_F(ScopeResolve, PathsAreCheckedWhereTheyReallyLead) {
    FsScope scope{{(root_ / "work").string() + "/**"}, {}};
    const std::string work = (root_ / "work").string();
    // The row "/sub/.." would land on work itself, which the pattern accepts with zero components,
    // yet a refusal is expected: a path is not let in merely because its ".." folds back into the
    // scope.
    struct Case {
        std::string path;
        bool allowed;
        std::string resolved;
        // Read only for rows with allowed set; the refused rows leave it out because both calls
        // must throw for them.
        bool followed_allowed = false;  // for a read through the path
    } cases[] = {
        {work + "/sub/a.txt", true, work + "/sub/a.txt", true},
        {work + "/sub/./a.txt", true, work + "/sub/a.txt", true},
        {work + "/sub/", true, work + "/sub", true},
        // A link as the last component is the entry named, judged where it stands; a read
        // through it is judged where it leads as well.
        {work + "/escape", true, work + "/escape", false},
        {work + "/dangling", true, work + "/dangling", false},
        {work + "/sub/new/deeper.txt", true, work + "/sub/new/deeper.txt", true},  // not there yet
        {work + "/escape/secret.txt", false, ""},   // a link in the workspace leading outside
        {work + "/escape/not-yet.txt", false, ""},  // the same through a missing file
        {work + "/sub/../../outside/secret.txt", false, ""},
        {work + "/sub/..", false, ""},
        {work + "/.git/config", false, ""},
        {"sub/a.txt", false, ""},  // relative
        {"", false, ""},
        {(root_ / "outside" / "secret.txt").string(), false, ""},
    };
    for (const auto& c : cases) {
        if (c.allowed) {
            EXPECT_EQ(scope.resolve(c.path).string(), c.resolved) << c.path;
            // For "/escape", resolve() must return the link's own path under work, while
            // resolve_followed() must throw because the link leads to outside.
            if (c.followed_allowed) {
                EXPECT_EQ(scope.resolve_followed(c.path).string(), c.resolved) << c.path;
            } else {
                EXPECT_THROW(scope.resolve_followed(c.path), ForbiddenPath) << c.path;
            }
        } else {
            EXPECT_THROW(scope.resolve_followed(c.path), ForbiddenPath) << c.path;
            // The message is compared as well as the type: it must repeat the path as the caller
            // spelled it, not a resolved form. For the empty path it ends right after the colon
            // and space.
            try {
                scope.resolve(c.path);
                ADD_FAILURE() << "allowed: " << c.path;
            } catch (const ForbiddenPath& e) {
                EXPECT_EQ(std::string(e.what()), "forbidden path: " + c.path);
            }
        }
    }
}

TEST_F(ScopeResolve, TheApplicationScopeLetsGitignoreThroughButNoOtherHiddenFile) {
    const FsScope& scope = zarvo::host::main_capability().fs_scope;
    std::ofstream(root_ / "work" / ".gitignore") << "x\n";
    EXPECT_NO_THROW(scope.resolve((root_ / "work" / ".gitignore").string()));
    EXPECT_NO_THROW(scope.resolve((root_ / "work" / "sub" / "a.txt").string()));
    // Neither HEAD nor .env is ever created, so these refusals must come from the path and cannot
    // depend on a file being there.
    EXPECT_THROW(scope.resolve((root_ / "work" / ".git" / "HEAD").string()), ForbiddenPath);
    EXPECT_THROW(scope.resolve((root_ / "work" / ".env").string()), ForbiddenPath);
}

}  // namespace
