// Replacing a file whole: a full disk part way through leaves the old contents and nothing else.

#include "host/atomic_file.hpp"
#include "support/full_disk.hpp"
#include "support/test_directories.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace zarvo::host {
namespace {

namespace fs = std::filesystem;

// Reads raw bytes for exact comparison. A file that cannot be opened yields an empty string, so a
// lost target fails the comparison instead of throwing.
std::string read_all(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Sorted because directory iteration has no fixed order. A temporary file left behind would show
// up as an extra name.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicFile, AFullDiskKeepsTheOldFileWholeAndReportsIt) {
    const fs::path dir = testing::make_temp_directory("zarvo-atomic");
    const fs::path source = dir / "source.ipynb";
    const fs::path target = dir / "notebook.ipynb";
    // 4096 bytes against the 1000 allowed in the child below, so the failure comes after part of
    // the data has been written.
    const std::string big(4096, 'n');
    std::ofstream(source, std::ios::binary) << big;
    struct Case {
        const char* name;
        std::function<void()> replace;
        const char* message;
    };
    for (const Case& c : {Case{"write", [&] { write_file_atomically(target, big); },
                               "^failed to write file at path: .*notebook.ipynb: write: File too large$"},
                          Case{"copy", [&] { copy_file_atomically(source, target); },
                               "^failed to copy file from path: .*source.ipynb to .*notebook.ipynb: write: File too "
                               "large$"}}) {
        SCOPED_TRACE(c.name);
        // Both cases replace the target, so its contents and mode are set up again for each one.
        std::ofstream(target, std::ios::binary | std::ios::trunc) << "old notebook";
        fs::permissions(target, fs::perms(0640));
        // The block runs in a child process, so the limit on writing ends with it and the parent
        // can still replace the file afterwards. The message is a regular expression matched
        // against what the child prints to stderr.
        EXPECT_EXIT(
            {
                zarvo::testing::fill_disk_after(1000);
                try {
                    c.replace();
                } catch (const std::runtime_error& e) {
                    std::fputs(e.what(), stderr);
                    // Status 0 is reached only through the expected exception; a replacement that
                    // returns normally falls through to status 1 and fails the test.
                    std::_Exit(0);
                }
                std::_Exit(1);
            },
            ::testing::ExitedWithCode(0), c.message);
        // Parent and child share the file system, so this sees exactly what the failed attempt
        // left on disk.
        EXPECT_EQ(read_all(target), "old notebook");
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"notebook.ipynb", "source.ipynb"}));

        c.replace();
        EXPECT_EQ(read_all(target), big);
        // Writing keeps the target's own 0640, while copying gives the target the permissions of
        // the source.
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
                  c.name == std::string("write") ? fs::perms(0640) : fs::status(source).permissions() & fs::perms::all);
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"notebook.ipynb", "source.ipynb"}));
    }
    fs::remove_all(dir);
}

TEST(AtomicFile, AReadOnlyFileIsNotReplacedAndTheRefusalSaysWhy) {
    const fs::path dir = testing::make_temp_directory("zarvo-atomic");
    const fs::path source = dir / "source.ipynb";
    const fs::path target = dir / "notebook.ipynb";
    std::ofstream(source, std::ios::binary) << "new notebook";
    struct Case {
        const char* name;
        std::function<void()> replace;
        // Compared whole here, not as a pattern, since the exception is caught in this process.
        std::string message;
    };
    for (const Case& c : {Case{"write", [&] { write_file_atomically(target, "new notebook"); },
                               "failed to write file at path: " + target.string() + ": replace: Permission denied"},
                          Case{"copy", [&] { copy_file_atomically(source, target); },
                               "failed to copy file from path: " + source.string() + " to " + target.string() +
                                   ": replace: Permission denied"}}) {
        SCOPED_TRACE(c.name);
        // Opening for writing needs a writable target: the first case creates it, and the second
        // finds the 0644 set at the end of the first.
        std::ofstream(target, std::ios::binary | std::ios::trunc) << "old notebook";
        // A POSIX rename asks for write permission on the directory, not on the file it replaces.
        // The refusal therefore has to come from the replacing code and not from the rename.
        fs::permissions(target, fs::perms(0444));
        try {
            c.replace();
            ADD_FAILURE() << "replaced a read-only file";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_EQ(read_all(target), "old notebook");
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0444));
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"notebook.ipynb", "source.ipynb"}));
        // Once its owner allows writing again, it is replaced as any other.
        fs::permissions(target, fs::perms(0644));
        c.replace();
        EXPECT_EQ(read_all(target), "new notebook");
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zarvo::host
