#pragma once
// Asking an interpreter for its version when no "pyvenv.cfg" tells it.

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace zarvo::env_discovery {

/// Runs `<interpreter> --version` with this process's environment and takes the text after
/// "Python " from stdout, or from stderr when stdout is empty (Python 2 prints there); none when
/// it cannot run or prints anything else. An answer is kept in the user's probe cache and given
/// again, without a run, while the file the interpreter leads to is unchanged.
boost::asio::awaitable<std::optional<std::string>> probe_interpreter_version(std::string interpreter);

/// The version in a `--version` answer ("Python 3.12.1\n" gives "3.12.1").
std::optional<std::string> parse_version_answer(const std::string& stdout_text, const std::string& stderr_text);

}  // namespace zarvo::env_discovery
