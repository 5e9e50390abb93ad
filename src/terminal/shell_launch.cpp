/*
 * Builds the full start command for a shell by picking its login arguments, environment and
 * directory. Each choice falls back step by step instead of failing, so an unusable directory
 * request leads to a home directory and finally to the root.
 */
#include "terminal/shell_launch.hpp"

#include "wire/utf8.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace zarvo::terminal {

namespace {

bool is_enterable_directory(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string account_home() {
    passwd entry{};
    passwd* found = nullptr;
    std::string buffer(16384, '\0');
    // The entry's strings point into the local buffer, so the home path is copied out on return. A
    // failed lookup gives an empty path, which is_enterable_directory rejects.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
        return found->pw_dir;
    }
    return {};
}

}  // namespace

std::string choose_shell(const std::optional<std::string>& requested) {
    if (requested && !requested->empty()) return *requested;
    if (const char* env = std::getenv("SHELL"); env && wire::is_valid_utf8(env)) return env;
    return std::string(default_shell);
}

std::vector<std::string> login_arguments(std::string_view shell) {
    const auto slash = shell.rfind('/');
    // "/usr/bin/zsh" gives "zsh" and so "-l"; a name without a slash is compared whole.
    const std::string_view name = slash == std::string_view::npos ? shell : shell.substr(slash + 1);
    if (name == "bash" || name == "zsh") return {"-l"};
    if (name == "fish") return {"-l", "-i"};
    return {};
}

std::vector<std::string> shell_environment() {
    std::vector<std::string> env;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        // The "=" in each prefix matters: TERMINFO=... does not match and is passed on.
        if (text.starts_with("TERM=") || text.starts_with("COLORTERM=")) continue;
        env.emplace_back(text);
    }
    env.emplace_back("TERM=xterm-256color");
    env.emplace_back("COLORTERM=truecolor");
    return env;
}

std::string working_directory(const std::optional<std::string>& requested,
                              const std::vector<std::string>& environment) {
    if (requested && is_enterable_directory(*requested)) return *requested;
    for (const auto& entry : environment) {
        if (entry.starts_with("HOME=")) {
            if (std::string home = entry.substr(5); is_enterable_directory(home)) return home;
            // Only the first HOME entry counts; if it is unusable, the account's home is tried
            // next.
            break;
        }
    }
    if (std::string home = account_home(); is_enterable_directory(home)) return home;
    return "/";
}

ShellCommand shell_command(const std::string& shell, const std::optional<std::string>& cwd) {
    ShellCommand command;
    command.program = shell;
    command.args = login_arguments(shell);
    command.environment = shell_environment();
    // Must follow the environment step, since HOME is read from the list built there.
    command.working_directory = working_directory(cwd, command.environment);
    return command;
}

}  // namespace zarvo::terminal
