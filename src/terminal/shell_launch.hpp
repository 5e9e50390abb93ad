#pragma once
// How the program, arguments, environment and directory of a new terminal's shell are chosen.
#include "terminal/pty_spawn.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::terminal {

constexpr std::string_view default_shell = "/bin/bash";

/// The "shell" argument when present and not empty; else `SHELL` when set and valid UTF-8, even
/// empty; else "/bin/bash".
std::string choose_shell(const std::optional<std::string>& requested);

/// Login arguments by the exact file name of `shell`: bash and zsh "-l", fish "-l" "-i", else none.
std::vector<std::string> login_arguments(std::string_view shell);

/// This process's environment with TERM=xterm-256color and COLORTERM=truecolor replacing any
/// inherited values.
std::vector<std::string> shell_environment();

/// `requested` when it names a directory the shell can enter; else HOME of `environment`, the
/// account's home directory, or "/", the first that is such a directory.
std::string working_directory(const std::optional<std::string>& requested, const std::vector<std::string>& environment);

/// Everything above, for one "spawn_terminal" call.
ShellCommand shell_command(const std::string& shell, const std::optional<std::string>& cwd);

}  // namespace zarvo::terminal
