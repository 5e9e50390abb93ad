// The walker against ripgrep 13 (`rg --files`) on generated trees, and the cases where we
// follow git rather than ripgrep 13.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <random>
#include <set>

#include "fs_search/walker.hpp"
#include "test_support.hpp"

namespace zarvo::fs_search {
namespace {

using testing::TempTree;

// The reference list: full paths as rg prints them when given the root as an argument, which is
// the form the walker's paths have too.
std::set<std::string> rg_files(const std::string& root) {
    int status = 0;
    const std::string out = testing::run_command({"rg", "--no-config", "--files", root}, root, &status);
    // rg exits with 1 when it lists no file, which a generated tree may lead to; other codes are
    // real errors.
    EXPECT_TRUE(status == 0 || status == 1) << "rg exit " << status;
    const auto lines = testing::split(out, '\n');
    return {lines.begin(), lines.end()};
}

std::set<std::string> our_files_sequential(const std::string& root) {
    std::set<std::string> files;
    Walker(WalkerConfig{root, nullptr, 1}).run([&](const WalkItem& item) {
        // Keeps what rg --files would print: regular files without an error. Depth 0 is the root
        // itself.
        if (item.error == 0 && item.type == EntryType::regular && item.depth > 0) files.emplace(item.path);
        return WalkState::proceed;
    });
    return files;
}

std::set<std::string> our_files_parallel(const std::string& root) {
    // Each visitor that the factory below makes refers to the same mutex and set, so the walk's
    // threads add to one result, one at a time.
    struct Collect : WalkVisitor {
        std::mutex& m;
        std::set<std::string>& out;
        Collect(std::mutex& m_, std::set<std::string>& o) : m(m_), out(o) {}
        WalkState visit(const WalkItem& item) override {
            if (item.error == 0 && item.type == EntryType::regular && item.depth > 0) {
                std::lock_guard lock(m);
                out.emplace(item.path);
            }
            return WalkState::proceed;
        }
    };
    std::mutex m;
    std::set<std::string> files;
    // The set is returned without the lock, which relies on run_parallel coming back only after
    // the last visit.
    Walker(WalkerConfig{root, nullptr, 4}).run_parallel([&] { return std::make_unique<Collect>(m, files); });
    return files;
}

// Random trees: names that collide with patterns, hidden entries, nested repositories (a
// ".git" directory, or a ".git" file leading to a git directory elsewhere), ignore files at
// every level, a repository above the root, and a global excludes file.
class TreeGenerator {
public:
    // All choices come from this seed, so the seed in a failure message is enough to build the
    // same tree again.
    TreeGenerator(const TempTree& tree, unsigned seed) : tree_(tree), rng_(seed) {}

    void generate() {
        // 0 makes the root itself a repository, 1 makes the directory above it one with its own
        // ignore files, and 2 leaves both without a repository.
        const int layout = static_cast<int>(rng_() % 3);
        if (layout == 0) tree_.mkdir("root/.git");
        if (layout == 1) {
            tree_.mkdir(".git/info");
            tree_.write(".gitignore", patterns(2));
            tree_.write(".git/info/exclude", patterns(1));
        }
        if (rng_() % 2 == 0) tree_.write("root/.ignore", patterns(2));
        if (rng_() % 2 == 0) {
            // Git's global configuration is looked up in HOME, which TempTree has pointed at home,
            // so ~/global-excludes is the file written next.
            tree_.write("home/.gitconfig", "[user]\n\tname = t\n[core]\n\texcludesFile = ~/global-excludes\n");
            tree_.write("home/global-excludes", pick({"*.log", "z.md", "foo", "!x.txt", ".cfg"}) + "\n");
        }
        directory("root", 0);
    }

private:
    std::string pick(std::initializer_list<const char*> items) {
        std::vector<const char*> v(items);
        return v[rng_() % v.size()];
    }

    std::string patterns(int max) {
        static const std::vector<std::string> pool = {
            "a",      "b",     "foo",   "bar",   "x.txt",      "*.txt",     "*.log",      "!x.txt",
            "!y.log", "/a",    "a/",    "/foo/", "foo/**",     "**/bar",    "!.hid",      ".hid",
            "!.cfg/", "!.cfg", "d*",    "b?r",   "[ab]",       "sub/x.txt", "*/x.txt",    "!foo",
            "!a",     "z.md",  "!*.md", "c/",    "**/c/x.txt", "dir1",      "!dir1/x.txt"};
        std::string out;
        // Gives 1 to max + 1 lines; patterns(2) draws 0, 1 or 2 and writes one more. A pattern may
        // be drawn twice, and the order matters, since a later line overrides an earlier one in
        // the same ignore file.
        const int n = 1 + static_cast<int>(rng_() % static_cast<unsigned>(max + 1));
        for (int i = 0; i < n; ++i) out += pool[rng_() % pool.size()] + "\n";
        return out;
    }

    // Fills one directory and then calls itself for its subdirectories. The file and directory
    // names are largely those the pattern pool mentions, so that the patterns often hit something.
    void directory(const std::string& rel, int depth) {
        static const std::vector<std::string> files = {"x.txt", "y.log", "z.md",    ".hid", "a",
                                                       "b",     "bar",   "Doc.TXT", "foo",  "build.gradle"};
        static const std::vector<std::string> dirs = {"a", "b", "c", "foo", "bar", "sub", ".hid", ".cfg", "dir1", "d2"};
        // Every directory gets this file, the target of many patterns in the pool, so none is
        // empty.
        tree_.write(rel + "/x.txt", "x");
        const int nf = static_cast<int>(rng_() % 4);
        for (int i = 0; i < nf; ++i) {
            const std::string name = files[rng_() % files.size()];
            // The same name may be drawn twice; the second draw is dropped.
            if (!std::filesystem::exists(tree_.dir() / rel / name)) tree_.write(rel + "/" + name, "x");
        }
        // Ignore files and repository markers are drawn here only below the root, because
        // generate() has already decided those of the root.
        if (depth > 0 && rng_() % 3 == 0) tree_.write(rel + "/.gitignore", patterns(3));
        if (depth > 0 && rng_() % 4 == 0) tree_.write(rel + "/.ignore", patterns(2));
        if (depth > 0 && rng_() % 8 == 0) {
            tree_.mkdir(rel + "/.git/info");
            // Only the exclude file is written, without HEAD or any other repository content; the
            // .git entry alone is what marks the directory.
            tree_.write(rel + "/.git/info/exclude", patterns(1));
        } else if (depth > 0 && rng_() % 8 == 0) {
            // A linked worktree: ".git" is a file naming a git directory with a commondir.
            const std::string gitdir = "gitdirs/g" + std::to_string(counter_++);
            // The dot names the git directory itself as the common directory, so the exclude file
            // written next to it is the one that applies.
            tree_.write(gitdir + "/commondir", ".\n");
            tree_.write(gitdir + "/info/exclude", patterns(1));
            tree_.write(rel + "/.git", "gitdir: " + (tree_.dir() / gitdir).string() + "\n");
        }
        // Stops after the files are written, so directories go at most three levels below the
        // root.
        if (depth >= 3) return;
        const int nd = static_cast<int>(rng_() % 4);
        for (int i = 0; i < nd; ++i) {
            const std::string name = dirs[rng_() % dirs.size()];
            // Names such as a, foo and .hid are in both lists, so the name may already belong to a
            // file here, or to a subdirectory from an earlier round.
            if (!std::filesystem::exists(tree_.dir() / rel / name)) directory(rel + "/" + name, depth + 1);
        }
    }

    // Held by reference, so the tree must outlive the generator.
    const TempTree& tree_;
    std::mt19937 rng_;
    int counter_ = 0;
};

TEST(WalkerAgainstRipgrep, GeneratedTreesListTheSameFiles) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
        // A new tree for each seed also means a new HOME, so the global excludes of one round do
        // not reach the next.
        TempTree tree;
        TreeGenerator(tree, seed).generate();
        // rg runs once per tree, and both ways of walking must give that same set, so a fault in
        // the parallel walk alone shows up as one failing line.
        const auto expected = rg_files(tree.root());
        EXPECT_EQ(our_files_sequential(tree.root()), expected) << "seed " << seed;
        EXPECT_EQ(our_files_parallel(tree.root()), expected) << "seed " << seed;
    }
}

struct ExpectedFiles {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;  // path below the tree, content
    std::set<std::string> listed;                            // paths below root
};

std::set<std::string> listed_below_root(const TempTree& tree) {
    std::set<std::string> out;
    const std::string prefix = tree.root() + "/";
    // Cuts off the root and its slash, so that cases can name their files as they appear below
    // root.
    for (const auto& p : our_files_sequential(tree.root())) out.insert(p.substr(prefix.size()));
    return out;
}

// Cases where the walker keeps git's rules and ripgrep 13 differs, plus fixed layouts.
TEST(Walker, RepositoryMarkersAndIgnoreFiles) {
    // The ignore files are themselves hidden and so do not appear in the expected sets. In the
    // case with a repository above the root, root/a is relative to that upper directory and
    // removes a, b matches at any depth, and only c is left. In the global excludes case the same
    // pattern removes r/a.tmp, inside a repository, but keeps b.tmp outside it.
    const std::vector<ExpectedFiles> cases = {
        {"gitignore without a repository has no effect",
         {{"root/.gitignore", "a\n"}, {"root/a", ""}, {"root/b", ""}},
         {"a", "b"}},
        {".ignore works without a repository", {{"root/.ignore", "a\n"}, {"root/a", ""}, {"root/b", ""}}, {"b"}},
        {"a .jj directory marks a repository",
         {{"root/.jj/repo", ""}, {"root/.gitignore", "a\n"}, {"root/a", ""}, {"root/b", ""}},
         {"b"}},
        {"a .git file without commondir uses the git directory's exclude file",
         {{"gd/info/exclude", "a\n"}, {"root/.git", "gitdir: ../gd\n"}, {"root/a", ""}, {"root/b", ""}},
         {"b"}},
        {"a repository above the root makes its gitignore count",
         {{".git/HEAD", ""}, {".gitignore", "root/a\nb\n"}, {"root/a", ""}, {"root/b", ""}, {"root/c", ""}},
         {"c"}},
        {"hidden entries are skipped unless whitelisted",
         {{"root/.ignore", "!.keep\n"}, {"root/.keep", ""}, {"root/.other", ""}, {"root/.d/x", ""}},
         {".keep"}},
        {".ignore outranks a deeper .gitignore's whitelist",
         {{"root/.git/HEAD", ""}, {"root/.ignore", "*.log\n"}, {"root/s/.gitignore", "!x.log\n"}, {"root/s/x.log", ""}},
         {}},
        {"a nested repository stops the outer gitignore",
         {{"root/.git/HEAD", ""},
          {"root/.gitignore", "x\n"},
          {"root/in/.git/HEAD", ""},
          {"root/in/x", ""},
          {"root/x", ""}},
         {"in/x"}},
        {"global excludes count inside a repository only",
         {{"home/.gitconfig", "[core]\n  excludesfile = \"~/ex\" ; comment\n"},
          {"home/ex", "*.tmp\n"},
          {"root/r/.git/HEAD", ""},
          {"root/r/a.tmp", ""},
          {"root/b.tmp", ""}},
         {"b.tmp"}},
        {"the XDG ignore file is the default global excludes",
         {{"xdg/git/ignore", "*.tmp\n"}, {"root/.git/HEAD", ""}, {"root/a.tmp", ""}, {"root/b", ""}},
         {"b"}},
    };
    for (const auto& c : cases) {
        // Each case has its own HOME and XDG directory, so the global excludes of one cannot
        // change another.
        TempTree tree;
        for (const auto& [path, content] : c.files) tree.write(path, content);
        EXPECT_EQ(listed_below_root(tree), c.listed) << c.name;
    }
}

TEST(Walker, SymbolicLinksAreReportedNotFollowed) {
    TempTree tree;
    tree.write("root/real/f", "");
    // The link leads to a directory, but it must be reported with the type of the link and not
    // with that of its target.
    std::filesystem::create_directory_symlink(tree.dir() / "root/real", tree.dir() / "root/link");
    std::vector<std::pair<std::string, EntryType>> seen;
    Walker(WalkerConfig{tree.root(), nullptr, 1}).run([&](const WalkItem& item) {
        seen.emplace_back(std::string(item.name), item.type);
        return WalkState::proceed;
    });
    // A set, because the order in which a directory lists its entries is not fixed. The root is
    // reported too, under its own name.
    std::set<std::pair<std::string, EntryType>> got(seen.begin(), seen.end());
    EXPECT_EQ(got, (std::set<std::pair<std::string, EntryType>>{{"root", EntryType::directory},
                                                                {"real", EntryType::directory},
                                                                {"f", EntryType::regular},
                                                                {"link", EntryType::symlink}}));
}

TEST(Walker, SequentialOrderIsDepthFirstDirectoryBeforeContents) {
    TempTree tree;
    tree.write("root/d/e/f", "");
    tree.write("root/d/g", "");
    std::vector<std::string> order;
    Walker(WalkerConfig{tree.root(), nullptr, 1}).run([&](const WalkItem& item) {
        // With the root's path cut off, the root itself becomes an empty string and its child d
        // becomes /d.
        order.emplace_back(item.path.substr(tree.root().size()));
        return WalkState::proceed;
    });
    // Stops the test here if the count is wrong, since the lines below index into the vector.
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order[0], "");
    EXPECT_EQ(order[1], "/d");
    // /d/g may come before or after /d/e, so their positions are not fixed. What must hold is that
    // the file in e follows e directly: with g first, e is at 3 and f at 4; otherwise they are at
    // 2 and 3.
    const auto e = std::find(order.begin(), order.end(), "/d/e") - order.begin();
    const auto f = std::find(order.begin(), order.end(), "/d/e/f") - order.begin();
    EXPECT_EQ(f, e + 1);
}

TEST(Walker, ParallelQuitStopsHandingOutEntries) {
    TempTree tree;
    // Puts 50 files in each of 10 directories, which with the root makes 511 entries, far more
    // than the 24 visits allowed below.
    for (int i = 0; i < 500; ++i) tree.write("root/d" + std::to_string(i % 10) + "/f" + std::to_string(i), "");
    struct QuitAfter : WalkVisitor {
        std::atomic<int>& seen;
        explicit QuitAfter(std::atomic<int>& s) : seen(s) {}
        // The count is atomic and shared by the visitors, so exactly one visit sees 20, and any
        // visit after it answers quit as well.
        WalkState visit(const WalkItem&) override { return ++seen >= 20 ? WalkState::quit : WalkState::proceed; }
    };
    std::atomic<int> seen{0};
    // With 4 threads, at most a few visits can be under way when the first quit is returned, hence
    // the 4 added to the bound below.
    Walker(WalkerConfig{tree.root(), nullptr, 4}).run_parallel([&] { return std::make_unique<QuitAfter>(seen); });
    // Visits already under way on other threads may finish; nothing new is handed out.
    EXPECT_LE(seen.load(), 20 + 4);
}

}  // namespace
}  // namespace zarvo::fs_search
