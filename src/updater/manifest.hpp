#pragma once
// The release manifest that the update server answers: the newest version, its notes and date,
// and the download with its signature for this platform.

#include "updater/version.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zarvo::updater {

/// This program's key in a manifest's "platforms" map.
inline constexpr std::string_view platform_key = "linux-x86_64";

/// The check's failure when no endpoint answered with a manifest.
inline constexpr std::string_view no_release_text = "Could not fetch a valid release JSON from the remote";

struct ReleaseManifest {
    std::string version_text;
    Version version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;
    std::string signature;
};

/// The manifest of a response body; throws std::runtime_error with the check's error text.
ReleaseManifest parse_manifest(std::string_view body, std::string_view platform = platform_key);

}  // namespace zarvo::updater
