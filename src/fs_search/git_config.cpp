/*
 * Finds the path of the user's global git excludes file. global_excludes_path reads up to two
 * config files, takes the core.excludesFile value from each with config_excludes_file, and expands
 * a leading tilde in the one that wins. Without a usable value it falls back to the ignore file in
 * git's XDG directory. Missing files, variables or users show up as empty optionals, not as
 * errors.
 */
#include "fs_search/git_config.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace zarvo::fs_search {
namespace {

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A variable set to the empty string counts as unset, so the callers' fallbacks apply to it too.
std::optional<std::string> env_nonempty(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
}

// Null asks for the user running the process, otherwise the named one.
std::optional<std::string> password_home(const char* user) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it has no limit to suggest, hence the fixed size. The strings in pw
    // point into buf, so the directory is copied out before returning.
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    const int rc = user == nullptr ? getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found)
                                   : getpwnam_r(user, &pw, buf.data(), buf.size(), &found);
    if (rc != 0 || found == nullptr || pw.pw_dir == nullptr) return std::nullopt;
    return std::string(pw.pw_dir);
}

// The value part of "key = value": quotes removed, escapes resolved, comments and the
// surrounding blanks dropped, as git reads it.
std::string parse_value(std::string_view s) {
    std::string out;
    bool quoted = false;
    // Unquoted blanks are held back until another character follows, which drops trailing ones;
    // each comes out as a space. Blanks inside quotes are copied directly and survive at both
    // ends.
    std::size_t pending_blanks = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (!quoted && (c == '#' || c == ';')) break;
        if (!quoted && is_blank(c)) {
            if (!out.empty()) ++pending_blanks;
            continue;
        }
        out.append(pending_blanks, ' ');
        pending_blanks = 0;
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\\' && i + 1 < s.size()) {
            // An escaped quote or backslash stands for itself and does not toggle quoting. A lone
            // backslash at the very end takes the branch below and is kept.
            const char e = s[++i];
            out.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e == 'b' ? '\b' : e);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> home_directory() {
    if (auto home = env_nonempty("HOME")) return home;
    return password_home(nullptr);
}

// An empty file gives an empty string, while a failed open or read gives nullopt.
std::optional<std::string> read_small_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // An interrupted read is retried; any other error discards what was read, so a partial
            // file is never parsed.
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// The last assignment in the text wins. An empty value is still returned as found, which lets a
// later setting cancel an earlier one.
std::optional<std::string> config_excludes_file(std::string_view text) {
    std::optional<std::string> found;
    std::string section;
    std::string logical;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A backslash at the end of a line continues the value on the next one.
        if (!line.empty() && line.back() == '\\') {
            logical.append(line.substr(0, line.size() - 1));
            continue;
        }
        // Continued pieces join without a separator: "excludesfile = ~/.git\" followed by "ignore"
        // gives "~/.gitignore". Clearing logical at the end of the loop starts the next line
        // afresh.
        logical.append(line);
        std::string_view l = logical;
        while (!l.empty() && is_blank(l.front())) l.remove_prefix(1);
        if (!l.empty() && l.front() == '[') {
            const auto close = l.find(']');
            std::string_view head = l.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
            const auto sub = head.find_first_of(" \t\"");
            section = lower_ascii(head.substr(0, sub));
            if (sub != std::string_view::npos) section += ".sub";  // "[core \"x\"]" is another section
            // A setting may follow the header on its own line, as in "[core] excludesFile = ~/x",
            // so the rest goes on to the key check.
            l = close == std::string_view::npos ? std::string_view{} : l.substr(close + 1);
            while (!l.empty() && is_blank(l.front())) l.remove_prefix(1);
        }
        if (!l.empty() && l.front() != '#' && l.front() != ';' && section == "core") {
            const auto eq = l.find('=');
            std::string_view key = l.substr(0, eq);
            while (!key.empty() && is_blank(key.back())) key.remove_suffix(1);
            // Key names ignore case, and a key without "=" carries no value and is passed over.
            if (eq != std::string_view::npos && lower_ascii(key) == "excludesfile")
                found = parse_value(l.substr(eq + 1));
        }
        logical.clear();
    }
    return found;
}

// "~/x" uses the current home. In "~name/x" the slash is at 5, so the user is the 4 characters
// after the tilde and "/x" is appended to that user's home. When no home is found the value is
// returned unchanged.
std::string expand_user_path(const std::string& value) {
    if (value.empty() || value.front() != '~') return value;
    const auto slash = value.find('/');
    const std::string user = value.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const auto home = user.empty() ? home_directory() : password_home(user.c_str());
    if (!home) return value;
    return *home + (slash == std::string::npos ? std::string() : value.substr(slash));
}

std::optional<std::string> global_excludes_path() {
    const auto home = home_directory();
    const auto xdg = env_nonempty("XDG_CONFIG_HOME");
    const std::optional<std::string> xdg_git = xdg    ? std::optional<std::string>(*xdg + "/git")
                                               : home ? std::optional<std::string>(*home + "/.config/git")
                                                      : std::nullopt;
    // Git reads the XDG file first and ~/.gitconfig after it, so the latter's value wins.
    std::optional<std::string> configured;
    // The value is replaced only when a file sets the key, so a ~/.gitconfig without it keeps the
    // XDG one.
    if (xdg_git)
        if (auto text = read_small_file(*xdg_git + "/config"))
            if (auto v = config_excludes_file(*text)) configured = v;
    if (home)
        if (auto text = read_small_file(*home + "/.gitconfig"))
            if (auto v = config_excludes_file(*text)) configured = v;
    // An empty value in ~/.gitconfig overrides the XDG setting and leads to the default path
    // below, which is returned without checking that the file exists.
    if (configured && !configured->empty()) return expand_user_path(*configured);
    if (xdg_git) return *xdg_git + "/ignore";
    return std::nullopt;
}

}  // namespace zarvo::fs_search
