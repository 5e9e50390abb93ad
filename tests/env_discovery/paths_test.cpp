/*
 * Checks the path helpers in two ways. The PathHelper tests compare text alone and need no files,
 * while the FindInPath tests lay out real files in a Sandbox and search a PATH text built from its
 * folders. The expected answers are exact strings, so they also fix how a found path is spelled.
 */
#include "env_discovery/find_in_path.hpp"
#include "env_discovery/paths.hpp"
#include "fixture.hpp"

#include <gtest/gtest.h>

using namespace zarvo::env_discovery;
using namespace discovery_test;

TEST(PathHelper, LastComponentAndParent) {
    struct Case {
        std::string path;
        std::optional<std::string> last;
        std::optional<std::string> parent;
    };
    // Repeated and trailing slashes and inner "." parts drop out, but a leading "." stays, so
    // "./bin" has the parent ".". A final ".." is no name, yet "a/.." still has the parent "a". An
    // empty parent (for "ml") differs from none (for "/").
    const Case cases[] = {
        {"/x/envs/ml/", "ml", "/x/envs"},
        {"/x/envs/ml", "ml", "/x/envs"},
        {"/x//envs///ml//", "ml", "/x/envs"},
        {"/x/./ml/.", "ml", "/x"},
        {"/", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"/ml", "ml", "/"},
        {"ml", "ml", ""},
        {"a/..", std::nullopt, "a"},
        {"./bin", "bin", "."},
    };
    for (const auto& c : cases) {
        auto last = last_component(c.path);
        EXPECT_EQ(last ? std::optional<std::string>(*last) : std::nullopt, c.last) << c.path;
        EXPECT_EQ(parent_path(c.path), c.parent) << c.path;
    }
}

TEST(PathHelper, ComponentEqualityAndJoin) {
    EXPECT_TRUE(same_components("/usr//bin/", "/usr/bin"));
    EXPECT_TRUE(same_components("/usr/./bin", "/usr/bin"));
    EXPECT_FALSE(same_components("usr/bin", "/usr/bin"));
    // ".." is not folded away: if bin were a symlink, its parent could be another folder.
    EXPECT_FALSE(same_components("/usr/bin/..", "/usr"));
    EXPECT_EQ(component_key("/a//b/"), component_key("/a/b"));
    EXPECT_NE(component_key("/a/b"), component_key("/ab"));
    EXPECT_EQ(join_path("/a", "b"), "/a/b");
    EXPECT_EQ(join_path("/a/", "b"), "/a/b");
    // A slash added after an empty base would turn the relative name into "/conda".
    EXPECT_EQ(join_path("", "conda"), "conda");
}

TEST(FindInPath, FirstRegularFileAsFormedWhateverItsMode) {
    Sandbox box;
    write_file(box.path("one/conda/keep"), "");  // a directory bearing the name is passed over
    write_file(box.path("two/conda"), "not executable");
    write_file(box.path("three/conda"), "");
    const std::string path_text =
        box.path("missing") + ":" + box.path("one") + ":" + box.path("two") + "/:" + box.path("three");
    EXPECT_EQ(find_in_path("conda", path_text), box.path("two") + "/conda");
    EXPECT_EQ(find_in_path("poetry", path_text), std::nullopt);
}

// A program started from the answer in another folder (a language server in its workspace) must be
// the file that was found here, so the answer names it from here.
TEST(FindInPath, EmptyAndRelativeEntriesLookInTheWorkingDirectoryAndAnswerTheFileFoundThere) {
    Sandbox box;
    write_file(box.path("conda"), "");
    write_file(box.path("bin/conda"), "");
    const auto old = fs::current_path();
    fs::current_path(box.path());
    // Read back rather than taken from box.path(), since the system may spell the folder
    // differently when a symlink leads to it.
    const fs::path here = fs::current_path();
    const std::pair<std::string, fs::path> cases[] = {
        {"", here / "conda"},
        {":", here / "conda"},
        {".", here / "./conda"},
        {"bin", here / "bin/conda"},
        {"/nonexistent:bin/", here / "bin/conda"},
    };
    for (const auto& [path_text, found] : cases) {
        EXPECT_EQ(find_in_path("conda", path_text), found.string()) << "PATH \"" << path_text << "\"";
    }
    // The working directory belongs to the whole process; the EXPECT checks above do not return
    // early, so a mismatch still reaches this restore.
    fs::current_path(old);
    EXPECT_EQ(split_path_text("").size(), 1u);
    EXPECT_EQ(split_path_text("a::b").size(), 3u);
}
