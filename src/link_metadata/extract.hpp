#pragma once
// Picks a link card's title, description, image and icon out of a fetched page.
#include <gumbo.h>

#include <optional>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace zarvo::link_metadata {

class HtmlDocument;

struct ExtractedFields {
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<std::string> image;
    std::optional<std::string> icon;
};

// Open Graph and Twitter card tags first, then the page's own title and description; image
// and icon resolved against `base`, the icon falling back to "/favicon.ico". A page too large
// to parse whole within the parse budget is read as far as just past its head; one whose head
// alone outlasts the budget throws PageTooLarge.
ExtractedFields extract_link_metadata(std::string page_text, const url::Url& base);

// The content of the first meta element whose property or name attribute is `key`.
std::optional<std::string> meta_content(const HtmlDocument& document, std::string_view key);

// The trimmed, non-empty "content" attribute of `element`, an element of `document`.
std::optional<std::string> element_content(const HtmlDocument& document, const GumboElement* element);

// `reference` trimmed and resolved against `base`, serialised; nothing when it does not parse.
std::optional<std::string> resolve_link_url(const url::Url& base, std::string_view reference);

}  // namespace zarvo::link_metadata
