// The shell runs as on a real terminal: its own session and controlling terminal, default
// signal handling, and no descriptor of ours in it or in later children.
#include "terminal_fixture.hpp"

#include <stdio.h>

namespace zarvo::terminal::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using JobControlTest = TerminalTest;

TEST_F(JobControlTest, BrokenPipeKillsTheWriterAsOnAnyTerminal) {
    const auto info = spawn_bash();
    run_and_expect(info, "yes | head -c 1000000 >/dev/null; echo \"PS[${PIPESTATUS[0]}]\"", "PS[141]");
}

TEST_F(JobControlTest, CtrlCInterruptsTheForegroundJobAndThePromptReturns) {
    const auto info = spawn_bash();
    // The job prints from inside itself, so once the line shows it is the foreground job the ^C reaches.
    run_and_expect(info, "sh -c 'echo STARTED_$((1+1)); exec sleep 100'", "STARTED_2");
    const auto before = recorder.output_of(info.session_id).size();
    manager->write(info.session_id, "\x03");
    recorder.wait_for_output(info.session_id, bash_prompt, before);
    run_and_expect(info, "echo \"RC[$?]\"", "RC[130]");
}

TEST_F(JobControlTest, BackgroundJobsWorkWithoutAJobControlWarning) {
    const auto info = spawn_bash();
    run_and_expect(info, "sleep 100 &", "[1] ");
    run_and_expect(info, "jobs", "[1]+  Running                 sleep 100 &");
    run_and_expect(info, "kill %1; wait; echo KILLED_$((1+1))", "KILLED_2");
    run_and_expect(info, "tty", "/dev/pts/");
    EXPECT_THAT(recorder.output_of(info.session_id), Not(HasSubstr("no job control")));
}

TEST_F(JobControlTest, NoTerminalDescriptorLeaksIntoTheShellOrLaterChildren) {
    const auto bash = spawn_bash();
    const auto dash = manager->spawn(std::string("/bin/dash"), std::nullopt, 80, 24);
    recorder.wait_for_output(dash.session_id, dash_prompt);

    // A child started by this process afterwards inherits none of the sessions' descriptors.
    FILE* child = ::popen("ls -l /proc/self/fd </dev/null 2>/dev/null", "r");
    ASSERT_NE(child, nullptr);
    std::string listing;
    char buffer[4096];
    while (const auto n = std::fread(buffer, 1, sizeof buffer, child)) listing.append(buffer, n);
    ::pclose(child);
    EXPECT_THAT(listing, HasSubstr("/proc/"));  // ls listed its own directory descriptor
    EXPECT_THAT(listing, Not(HasSubstr("/dev/pts")));
    EXPECT_THAT(listing, Not(HasSubstr("ptmx")));
    EXPECT_THAT(listing, Not(HasSubstr("anon_inode")));

    // The shell holds its terminal and nothing of ours.
    run_and_expect(dash, "ls -l /proc/$$/fd; echo LISTED_$((1+1))", "LISTED_2");
    const auto shell_fds = recorder.output_of(dash.session_id);
    EXPECT_THAT(shell_fds, HasSubstr("0 -> /dev/pts/"));
    EXPECT_THAT(shell_fds, Not(HasSubstr("ptmx")));
    EXPECT_THAT(shell_fds, Not(HasSubstr("anon_inode")));
    EXPECT_THAT(shell_fds, Not(HasSubstr("pipe:")));
}

TEST_F(JobControlTest, ShellStartsWithDefaultSignalsAndAnEmptyMask) {
    // This process ignores PIPE and INT and blocks INT and TERM (see the fixture); none of it
    // may reach the shell.
    const auto info = manager->spawn(std::string("/bin/dash"), std::nullopt, 80, 24);
    run_and_expect(info, "grep -E '^Sig(Blk|Ign)' /proc/$$/status | tr -d '\\t'; echo SIG_$((1+1))", "SIG_2");
    const auto output = recorder.output_of(info.session_id);
    EXPECT_THAT(output, HasSubstr("SigBlk:0000000000000000"));
    // dash itself ignores only what an interactive shell ignores (INT, QUIT, TERM), never PIPE.
    const auto at = output.find("SigIgn:");
    ASSERT_NE(at, std::string::npos);
    const auto ignored = std::stoull(output.substr(at + 7, 16), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
}

}  // namespace
}  // namespace zarvo::terminal::testing
