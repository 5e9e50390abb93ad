/*
 * Runs a program for discovery and turns a failure to run it into none, so callers handle a
 * missing tool as an ordinary result. Both `run_query` forms end in `run_program`; the one taking
 * a program and arguments first builds its settings with `discovery_spawn_options`. Cancellation
 * alone is passed on as an exception.
 */
#include "env_discovery/program_query.hpp"

#include "runtime/process_spawn_env.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <system_error>

namespace zarvo::env_discovery {

runtime::SpawnOptions discovery_spawn_options(std::string program, std::vector<std::string> args,
                                              const std::optional<std::string>& path_text) {
    runtime::SpawnOptions options;
    options.program = std::move(program);
    options.args = std::move(args);
    if (path_text) {
        // Starts from a copy of this process's environment, so the child keeps every other
        // variable and only PATH differs.
        auto environment = runtime::current_environment();
        runtime::set_environment_value(environment, "PATH", *path_text);
        options.environment = std::move(environment);
    }
    options.kill_on_drop = false;
    return options;
}

// `error` must not be null, since rethrowing a null pointer is undefined.
bool is_cancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const boost::system::system_error& e) {
        return e.code() == boost::asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

boost::asio::awaitable<std::optional<runtime::ProgramOutput>> run_query(std::string program,
                                                                        std::vector<std::string> args,
                                                                        std::optional<std::string> path_text) {
    return run_query(discovery_spawn_options(std::move(program), std::move(args), path_text));
}

boost::asio::awaitable<std::optional<runtime::ProgramOutput>> run_query(runtime::SpawnOptions options) {
    std::exception_ptr failure;
    try {
        co_return co_await runtime::run_program(std::move(options));
    } catch (...) {
        failure = std::current_exception();
    }
    // Swallowing a cancellation would let the caller carry on with its next query after being told
    // to stop.
    if (is_cancellation(failure)) std::rethrow_exception(failure);
    co_return std::nullopt;
}

}  // namespace zarvo::env_discovery
