/*
 * Maps each environment kind to its display label, which can differ from the wire name.
 */
#include "env_discovery/models.hpp"

namespace zarvo::env_discovery {

std::string_view kind_label(EnvironmentKind kind) {
    switch (kind) {
    case EnvironmentKind::system: return "system";
    case EnvironmentKind::virtualenv: return "venv";
    case EnvironmentKind::conda: return "conda";
    case EnvironmentKind::pyenv: return "pyenv";
    case EnvironmentKind::pipenv: return "pipenv";
    case EnvironmentKind::poetry: return "poetry";
    case EnvironmentKind::hatch: return "hatch";
    case EnvironmentKind::uv: return "uv";
    case EnvironmentKind::windows_store: return "store";
    }
    // Reached only by a value outside the enumerators; without a `default`, compilers can warn
    // when a new kind lacks a case.
    return "system";
}

}  // namespace zarvo::env_discovery
