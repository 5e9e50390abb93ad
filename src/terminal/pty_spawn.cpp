/*
 * Starts a shell on the subordinate side of a pseudo-terminal and wraps it in a ShellProcess.
 * spawn_on_pty resolves the program, lets SpawnSetup record what the child does before exec, and
 * calls posix_spawn. The process is then held by pid for reaping and by pidfd for signalling.
 * Failures before the ShellProcess exists are thrown, and a child already started is killed and
 * reaped first.
 */
#include "terminal/pty_spawn.hpp"

#include "runtime/program_lookup.hpp"
#include "terminal/detail/os_error.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

namespace zarvo::terminal {

namespace {

// The child's own PATH decides, not this process's: the shell must be the one the child would find.
std::string resolve_program(const ShellCommand& command) {
    const auto found = runtime::program_to_start(command.program, runtime::child_path_text(command.environment));
    if (!found) throw detail::os_error("cannot start '" + command.program + "'", ENOENT);
    return *found;
}

// The pointers borrow from first and rest, which must stay alive and unchanged until posix_spawn
// returns. The closing null ends the array as exec requires.
std::vector<char*> c_strings(const std::string& first, const std::vector<std::string>& rest) {
    std::vector<char*> out;
    out.reserve(rest.size() + 2);
    out.push_back(const_cast<char*>(first.c_str()));
    for (const auto& s : rest) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

class SpawnSetup {
public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attr_);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // File actions run in the order they are added: the terminal becomes descriptor 0, is copied
    // to 1 and 2, and only then is everything from 3 up closed.
    void configure(const std::string& subordinate_path, const std::string& working_directory) {
        // setsid runs before the file actions, so opening the subordinate without O_NOCTTY makes
        // it the new session's controlling terminal, which job control needs.
        check(::posix_spawn_file_actions_addopen(&actions_, 0, subordinate_path.c_str(), O_RDWR, 0));
        check(::posix_spawn_file_actions_adddup2(&actions_, 0, 1));
        check(::posix_spawn_file_actions_adddup2(&actions_, 0, 2));
        check(::posix_spawn_file_actions_addclosefrom_np(&actions_, 3));
        if (!working_directory.empty()) {
            check(::posix_spawn_file_actions_addchdir_np(&actions_, working_directory.c_str()));
        }
        // Ignored signals and the signal mask survive exec. Resetting both keeps the shell from
        // inheriting, say, an ignored SIGHUP, which would defeat the manager's hang-up.
        sigset_t all;
        sigset_t none;
        ::sigfillset(&all);
        ::sigemptyset(&none);
        check(::posix_spawnattr_setsigdefault(&attr_, &all));
        check(::posix_spawnattr_setsigmask(&attr_, &none));
        check(::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
    }

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attr() const { return &attr_; }

private:
    // The posix_spawn helpers return their error number instead of setting errno.
    static void check(int err) {
        if (err != 0) throw detail::os_error("prepare spawn", err);
    }
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
};

void reap(pid_t pid) noexcept {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

// A pidfd keeps referring to this one process, so a signal sent after the shell was reaped cannot
// hit another that reuses its pid. The result is ignored, as the shell may already be gone.
void ShellProcess::signal(int sig) const noexcept { ::pidfd_send_signal(pidfd_.get(), sig, nullptr, 0); }

// Blocks until the shell ends and reaps it. An exit with status 3 gives 3, death by a signal gives
// 1, and a failed wait gives -1, as when the shell has already been reaped.
std::int32_t ShellProcess::wait_exit_code() const noexcept {
    int status = 0;
    while (true) {
        if (::waitpid(pid_, &status, 0) >= 0) break;
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 1;
}

std::shared_ptr<ShellProcess> spawn_on_pty(const ShellCommand& command, const std::string& subordinate_path) {
    const std::string program = resolve_program(command);
    SpawnSetup setup;
    setup.configure(subordinate_path, command.working_directory);
    // The shell sees the name as given in argv[0], while posix_spawn gets the resolved path.
    const auto argv = c_strings(command.program, command.args);
    std::vector<char*> envp;
    envp.reserve(command.environment.size() + 1);
    for (const auto& entry : command.environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    pid_t pid = 0;
    if (const int err = ::posix_spawn(&pid, program.c_str(), setup.actions(), setup.attr(), argv.data(), envp.data());
        err != 0) {
        throw detail::os_error("cannot start '" + command.program + "'", err);
    }
    runtime::UniqueFd pidfd(::pidfd_open(pid, 0));
    if (!pidfd) {
        // Saved first, since kill and waitpid may overwrite errno.
        const int err = errno;
        ::kill(pid, SIGKILL);
        reap(pid);
        throw detail::os_error("pidfd_open", err);
    }
    return std::make_shared<ShellProcess>(pid, std::move(pidfd));
}

}  // namespace zarvo::terminal
