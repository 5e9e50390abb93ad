/*
 * Checks how a child is started: which file is run, in which directory, with what environment,
 * signal state and standard streams, and how a failed start is reported. Most tests fill in
 * SpawnOptions, run the child through run_program_blocking and judge by what it prints about
 * itself. The failure and stream tests call ChildProcess::spawn directly, since they look at the
 * start itself or at a child that is still running. Several tests change state of the whole test
 * process, such as its PATH, current directory or signal handling, because that is what a child
 * could inherit.
 */
#include "runtime/child_process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <boost/asio/use_awaitable.hpp>

#include <cstdint>
#include <sstream>

#include "child_process_test_support.hpp"
#include "runtime/child_process_run.hpp"
#include "runtime/process_spawn_env.hpp"

namespace zarvo::runtime {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

using ChildProcessSpawn = testing::ProcessTest;

SpawnOptions program(std::string name, std::vector<std::string> args = {}) {
    SpawnOptions options;
    options.program = std::move(name);
    options.args = std::move(args);
    return options;
}

TEST_F(ChildProcessSpawn, LooksTheProgramUpAlongTheChildsPath) {
    TempDir tmp;
    tmp.write("child-bin/zarvo-lookup-probe", "#!/bin/sh\necho child-bin\n");
    tmp.write("parent-bin/zarvo-lookup-probe", "#!/bin/sh\necho parent-bin\n");
    std::string child_bin = (tmp.path() / "child-bin").string();
    std::string parent_bin = (tmp.path() / "parent-bin").string();
    ::setenv("PATH", (parent_bin + ":/usr/bin:/bin").c_str(), 1);

    struct Case {
        const char* label;
        // No value means the child inherits our environment; a vector replaces it entirely, PATH
        // included.
        std::optional<std::vector<std::string>> environment;
        std::optional<std::string> output;  // none: not found
    };
    // Both probes have the same name and print their folder, so the output tells which one ran.
    // The third case has no /bin on its PATH, yet the script works: its first line names /bin/sh
    // by full path and echo is built into the shell.
    const Case cases[] = {
        {"found on the child's PATH, absent from ours", std::vector<std::string>{"PATH=" + child_bin + ":/bin"},
         "child-bin\n"},
        {"on our PATH, absent from the child's", std::vector<std::string>{"PATH=/usr/bin:/bin"}, std::nullopt},
        {"the child's PATH wins over ours", std::vector<std::string>{"PATH=" + child_bin + ":" + parent_bin},
         "child-bin\n"},
        {"inheriting our environment uses our PATH", std::nullopt, "parent-bin\n"},
    };
    for (const Case& c : cases) {
        SpawnOptions options = program("zarvo-lookup-probe");
        options.environment = c.environment;
        if (c.output) {
            ProgramOutput out = run_program_blocking(options);
            EXPECT_EQ(out.stdout_text, *c.output) << c.label;
            EXPECT_TRUE(out.status.success()) << c.label;
        } else {
            try {
                run_program_blocking(options);
                ADD_FAILURE() << c.label << ": started";
            } catch (const std::system_error& error) {
                EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory) << c.label;
                // The message must carry the quoted program name as well as the cause, since the
                // error code alone would not say which program was missing.
                EXPECT_NE(std::string(error.what()).find("\"zarvo-lookup-probe\""), std::string::npos) << error.what();
                EXPECT_NE(std::string(error.what()).find("not found"), std::string::npos) << error.what();
            }
        }
    }
}

// The lookup looks from our own directory; a child started in another one (a server in the workspace
// the page named) still runs the file that was looked at, not a file of the same name planted there.
TEST_F(ChildProcessSpawn, RunsTheProgramFoundAlongARelativeEntryNotOneInTheChildsDirectory) {
    TempDir tmp;
    // Each folder gets the probe both at its top and in bin, so all three PATH entries below match
    // in either directory and only the printed name shows which file was run.
    for (const char* folder : {"ours", "work"}) {
        const std::string script = std::string("#!/bin/sh\necho ") + folder + "\n";
        tmp.write(std::string(folder) + "/zarvo-lookup-probe", script);
        tmp.write(std::string(folder) + "/bin/zarvo-lookup-probe", script);
    }
    // Remembers the current directory before the change below and puts it back on every way out.
    // Being declared after tmp, it is destroyed first, so the process has left the temporary
    // directory before that is removed.
    struct Restore {
        fs::path before = fs::current_path();
        ~Restore() { fs::current_path(before); }
    } restore;
    fs::current_path(tmp.path() / "ours");
    for (const char* entry : {"bin", ".", "./bin/"}) {
        SpawnOptions options = program("zarvo-lookup-probe");
        options.environment = std::vector<std::string>{std::string("PATH=") + entry + ":/usr/bin:/bin"};
        options.working_directory = (tmp.path() / "work").string();
        // With the entry "bin", the lookup finds ours/bin/zarvo-lookup-probe. If that relative
        // path were resolved again after the change to work, the child would print "work".
        EXPECT_EQ(run_program_blocking(options).stdout_text, "ours\n") << "PATH entry " << entry;
    }
}

TEST_F(ChildProcessSpawn, FailuresNameTheProgramAndTheCause) {
    TempDir tmp;
    // Without any execute bit the start is refused even for root.
    fs::path not_executable = tmp.write("data.sh", "#!/bin/sh\n", fs::perms::owner_read);
    struct Case {
        SpawnOptions options;
        std::errc code;
        std::string text;
    };
    SpawnOptions missing_dir = program("/bin/true");
    // /bin/true exists, so here the missing file error comes from the directory, and the message
    // has to name it too.
    missing_dir.working_directory = (tmp.path() / "gone").string();
    // The explicit length 3 keeps the NUL inside the string; built from the literal alone it would
    // end at "a".
    SpawnOptions nul_arg = program("/bin/echo", {std::string("a\0b", 3)});
    // A bare name is searched for and reported as "not found along the PATH", while a name with a
    // slash is taken as a path and reported with the system's own text.
    const Case cases[] = {
        {program("zarvo-no-such-program"), std::errc::no_such_file_or_directory,
         "cannot start \"zarvo-no-such-program\": not found along the PATH"},
        {program("/nonexistent/zarvo-prog"), std::errc::no_such_file_or_directory,
         "cannot start \"/nonexistent/zarvo-prog\": No such file or directory"},
        {program(not_executable.string()), std::errc::permission_denied,
         "cannot start \"" + not_executable.string() + "\": Permission denied"},
        {missing_dir, std::errc::no_such_file_or_directory,
         "cannot start \"/bin/true\" in \"" + missing_dir.working_directory + "\": No such file or directory"},
        {program(""), std::errc::invalid_argument, "empty program name"},
        {nul_arg, std::errc::invalid_argument, "a NUL byte"},
    };
    // The context is never run: these errors have to come out of spawn itself, not out of a later
    // wait.
    asio::io_context context;
    for (const Case& c : cases) {
        try {
            ChildProcess::spawn(context.get_executor(), c.options);
            ADD_FAILURE() << c.text << ": started";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), c.code) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.text), std::string::npos) << error.what();
        }
    }
    // A start that failed must not leave an unreaped child behind either.
    EXPECT_TRUE(testing::zombie_children().empty());
}

TEST_F(ChildProcessSpawn, StartsInTheWorkingDirectory) {
    TempDir tmp;
    fs::create_directories(tmp.path() / "work dir");
    // With -P, pwd prints the path with symbolic links resolved, so the expected value is made
    // canonical; the temporary directory may itself lie behind a link.
    SpawnOptions options = program("/bin/pwd", {"-P"});
    options.working_directory = (tmp.path() / "work dir").string();
    EXPECT_EQ(run_program_blocking(options).stdout_text, fs::canonical(tmp.path() / "work dir").string() + "\n");

    // A relative program name is taken from the child's directory, as a shell's "cd dir && ./x" would.
    tmp.write("work dir/here.sh", "#!/bin/sh\necho here\n");
    options.program = "./here.sh";
    options.args.clear();
    EXPECT_EQ(run_program_blocking(options).stdout_text, "here\n");
}

TEST_F(ChildProcessSpawn, GetsExactlyTheEnvironmentGiven) {
    // Given by full path because the environments below hold no PATH. The exact comparison also
    // fixes the order of the entries and shows that nothing is added.
    SpawnOptions options = program("/usr/bin/env");
    options.environment = std::vector<std::string>{"ZARVO_A=1", "ZARVO_B=two words", "EMPTY="};
    EXPECT_EQ(run_program_blocking(options).stdout_text, "ZARVO_A=1\nZARVO_B=two words\nEMPTY=\n");

    // An empty vector is a value: the child gets no variables at all, unlike the reset() further
    // down, which goes back to inheriting.
    options.environment = std::vector<std::string>{};
    EXPECT_EQ(run_program_blocking(options).stdout_text, "");

    ::setenv("ZARVO_INHERITED_MARK", "from parent", 1);
    // The copy is taken after the setenv, so it already holds the mark. Not finding "from parent"
    // afterwards shows that the old entry was replaced rather than joined by a second one.
    std::vector<std::string> adjusted = current_environment();
    set_environment_value(adjusted, "ZARVO_INHERITED_MARK", "replaced");
    options.environment = adjusted;
    std::string with_adjusted = run_program_blocking(options).stdout_text;
    EXPECT_NE(with_adjusted.find("ZARVO_INHERITED_MARK=replaced\n"), std::string::npos);
    EXPECT_EQ(with_adjusted.find("from parent"), std::string::npos);

    options.environment.reset();
    EXPECT_NE(run_program_blocking(options).stdout_text.find("ZARVO_INHERITED_MARK=from parent\n"), std::string::npos);
}

// The signals a process has blocked and ignored, from the hexadecimal masks in /proc/self/status.
std::pair<std::uint64_t, std::uint64_t> blocked_and_ignored(const std::string& status_lines) {
    // Starting with all bits set makes a missing line fail the checks instead of passing as an
    // empty mask. Signal n is bit n - 1, so a mask of 200 in hexadecimal, bit 9, means signal 10.
    std::uint64_t blocked = ~0ull, ignored = ~0ull;
    std::istringstream in(status_lines);
    std::string key, mask;
    while (in >> key >> mask) (key == "SigBlk:" ? blocked : ignored) = std::stoull(mask, nullptr, 16);
    return {blocked, ignored};
}

TEST_F(ChildProcessSpawn, ChildStartsWithDefaultSignalsAndAnEmptyMask) {
    // Ignored and blocked signals survive exec unless the spawn resets them.
    ::signal(SIGUSR2, SIG_IGN);
    ::signal(SIGINT, SIG_IGN);
    sigset_t blocked;
    ::sigemptyset(&blocked);
    ::sigaddset(&blocked, SIGUSR1);
    ::sigaddset(&blocked, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    // The spawn has to happen while the signals are still ignored and blocked, as the state is
    // undone right after it. /proc/self is grep's own entry, so the lines describe the child.
    ProgramOutput out = run_program_blocking(program("/bin/grep", {"-E", "^Sig(Blk|Ign):", "/proc/self/status"}));
    ::pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
    ::signal(SIGUSR2, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    auto [child_blocked, child_ignored] = blocked_and_ignored(out.stdout_text);
    EXPECT_EQ(child_blocked, 0u) << out.stdout_text;
    // glibc 2.36's posix_spawn leaves its two internal signals (32 and 33, below SIGRTMIN) ignored; no
    // program on glibc can use them, so only every other signal is checked.
    constexpr std::uint64_t glibc_internal = (1ull << 31) | (1ull << 32);
    EXPECT_EQ(child_ignored & ~glibc_internal, 0u) << out.stdout_text;
    // Guards the mask above: bits 31 and 32 are the internal signals only as long as the usable
    // real-time signals start at 34.
    EXPECT_EQ(SIGRTMIN, 34);
}

TEST_F(ChildProcessSpawn, PipelineInTheChildEndsQuietlyOnSigpipe) {
    // We ignore SIGPIPE ourselves; the child must not inherit that, or `yes` reports a broken pipe.
    SpawnOptions options = program("/bin/sh", {"-c", "yes | head -1"});
    ProgramOutput out = run_program_blocking(options);
    // The status is that of head, the last command in the pipeline, so it would not reveal a
    // complaint from yes; the empty stderr below does.
    EXPECT_TRUE(out.status.success()) << out.status.describe();
    EXPECT_EQ(out.stdout_text, "y\n");
    EXPECT_EQ(out.stderr_text, "");
}

TEST_F(ChildProcessSpawn, StandardStreamsArePipedNullOrInherited) {
    // A long sleep keeps the child alive while its descriptors are read from /proc.
    SpawnOptions options = program("/bin/sleep", {"1000"});
    options.stdin_mode = Stdio::null;
    options.stdout_mode = Stdio::piped;
    options.stderr_mode = Stdio::inherit;
    asio::io_context context;
    ChildProcess child = ChildProcess::spawn(context.get_executor(), options);
    auto target = [&](int fd) {
        return fs::read_symlink("/proc/" + std::to_string(child.pid()) + "/fd/" + std::to_string(fd)).string();
    };
    EXPECT_EQ(target(0), "/dev/null");
    EXPECT_TRUE(target(1).starts_with("pipe:")) << target(1);
    EXPECT_EQ(target(2), fs::read_symlink("/proc/self/fd/2").string());
    // Only a piped stream has a pipe object: asking for the others throws, while taking them gives
    // an empty optional. A pipe can be taken once, so the second take_stdout is empty too.
    EXPECT_THROW(child.stdin_pipe(), std::logic_error);
    EXPECT_THROW(child.stderr_pipe(), std::logic_error);
    EXPECT_FALSE(child.take_stdin().has_value());
    EXPECT_TRUE(child.take_stdout().has_value());
    EXPECT_FALSE(child.take_stdout().has_value());
    // The kill must come before the wait, which would otherwise last the full 1000 seconds.
    child.signal(SIGKILL);
    EXPECT_EQ(child.wait_blocking().signal, SIGKILL);
}

}  // namespace
}  // namespace zarvo::runtime
