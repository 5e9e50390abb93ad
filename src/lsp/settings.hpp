#pragma once
// The language-server settings file "lsp.json" in the application's configuration directory.

#include "lsp/types.hpp"

#include <filesystem>

namespace zarvo::lsp {

/// config_dir/lsp.json; throws LspError (Io) when there is no configuration directory.
std::filesystem::path lsp_settings_path(const std::filesystem::path& config_dir);

/// The settings in the file; empty settings when it does not exist or holds nothing but white
/// space. Throws LspError: Io "read {}: {}"
/// (also, without waiting, for a file that is not a regular file), Protocol "parse {}: {}".
LspSettings load_lsp_settings(const std::filesystem::path& config_dir);

/// Writes the settings as two-space-indented JSON with a final line feed, atomically: a unique
/// temporary file beside "lsp.json", synced and renamed over it, then the directory synced. The
/// other top-level members of the file it replaces, and the other members of each override it
/// keeps, stay as they were written. Throws LspError.
void save_lsp_settings(const std::filesystem::path& config_dir, const LspSettings& settings);

}  // namespace zarvo::lsp
