#pragma once
// The data of a link card.
#include <optional>
#include <string>

namespace zarvo::link_metadata {

// What a link card shows for a page: its final URL after redirects, and the title,
// description, preview image and icon the page gives (image and icon as absolute URLs).
struct LinkMetadata {
    std::string url;
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<std::string> image;
    std::optional<std::string> icon;

    bool operator==(const LinkMetadata&) const = default;
};

}  // namespace zarvo::link_metadata
