/*
 * Puts the test process into a bad starting state, calls process_hygiene(), and reads the result
 * back from the kernel: where descriptors 0 to 2 point, how a write to a broken pipe fails, and
 * whether a child's exit status can be collected. Descriptors and signal dispositions belong to
 * the whole process. The descriptor test therefore gathers its findings into locals, restores the
 * streams, and only then asserts.
 */
#include "runtime/process_hygiene.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace zarvo::runtime {
namespace {

std::string target_of(int fd) {
    std::error_code error;
    auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    return error ? "(closed)" : target.string();
}

TEST(ProcessHygiene, ReopensClosedStandardDescriptorsOnDevNull) {
    const std::vector<std::vector<int>> cases = {{0}, {1}, {2}, {0, 2}, {0, 1, 2}};
    for (const auto& closed : cases) {
        // Keep copies so the test's own streams come back afterwards; nothing may print meanwhile.
        int saved[3] = {::fcntl(0, F_DUPFD_CLOEXEC, 10), ::fcntl(1, F_DUPFD_CLOEXEC, 10),
                        ::fcntl(2, F_DUPFD_CLOEXEC, 10)};
        // The copies were requested at 10 or above, so the numbers closed here stay free for
        // process_hygiene() to fill.
        for (int fd : closed) ::close(fd);
        process_hygiene();
        std::string targets[3] = {target_of(0), target_of(1), target_of(2)};
        int flags[3] = {::fcntl(0, F_GETFD), ::fcntl(1, F_GETFD), ::fcntl(2, F_GETFD)};
        // dup2 does not carry FD_CLOEXEC over, so the restored streams survive exec although their
        // saved copies would not.
        for (int fd = 0; fd < 3; ++fd) {
            ::dup2(saved[fd], fd);
            ::close(saved[fd]);
        }
        for (int fd : closed) {
            EXPECT_EQ(targets[fd], "/dev/null") << "fd " << fd;
            EXPECT_EQ(flags[fd] & FD_CLOEXEC, 0) << "fd " << fd << " must survive exec";
        }
    }
}

TEST(ProcessHygiene, IgnoresSigpipeSoWritesFailWithEpipe) {
    ::signal(SIGPIPE, SIG_DFL);
    // An earlier test in this process may have left SIGPIPE ignored; without the reset to SIG_DFL
    // above, this call would prove nothing.
    process_hygiene();
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::close(fds[0]);
    errno = 0;
    EXPECT_EQ(::write(fds[1], "x", 1), -1);  // would have killed the test without the hygiene
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[1]);
}

// Inherited from a launcher, an ignored SIGCHLD would let the kernel reap our children unasked.
TEST(ProcessHygiene, AChildsExitStatusCanBeWaitedForEvenWhenSigchldCameIgnored) {
    ::signal(SIGCHLD, SIG_IGN);
    process_hygiene();
    const pid_t child = ::fork();
    if (child == 0) ::_exit(7);
    ASSERT_GT(child, 0);
    int status = 0;
    // Were SIGCHLD still ignored, the kernel would discard the status and waitpid would return -1
    // with ECHILD.
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
    ::signal(SIGCHLD, SIG_DFL);
}

}  // namespace
}  // namespace zarvo::runtime
