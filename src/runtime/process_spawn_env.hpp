#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::runtime {

/// A copy of this process's environment as "KEY=VALUE" entries, to adjust before handing it to a child.
std::vector<std::string> current_environment();

/// The value of `name` in an environment of "KEY=VALUE" entries (the first entry wins, as getenv reads).
std::optional<std::string> environment_value(const std::vector<std::string>& environment, std::string_view name);

/// Sets `name` to `value` in an environment of "KEY=VALUE" entries, replacing every earlier entry of it.
void set_environment_value(std::vector<std::string>& environment, std::string_view name, std::string_view value);

}  // namespace zarvo::runtime
