/*
 * Treats an environment as a flat list of "KEY=VALUE" strings; reading and replacing share one
 * test of whether an entry belongs to a name.
 */
#include "runtime/process_spawn_env.hpp"

#include <unistd.h>

#include <algorithm>

namespace zarvo::runtime {
namespace {

bool names(std::string_view entry, std::string_view name) {
    // The strict size test keeps the index in range, and the '=' stops PATH from matching
    // "PATHEXT=x"; "PATH=" still matches, with an empty value.
    return entry.size() > name.size() && entry[name.size()] == '=' && entry.starts_with(name);
}

}  // namespace

std::vector<std::string> current_environment() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return entries;
}

std::optional<std::string> environment_value(const std::vector<std::string>& environment, std::string_view name) {
    for (const std::string& entry : environment) {
        if (names(entry, name)) return entry.substr(name.size() + 1);
    }
    return std::nullopt;
}

void set_environment_value(std::vector<std::string>& environment, std::string_view name, std::string_view value) {
    // Erasing comes first, so `name` and `value` must not view strings inside `environment`.
    std::erase_if(environment, [&](const std::string& entry) { return names(entry, name); });
    std::string entry(name);
    entry += '=';
    entry += value;
    environment.push_back(std::move(entry));
}

}  // namespace zarvo::runtime
