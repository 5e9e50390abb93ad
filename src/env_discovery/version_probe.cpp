/*
 * Finds an interpreter's version by running it with "--version" and parsing what it prints. The
 * probe object stands around the run: it is asked for a remembered answer first and handed the new
 * one, with the exit status, afterwards.
 */
#include "env_discovery/version_probe.hpp"

#include "env_discovery/interpreter_probe.hpp"
#include "env_discovery/program_query.hpp"
#include "shell_env.hpp"
#include "wire/utf8.hpp"

namespace zarvo::env_discovery {

std::optional<std::string> parse_version_answer(const std::string& stdout_text, const std::string& stderr_text) {
    const std::string text = wire::utf8_lossy(stdout_text.empty() ? stderr_text : stdout_text);
    std::string_view trimmed = trim_unicode_space(text);
    constexpr std::string_view marker = "Python ";
    // The text is already trimmed, so a bare "Python " has lost its space and gives none, not an
    // empty version.
    if (!trimmed.starts_with(marker)) return std::nullopt;
    return std::string(trim_unicode_space(trimmed.substr(marker.size())));
}

namespace {
std::vector<std::string> version_args() { return {"--version"}; }
}  // namespace

boost::asio::awaitable<std::optional<std::string>> probe_interpreter_version(std::string interpreter) {
    // Made before the run, which moves the interpreter's path away.
    InterpreterProbe probe(interpreter, ProbeFact::version);
    if (auto known = probe.remembered()) co_return std::move(*known);
    auto output = co_await run_query(std::move(interpreter), version_args(), std::nullopt);
    if (!output) co_return std::nullopt;
    auto version = parse_version_answer(output->stdout_text, output->stderr_text);
    probe.remember(version, output->status);
    co_return version;
}

}  // namespace zarvo::env_discovery
