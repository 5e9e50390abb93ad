#pragma once
// Which program serves a request: an override, else the best built-in extension found as the
// managed installation, in the request's environment or on the PATH.

#include "lsp/types.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace zarvo::lsp {

/// Throws LspError (Unavailable) when nothing can be found.
LspServerResolution resolve_server(const std::filesystem::path& data_dir, const LspAcquireRequest& request,
                                   const LspSettings& settings, const std::string& path_env);

/// The first of E/bin/<c>, E/Scripts/<c>, E/Scripts/<c>.exe, E/Library/bin/<c>, E/Library/bin/<c>.exe
/// and E/<c>.exe that is a regular file; none without an environment.
std::optional<std::filesystem::path> find_in_environment(const std::string& command,
                                                         const std::optional<std::string>& environment);

/// "{spec_id}|{root_uri}|{environment_identity}|{executable}|{args as a JSON array}": the key under
/// which servers are shared.
std::string make_session_key(const LspServerResolution& resolution, const LspAcquireRequest& request);

}  // namespace zarvo::lsp
