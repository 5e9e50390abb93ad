/*
 * Collects Python interpreters by file name, first from the PATH directories in order, then from
 * the extra bin directories, then from two fixed system paths. Candidates that share an
 * environment key are reduced to the earliest one, so PATH order decides which name is reported.
 * Each survivor becomes a record, and the version rule then runs over the list against a deadline
 * set when locate began.
 */
#include "env_discovery/locators/path.hpp"

#include "env_discovery/environment_key.hpp"
#include "env_discovery/find_in_path.hpp"
#include "env_discovery/paths.hpp"
#include "env_discovery/pip_presence.hpp"
#include "env_discovery/venv_check.hpp"
#include "wire/utf8.hpp"

#include <array>
#include <set>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace zarvo::env_discovery {
namespace {

/// Prefixes whose "bin" directory is scanned besides the PATH, in order.
constexpr std::array<std::string_view, 2> extra_bin_prefixes = {"/opt/homebrew", "/usr/local"};

std::string unicode_lower(std::string_view bytes) {
    std::string lowered;
    icu::UnicodeString::fromUTF8(wire::utf8_lossy(bytes)).toLower(icu::Locale::getRoot()).toUTF8String(lowered);
    return lowered;
}

// Looser than is_path_interpreter_name: only a hyphen rules a name out, so "pythonw" passes here
// but not on the PATH.
bool is_extra_interpreter_name(const std::string& lowered) {
    return lowered.starts_with("python") && lowered.find('-') == std::string::npos;
}

// The prefix is the directory above "bin" or "Scripts", else the directory that holds the file:
// /usr/bin/python3 gives /usr, while /opt/tools/python3 gives /opt/tools.
RuntimeEnvironment path_record(const std::string& candidate) {
    std::string prefix = candidate;
    if (auto bin = parent_path(candidate)) {
        const auto bin_name = last_component(*bin);
        if (bin_name == std::optional<std::string_view>("bin") ||
            bin_name == std::optional<std::string_view>("Scripts")) {
            prefix = parent_path(*bin).value_or(*bin);
        } else {
            prefix = *bin;
        }
    }
    RuntimeEnvironment env;
    env.kind = unicode_lower(candidate).find("windowsapps") != std::string::npos ? EnvironmentKind::windows_store
                                                                                 : EnvironmentKind::system;
    env.python_path = candidate;
    env.prefix = std::move(prefix);
    env.package_manager = PackageManager::pip;
    env.metadata = metadata_of("source", "path");
    env.runtime_paths.python = candidate;
    env.language.emplace("python");
    return env;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_path_interpreter_name(std::string_view lowered) {
    if (!lowered.starts_with("python")) return false;
    std::string_view rest = lowered.substr(6);
    if (rest.ends_with(".exe")) rest.remove_suffix(4);
    if (rest.empty()) return true;
    // A version must begin with a digit, which turns away "pythonw" and "python-config".
    if (!is_ascii_digit(rest.front())) return false;
    // For "python3.13t" the rest is "3.13t", version_end is 4 and the remaining "t" is an allowed
    // letter. For "python3-config" the remainder is "-config", which fails.
    const std::size_t version_end = rest.find_first_not_of("0123456789.");
    if (version_end == std::string_view::npos) return true;
    // ABI letters after the version: debug, pymalloc, wide unicode, free-threaded.
    return rest.substr(version_end).find_first_not_of("dmut") == std::string_view::npos;
}

boost::asio::awaitable<bool> PathLocator::is_available(std::string) { co_return true; }

boost::asio::awaitable<std::vector<RuntimeEnvironment>> PathLocator::locate(std::string path_text) {
    // Taken before the directories are scanned, so a slow listing uses up part of the probe
    // budget.
    const auto due = std::chrono::steady_clock::now() + path_probe_budget;
    std::vector<std::string> candidates;
    for (std::string_view dir : split_path_text(path_text)) {
        auto entries = list_directory(std::string(dir));
        if (!entries) continue;
        for (const auto& entry : *entries) {
            if (!is_path_interpreter_name(unicode_lower(entry))) continue;
            std::string candidate = join_path(dir, entry);
            if (is_regular_file(candidate)) candidates.push_back(std::move(candidate));
        }
    }
    for (std::string_view extra : extra_bin_prefixes) {
        const std::string bin = join_path(extra, "bin");
        auto entries = list_directory(bin);
        if (!entries) continue;
        for (const auto& entry : *entries) {
            if (!is_extra_interpreter_name(unicode_lower(entry))) continue;
            std::string candidate = join_path(bin, entry);
            if (is_regular_file(candidate)) candidates.push_back(std::move(candidate));
        }
    }
    // Added without a check, because the loop below drops candidates that are not regular files.
    candidates.emplace_back("/usr/bin/python3");
    candidates.emplace_back("/usr/bin/python");

    std::set<std::string> seen;
    std::vector<RuntimeEnvironment> environments;
    for (const auto& candidate : candidates) {
        if (!is_regular_file(candidate)) continue;
        if (!seen.insert(environment_key(candidate)).second) continue;
        environments.push_back(path_record(candidate));
    }
    co_await apply_version_rule_until(environments, due);
    settle_pip_managers(environments);
    co_return environments;
}

}  // namespace zarvo::env_discovery
