// How sessions end: by themselves, by kill_terminal, with shells that ignore the hang-up, and
// when the application quits.
#include "terminal_fixture.hpp"

#include <signal.h>

#include <atomic>
#include <thread>

namespace zarvo::terminal::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class LifecycleTest : public TerminalTest {
protected:
    // A background job that ignores the hang-up and holds the session's terminal open until `gate`
    // exists: the session's reader outlives its shell, and prints once more when the gate opens.
    void hold_the_terminal(const TerminalInfo& info, const std::filesystem::path& gate) {
        run_and_expect(
            info, "sh -c 'trap \"\" HUP; echo ARMED_$((3+3)); " + wait_for_file(gate) + "; echo ORPHAN_$((4+4))' &",
            "ARMED_6");
    }
};

bool listed(const TerminalManager& manager, const std::string& session_id) {
    for (const auto& info : manager.list()) {
        if (info.session_id == session_id) return true;
    }
    return false;
}

void expect_not_found(const std::function<void()>& call) {
    try {
        call();
        ADD_FAILURE() << "the call succeeded";
    } catch (const TerminalError& error) {
        EXPECT_EQ(error.kind, TerminalErrorKind::not_found);
    }
}

// The pid of a bash session, as it prints it; returns once bash waits for input at its next
// prompt, since bash can miss a hang-up that arrives while it goes back to the prompt.
pid_t shell_pid(EventRecorder& recorder, TerminalManager& manager, const TerminalInfo& info) {
    const auto before = recorder.output_of(info.session_id).size();
    manager.write(info.session_id, "echo \"PID[$$]\"\n");
    const auto end = recorder.wait_for_output(info.session_id, "]\r\n", before);
    recorder.wait_for_output(info.session_id, bash_prompt, end.value_or(before));
    const auto output = recorder.output_of(info.session_id);
    const auto start = output.rfind("PID[", end.value_or(0));
    const pid_t pid = start == std::string::npos ? 0 : std::stoi(output.substr(start + 4));
    if (pid > 0) wait_until_waiting_for_input(pid);
    return pid;
}

bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Waits until the session's events stop changing: the reader has ended once "exited" is recorded,
// so any event after it would already be there.
std::vector<TerminalFrontendEvent> settled_events(const EventRecorder& recorder, const std::string& session_id) {
    recorder.wait_for_exit(session_id);
    return recorder.events_of(session_id);
}

TEST_F(LifecycleTest, ShellEndingByItselfSendsOneExitedAfterTheLastOutput) {
    struct Case {
        std::string shell;
        std::string command;
        std::int32_t exit_code;
    };
    const Case cases[] = {
        {"/bin/bash", "echo LAST_$((1+2)); exit 3", 3},
        {"/bin/bash", "exit", 0},
        {"/bin/dash", "echo LAST_$((1+2)); exit 3", 3},
        {"/bin/bash", "kill -KILL $$", 1},  // ended by a signal
        {"/bin/dash", "exit 255", 255},
    };
    std::mutex mutex;
    std::map<std::string, bool> listed_at_exit;
    recorder.on_exited([&](const TerminalExited& exited) {
        const bool still_listed = listed(*manager, exited.session_id);
        std::lock_guard lock(mutex);
        listed_at_exit[exited.session_id] = still_listed;
    });
    for (const auto& c : cases) {
        const auto info = manager->spawn(c.shell, std::nullopt, 80, 24);
        manager->write(info.session_id, c.command + "\n");
        const auto events = settled_events(recorder, info.session_id);
        ASSERT_FALSE(events.empty());
        const auto* exited = std::get_if<TerminalExited>(&events.back());
        ASSERT_NE(exited, nullptr) << c.command;
        EXPECT_EQ(exited->exit_code, c.exit_code) << c.shell << ": " << c.command;
        EXPECT_EQ(std::count_if(events.begin(), events.end(),
                                [](const auto& e) { return std::holds_alternative<TerminalExited>(e); }),
                  1);
        if (c.command.starts_with("echo")) {
            EXPECT_THAT(recorder.output_of(info.session_id), HasSubstr("LAST_3"));
        }
        std::lock_guard lock(mutex);
        EXPECT_FALSE(listed_at_exit.at(info.session_id)) << "still listed when exited was sent";
    }
    EXPECT_TRUE(manager->list().empty());
}

TEST_F(LifecycleTest, KillEndsTheSessionWithOneExited) {
    const auto info = spawn_bash();
    const pid_t pid = shell_pid(recorder, *manager, info);
    manager->kill(info.session_id);
    manager->kill(info.session_id);
    EXPECT_FALSE(listed(*manager, info.session_id));
    expect_not_found([&] { manager->write(info.session_id, "echo hi\n"); });
    expect_not_found([&] { manager->resize(info.session_id, 80, 24); });
    const auto events = settled_events(recorder, info.session_id);
    const auto* exited = std::get_if<TerminalExited>(&events.back());
    ASSERT_NE(exited, nullptr);
    EXPECT_EQ(exited->exit_code, 1);  // bash dies of the hang-up
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const auto& e) { return std::holds_alternative<TerminalExited>(e); }),
              1);
    EXPECT_TRUE(process_gone(pid)) << "the shell was not reaped";
    manager->kill(info.session_id);
    manager->kill("never-existed");
}

TEST_F(LifecycleTest, ShellIgnoringTheHangupKeepsSendingOutputAfterKill) {
    const auto info = spawn_bash();
    run_and_expect(info, "trap '' HUP; echo TRAPPED_$((1+1))", "TRAPPED_2");
    // The shell reads this line before the hang-up arrives and goes on with it regardless.
    const auto gate = scratch_dir("hangup") / "gate";
    run_and_expect(info, "echo STARTED_$((2+2)); " + wait_for_file(gate) + "; echo LATE_$((6*7)); exit 4", "STARTED_4");
    manager->kill(info.session_id);
    EXPECT_FALSE(listed(*manager, info.session_id));
    expect_not_found([&] { manager->write(info.session_id, "echo more\n"); });
    open_gate(gate);
    EXPECT_EQ(recorder.wait_for_exit(info.session_id), 4);
    EXPECT_THAT(recorder.output_of(info.session_id), HasSubstr("LATE_42"));
}

TEST_F(LifecycleTest, ShutdownAllEndsAndReapsEveryShellAndMutesEvents) {
    const auto plain = spawn_bash();
    const auto stubborn = spawn_bash();
    const auto killed = spawn_bash();
    const auto held = spawn_bash();
    run_and_expect(stubborn, "trap '' HUP; echo TRAPPED_$((1+1))", "TRAPPED_2");
    run_and_expect(killed, "trap '' HUP; echo TRAPPED_$((1+1))", "TRAPPED_2");
    const auto gate = scratch_dir("held") / "gate";
    hold_the_terminal(held, gate);
    const pid_t pids[] = {shell_pid(recorder, *manager, plain), shell_pid(recorder, *manager, stubborn),
                          shell_pid(recorder, *manager, killed)};
    manager->kill(killed.session_id);  // gone from the table, still running

    manager->shutdown_all();
    for (const pid_t pid : pids) EXPECT_TRUE(process_gone(pid)) << pid;
    EXPECT_TRUE(manager->list().empty());
    try {
        manager->spawn(std::string("/bin/dash"), std::nullopt, 80, 24);
        ADD_FAILURE() << "spawn after shutdown succeeded";
    } catch (const TerminalError& error) {
        EXPECT_EQ(error.kind, TerminalErrorKind::spawn_failed);
    }
    // The held session's reader still runs: its last output and its end come after the shutdown
    // and must reach no one.
    const auto count = recorder.event_count();
    open_gate(gate);
    wait_until_no_terminal_is_open();
    EXPECT_EQ(recorder.event_count(), count);
    EXPECT_THAT(recorder.output_of(held.session_id), Not(HasSubstr("ORPHAN_8")));
}

TEST_F(LifecycleTest, ManagerMayGoWhileAReaderStillRuns) {
    const auto info = spawn_bash();
    // The reader outlives the manager and must touch none of its state.
    const auto gate = scratch_dir("orphan") / "gate";
    hold_the_terminal(info, gate);
    manager.reset();
    // The job ends, so the reader ends (and drops its shares) while this test still runs.
    open_gate(gate);
    wait_until_no_terminal_is_open();
}

}  // namespace
}  // namespace zarvo::terminal::testing

namespace zarvo::terminal::testing {
namespace {

TEST_F(LifecycleTest, CommandsFromSeveralThreadsAtOnce) {
    constexpr int thread_count = 4;
    constexpr int rounds = 3;
    std::vector<std::thread> threads;
    std::atomic<int> echoed{0};
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round) {
                const auto info = manager->spawn(std::string("/bin/dash"), std::nullopt, 80, 24);
                const std::string marker = "T" + std::to_string(t) + "R" + std::to_string(round);
                manager->write(info.session_id, "echo " + marker + "_$((1+1))\n");
                manager->resize(info.session_id, static_cast<std::uint16_t>(81 + t), 25);
                EXPECT_FALSE(manager->list().empty());
                if (recorder.wait_for_output(info.session_id, marker + "_2")) ++echoed;
                if (round % 2 == 0) {
                    manager->kill(info.session_id);
                } else {
                    manager->write(info.session_id, "exit 7\n");
                }
                EXPECT_TRUE(recorder.wait_for_exit(info.session_id).has_value());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(echoed.load(), thread_count * rounds);
    EXPECT_TRUE(manager->list().empty());
}

}  // namespace
}  // namespace zarvo::terminal::testing
