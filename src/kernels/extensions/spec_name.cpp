#include "kernels/extensions/spec_name.hpp"

#include "env_discovery/environment_key.hpp"
#include "env_discovery/paths.hpp"
#include "kernels/kernelspec_dirs.hpp"
#include "kernels/mod.hpp"

#include <algorithm>
#include <map>
#include <optional>

namespace zarvo::kernels {
namespace {

bool inside(std::string_view path, std::string_view prefix) {
    const auto outer = env_discovery::path_components(prefix);
    const auto inner = env_discovery::path_components(path);
    // Everything lies inside "/": that says nothing about whose a program is.
    return outer.size() > 1 && inner.size() > outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

/// The installation an interpreter outside any virtual environment resolves into: "/usr" for a
/// link to "/usr/bin/R". A virtual environment's interpreter resolves into the Python it was made
/// from, which its sibling environments share, so it has none.
std::optional<std::string> resolved_installation(const std::string& interpreter) {
    if (env_discovery::virtual_environment_root(interpreter)) return std::nullopt;
    auto bin = env_discovery::parent_path(env_discovery::canonical_or_self(interpreter));
    return bin ? env_discovery::parent_path(*bin) : std::nullopt;
}

/// Interpreters compare as discovery links kernels to environments, so two virtual environments made
/// from one Python stay two. IRkernel records the R of R's home ("lib/R/bin/R"), not the launcher
/// the environment lists ("bin/R"), so a program inside the prefix, or inside the installation the
/// launcher resolves into, is this one's too.
bool started_by_another(const KernelspecEntry& entry, const env_discovery::RuntimeEnvironment& environment,
                        const std::string& interpreter) {
    const auto document = read_kernel_json(entry.kernel_json);
    if (!document) return false;
    const auto argv = json_argv(*document);
    if (argv.empty() || !argv.front().starts_with('/')) return false;
    const std::string& program = argv.front();
    if (env_discovery::environment_key(program) == env_discovery::environment_key(interpreter)) return false;
    if (inside(program, environment.prefix) || inside(program, env_discovery::canonical_or_self(environment.prefix)))
        return false;
    const auto installation = resolved_installation(interpreter);
    return !installation || !inside(program, *installation);
}

}  // namespace

namespace {

using Listing = std::map<std::string, KernelspecEntry>;

Listing listed_kernelspecs() {
    Listing listed;
    for (auto& entry : list_kernelspecs()) listed.emplace(entry.name, std::move(entry));
    return listed;
}

std::string free_name(const Listing& listed, const env_discovery::RuntimeEnvironment& environment,
                      std::string_view language, const std::string& interpreter) {
    const std::string base = kernelspec_name(environment, language);
    for (int n = 1;; ++n) {
        const std::string candidate = n == 1 ? base : base + "-" + std::to_string(n);
        const auto found = listed.find(candidate);
        if (found == listed.end() || !started_by_another(found->second, environment, interpreter)) return candidate;
    }
}

}  // namespace

std::string registration_name(const env_discovery::RuntimeEnvironment& environment, std::string_view language,
                              const std::string& interpreter) {
    return free_name(listed_kernelspecs(), environment, language, interpreter);
}

void name_kernels(std::vector<env_discovery::RuntimeEnvironment>& environments) {
    const Listing listed = listed_kernelspecs();
    for (auto& environment : environments) {
        const auto& paths = environment.runtime_paths;
        environment.kernel_names.python =
            paths.python ? std::optional(free_name(listed, environment, "python", *paths.python)) : std::nullopt;
        environment.kernel_names.r =
            paths.r ? std::optional(free_name(listed, environment, "r", *paths.r)) : std::nullopt;
        // The names the extensions' own installs register with, so a line the page hands the user
        // registers the very kernel the core would.
        environment.kernel_display_names.python =
            paths.python ? std::optional(kernel_display_name("Python", environment.version, environment.name))
                         : std::nullopt;
        environment.kernel_display_names.r =
            paths.r ? std::optional(kernel_display_name("R", std::nullopt, environment.name)) : std::nullopt;
    }
}

}  // namespace zarvo::kernels
