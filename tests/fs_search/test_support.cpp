/*
 * Gives each test a temporary directory and runs external programs in it. While a TempTree exists,
 * HOME and XDG_CONFIG_HOME of the whole process point into it, and run_command passes that
 * environment on, so the child programs and the code under test read the same configuration. The
 * destructor deletes the directory and restores both variables, so trees that overlap must be
 * destroyed in reverse order of creation.
 */
#include "test_support.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zarvo::fs_search::testing {

TempTree::TempTree() {
    // mkdtemp replaces the X characters in place, which is why the name has to be in a writable
    // string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "zarvo-search-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    std::filesystem::create_directories(dir_ / "root");
    std::filesystem::create_directories(dir_ / "home");
    std::filesystem::create_directories(dir_ / "xdg");
    // The old values are copied before setenv below, which may invalidate the pointers from
    // getenv. The flags keep an unset variable apart from an empty one.
    if (const char* h = std::getenv("HOME")) had_home_ = true, old_home_ = h;
    if (const char* x = std::getenv("XDG_CONFIG_HOME")) had_xdg_ = true, old_xdg_ = x;
    ::setenv("HOME", (dir_ / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "xdg").c_str(), 1);
}

TempTree::~TempTree() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    if (had_home_)
        ::setenv("HOME", old_home_.c_str(), 1);
    else
        ::unsetenv("HOME");
    if (had_xdg_)
        ::setenv("XDG_CONFIG_HOME", old_xdg_.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

void TempTree::write(const std::string& rel, const std::string& content) const {
    const auto p = dir_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

void TempTree::mkdir(const std::string& rel) const { std::filesystem::create_directories(dir_ / rel); }

std::string run_command(const std::vector<std::string>& argv, const std::string& cwd, int* status,
                        const std::string& input) {
    int out[2], in[2];
    // Close-on-exec keeps the child from inheriting the parent's pipe ends. If it held the write
    // end of its own input, it would never see the end of that input. The dup2 copies on 0 and 1
    // stay open.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(in[0]);
    if (rc != 0) {
        ::close(out[0]);
        ::close(in[1]);
        throw std::runtime_error("cannot run " + argv[0]);
    }
    // Input is written on its own thread while this one reads. Done in turn, both processes could
    // block on full pipes once input and output are large.
    std::thread writer([fd = in[1], &input] {
        std::size_t done = 0;
        while (done < input.size()) {
            const ssize_t n = ::write(fd, input.data() + done, input.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    std::string text;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    writer.join();
    int st = 0;
    ::waitpid(pid, &st, 0);
    // A child ended by a signal has no exit code and gives -1.
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return text;
}

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Empty pieces in the middle are kept: a, two newlines, b and a newline give a, an empty
    // string and b.
    while (start < text.size()) {
        const auto at = text.find(sep, start);
        if (at == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    return out;
}

}  // namespace zarvo::fs_search::testing
