#include "terminal/shell_launch.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace zarvo::terminal {

namespace {

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        char32_t cp = 0;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
        else return false;
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        const char32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

bool is_enterable_directory(const std::string& path) {
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string account_home() {
    passwd entry{};
    passwd* found = nullptr;
    std::string buffer(16384, '\0');
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
        return found->pw_dir;
    }
    return {};
}

}  // namespace

std::string choose_shell(const std::optional<std::string>& requested) {
    if (requested && !requested->empty()) return *requested;
    if (const char* env = std::getenv("SHELL"); env && is_valid_utf8(env)) return env;
    return std::string(kDefaultShell);
}

std::vector<std::string> login_arguments(std::string_view shell) {
    const auto slash = shell.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? shell : shell.substr(slash + 1);
    if (name == "bash" || name == "zsh") return {"-l"};
    if (name == "fish") return {"-l", "-i"};
    return {};
}

std::vector<std::string> shell_environment() {
    std::vector<std::string> env;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        if (text.starts_with("TERM=") || text.starts_with("COLORTERM=")) continue;
        env.emplace_back(text);
    }
    env.emplace_back("TERM=xterm-256color");
    env.emplace_back("COLORTERM=truecolor");
    return env;
}

std::string working_directory(const std::optional<std::string>& requested, const std::vector<std::string>& environment) {
    if (requested && is_enterable_directory(*requested)) return *requested;
    for (const auto& entry : environment) {
        if (entry.starts_with("HOME=")) {
            if (std::string home = entry.substr(5); is_enterable_directory(home)) return home;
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
    command.working_directory = working_directory(cwd, command.environment);
    return command;
}

}  // namespace zarvo::terminal
