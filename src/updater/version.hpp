#pragma once
// Semantic versions as update manifests write them, compared by the rules of semver.org: numbers
// numerically, a pre-release below its release, build metadata ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::updater {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    /// The dot-separated pre-release identifiers; empty for a release.
    std::vector<std::string> pre;
};

/// The version of `text` ("1.2.3", "v1.2.3-beta.1+build"), or none when it is not one.
std::optional<Version> parse_version(std::string_view text);

/// Negative, zero or positive as `a` precedes, equals or follows `b`.
int compare_versions(const Version& a, const Version& b);

}  // namespace zarvo::updater
