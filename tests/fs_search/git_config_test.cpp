// Reading core.excludesFile the way git reads its configuration files.
#include <gtest/gtest.h>

#include "fs_search/git_config.hpp"
#include "test_support.hpp"

namespace zarvo::fs_search {
namespace {

TEST(GitConfig, ExcludesFileValue) {
    struct Case {
        std::string name, text;
        std::optional<std::string> want;
    };
    // Section and key names ignore case, and a later value replaces an earlier one even from a
    // repeated section. A backslash at the end of a line joins the next one, so "/a" and "/b"
    // become "/a/b". The tilde comes back as written, since expanding it is a separate step.
    for (const Case& c : std::vector<Case>{
             {"plain", "[core]\n\texcludesFile = ~/ex\n", "~/ex"},
             {"key case and spacing", "[Core]\nEXCLUDESFILE=/a/b  \n", "/a/b"},
             {"quoted with a comment", "[core]\n excludesfile = \"/a b\" # note\n", "/a b"},
             {"escapes", "[core]\n excludesfile = /a\\\\b\n", "/a\\b"},
             {"last value wins", "[core]\nexcludesfile=/one\n[core]\nexcludesfile=/two\n", "/two"},
             {"other section", "[user]\nexcludesfile=/no\n", std::nullopt},
             {"subsection is another section", "[core \"x\"]\nexcludesfile=/no\n", std::nullopt},
             {"commented out", "[core]\n# excludesfile=/no\n;excludesfile=/no\n", std::nullopt},
             {"continued line", "[core]\nexcludesfile=/a\\\n/b\n", "/a/b"},
         })
        EXPECT_EQ(config_excludes_file(c.text), c.want) << c.name;
}

TEST(GitConfig, GlobalExcludesLocation) {
    testing::TempTree tree;
    const std::string home = tree.home().string();
    // With no configuration file present, the default location is used.
    EXPECT_EQ(global_excludes_path(), (tree.dir() / "xdg/git/ignore").string());
    tree.write("xdg/git/config", "[core]\nexcludesfile = ~/from-xdg\n");
    EXPECT_EQ(global_excludes_path(), home + "/from-xdg");
    // The earlier file stays in place, so this shows that the one in the home folder wins over the
    // xdg one.
    tree.write("home/.gitconfig", "[core]\nexcludesfile = ~/from-home\n");
    EXPECT_EQ(global_excludes_path(), home + "/from-home");
    EXPECT_EQ(expand_user_path("~"), home);
    // Only a tilde at the start stands for the home folder; one inside the path is kept.
    EXPECT_EQ(expand_user_path("/x/~/y"), "/x/~/y");
}

}  // namespace
}  // namespace zarvo::fs_search
