/*
 * Runs one command to its end with both outputs piped and turns its failures into LanguageErrors
 * of kind io. A step that could not be started or read leaves no output and is reported as such.
 * One that ended badly is reported with its standard error, or with its exit status when that is
 * blank. Cancellation passes through unchanged.
 */
#include "languages/provision/provision_step.hpp"

#include "languages/language_extension.hpp"
#include "runtime/child_process_run.hpp"
#include "wire/utf8.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <optional>
#include <system_error>

namespace zarvo::languages {

namespace {

std::string trim(std::string_view text) {
    const char* blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    // Both positions are inclusive, hence the + 1: " ok\n" has first 1 and last 2, giving length
    // 2.
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::string describe_exit(const runtime::ExitStatus& status) {
    if (status.code) return "exit status: " + std::to_string(*status.code);
    if (status.signal) return "signal: " + std::to_string(*status.signal);
    return "exit status: unknown";
}

// The frame keeps only the pointer to installs, so the caller must keep the groups alive until the
// step has ended.
boost::asio::awaitable<void> run_provision_step(ProvisionStep step, runtime::ChildGroups* installs) {
    runtime::SpawnOptions options;
    options.program = step.program;
    options.args = step.args;
    options.stdin_mode = runtime::Stdio::null;
    options.stdout_mode = runtime::Stdio::piped;
    options.stderr_mode = runtime::Stdio::piped;
    std::optional<runtime::ProgramOutput> output;
    try {
        auto running = runtime::run_program(std::move(options), {}, installs);
        auto ran = co_await std::move(running);
        output.emplace(std::move(ran));
    } catch (const std::system_error&) {
        // The spawn's failure.
    } catch (const boost::system::system_error& e) {
        // A failed read of the step's output, which the pipe reports in Boost's error type; a
        // cancelled task stays cancelled.
        if (e.code() == boost::asio::error::operation_aborted) throw;
    }
    // output is filled only after a complete run, so an empty one means that a handler above
    // swallowed the failure.
    if (!output) throw LanguageError{LanguageErrorKind::io, "running " + step.label};
    if (output->status.success()) co_return;
    const std::string stderr_text = trim(wire::utf8_lossy(output->stderr_text));
    if (!stderr_text.empty()) throw LanguageError{LanguageErrorKind::io, step.label + " failed: " + stderr_text};
    throw LanguageError{LanguageErrorKind::io, step.label + " failed (" + describe_exit(output->status) + ")"};
}

}  // namespace zarvo::languages
