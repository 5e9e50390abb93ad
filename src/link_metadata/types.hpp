#pragma once
// The data of a link card.
#include <optional>
#include <string>

#include "wire/descriptor.hpp"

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

template <>
struct zarvo::wire::Wire<zarvo::link_metadata::LinkMetadata> {
    static constexpr auto describe() {
        using zarvo::link_metadata::LinkMetadata;
        return record<LinkMetadata>(
            "LinkMetadata",
            " Mirrors the link-card record the page renders; `url` is the final (post-redirect) URL.\n"
            " `image`/`icon` are resolved to absolute URLs.",
            field("url", &LinkMetadata::url), field("title", &LinkMetadata::title),
            field("description", &LinkMetadata::description), field("image", &LinkMetadata::image),
            field("icon", &LinkMetadata::icon));
    }
};
