/*
 * Starts child processes for the kernel tests and supplies the directories, environments and
 * failure checks around them. One spawn helper serves two paths: run_process hands the child a
 * pipe as standard output, reads it to the end and then reaps the child, while ChildGroup gives
 * the child its own process group and leaves its output alone until kill ends the group. A failed
 * spawn, pipe or mkdtemp throws, whereas a bad python exit or an absent KernelFailure is recorded
 * as a gtest failure and the helper still returns.
 */
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace zarvo::kernel::testing {
namespace {

// The pointers borrow the strings' own buffers, so texts must outlive the result unchanged. The
// closing nullptr is the terminator posix_spawn needs.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (const auto& text : texts) result.push_back(const_cast<char*>(text.c_str()));
    result.push_back(nullptr);
    return result;
}

// argv must not be empty: its first element is also the program's path, which posix_spawn does not
// look up in PATH. A negative stdout_fd leaves the child the parent's standard output.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int stdout_fd, bool own_group) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate loses close-on-exec, so it survives into the program while the pipe's original
    // descriptors close.
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Blocked and ignored signals are inherited across exec; resetting both lets the child be
    // interrupted whatever the calling thread had masked.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (own_group) flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setflags(&attributes, flags);
    // Group 0 means a new group whose id is the child's pid, which ChildGroup::kill relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    auto args = pointers(argv);
    auto vars = pointers(env);
    pid_t pid = -1;
    int error = ::posix_spawn(&pid, argv.front().c_str(), &actions, &attributes, args.data(), vars.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error number instead of setting errno.
    if (error != 0) throw std::runtime_error("spawn " + argv.front() + ": " + std::strerror(error));
    return pid;
}

}  // namespace

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zarvo-kernel-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real name.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Taking an error_code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = spawn(argv, env, fds[1], false);
    ::close(fds[1]);
    ProcessResult result;
    char chunk[4096];
    // Reading comes before waitpid, since a child that fills the pipe would block and never exit.
    // End of file needs every write end closed, the parent's included.
    for (;;) {
        ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.out.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by signal follows the shell's convention: SIGKILL, 9, gives 137.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// The child gets these variables and no others, as spawn passes on nothing of the test's own
// environment. The directories are only named here, not created.
std::vector<std::string> isolated_environment(const std::filesystem::path& root) {
    auto at = [&](const char* sub) { return (root / sub).string(); };
    return {
        "PATH=/usr/bin:/bin",
        "HOME=" + at("home"),
        "XDG_CONFIG_HOME=" + at("home/.config"),
        "XDG_DATA_HOME=" + at("home/.local/share"),
        "XDG_CACHE_HOME=" + at("home/.cache"),
        "JUPYTER_CONFIG_DIR=" + at("home/.jupyter"),
        "JUPYTER_DATA_DIR=" + at("home/.local/share/jupyter"),
        "JUPYTER_RUNTIME_DIR=" + at("home/.local/share/jupyter/runtime"),
        "IPYTHONDIR=" + at("home/.ipython"),
        "PYTHONDONTWRITEBYTECODE=1",
        "LANG=C.UTF-8",
    };
}

std::string run_python(const std::filesystem::path& root, const std::string& script,
                       const std::vector<std::string>& args) {
    std::vector<std::string> argv{system_python, "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessResult result = run_process(argv, isolated_environment(root));
    EXPECT_EQ(result.exit_code, 0) << "python failed: " << script;
    return result.out;
}

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    // The unsigned type keeps bytes from 0x80 up from giving a negative index: 0xaf becomes "af".
    for (unsigned char byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

ChildGroup::ChildGroup(const std::vector<std::string>& argv, const std::vector<std::string>& env)
    : pid_(spawn(argv, env, -1, true)) {}

ChildGroup::~ChildGroup() { kill(); }

void ChildGroup::kill() {
    // Once reaped, the pid may belong to another process, so a second call, such as the
    // destructor's after an explicit kill, must not signal it.
    if (reaped_) return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
}

std::filesystem::path test_source(const std::string& name) {
    return std::filesystem::path(ZARVO_KERNEL_TEST_SOURCES) / name;
}

KernelError failure_of(const std::function<void()>& action) {
    // Exceptions of other types pass through to the caller.
    try {
        action();
    } catch (const KernelFailure& failure) {
        return failure.error();
    }
    ADD_FAILURE() << "no failure";
    return {};
}

}  // namespace zarvo::kernel::testing
