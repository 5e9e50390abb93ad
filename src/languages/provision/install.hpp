#pragma once
// The generic install entry: an extension's requirements are checked before its install runs.

#include "languages/language_extension.hpp"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <string>

namespace zarvo::languages {

/// Installs the built-in extension `id`; throws LanguageError (NotFound for an unknown id,
/// Unavailable when a requirement is missing or the same extension is being installed into the same
/// directory already, or what the install itself throws).
boost::asio::awaitable<void> install_extension(std::filesystem::path data_dir, std::string path_env, std::string id);

}  // namespace zarvo::languages
