/*
 * Starts a child through posix_spawn and returns its pid, a pidfd and our ends of its piped
 * streams. `spawn_process` checks the texts, finds the executable, queues the descriptor and
 * directory changes in `FileActions` and the signal and group settings in `Attributes`, then
 * spawns. The child's pipe ends stay open in the parent until that call is over. Failures are
 * thrown as std::system_error, and the holders release what was set up so far.
 */
#include "runtime/process_spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "runtime/children_started.hpp"
#include "runtime/program_lookup.hpp"

namespace zarvo::runtime {
namespace {

// Relaxed order is enough because the count guards no other data. It rises as soon as posix_spawn
// succeeds, so a child killed below for want of a pidfd is counted too.
std::atomic<std::uint64_t> started{0};

// For program "foo" in "/tmp" the message starts: cannot start "foo" in "/tmp", then `what` if
// given; std::system_error appends the text of `error`.
[[noreturn]] void fail(const SpawnOptions& options, int error, std::string_view what = {}) {
    std::string message = "cannot start \"" + options.program + "\"";
    if (!options.working_directory.empty()) message += " in \"" + options.working_directory + "\"";
    if (!what.empty()) {
        message += ": ";
        message += what;
    }
    throw std::system_error(error, std::generic_category(), message);
}

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// posix_spawn takes C strings, which end at the first NUL: an argument of "a", NUL, "b" would
// reach the child as "a". Such texts are refused instead of being cut short.
void check_texts(const SpawnOptions& options) {
    bool bad = holds_nul(options.program) || holds_nul(options.working_directory);
    for (const std::string& arg : options.args) bad = bad || holds_nul(arg);
    if (options.environment) {
        for (const std::string& entry : *options.environment) bad = bad || holds_nul(entry);
    }
    if (bad) fail(options, EINVAL, "a NUL byte in the program, arguments, environment or directory");
    if (options.program.empty()) fail(options, EINVAL, "empty program name");
}

// A descriptor the child must receive as 0-2 is kept above 2 in the parent: were one of our standard
// descriptors closed, a pipe could land on 0-2 and be overwritten by an earlier redirection.
UniqueFd above_standard(UniqueFd fd) {
    if (fd.get() > 2) return fd;
    // Takes the lowest free descriptor from 3 up; the low original is closed when `fd` goes out of
    // scope.
    UniqueFd moved(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
    if (!moved) throw std::system_error(errno, std::generic_category(), "cannot duplicate a pipe");
    return moved;
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

Pipe make_pipe(const SpawnOptions& options) {
    int fds[2];
    // Close-on-exec is set as the pipe is created, so a child started by another thread at that
    // moment cannot inherit a write end and hold back the end of the stream.
    if (::pipe2(fds, O_CLOEXEC) != 0) fail(options, errno, "cannot create a pipe");
    Pipe pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
    pipe.read = above_standard(std::move(pipe.read));
    pipe.write = above_standard(std::move(pipe.write));
    return pipe;
}

// Owns the action list, so it is destroyed on a throw from `fail` as well. Not copyable, since two
// owners would destroy the same list.
class FileActions {
public:
    FileActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class Attributes {
public:
    Attributes() { ::posix_spawnattr_init(&attr_); }
    ~Attributes() { ::posix_spawnattr_destroy(&attr_); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    posix_spawnattr_t* get() { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

// Connects one standard stream of the child; returns our end when it is piped.
UniqueFd connect_stream(const SpawnOptions& options, FileActions& actions, Stdio mode, int target,
                        std::vector<UniqueFd>& child_ends) {
    bool child_reads = target == STDIN_FILENO;
    switch (mode) {
    // With no action queued the child keeps our descriptor, as the closing of descriptors starts
    // at 3.
    case Stdio::inherit: return {};
    case Stdio::null:
        ::posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", child_reads ? O_RDONLY : O_WRONLY, 0);
        return {};
    case Stdio::piped: {
        Pipe pipe = make_pipe(options);
        UniqueFd& child_end = child_reads ? pipe.read : pipe.write;
        ::posix_spawn_file_actions_adddup2(actions.get(), child_end.get(), target);
        // The queued dup2 names this descriptor by number and runs only during posix_spawn, so it
        // must stay open until then. Closing it afterwards matters as well: a write end left open
        // here would keep our reader from seeing the end of the stream.
        child_ends.push_back(std::move(child_end));
        return std::move(child_reads ? pipe.write : pipe.read);
    }
    }
    return {};
}

// The pointers borrow from `texts`, which must outlive them unchanged. The closing null ends the
// array, so an empty list gives an empty argument or environment block.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (const std::string& text : texts) result.push_back(const_cast<char*>(text.c_str()));
    result.push_back(nullptr);
    return result;
}

}  // namespace

SpawnedProcess spawn_process(const SpawnOptions& options) {
    check_texts(options);
    std::optional<std::string> executable = program_to_start(options.program, child_path_text(options.environment));
    if (!executable) fail(options, ENOENT, "not found along the PATH");

    SpawnedProcess spawned;
    FileActions actions;
    std::vector<UniqueFd> child_ends;  // closed here once the child holds its copies
    // Actions run in the order they are added, so the streams come first: closing everything from
    // 3 up any earlier would take away the pipe ends that dup2 needs.
    spawned.stdin_pipe = connect_stream(options, actions, options.stdin_mode, STDIN_FILENO, child_ends);
    spawned.stdout_pipe = connect_stream(options, actions, options.stdout_mode, STDOUT_FILENO, child_ends);
    spawned.stderr_pipe = connect_stream(options, actions, options.stderr_mode, STDERR_FILENO, child_ends);
    // Every descriptor of ours is close-on-exec already; this also covers ones a library opened without it.
    ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    // The directory changes before the exec, so a relative `executable` would be resolved from the
    // new one.
    if (!options.working_directory.empty()) {
        ::posix_spawn_file_actions_addchdir_np(actions.get(), options.working_directory.c_str());
    }

    Attributes attributes;
    // Ignored signals and the signal mask survive exec. Resetting both keeps the child from
    // inheriting, for example, the SIGPIPE that `process_hygiene` ignores.
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    sigset_t all;
    sigset_t none;
    ::sigfillset(&all);
    ::sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(attributes.get(), &all);
    ::posix_spawnattr_setsigmask(attributes.get(), &none);
    // A new session already makes the child leader of a new group, and a session leader may not
    // call setpgid, so the two flags are exclusive. Group 0 below means the child's own pid.
    if (options.new_session) {
        flags |= POSIX_SPAWN_SETSID;
    } else if (options.new_process_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        ::posix_spawnattr_setpgroup(attributes.get(), 0);
    }
    ::posix_spawnattr_setflags(attributes.get(), flags);

    std::vector<std::string> argv_texts;
    argv_texts.reserve(options.args.size() + 1);
    // argv[0] is the name as the caller gave it, while the file that runs is `executable`.
    argv_texts.push_back(options.program);
    argv_texts.insert(argv_texts.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv = pointers(argv_texts);
    std::vector<char*> envp;
    // A given but empty environment still passes an empty block; only an absent one falls back to
    // `environ`.
    if (options.environment) envp = pointers(*options.environment);

    pid_t pid = -1;
    // The error is the return value, not errno. With glibc it also covers failed actions and a
    // failed exec, so a missing working directory shows up here.
    int error = ::posix_spawn(&pid, executable->c_str(), actions.get(), attributes.get(), argv.data(),
                              options.environment ? envp.data() : environ);
    if (error != 0) fail(options, error);
    spawned.pid = pid;
    started.fetch_add(1, std::memory_order_relaxed);

    // The child stays a zombie until we reap it, so its pid cannot be reused before this pidfd exists.
    // Through syscall(): glibc 2.36's <sys/pidfd.h> lacks C linkage for C++. The kernel sets close-on-exec.
    spawned.pidfd = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!spawned.pidfd) {
        // Saved first because kill and waitpid may overwrite errno. The child is killed and reaped
        // here, as the caller gets no handle to do it with.
        int open_error = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        fail(options, open_error, "cannot open a pidfd");
    }
    return spawned;
}

std::uint64_t children_started() { return started.load(std::memory_order_relaxed); }

}  // namespace zarvo::runtime
