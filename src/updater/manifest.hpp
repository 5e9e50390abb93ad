#pragma once
// The release manifest that the update server answers: the newest version, its notes and date,
// and the download with its signature for this platform.

#include "updater/version.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zarvo::updater {

/// This program's key in a manifest's "platforms" map: the system, then the processor it was
/// built for, so that each build downloads the release made for its own processor.
#if defined(__x86_64__)
inline constexpr std::string_view platform_key = "linux-x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view platform_key = "linux-aarch64";
#else
#error "the update manifest names no download for this processor"
#endif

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
