/*
 * Checks the life of a ChildProcess from spawn to reaping with real shells, sleeps and cats:
 * waiting, killing, cancelling a wait, dropping the object with or without a kill, and many spawns
 * at once. Most tests spawn inside a coroutine driven by run_async and then look from outside,
 * through process ids and the list of zombies, whether the child is truly gone. Ends that happen
 * in the background are polled with eventually, as dropping a child does not promise that it has
 * been reaped on return.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "child_process_test_support.hpp"
#include "runtime/child_process.hpp"

namespace zarvo::runtime {
namespace {

using testing::shell;

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using testing::eventually;
using testing::has_ended;
using testing::TempDir;
using testing::zombie_children;

using ChildProcessLifetime = testing::ProcessTest;

TEST_F(ChildProcessLifetime, WaitReportsExitCodesAndSignals) {
    struct Case {
        std::string script;
        ExitStatus status;
    };
    // The first field is the exit code and the second the signal, and just one of them is set:
    // "exit 3" gives {3, none}, while a shell that sends itself TERM gives {none, SIGTERM}.
    const Case cases[] = {
        {"exit 0", {0, std::nullopt}},
        {"exit 3", {3, std::nullopt}},
        {"kill -TERM $$", {std::nullopt, SIGTERM}},
        {"kill -KILL $$", {std::nullopt, SIGKILL}},
    };
    for (const Case& c : cases) {
        ExitStatus status = testing::run_async([&](auto executor) -> asio::awaitable<ExitStatus> {
            ChildProcess child = ChildProcess::spawn(executor, shell(c.script));
            ExitStatus first = co_await child.wait();
            EXPECT_EQ(co_await child.wait(), first);  // later waits repeat the status
            EXPECT_EQ(child.try_wait(), first);
            co_return first;
        });
        EXPECT_EQ(status, c.status) << c.script << ": " << status.describe();
    }
    // Waiting must also reap, so no ended child may be left in the process table.
    EXPECT_TRUE(zombie_children().empty());
}

TEST_F(ChildProcessLifetime, KillThenWait) {
    testing::run_async([](auto executor) -> asio::awaitable<void> {
        // exec makes the shell become the sleep, so the signal hits the sleep itself and no second
        // process is left over.
        ChildProcess child = ChildProcess::spawn(executor, shell("exec sleep 1000"));
        EXPECT_EQ(child.try_wait(), std::nullopt);
        // kill both signals and waits, so it returns the final status and the later waits only
        // repeat it.
        ExitStatus killed = co_await child.kill();
        EXPECT_EQ(killed.signal, SIGKILL);
        ExitStatus again = co_await child.wait();
        EXPECT_EQ(again, killed);
        EXPECT_EQ(child.wait_blocking(), killed);
        // After reaping, the system may give the same process id to an unrelated process, so the
        // signal must not be sent.
        child.signal(SIGKILL);  // once reaped, signals go nowhere
    });
    // Outside the async runtime: signal, then block until it ends.
    asio::io_context unused;
    // This context is never run, so wait_blocking has to get the status without help from an event
    // loop.
    ChildProcess child = ChildProcess::spawn(unused.get_executor(), shell("exec sleep 1000"));
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait_blocking().signal, SIGTERM);
    EXPECT_TRUE(zombie_children().empty());
}

TEST_F(ChildProcessLifetime, WaitCanBeCancelledByATimer) {
    testing::run_async([](auto executor) -> asio::awaitable<void> {
        ChildProcess child = ChildProcess::spawn(executor, shell("exec sleep 1000"));
        asio::steady_timer timer(executor, 20ms);
        auto winner = co_await (child.wait() || timer.async_wait(asio::use_awaitable));
        // Index 1 is the timer, the second operand. The || operator cancels the losing wait, and
        // the kill below shows that the child can still be waited for afterwards.
        EXPECT_EQ(winner.index(), 1u);
        ExitStatus killed = co_await child.kill();
        EXPECT_EQ(killed.signal, SIGKILL);
    });
}

TEST_F(ChildProcessLifetime, KillingTheGroupReachesGrandchildren) {
    for (bool own_group : {true, false}) {
        // The shell starts a sleep in the background, prints its process id and waits, which keeps
        // the shell alive as the parent while the test looks at both.
        SpawnOptions options = shell("sleep 1000 & echo $!; wait");
        options.new_process_group = own_group;
        options.stdout_mode = Stdio::piped;
        auto [leader, grandchild] = testing::run_async([&](auto executor) -> asio::awaitable<std::pair<int, int>> {
            ChildProcess child = ChildProcess::spawn(executor, options);
            EXPECT_EQ(child.has_own_process_group(), own_group);
            // Reading the id also proves that the grandchild exists before the kill.
            int grandchild = std::stoi(*co_await child.stdout_pipe().read_line());
            // A new group carries the process id of its leader; without one, both processes stay
            // in the group of the test program.
            EXPECT_EQ(testing::proc_stat(grandchild).pgrp, own_group ? child.pid() : ::getpgrp());
            ExitStatus killed = co_await child.kill();
            EXPECT_EQ(killed.signal, SIGKILL);
            co_return std::pair{child.pid(), grandchild};
        });
        if (own_group) {
            // The grandchild is not a child of this process and cannot be waited for here, so its
            // end is polled.
            EXPECT_TRUE(eventually([&] { return has_ended(grandchild); })) << "grandchild of " << leader;
        } else {
            // Signalling the shared group here would have killed the test program too. The sleep
            // survives, and the test has to end it itself.
            EXPECT_FALSE(has_ended(grandchild));  // only the child itself was signalled
            ::kill(grandchild, SIGKILL);
        }
    }
}

TEST_F(ChildProcessLifetime, DroppingARunningChildKillsAndReapsIt) {
    asio::io_context context;
    int pid = 0;
    {
        ChildProcess child = ChildProcess::spawn(context.get_executor(), shell("exec sleep 1000"));
        pid = child.pid();
    }
    // The context is never run in this test, so killing and reaping a dropped child cannot depend
    // on it.
    EXPECT_TRUE(eventually([&] { return !testing::is_child_of_ours(pid); })) << "pid " << pid;

    // Moving over a live child drops the one it replaces in the same way.
    ChildProcess first = ChildProcess::spawn(context.get_executor(), shell("exec sleep 1000"));
    int replaced = first.pid();
    first = ChildProcess::spawn(context.get_executor(), shell("exec sleep 1000"));
    EXPECT_TRUE(eventually([&] { return !testing::is_child_of_ours(replaced); }));
    // The new child must be the one now held: it takes the signal and reports it.
    first.signal(SIGKILL);
    EXPECT_EQ(first.wait_blocking().signal, SIGKILL);
}

TEST_F(ChildProcessLifetime, DroppingWithoutKillOnDropLetsTheChildFinishAndStillReapsIt) {
    TempDir tmp;
    std::string done = (tmp.path() / "done").string();
    // The child blocks in read until the line arrives, then writes it to the file, so the file's
    // content shows that it ran to its end.
    SpawnOptions options = shell("read line; echo \"$line\" > '" + done + "'");
    options.stdin_mode = Stdio::piped;
    options.kill_on_drop = false;
    int pid = 0;
    testing::run_async([&](auto executor) -> asio::awaitable<void> {
        ChildProcess child = ChildProcess::spawn(executor, options);
        pid = child.pid();
        co_await child.stdin_pipe().write_all("finished\n");
    });  // dropped here while the child may still run
    EXPECT_TRUE(eventually([&] { return !testing::is_child_of_ours(pid); })) << "pid " << pid;
    // The child is already reaped at this point, so the file is complete when it is read.
    std::ifstream in(done);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "finished");
}

// One of the concurrent children: cat echoes a line (so it has finished starting up), we list its
// descriptors, then let it end. Odd ones are dropped unwaited, for the reaper to collect.
asio::awaitable<void> spawn_and_inspect(int index, std::vector<int>& fds, int& pid) {
    SpawnOptions options;
    options.program = "cat";
    options.stdin_mode = Stdio::piped;
    options.stdout_mode = Stdio::piped;
    options.stderr_mode = Stdio::piped;
    ChildProcess child = ChildProcess::spawn(co_await asio::this_coro::executor, options);
    pid = child.pid();
    std::string line = "line " + std::to_string(index);
    // cat passes the newline on, and read_line returns the text without it, so the comparison
    // below is with the bare line.
    co_await child.stdin_pipe().write_all(line + "\n");
    EXPECT_EQ(co_await child.stdout_pipe().read_line(), line);
    // Listed while cat still waits for input; once it ends its descriptors are gone.
    fds = testing::open_fds(child.pid());
    // End of input makes cat exit, which closes its output and lets read_to_end return, with
    // nothing after the echoed line.
    child.stdin_pipe().close();
    EXPECT_EQ(co_await child.stdout_pipe().read_to_end(), "");
    if (index % 2 == 0) {
        ExitStatus status = co_await child.wait();
        EXPECT_TRUE(status.success());
    }
}

TEST_F(ChildProcessLifetime, ConcurrentSpawnsLeakNoDescriptorAndLeaveNoZombie) {
    // A descriptor we opened without close-on-exec must still stay out of every child.
    int inheritable = ::open("/dev/null", O_RDONLY);
    // At 3 or above, the descriptor cannot be confused with the standard three that each child is
    // meant to have.
    ASSERT_GE(inheritable, 3);
    constexpr int child_count = 200;
    // Sized in advance and not resized later, because the coroutines hold references to their
    // elements.
    std::vector<std::vector<int>> fds(child_count);
    std::vector<int> pids(child_count);
    testing::run_async(
        [&](auto executor) -> asio::awaitable<void> {
            for (int i = 0; i < child_count; ++i) {
                // The handler turns an exception from a child's coroutine into a test failure;
                // otherwise it would be lost, as nothing awaits these coroutines.
                asio::co_spawn(executor, spawn_and_inspect(i, fds[i], pids[i]), [](std::exception_ptr error) {
                    if (error) {
                        try {
                            std::rethrow_exception(error);
                        } catch (const std::exception& e) {
                            ADD_FAILURE() << e.what();
                        }
                    }
                });
            }
            // This coroutine ends at once, while the spawned ones still have work that keeps the
            // event loop going.
            co_return;
        },
        4);
    ::close(inheritable);
    // A fourth number would be the descriptor opened above or a pipe end of a child spawned at the
    // same time. A leaked write end would also keep another cat from seeing end of input.
    for (int i = 0; i < child_count; ++i) EXPECT_EQ(fds[i], (std::vector<int>{0, 1, 2})) << "child " << pids[i];
    // The odd children are reaped in the background at the reaper's pace: an unwaited one may still
    // be exiting, and so be no zombie yet, when the event loop above has already run dry.
    const auto still_ours = [&] {
        std::vector<int> left;
        for (int pid : pids) {
            if (testing::is_child_of_ours(pid)) left.push_back(pid);
        }
        return left;
    };
    // The result is not used: the comparison below repeats the check and, on failure, prints the
    // process ids that are left.
    eventually([&] { return still_ours().empty(); });
    EXPECT_EQ(still_ours(), std::vector<int>{});
    EXPECT_EQ(zombie_children(), std::vector<int>{});
}

}  // namespace
}  // namespace zarvo::runtime
