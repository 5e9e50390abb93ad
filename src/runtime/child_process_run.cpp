/*
 * Starts a program, gathers what it writes and reaps it, optionally against a deadline.
 * `run_program` spawns the child and leaves it to `collect`, which drains both pipes to their end
 * and then goes through `reap`. With a deadline that work races a timer, and when the timer wins
 * the child is killed and reaped from here. `run_program_blocking` drives the same coroutine on an
 * event loop of its own.
 */
#include "runtime/child_process_run.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/child_process.hpp"

#include <signal.h>

namespace zarvo::runtime {
namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

asio::awaitable<void> drain(PipeReader& pipe, std::string& into) {
    for (;;) {
        std::string chunk = co_await pipe.read_some();
        if (chunk.empty()) co_return;
        into += chunk;
    }
}

asio::awaitable<ExitStatus> reap(ChildProcess& child, RecordedGroup& recorded) {
    // An ended child that is not yet reaped still holds its number, so the group is let go of
    // before `wait` frees that number for another process.
    co_await child.ended();
    recorded.let_go();
    co_return co_await child.wait();
}

asio::awaitable<ExitStatus> collect(ChildProcess& child, ProgramOutput& output, RecordedGroup& recorded) {
    // Both pipes are read at once: a child blocked on a full stderr pipe would never finish its
    // stdout if they were read in turn.
    co_await (drain(child.stdout_pipe(), output.stdout_text) && drain(child.stderr_pipe(), output.stderr_text));
    co_return co_await reap(child, recorded);
}

}  // namespace

asio::awaitable<ProgramOutput> run_program(SpawnOptions options, std::optional<std::chrono::milliseconds> deadline,
                                           ChildGroups* groups) {
    options.stdout_mode = Stdio::piped;
    options.stderr_mode = Stdio::piped;
    if (groups) options.new_process_group = true;
    auto executor = co_await asio::this_coro::executor;
    ChildProcess child = ChildProcess::spawn(executor, options);
    RecordedGroup recorded(groups, child.pid());
    ProgramOutput output;
    if (!deadline) {
        output.status = co_await collect(child, output, recorded);
        co_return output;
    }

    asio::steady_timer timer(executor, *deadline);
    // The group cancels the loser and completes only when both operations have finished, so
    // `collect` no longer touches `child` or `output` after this.
    auto outcome = co_await asio::experimental::make_parallel_group(
                       asio::co_spawn(executor, collect(child, output, recorded), asio::deferred),
                       timer.async_wait(asio::deferred))
                       .async_wait(asio::experimental::wait_for_one(), asio::deferred);
    // Fields taken one by one: g++ 12 mishandles structured bindings across co_await.
    const auto& order = std::get<0>(outcome);
    std::exception_ptr collected_error = std::get<1>(outcome);
    ExitStatus status = std::get<2>(outcome);
    boost::system::error_code timer_error = std::get<3>(outcome);
    // `order` holds the operations as they finished: 0 is `collect`, 1 the timer.
    if (order[0] == 0) {
        if (collected_error) std::rethrow_exception(collected_error);
        output.status = status;
        co_return output;
    }
    // An error means the timer was cancelled rather than expired, so this is not reported as a
    // timeout.
    if (timer_error) throw boost::system::system_error(timer_error, "running " + options.program);
    output.timed_out = true;
    child.signal(SIGKILL);
    output.status = co_await reap(child, recorded);
    co_return output;
}

ProgramOutput run_program_blocking(SpawnOptions options, std::optional<std::chrono::milliseconds> deadline) {
    asio::io_context context;
    std::optional<ProgramOutput> result;
    std::exception_ptr failure;
    asio::co_spawn(context, run_program(std::move(options), deadline),
                   [&](std::exception_ptr error, ProgramOutput output) {
                       failure = error;
                       if (!error) result = std::move(output);
                   });
    // Returns once the coroutine has finished, by when its handler has set either `failure` or
    // `result`.
    context.run();
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
}

}  // namespace zarvo::runtime
