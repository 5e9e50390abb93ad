#include "env_discovery/environment_key.hpp"

#include "env_discovery/paths.hpp"

#include <filesystem>
#include <system_error>

namespace zarvo::env_discovery {
namespace {

// As many links as the system itself follows in one lookup.
constexpr int max_link_steps = 40;

// Where the link at `path` points, as a path usable from here; none when it is no link.
std::optional<std::string> link_step(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec)) return std::nullopt;
    const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (ec) return std::nullopt;
    if (target.is_absolute()) return target.string();
    return join_path(parent_path(path).value_or(""), target.string());
}

}  // namespace

std::optional<std::string> virtual_environment_root(const std::string& interpreter) {
    auto dir = parent_path(interpreter);
    for (int up = 0; up < 2 && dir && !dir->empty(); ++up) {
        if (path_exists(join_path(*dir, "pyvenv.cfg"))) return dir;
        dir = parent_path(*dir);
    }
    return std::nullopt;
}

std::string environment_key(const std::string& interpreter) {
    std::optional<std::string> step = interpreter;
    for (int i = 0; step && i <= max_link_steps; ++i) {
        if (auto root = virtual_environment_root(*step)) return "venv\n" + component_key(canonical_or_self(*root));
        step = link_step(*step);
    }
    return "file\n" + component_key(canonical_or_self(interpreter));
}

}  // namespace zarvo::env_discovery
