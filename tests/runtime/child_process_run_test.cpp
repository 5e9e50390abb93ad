/*
 * Checks the helpers that run a program to its end and hand back its status, both captured outputs
 * and whether a deadline passed. The blocking form is tried on ordinary exits, signals, large
 * output and an expired deadline; the coroutine form is run on an event loop through
 * testing::run_async. Children are short /bin/sh scripts, so each expected result can be read off
 * the script.
 */
#include "runtime/child_process_run.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include "child_process_test_support.hpp"

namespace zarvo::runtime {
namespace {

using testing::shell;

using namespace std::chrono_literals;

using RunProgram = testing::ProcessTest;

TEST_F(RunProgram, CapturesBothOutputsAndTheStatus) {
    struct Case {
        std::string script;
        ExitStatus status;
        std::string out;
        std::string err;
    };
    // A status holds either an exit code or a signal: "exit 7" gives {7, nullopt}, while the shell
    // that sends itself SIGTERM gives {nullopt, SIGTERM}.
    const Case cases[] = {
        {"echo out; echo err >&2", {0, std::nullopt}, "out\n", "err\n"},
        {"printf 'no newline'; exit 7", {7, std::nullopt}, "no newline", ""},
        {"echo before >&2; kill -TERM $$", {std::nullopt, SIGTERM}, "", "before\n"},
        // Both streams far beyond a pipe buffer at once: they must be read side by side.
        {"head -c 1000000 /dev/zero | tr '\\0' a; head -c 1000000 /dev/zero | tr '\\0' b >&2",
         {0, std::nullopt},
         std::string(1000000, 'a'),
         std::string(1000000, 'b')},
    };
    for (const Case& c : cases) {
        // Each script runs once without a deadline and once with a minute to spare; the results
        // must match and timed_out must stay false.
        for (auto deadline :
             {std::optional<std::chrono::milliseconds>{}, std::optional{std::chrono::milliseconds(60000)}}) {
            ProgramOutput out = run_program_blocking(shell(c.script), deadline);
            EXPECT_EQ(out.status, c.status) << c.script.substr(0, 40) << ": " << out.status.describe();
            EXPECT_TRUE(out.stdout_text == c.out) << c.script.substr(0, 40);
            EXPECT_TRUE(out.stderr_text == c.err) << c.script.substr(0, 40);
            EXPECT_FALSE(out.timed_out);
        }
    }
}

TEST_F(RunProgram, DeadlineKillsTheChildKeepsWhatItWroteAndReapsIt) {
    // The sleeping grandchild holds the pipes open, so only killing the whole group ends the run.
    SpawnOptions options = shell("echo partial; echo warming >&2; sleep 1000 & echo $! >&2; wait");
    options.new_process_group = true;
    ProgramOutput out = run_program_blocking(options, 1000ms);
    EXPECT_TRUE(out.timed_out);
    EXPECT_EQ(out.status.signal, SIGKILL);
    EXPECT_EQ(out.stdout_text, "partial\n");
    ASSERT_TRUE(out.stderr_text.starts_with("warming\n")) << out.stderr_text;
    // "warming\n" is 8 characters long, so the pid printed by echo $! starts at index 8; stoi
    // stops at the newline after it.
    int grandchild = std::stoi(out.stderr_text.substr(8));
    // The grandchild is not ours to wait for, so its end is polled for; the shell itself must
    // already be reaped when the run returns.
    EXPECT_TRUE(testing::eventually([&] { return testing::has_ended(grandchild); }));
    EXPECT_TRUE(testing::zombie_children().empty());
}

TEST_F(RunProgram, RunsInsideTheAsyncRuntimeToo) {
    ProgramOutput out = testing::run_async([](auto) { return run_program(shell("echo async")); });
    EXPECT_EQ(out.stdout_text, "async\n");
    EXPECT_THROW(testing::run_async([](auto) {
                     SpawnOptions missing;
                     missing.program = "zarvo-no-such-program";
                     return run_program(missing);
                 }),
                 std::system_error);
}

}  // namespace
}  // namespace zarvo::runtime
