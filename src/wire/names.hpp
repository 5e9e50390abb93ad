#pragma once
#include <string>
#include <string_view>

namespace zarvo::wire {

// Lower camel case of a snake_case or kebab-case name: the first word unchanged, every further
// word with its first letter upper-cased ("workspace_roots" -> "workspaceRoots",
// "lsp-environment-changed" -> "lspEnvironmentChanged"). Argument keys, command methods and event
// keys of the bindings are named so.
std::string lower_camel_case(std::string_view name);

}  // namespace zarvo::wire
