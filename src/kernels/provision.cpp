/*
 * Runs the child processes that add and remove kernel packages, and turns their endings into
 * results or `KernelsError` messages. An installation finds conda, starts it with both outputs
 * piped, feeds standard output to the progress reader while standard error is collected, and only
 * then waits for the exit status. Removal and the registration steps need no live progress, so
 * they hand the whole run to `run_program` and look at the captured output afterwards. Failed
 * exits share one wording helper, which prefers the child's own error text to its status.
 */
#include "kernels/provision.hpp"

#include "env_discovery/find_in_path.hpp"
#include "env_discovery/program_query.hpp"
#include "runtime/child_process.hpp"
#include "runtime/child_process_run.hpp"
#include "shell_env.hpp"
#include "wire/utf8.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include <string.h>

#include <optional>

// g++ 12 at -O2 inlines Asio's coroutine frame allocator into the installation's frame and then
// mistakes its matching aligned delete for a mismatched one.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zarvo::kernels {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

constexpr std::string_view ellipsis = "\xE2\x80\xA6";

std::string trimmed(std::string_view text) { return std::string(trim_unicode_space(text)); }

// conda's standard output read for progress while its standard error is drained beside it, so
// that neither pipe can fill up; yields standard error's text.
asio::awaitable<std::string> read_conda_output(runtime::ChildProcess& child, CondaProgressReader& reader) {
    // Kept in this frame because `read_conda_progress` holds the pipe by reference until its last
    // line.
    runtime::PipeReader out = *child.take_stdout();
    // The `&&` runs both reads concurrently and finishes when both have; the left one yields
    // nothing, so the result is just the error text. If either throws, the other is cancelled.
    auto reading = read_conda_progress(out, reader) && read_pipe_to_string(*child.take_stderr());
    std::string error_output = co_await std::move(reading);
    co_return error_output;
}

runtime::ChildProcess start_conda(const asio::any_io_executor& executor, const runtime::SpawnOptions& options,
                                  const std::string& package) {
    try {
        return runtime::ChildProcess::spawn(executor, options);
    } catch (const std::exception&) {
        // The cause is dropped here: whatever stopped the start, the message names only the step
        // and the package.
        throw KernelsError::failed("spawning conda install " + package);
    }
}

asio::awaitable<runtime::ExitStatus> wait_for_conda(runtime::ChildProcess& child, runtime::RecordedGroup& recorded) {
    std::optional<runtime::ExitStatus> status;
    try {
        co_await child.ended();
        // Let go before `wait` collects the status: once a child has been reaped, the system may
        // give its pid to another process, and a record still held would then name the wrong
        // group.
        recorded.let_go();
        status = co_await child.wait();
    } catch (const std::exception&) {
    }
    // The status is still empty when either await above threw, so both cases end in this one
    // message.
    if (!status) throw KernelsError::failed("waiting for conda");
    co_return *status;
}

// The step's failure from its exit status and standard error.
[[noreturn]] void fail_with_output(const std::string& subject, const runtime::ExitStatus& status,
                                   std::string_view error_output) {
    // Error output made only of white space counts as none, and the message then falls back to the
    // status, as in "conda install foo failed (exit status: 1)".
    std::string text = trimmed(error_output);
    if (!text.empty()) throw KernelsError::failed(subject + " failed: " + text);
    throw KernelsError::failed(subject + " failed (" + exit_status_wording(status) + ")");
}

}  // namespace

std::string exit_status_wording(const runtime::ExitStatus& status) {
    if (status.code) return "exit status: " + std::to_string(*status.code);
    if (status.signal) {
        std::string wording = "signal: " + std::to_string(*status.signal);
        // `sigabbrev_np` gives the name without its "SIG" prefix, and null for a number it does
        // not know; the wording then stops at the number, as in "signal: 200".
        if (const char* name = ::sigabbrev_np(*status.signal)) wording += std::string(" (SIG") + name + ")";
        return wording;
    }
    return "unknown status";
}

runtime::SpawnOptions provision_command(std::string program, std::vector<std::string> args,
                                        const std::string& path_text) {
    auto options = env_discovery::discovery_spawn_options(std::move(program), std::move(args), path_text);
    // Our own standard input may be the host's command stream; a child must never read from it.
    options.stdin_mode = runtime::Stdio::null;
    return options;
}

// Reads conda's standard output to its end. A line that is not UTF-8 is read lossily and the
// reading goes on, so conda never stalls on a full pipe; a failing read ends it.
asio::awaitable<void> read_conda_progress(runtime::PipeReader& pipe, CondaProgressReader& reader) {
    for (;;) {
        std::optional<std::string> line;
        try {
            line = co_await pipe.read_line();
        } catch (const boost::system::system_error& e) {
            // An aborted read means that this coroutine is being cancelled, which the caller has
            // to see. Other read errors only end the progress reports, since conda's exit status
            // decides whether the installation worked.
            if (e.code() == asio::error::operation_aborted) throw;
            co_return;
        }
        if (!line) co_return;
        // A line that ended in "\r\n" still carries its "\r" here; the reader gets the text
        // without it.
        if (!line->empty() && line->back() == '\r') line->pop_back();
        reader.line(*line);
    }
}

asio::awaitable<std::string> read_pipe_to_string(runtime::PipeReader pipe) {
    std::string text;
    try {
        text = co_await pipe.read_to_end();
    } catch (const boost::system::system_error& e) {
        if (e.code() == asio::error::operation_aborted) throw;
        co_return std::string();
    }
    // With an empty result, the failure message of `conda_install` gives the exit status instead
    // of unreadable text.
    if (!wire::is_valid_utf8(text)) co_return std::string();
    co_return text;
}

asio::awaitable<void> conda_install(std::string prefix, std::string package, std::string path_text,
                                    ProgressCallback progress, runtime::ChildGroups* installs) {
    const auto conda = env_discovery::find_in_path("conda", path_text);
    if (!conda) throw KernelsError::failed("conda not found on PATH");
    progress(InstallStatus{"Solving environment" + std::string(ellipsis)});

    auto options =
        provision_command(*conda, {"install", "-p", prefix, "-c", "conda-forge", "-y", "--json", package}, path_text);
    options.stdout_mode = runtime::Stdio::piped;
    options.stderr_mode = runtime::Stdio::piped;
    // A child that leads a new group has a group id equal to its pid, which is why the pid can be
    // recorded below as the group. Without `installs` nothing is recorded and the child stays in
    // our own group.
    if (installs) options.new_process_group = true;
    auto executor = co_await asio::this_coro::executor;
    runtime::ChildProcess child = start_conda(executor, options, package);
    runtime::RecordedGroup recorded(installs, child.pid());

    CondaProgressReader reader(progress);
    auto reading = read_conda_output(child, reader);
    // Both pipes are read to their end before the wait begins; waiting first could hang, because
    // conda blocks on a full pipe and then never exits.
    const std::string error_output = co_await std::move(reading);
    auto waiting = wait_for_conda(child, recorded);
    const runtime::ExitStatus status = co_await std::move(waiting);
    if (!status.success()) fail_with_output("conda install " + package, status, error_output);
    // Reached only after conda has exited with success, so a failed installation sends no further
    // status before it throws.
    progress(InstallStatus{"Installing" + std::string(ellipsis)});
}

asio::awaitable<bool> conda_remove(std::string prefix, std::string package, std::string path_text,
                                   runtime::ChildGroups* installs) {
    const auto conda = env_discovery::find_in_path("conda", path_text);
    if (!conda) throw KernelsError::failed("conda not found on PATH");

    std::optional<runtime::ProgramOutput> output;
    try {
        auto running = runtime::run_program(
            provision_command(*conda, {"remove", "-p", prefix, "-y", package}, path_text), {}, installs);
        output = co_await std::move(running);
    } catch (const std::exception&) {
    }
    // The output is empty only when the run itself threw; a conda that ran and failed has an
    // output and is handled below.
    if (!output) throw KernelsError::failed("running conda remove " + package);
    if (output->status.success()) co_return true;

    // Decoded lossily, so that a stray invalid byte cannot hide the phrases searched for next.
    const std::string error_output = wire::utf8_lossy(output->stderr_text);
    // Either phrase means that conda does not have the package, which is an answer and not a
    // failure: on false the caller can turn to the language's own tool. Other failing exits throw.
    if (error_output.find("PackagesNotFoundError") != std::string::npos ||
        error_output.find("missing from the target environment") != std::string::npos) {
        co_return false;
    }
    fail_with_output("conda remove " + package, output->status, error_output);
}

asio::awaitable<void> run_kernel_provision_step(std::string label, runtime::SpawnOptions command,
                                                runtime::ChildGroups* installs) {
    std::optional<runtime::ProgramOutput> output;
    try {
        auto running = runtime::run_program(std::move(command), {}, installs);
        output = co_await std::move(running);
    } catch (const std::exception&) {
    }
    // As in `conda_remove`, a run that threw is reported apart from a command that ran and exited
    // with a failure.
    if (!output) throw KernelsError::failed("running " + label);
    if (output->status.success()) co_return;
    fail_with_output(label, output->status, wire::utf8_lossy(output->stderr_text));
}

asio::awaitable<bool> exits_successfully(std::string program, std::vector<std::string> args) {
    auto options = env_discovery::discovery_spawn_options(std::move(program), std::move(args), std::nullopt);
    // With all three streams on the null device there is no pipe to drain, so waiting for the
    // child is enough.
    options.stdin_mode = runtime::Stdio::null;
    options.stdout_mode = runtime::Stdio::null;
    options.stderr_mode = runtime::Stdio::null;
    std::exception_ptr failure;
    try {
        auto executor = co_await asio::this_coro::executor;
        auto child = runtime::ChildProcess::spawn(executor, options);
        const runtime::ExitStatus status = co_await child.wait();
        co_return status.success();
    } catch (...) {
        // The exception is kept and sorted after the handler: a cancellation is passed on, since
        // answering false would make a cancelled check look like a missing program. Everything
        // else, a failed start included, reads as false.
        failure = std::current_exception();
    }
    if (env_discovery::is_cancellation(failure)) std::rethrow_exception(failure);
    co_return false;
}

}  // namespace zarvo::kernels
