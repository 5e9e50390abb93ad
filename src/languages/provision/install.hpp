#pragma once
// The generic install and removal entries: an extension's requirements are checked before its
// install runs, and neither runs over the other or over itself.

#include "languages/language_extension.hpp"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <string>

namespace zarvo::languages {

/// Installs the built-in extension `id`; throws LanguageError (NotFound for an unknown id,
/// Unavailable when a requirement is missing or the same extension is being installed into the same
/// directory already, or what the install itself throws).
/// The programs it runs are recorded in `installs`.
boost::asio::awaitable<void> install_extension(std::filesystem::path data_dir, std::string path_env, std::string id,
                                               std::shared_ptr<runtime::ChildGroups> installs);

/// Removes the installed copy of the built-in extension `id`; throws LanguageError (NotFound for an
/// unknown id, Unavailable while it is being installed into or removed from the same directory, or
/// what the removal itself throws).
void uninstall_extension(const std::filesystem::path& data_dir, const std::string& id);

}  // namespace zarvo::languages
