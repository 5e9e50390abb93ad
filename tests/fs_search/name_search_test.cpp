// File-name search (quick open): matching, limits, budget and what the walk leaves out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "fs_search/name_search.hpp"
#include "fs_search/search_error.hpp"
#include "fs_search/walk_config.hpp"
#include "test_support.hpp"

namespace zarvo::fs_search {
namespace {

using testing::TempTree;

// Reduces a result to its relative paths. It is a set because the tests compare which entries were
// found, not the order in which the walk reports them.
std::set<std::string> rels(const FileSearchResult& r) {
    std::set<std::string> out;
    for (const auto& h : r.hits) out.insert(h.rel);
    return out;
}

TEST(NameSearch, Matching) {
    TempTree tree;
    // Several entries contain a query's text but lie under node_modules, dist, __pycache__ or a
    // hidden directory, so a search that enters one of those reports an extra hit and fails the
    // comparison.
    for (const char* f :
         {"root/docs/readme.md", "root/README.txt", "root/src/main.rs", "root/src/lib.rs", "root/other.txt",
          "root/build.gradle", "root/node_modules/readme.md", "root/target", "root/x/dist/readme",
          "root/__pycache__/m.pyc", "root/.hidden/readme", "root/\xC3\x84pfel.md"})
        tree.write(f, "");
    struct Case {
        std::string query;
        std::set<std::string> want;
    };
    // The query is trimmed and matched without regard to case, also beyond ASCII, as a substring
    // of the path below the root: src/m finds src/main.rs, and src finds the directory as well as
    // both files in it. The query root finds nothing because the root's own path is not searched.
    // The entry named target is a plain file and is still left out.
    for (const Case& c : std::vector<Case>{
             {"  README ", {"docs/readme.md", "README.txt"}},
             {"src/m", {"src/main.rs"}},
             {"src", {"src", "src/main.rs", "src/lib.rs"}},
             {"build", {"build.gradle"}},
             {"target", {}},
             {"root", {}},
             {"\xC3\xA4PFEL", {"\xC3\x84pfel.md"}},
         })
        EXPECT_EQ(rels(search_file_names(tree.root(), c.query, std::nullopt)), c.want) << c.query;
}

TEST(NameSearch, HitRecords) {
    TempTree tree;
    tree.write("root/dir/file.txt", "");
    tree.write("outside/inner/f", "");
    std::filesystem::create_directory_symlink(tree.dir() / "outside", tree.dir() / "root/link");
    tree.write("root/back\\slash", "");
    // The single letter i occurs in dir, dir/file.txt, link and link/inner, so this one search
    // would also report link/inner if the walk went through the link.
    const auto r = search_file_names(tree.root(), "i", std::nullopt);
    std::map<std::string, FileHit> by_rel;
    for (const auto& h : r.hits) by_rel[h.rel] = h;
    // Checked with contains first, since operator[] on the map would create an empty record for a
    // missing path.
    ASSERT_TRUE(by_rel.contains("dir"));
    EXPECT_TRUE(by_rel["dir"].isDir);
    EXPECT_EQ(by_rel["dir/file.txt"].path, tree.root() + "/dir/file.txt");
    EXPECT_EQ(by_rel["dir/file.txt"].name, "file.txt");
    EXPECT_FALSE(by_rel["dir/file.txt"].isDir);
    ASSERT_TRUE(by_rel.contains("link"));
    EXPECT_FALSE(by_rel["link"].isDir);
    EXPECT_FALSE(by_rel.contains("link/inner"));
    // A backslash is an ordinary character in a POSIX file name, so this is one file directly in
    // the root. Its rel shows a slash in that place while its name keeps the backslash.
    const auto slash = search_file_names(tree.root(), "slash", std::nullopt);
    ASSERT_EQ(slash.hits.size(), 1u);
    EXPECT_EQ(slash.hits[0].rel, "back/slash");
    EXPECT_EQ(slash.hits[0].name, "back\\slash");
}

TEST(NameSearch, Limits) {
    TempTree tree;
    // 1100 matching files are more than the highest number of hits a search returns, so each case
    // below leaves matches over.
    for (int i = 0; i < 1100; ++i) std::ofstream(tree.dir() / "root" / ("m" + std::to_string(i))) << "";
    struct Case {
        std::optional<std::uint32_t> limit;
        std::size_t hits;
        bool truncated;
    };
    // No limit means 200 hits, and 5000 is cut down to 1000. A limit of 0 returns no hits but
    // still reports truncation, because matches exist.
    for (const Case& c :
         std::vector<Case>{{std::nullopt, 200, true}, {5000, 1000, true}, {0, 0, true}, {1000, 1000, true}}) {
        const auto r = search_file_names(tree.root(), "m", c.limit);
        EXPECT_EQ(r.hits.size(), c.hits);
        EXPECT_EQ(r.truncated, c.truncated);
    }
}

TEST(NameSearch, TruncatedOnlyWhenAnEntryFollowsTheLimit) {
    TempTree tree;
    tree.write("root/m1/m2", "");
    // The matches are m1 and m1/m2. The second one fills the limit of 2 and nothing comes after
    // it, so the result is complete.
    EXPECT_FALSE(search_file_names(tree.root(), "m", 2).truncated);
    // The file m2 has to go first, because write() could not create a directory of the same name
    // in its place.
    std::filesystem::remove(tree.dir() / "root/m1/m2");
    tree.write("root/m1/m2/zz", "");
    const auto r = search_file_names(tree.root(), "m", 2);
    EXPECT_EQ(r.hits.size(), 2u);
    EXPECT_TRUE(r.truncated);
}

TEST(NameSearch, WalkBudgetCountsOnlyWalkedEntries) {
    TempTree tree;
    for (int d = 0; d < 10; ++d) {
        tree.mkdir("root/d" + std::to_string(d));
        // The hidden tree adds 10 directories and 4,999 files. If they counted, the second search
        // below would be over the budget too.
        tree.mkdir("root/.h/d" + std::to_string(d));
        for (int i = 0; i < 4999; ++i) {
            std::ofstream(tree.dir() / ("root/d" + std::to_string(d)) / std::to_string(i)) << "";
            if (d == 0) std::ofstream(tree.dir() / ("root/.h/d0") / std::to_string(i)) << "";
        }
    }
    // root + 10 directories + 49,990 files: one entry more than the budget.
    EXPECT_TRUE(search_file_names(tree.root(), "zzz", std::nullopt).truncated);
    // One file fewer leaves 1 + 10 + 49,989 = 50,000 entries, which is exactly the budget and not
    // truncated. The query matches nothing, so truncation here can come only from the budget.
    std::filesystem::remove(tree.dir() / "root/d9/4998");
    EXPECT_FALSE(search_file_names(tree.root(), "zzz", std::nullopt).truncated);
}

TEST(NameSearch, ErrorsAndBlankQuery) {
    TempTree tree;
    const std::string missing = (tree.dir() / "missing").string();
    // A blank query is answered with an empty result even though the folder does not exist; the
    // same folder with a real query throws.
    EXPECT_TRUE(search_file_names(missing, "   ", std::nullopt).hits.empty());
    EXPECT_FALSE(search_file_names(missing, "   ", std::nullopt).truncated);
    try {
        search_file_names(missing, "x", std::nullopt);
        FAIL();
    } catch (const SearchError& e) {
        EXPECT_EQ(std::string(e.what()), "not a directory: " + missing);
    }
}

TEST(DisplayRelPath, Cases) {
    struct Case {
        std::string path, root, want;
    };
    // A trailing slash on the root and a ./ part make no difference, the root itself gives an
    // empty string, and a path outside the root comes back whole. In the last case the invalid
    // UTF-8 byte becomes U+FFFD and the backslash a slash.
    for (const Case& c : std::vector<Case>{{"/a/b/c", "/a/b", "c"},
                                           {"/a/b/c", "/a/b/", "c"},
                                           {"/a/b", "/a/b", ""},
                                           {"/x/y", "/a", "/x/y"},
                                           {"a/./b/c", "a/b", "c"},
                                           {"r/\xFF\\n", "r", "\xEF\xBF\xBD/n"}})
        EXPECT_EQ(display_rel_path(c.path, c.root), c.want) << c.path;
    // Unlike the query, the directory name is compared with its case.
    EXPECT_TRUE(is_skipped_dir("node_modules"));
    EXPECT_FALSE(is_skipped_dir("Node_modules"));
}

}  // namespace
}  // namespace zarvo::fs_search
