/*
 * Runs real shell and cat children with all three standard streams piped and checks what the
 * parent's pipe ends do. Each test body is a coroutine that testing::run_async drives to
 * completion: it spawns a child on that loop's executor, reads or writes through the child's pipes
 * and then awaits its exit status. Reading to the end finishes only once the far side has closed,
 * so the order of writing, closing, reading and waiting matters throughout.
 */
#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "child_process_test_support.hpp"
#include "runtime/child_process.hpp"

namespace zarvo::runtime {
namespace {

using namespace asio::experimental::awaitable_operators;

using ChildProcessPipes = testing::ProcessTest;

SpawnOptions piped(std::string program, std::vector<std::string> args = {}) {
    SpawnOptions options;
    options.program = std::move(program);
    options.args = std::move(args);
    options.stdin_mode = Stdio::piped;
    options.stdout_mode = Stdio::piped;
    options.stderr_mode = Stdio::piped;
    return options;
}

// Closing is what gives the child end of file; without it cat would keep reading and read_to_end
// would never finish. Both arguments are references, so they must outlive the coroutine.
asio::awaitable<void> write_then_close(PipeWriter& pipe, const std::string& data) {
    co_await pipe.write_all(data);
    pipe.close();
}

TEST_F(ChildProcessPipes, LargeInputThroughCatComesBackWhole) {
    // Far beyond the pipe buffers, so writing and reading must overlap.
    std::string input;
    // The numbers differ from line to line (0, 7919, 15838, ...), so a lost or swapped chunk
    // changes the text.
    for (int i = 0; input.size() < 2 * 1024 * 1024; ++i) input += "line " + std::to_string(i * 7919) + "\n";
    std::string output = testing::run_async(
        [&](auto executor) -> asio::awaitable<std::string> {
            ChildProcess child = ChildProcess::spawn(executor, piped("cat"));
            // The && operator runs all three operations together and drops the void result of the
            // write, which leaves the text and the status to bind.
            auto [echoed, status] = co_await (write_then_close(child.stdin_pipe(), input) &&
                                              child.stdout_pipe().read_to_end() && child.wait());
            EXPECT_TRUE(status.success());
            co_return echoed;
        },
        2);
    EXPECT_EQ(output.size(), input.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
    EXPECT_TRUE(output == input);
}

TEST_F(ChildProcessPipes, LinesAndExactReadsShareOneBuffer) {
    // The framing a language server uses: header lines, a blank line, then a body of a given length.
    std::string script =
        "printf 'Content-Length: 11\\r\\n\\r\\nhello world'; printf 'one\\n\\ntwo\\nlast'; printf 'err\\n' >&2";
    testing::run_async([&](auto executor) -> asio::awaitable<void> {
        ChildProcess child = ChildProcess::spawn(executor, piped("/bin/sh", {"-c", script}));
        PipeReader& out = child.stdout_pipe();
        // read_line removes the "\n" but keeps the "\r", so the blank header line arrives as "\r".
        EXPECT_EQ(co_await out.read_line(), "Content-Length: 11\r");
        EXPECT_EQ(co_await out.read_line(), "\r");
        // The body has no newline after it; the next read_line must start right at "one", even if
        // those bytes were fetched earlier.
        EXPECT_EQ(co_await out.read_exact(11), "hello world");
        // An empty line is "", distinct from nullopt at the end of the stream. "last" is delivered
        // although no newline ends it, and asking again after the end gives nullopt again.
        const std::optional<std::string> lines[] = {"one", "", "two", "last", std::nullopt, std::nullopt};
        for (const auto& expected : lines) EXPECT_EQ(co_await out.read_line(), expected);
        EXPECT_EQ(co_await out.read_some(), "");
        EXPECT_EQ(co_await child.stderr_pipe().read_line(), "err");
        ExitStatus status = co_await child.wait();
        EXPECT_TRUE(status.success());
    });
}

TEST_F(ChildProcessPipes, ReadExactFailsWhenTheStreamEndsFirst) {
    testing::run_async([&](auto executor) -> asio::awaitable<void> {
        ChildProcess child = ChildProcess::spawn(executor, piped("/bin/sh", {"-c", "printf short"}));
        // The child writes 5 bytes and ends, so 100 can never arrive.
        EXPECT_THROW(co_await child.stdout_pipe().read_exact(100), boost::system::system_error);
        co_await child.wait();
    });
}

TEST_F(ChildProcessPipes, WritingToAChildThatClosedItsInputFailsWithEpipe) {
    testing::run_async([&](auto executor) -> asio::awaitable<void> {
        ChildProcess child = ChildProcess::spawn(executor, piped("/bin/sh", {"-c", "exec 0<&-; exit 0"}));
        // Waiting first makes sure the child no longer holds the read end. The write then raises
        // an error instead of a fatal SIGPIPE because the fixture has that signal ignored.
        co_await child.wait();
        try {
            co_await child.stdin_pipe().write_all(std::string(1 << 20, 'x'));
            ADD_FAILURE() << "write succeeded";
        } catch (const boost::system::system_error& error) {
            EXPECT_EQ(error.code(), boost::system::errc::broken_pipe);
        }
    });
}

TEST_F(ChildProcessPipes, TakenPipesServeTasksOfTheirOwn) {
    testing::run_async(
        [&](auto executor) -> asio::awaitable<void> {
            ChildProcess child = ChildProcess::spawn(
                executor, piped("/bin/sh", {"-c", "echo to-out; echo to-err >&2; read x; echo \"$x\""}));
            std::optional<PipeReader> out = child.take_stdout();
            std::optional<PipeReader> err = child.take_stderr();
            std::optional<PipeWriter> in = child.take_stdin();
            EXPECT_THROW(child.stdout_pipe(), std::logic_error);
            // The newline lets the shell's read return; the script then echoes the line and exits,
            // which ends both output streams.
            co_await in->write_all("echoed\n");
            auto [out_text, err_text] = co_await (out->read_to_end() && err->read_to_end());
            EXPECT_EQ(out_text, "to-out\nechoed\n");
            EXPECT_EQ(err_text, "to-err\n");
            ExitStatus status = co_await child.wait();
            EXPECT_TRUE(status.success());
        },
        2);
}

}  // namespace
}  // namespace zarvo::runtime
