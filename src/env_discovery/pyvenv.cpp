/*
 * Loads a virtual environment's "pyvenv.cfg" and answers from its text which Python version it
 * records and whether it contains a marker. Both public functions go through one loader that turns
 * an unreadable file and one that is not UTF-8 into the same empty result, so callers meet a
 * single kind of failure.
 */
#include "env_discovery/pyvenv.hpp"

#include "env_discovery/paths.hpp"
#include "shell_env.hpp"
#include "wire/utf8.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace zarvo::env_discovery {
namespace {

std::optional<std::string> read_pyvenv_text(const std::string& dir) {
    auto text = read_file(join_path(dir, "pyvenv.cfg"));
    if (!text || !wire::is_valid_utf8(*text)) return std::nullopt;
    return text;
}

// The rest of a "key = value" line: every leading '=' and ' ' dropped, then white space trimmed.
std::string_view value_after(std::string_view line, std::size_t key_length) {
    // The line must start with the key: for "version = 3.12.1" and 7, " = 3.12.1" is left and then
    // cut to "3.12.1".
    std::string_view rest = line.substr(key_length);
    while (!rest.empty() && (rest.front() == '=' || rest.front() == ' ')) rest.remove_prefix(1);
    return trim_unicode_space(rest);
}

}  // namespace

std::optional<std::string> read_pyvenv_version(const std::string& dir) {
    const auto text = read_pyvenv_text(dir);
    if (!text) return std::nullopt;
    std::string_view rest = *text;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A last line without a line feed must empty the rest here: npos + 1 wraps to 0, and the
        // loop would read that line forever.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Tested first because "version" is a prefix of this key too.
        if (line.starts_with("version_info")) {
            std::string_view value = value_after(line, 12);
            if (!value.empty()) return std::string(value);
        } else if (line.starts_with("version")) {
            std::string_view value = value_after(line, 7);
            // The digit test also turns away longer keys: "versions = 3" leaves "s = 3".
            if (!value.empty() && value.front() >= '0' && value.front() <= '9') return std::string(value);
        }
    }
    return std::nullopt;
}

bool pyvenv_mentions(const std::string& dir, std::string_view needle, bool lower_case) {
    auto text = read_pyvenv_text(dir);
    if (!text) return false;
    // Only ASCII letters matter for the markers looked for ("uv"), so ASCII lower-casing suffices.
    if (lower_case) {
        std::transform(text->begin(), text->end(), text->begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    return text->find(needle) != std::string::npos;
}

}  // namespace zarvo::env_discovery
