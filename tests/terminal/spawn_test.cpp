// Which program starts, with which arguments, environment and directory; and failed spawns.
#include "terminal_fixture.hpp"

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdlib.h>

namespace zarvo::terminal::testing {
namespace {

using ::testing::HasSubstr;

// Restores one environment variable of this process when it goes out of scope.
class ScopedEnv {
public:
    // A null value unsets the variable. The old value is copied first, because setenv may
    // invalidate the string getenv returned. The name is kept as a bare pointer, so it must
    // outlive the object, as the string literals passed here do.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = ::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    // Holds nothing if the variable was unset, so the destructor unsets it again; one that was set
    // but empty comes back as empty.
    std::optional<std::string> old_;
};

// The count includes ".", ".." and the descriptor opendir itself holds, so only a comparison of
// two counts means anything.
std::size_t open_fd_count() {
    std::size_t count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (::readdir(dir)) ++count;
    ::closedir(dir);
    return count;
}

// Children of this process that ended and were never reaped.
int zombie_children() {
    int zombies = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // Entries of /proc that are not processes, and processes that vanish during the scan,
        // yield no line and are skipped.
        if (!std::getline(stat, line)) continue;
        // "pid (comm) state ppid ...": comm may hold spaces, so parse after the last ')'.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        // For "42 (a) b) Z 7" the rest is " Z 7", so state is Z and ppid is 7.
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == ::getpid() && state == 'Z') ++zombies;
    }
    return zombies;
}

using SpawnTest = TerminalTest;

// Each fake shell prints its arguments and its own path, then exits. "$*" joins the arguments with
// spaces, so the two for fish read as "-l -i". Bash and bash5 show that letter case and the whole
// name count.
TEST_F(SpawnTest, LoginArgumentsFollowTheExactFileName) {
    struct Case {
        std::string name;
        std::string args;
    };
    const Case cases[] = {
        {"bash", "-l"}, {"zsh", "-l"}, {"fish", "-l -i"}, {"sh", ""}, {"Bash", ""}, {"bash5", ""}, {"dash", ""},
    };
    for (const auto& c : cases) {
        const auto shell = scratch_dir("login") / c.name;
        write_script(shell, "#!/bin/dash\nprintf 'ARGS[%s] ZERO[%s]\\n' \"$*\" \"$0\"\n");
        const auto info = manager->spawn(shell.string(), std::nullopt, 80, 24);
        EXPECT_EQ(info.shell, shell.string());
        EXPECT_EQ(recorder.wait_for_exit(info.session_id), 0);
        EXPECT_THAT(recorder.output_of(info.session_id), HasSubstr("ARGS[" + c.args + "] ZERO[" + shell.string() + "]"))
            << c.name;
    }
}

TEST_F(SpawnTest, NoShellArgumentAndNoShellVariableStartsBashAsLoginShell) {
    for (const std::optional<std::string>& requested : {std::optional<std::string>(), std::optional<std::string>("")}) {
        const auto info = manager->spawn(requested, std::nullopt, 80, 24);
        EXPECT_EQ(info.shell, "/bin/bash");
        recorder.wait_for_output(info.session_id, bash_prompt);
        // The terminal echoes the typed line too, but that holds LOGIN_$((40+2)); LOGIN_42 can
        // only come from the command running, which it does when shopt finds a login shell.
        run_and_expect(info, "shopt -q login_shell && echo LOGIN_$((40+2))", "LOGIN_42");
        manager->kill(info.session_id);
    }
}

TEST_F(SpawnTest, ShellVariableIsUsedWhenNoShellArgumentIsGiven) {
    const auto shell = scratch_dir("shellvar") / "myshell";
    write_script(shell, "#!/bin/dash\necho FROM_SHELL_VARIABLE\n");
    ScopedEnv env("SHELL", shell.c_str());
    const auto info = manager->spawn(std::nullopt, std::nullopt, 80, 24);
    EXPECT_EQ(info.shell, shell.string());
    EXPECT_EQ(recorder.wait_for_exit(info.session_id), 0);
    EXPECT_THAT(recorder.output_of(info.session_id), HasSubstr("FROM_SHELL_VARIABLE"));
}

TEST_F(SpawnTest, EnvironmentGetsTermAndColortermOverInheritedValues) {
    ScopedEnv term("TERM", "dumb");
    ScopedEnv colorterm("COLORTERM", "nope");
    // Shows that the rest of the environment is passed on while TERM and COLORTERM are replaced.
    ScopedEnv marker("ZARVO_INHERITED_MARKER", "kept");
    const auto info = manager->spawn(std::string("/bin/dash"), std::nullopt, 80, 24);
    run_and_expect(info, "echo \"T=$TERM C=$COLORTERM M=$ZARVO_INHERITED_MARKER\"",
                   "T=xterm-256color C=truecolor M=kept");
}

TEST_F(SpawnTest, WorkingDirectoryIsTheArgumentOrElseHome) {
    const auto existing = scratch_dir("cwd");
    const std::string home = scratch_dir("home").string();
    ScopedEnv home_variable("HOME", home.c_str());
    // reported is what info.cwd must hold, actual is where the shell must start. They differ for a
    // missing directory: its path is reported as asked, yet the shell opens in HOME. With no
    // argument or an empty one, reported stays empty.
    struct Case {
        std::optional<std::string> cwd;
        std::string reported;
        std::string actual;
    };
    const Case cases[] = {
        {std::nullopt, "", home},
        {std::string(""), "", home},
        {existing.string(), existing.string(), existing.string()},
        {(existing / "missing").string(), (existing / "missing").string(), home},
    };
    for (const auto& c : cases) {
        const auto info = manager->spawn(std::string("/bin/dash"), c.cwd, 80, 24);
        EXPECT_EQ(info.cwd, c.reported);
        // pwd -P and canonical both resolve symbolic links, so the paths match even if the scratch
        // directory lies behind one.
        run_and_expect(info, "echo \"PWD[$(pwd -P)]\"", "PWD[" + std::filesystem::canonical(c.actual).string() + "]");
        manager->kill(info.session_id);
    }
}

// A shell named by its bare name along a PATH holding "." is the file found from our own directory,
// not a file of the same name in the folder the terminal opens in.
TEST_F(SpawnTest, ShellFoundAlongARelativePathEntryIsNeverOneInTheTerminalsFolder) {
    const auto ours = scratch_dir("ours");
    const auto work = scratch_dir("work");
    write_script(ours / "zarvo-probe-shell", "#!/bin/dash\necho FROM[ours]\n");
    write_script(work / "zarvo-probe-shell", "#!/bin/dash\necho FROM[work]\n");
    ScopedEnv path("PATH", ".:/usr/bin:/bin");
    // The working directory belongs to the whole process, so later tests would inherit a change.
    // before is taken when restore is constructed, ahead of the switch to ours, and the destructor
    // puts it back even if spawn throws.
    struct Restore {
        std::filesystem::path before = std::filesystem::current_path();
        ~Restore() { std::filesystem::current_path(before); }
    } restore;
    std::filesystem::current_path(ours);
    // Both folders hold a script of this name, so the printed word tells which one ran: "." must
    // mean ours although the shell starts in work.
    const auto info = manager->spawn(std::string("zarvo-probe-shell"), work.string(), 80, 24);
    EXPECT_EQ(recorder.wait_for_exit(info.session_id), 0);
    EXPECT_THAT(recorder.output_of(info.session_id), HasSubstr("FROM[ours]"));
}

TEST_F(SpawnTest, ShellThatCannotStartFailsAndLeavesNothingBehind) {
    const auto fds_before = open_fd_count();
    const auto not_executable = scratch_dir("noexec") / "shell";
    write_script(not_executable, "#!/bin/dash\n");
    std::filesystem::permissions(not_executable, std::filesystem::perms::owner_read);
    struct Case {
        std::optional<std::string> shell;
        std::optional<std::string> shell_variable;
    };
    const Case cases[] = {
        {std::string("/nonexistent/zsh"), std::nullopt},
        {std::string("zarvo-no-such-shell"), std::nullopt},
        {not_executable.string(), std::nullopt},
        {std::nullopt, std::string("")},  // SHELL set but empty: the empty program cannot start
    };
    for (const auto& c : cases) {
        // Set anew for each case and restored at the end of each round; nullptr unsets SHELL,
        // which is a different case from the empty string in the last row.
        ScopedEnv env("SHELL", c.shell_variable ? c.shell_variable->c_str() : nullptr);
        try {
            manager->spawn(c.shell, std::nullopt, 80, 24);
            ADD_FAILURE() << "spawn succeeded for " << c.shell.value_or("$SHELL");
        } catch (const TerminalError& error) {
            EXPECT_EQ(error.kind, TerminalErrorKind::spawn_failed);
            EXPECT_FALSE(error.details.empty());
            if (c.shell) {
                EXPECT_THAT(error.details, HasSubstr(*c.shell));
            }
        }
    }
    EXPECT_TRUE(manager->list().empty());
    // No spawn succeeds in this test, so an event here would come from a failed one.
    EXPECT_EQ(recorder.event_count(), 0u);
    // A session of an earlier test may still be closing its descriptors meanwhile; none may be added.
    EXPECT_LE(open_fd_count(), fds_before);
    EXPECT_EQ(zombie_children(), 0);
}

TEST_F(SpawnTest, ListIsEmptyWithoutSessionsAndHoldsEveryLiveSession) {
    EXPECT_TRUE(manager->list().empty());
    const auto a = manager->spawn(std::string("/bin/dash"), std::nullopt, 80, 24);
    // Gets a directory of its own, so the cwd check below can tell the two entries apart.
    const auto b = manager->spawn(std::string("/bin/dash"), std::string("/"), 80, 24);
    EXPECT_NE(a.session_id, b.session_id);
    auto listed = manager->list();
    ASSERT_EQ(listed.size(), 2u);
    std::sort(listed.begin(), listed.end(), [&](const auto& x, const auto&) { return x.session_id == a.session_id; });
    EXPECT_EQ(listed[0].session_id, a.session_id);
    EXPECT_EQ(listed[1].session_id, b.session_id);
    EXPECT_EQ(listed[1].cwd, "/");
    EXPECT_EQ(listed[1].shell, "/bin/dash");
}

}  // namespace
}  // namespace zarvo::terminal::testing
