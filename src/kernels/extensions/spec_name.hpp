#pragma once
// The name an environment's kernel is registered under: the environment's own name where no other
// interpreter's kernelspec holds it, so two environments whose names slug alike (two ".venv"
// folders, two installations' "ml") never overwrite or remove each other's kernel.

#include "env_discovery/models.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace zarvo::kernels {

/// `kernelspec_name` (environment, language) when that name is free or already this environment's;
/// else the first of "{name}-2", "{name}-3", ... that is. A listed kernelspec belongs to another
/// environment when its "argv" starts with an absolute path that is neither in the environment of
/// `interpreter` (as `environment_key` tells) nor inside the environment's prefix or, for an
/// interpreter outside a virtual environment, inside the installation it resolves into; one that cannot be read says
/// nothing and counts as this one's.
std::string registration_name(const env_discovery::RuntimeEnvironment& environment, std::string_view language,
                              const std::string& interpreter);

/// Sets the `kernel_names` of each environment: `registration_name` for each language it has an
/// interpreter of, so the page shows the very name an install registers; and its
/// `kernel_display_names`, the display names the install registers with.
void name_kernels(std::vector<env_discovery::RuntimeEnvironment>& environments);

}  // namespace zarvo::kernels
