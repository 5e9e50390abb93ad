/*
 * Runs the login shell probe against real shells and small scripts, and checks the status and PATH
 * it answers. The test with real shells gives each pairing of shell and profile a HOME of its own,
 * starts all probes at once and then collects them in the same order, so one index stands for the
 * same row, home and expected path throughout. Some profiles leave a pid file in HOME, through
 * which the test later checks that the process is gone. The scripted shells run one after another,
 * and the last test checks the marker rules on plain text without starting a process.
 */
#include "../runtime/child_process_test_support.hpp"
#include "runtime/process_spawn_env.hpp"
#include "shell_env_probe.hpp"

#include <gtest/gtest.h>

#include <future>

namespace zarvo {
namespace {

using runtime::testing::TempDir;
namespace fs = std::filesystem;

// Gives nothing when the file is missing, empty or holds no positive number. Zero and negative
// values are refused because calls such as kill take them for process groups, not for one process.
std::optional<int> read_pid(const fs::path& file) {
    std::ifstream in(file);
    int pid = 0;
    if (in >> pid && pid > 0) return pid;
    return std::nullopt;
}

// Whether the process has ended, given the time a killed process needs to be gone.
bool ends(int pid) {
    return runtime::testing::eventually([pid] { return runtime::testing::has_ended(pid); }, std::chrono::seconds(30));
}

// The environment of one row: ours, with HOME in the row's own directory and nothing that would
// make a shell read another startup file.
std::vector<std::string> row_environment(const fs::path& home, const std::string& shell) {
    auto environment = runtime::current_environment();
    runtime::set_environment_value(environment, "HOME", home.string());
    runtime::set_environment_value(environment, "SHELL", shell);
    // Differs from the PATH each profile sets, so a probe that merely handed back the inherited
    // value would not pass.
    runtime::set_environment_value(environment, "PATH", "/usr/bin:/bin");
    runtime::set_environment_value(environment, "XDG_CONFIG_HOME", (home / ".config").string());
    // ZDOTDIR would send zsh to another directory than HOME for its startup files. The `=` belongs
    // to each prefix: without it, `ENV` would also remove a variable such as `ENVIRONMENT`.
    std::erase_if(environment, [](const std::string& entry) {
        return entry.starts_with("ENV=") || entry.starts_with("BASH_ENV=") || entry.starts_with("ZDOTDIR=");
    });
    return environment;
}

struct ShellUnderTest {
    std::string program;
    std::string profile;  // the login startup file this shell reads from HOME
};

enum class Profile { banner, slow, child_holds_output };

struct Row {
    ShellUnderTest shell;
    Profile profile;
};

// Both paths are placed inside single quotes of the shell text, so neither may contain a single
// quote itself.
std::string profile_text(Profile profile, const fs::path& home, const std::string& path) {
    const std::string set_path = "PATH='" + path + "'; export PATH\n";
    switch (profile) {
    case Profile::banner:
        // A greeting, a terminal title and a bold escape as prompt frameworks print them, and
        // a last word without a line feed.
        return "echo Welcome\nprintf '\\033]0;title\\007\\033[1m'\n" + set_path + "printf 'no line feed'\n";
    // The pid goes out before the sleep, because the shell is expected to be stopped during it and
    // would not reach a later line.
    case Profile::slow: return "echo $$ > '" + (home / "shell.pid").string() + "'\n" + set_path + "sleep 15\n";
    case Profile::child_holds_output:
        // The background sleep inherits the shell's standard output and keeps it open for up to 60
        // seconds after the shell is done. A probe that waited for the end of the output would
        // hang that long.
        return set_path + "sleep 60 &\necho $! > '" + (home / "child.pid").string() + "'\necho started\n";
    }
    return {};
}

std::string row_name(const Row& row) {
    // Indexed by the value of the enumerator, so the order must follow `Profile`, and a new
    // profile needs a name here or the lookup runs past the array.
    const char* names[] = {"banner", "slow", "child holding output"};
    return row.shell.program + " / " + names[static_cast<int>(row.profile)];
}

TEST(LoginShellProbe, RealShellsWithBannersSlowProfilesAndLingeringChildren) {
    const std::vector<ShellUnderTest> shells = {
        {"/bin/bash", ".bash_profile"},
        {"/bin/dash", ".profile"},
        {"/bin/zsh", ".zprofile"},
    };
    std::vector<Row> rows;
    // Three shells with three profiles each give nine rows: `i / 3` is the shell and `i % 3` the
    // profile, so row 4 is /bin/dash with the slow profile.
    for (const auto& shell : shells) {
        for (Profile profile : {Profile::banner, Profile::slow, Profile::child_holds_output})
            rows.push_back({shell, profile});
    }

    // Must be declared before `running`. Futures from std::async wait for their task when
    // destroyed, and they are destroyed first, so the directory object outlives every probe even
    // when an ASSERT leaves the test early.
    TempDir temp;
    struct Result {
        ShellProbeOutcome outcome;
        std::chrono::steady_clock::duration took;
        std::optional<pid_t> group_after;
    };
    // The rows run side by side, so the slow ones share one deadline's wait.
    std::vector<std::future<Result>> running;
    std::vector<fs::path> homes;
    std::vector<std::string> expected_paths;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const fs::path home = temp.path() / ("home-" + std::to_string(i));
        const std::string expected = (home / "bin").string() + ":/usr/local/bin:/usr/bin:/bin";
        temp.write((home.filename() / rows[i].shell.profile).string(), profile_text(rows[i].profile, home, expected));
        // zsh offers its set-up dialogue to a user without any startup file.
        temp.write((home.filename() / ".zshrc").string(), "");
        homes.push_back(home);
        expected_paths.push_back(expected);
        LoginShellRequest request{rows[i].shell.program, row_environment(home, rows[i].shell.program)};
        // The launch policy matters: a deferred task would run only inside `get`, one row after
        // another. The request is copied into the task because the loop's own variable is gone
        // before the probe ends. Each task has its own group, and asks it for the current value
        // only after the probe has returned.
        running.push_back(std::async(std::launch::async, [request] {
            ShellProbeGroup group;
            const auto started = std::chrono::steady_clock::now();
            ShellProbeOutcome outcome = probe_login_shell(request, group);
            return Result{std::move(outcome), std::chrono::steady_clock::now() - started, group.current()};
        }));
    }

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Result result = running[i].get();
        const std::string name = row_name(rows[i]);
        EXPECT_EQ(result.group_after, std::nullopt) << name;
        switch (rows[i].profile) {
        case Profile::banner:
            EXPECT_EQ(result.outcome.status, ShellEnvStatus::hydrated) << name;
            EXPECT_EQ(result.outcome.path, expected_paths[i]) << name;
            break;
        case Profile::slow: {
            EXPECT_EQ(result.outcome.status, ShellEnvStatus::timed_out) << name;
            EXPECT_EQ(result.outcome.path, std::nullopt) << name;
            // Taking the full timeout shows that the deadline ended the probe and not an early
            // failure.
            EXPECT_GE(result.took, path_probe_timeout) << name;
            const auto shell = read_pid(homes[i] / "shell.pid");
            // An ASSERT, because the next line dereferences the pid.
            ASSERT_TRUE(shell) << name;
            EXPECT_TRUE(ends(*shell)) << name << ": the shell outlived its deadline";
            break;
        }
        case Profile::child_holds_output: {
            EXPECT_EQ(result.outcome.status, ShellEnvStatus::hydrated) << name;
            EXPECT_EQ(result.outcome.path, expected_paths[i]) << name;
            // Not held until the child lets the output go.
            EXPECT_LT(result.took, path_probe_timeout) << name;
            const auto child = read_pid(homes[i] / "child.pid");
            ASSERT_TRUE(child) << name;
            EXPECT_TRUE(ends(*child)) << name << ": the profile's child outlived the probe";
            break;
        }
        }
    }
}

// Small scripted shells for the answers no real shell gives on purpose.
TEST(LoginShellProbe, JudgesWhatTheShellPrintsBetweenItsMarkers) {
    TempDir temp;
    struct Case {
        const char* name;
        std::string body;  // a POSIX sh script; "$2" is the command text
        ShellEnvStatus status;
        std::optional<std::string> path;
    };
    // The script gets `-ilc` as `$1` and the command text as `$2`, so setting PATH before the
    // `eval` decides the answer. The first case puts blanks around its PATH and expects
    // `/opt/x/bin:/bin` without them. Cases that fail carry no path, even where the command ran in
    // full and only the exit status or a signal spoiled the result. The noisy cases print 64 *
    // 1024 * 1024 = 67108864 bytes first.
    const std::vector<Case> cases = {
        {"runs the command it is given with -ilc",
         "[ \"$1\" = -ilc ] || exit 9\nPATH='  /opt/x/bin:/bin '\neval \"$2\"", ShellEnvStatus::hydrated,
         "/opt/x/bin:/bin"},
        {"a PATH without the markers", "printf '/usr/bin:/bin\\n'", ShellEnvStatus::failed, std::nullopt},
        {"only the begin marker", "eval \"$2\" | head -n 2", ShellEnvStatus::failed, std::nullopt},
        {"markers around an empty PATH", "PATH=''\neval \"$2\"", ShellEnvStatus::failed, std::nullopt},
        {"markers around a word without '/'", "PATH=nothing\neval \"$2\"", ShellEnvStatus::failed, std::nullopt},
        {"markers but a failing exit", "eval \"$2\"\nexit 1", ShellEnvStatus::failed, std::nullopt},
        {"ended by a signal", "eval \"$2\"\nkill -9 $$", ShellEnvStatus::failed, std::nullopt},
        // A profile's endless output costs the probe neither its memory nor its deadline.
        {"64 MiB of one unended line before the markers",
         "head -c 67108864 /dev/zero\nPATH=/opt/noisy/bin\neval \"$2\"", ShellEnvStatus::hydrated, "/opt/noisy/bin"},
        {"64 MiB of lines that begin like a marker before the markers",
         "yes zarvo-path-begin | head -c 67108864\nPATH=/opt/noisy/bin\neval \"$2\"", ShellEnvStatus::hydrated,
         "/opt/noisy/bin"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const fs::path script = temp.write("shell-" + std::to_string(i), "#!/bin/sh\n" + cases[i].body + "\n");
        ShellProbeGroup group;
        const ShellProbeOutcome outcome = probe_login_shell({script.string(), std::nullopt}, group);
        EXPECT_EQ(outcome.status, cases[i].status) << cases[i].name;
        EXPECT_EQ(outcome.path, cases[i].path) << cases[i].name;
    }
    // A program that does not exist is reported as a status like any other failure, not as an
    // exception.
    ShellProbeGroup group;
    EXPECT_EQ(probe_login_shell({(temp.path() / "missing").string(), std::nullopt}, group).status,
              ShellEnvStatus::failed);
}

// Output that never stops keeps data waiting at every look: the deadline holds all the same.
TEST(LoginShellProbe, AProfileThatNeverStopsPrintingTimesOut) {
    TempDir temp;
    const fs::path script = temp.write("shell", "#!/bin/sh\nyes 'Welcome back'\n");
    ShellProbeGroup group;
    LoginShellRequest request{script.string(), std::nullopt};
    // This case runs until its deadline, so the timeout is also roughly the time the test takes.
    request.timeout = std::chrono::seconds(2);
    const ShellProbeOutcome outcome = probe_login_shell(request, group);
    EXPECT_EQ(outcome.status, ShellEnvStatus::timed_out);
    EXPECT_EQ(outcome.path, std::nullopt);
    EXPECT_EQ(group.current(), std::nullopt);
}

TEST(LoginShellProbe, MarkersCountOnlyAsWholeLines) {
    const PathMarkers markers{"B", "E"};
    struct Case {
        std::string output;
        std::optional<std::string> between;
    };
    // The line feed before the end marker is not part of the answer: `B`, `/a`, `/b`, `E` on lines
    // of their own give `/a\n/b`. An empty line between the markers gives an empty text, which is
    // distinct from no answer. In `xB` the marker does not start its line, so nothing is found.
    const std::vector<Case> cases = {
        {"Welcome\nB\n/usr/bin\nE\n", "/usr/bin"}, {"B\n/a\n/b\nE\nbye", "/a\n/b"},     {"B\n\nE\n", ""},
        {"xB\n/usr/bin\nE\n", std::nullopt},       {"B\n/usr/bin\nEx\n", std::nullopt}, {"B\n/usr/bin\n", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto between = text_between_markers(c.output, markers);
        EXPECT_EQ(between ? std::optional<std::string>(*between) : std::nullopt, c.between) << c.output;
    }
    const PathMarkers first = random_path_markers();
    const PathMarkers second = random_path_markers();
    // Fresh markers for each call keep a profile from printing a matching line by chance or from
    // an earlier run.
    EXPECT_NE(first.begin, second.begin);
    EXPECT_NE(first.begin, first.end);
}

}  // namespace
}  // namespace zarvo
