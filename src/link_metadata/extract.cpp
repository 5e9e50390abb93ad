/*
 * Parses a page once and reads all four card fields from that one tree, each through its own chain
 * of fallbacks. Tag lookups go from selector text to an element to its trimmed content, and blank
 * content counts as absent, so it lets the next source in the chain speak. The image and icon then
 * pass through URL resolution, which can still leave them empty.
 */
#include "link_metadata/extract.hpp"

#include "link_metadata/html_document.hpp"
#include "link_metadata/page_document.hpp"
#include "link_metadata/selector.hpp"
#include "link_metadata/unicode_trim.hpp"

namespace zarvo::link_metadata {
namespace {

constexpr std::string_view icon_selector =
    R"(link[rel="icon"], link[rel="shortcut icon"], link[rel="apple-touch-icon"])";

// A selector that does not parse gives null, just like one that matches nothing, and
// element_content accepts that null.
const GumboElement* first_match(const HtmlDocument& document, const std::string& selector_text) {
    const auto selector = parse_selector(selector_text);
    return selector ? select_first(document, *selector) : nullptr;
}

std::optional<std::string> non_empty_trimmed(std::string_view text) {
    const std::string_view trimmed = trim_unicode_whitespace(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// A blank "og:title" yields to "twitter:title", but a second "og:title" after a blank first one is
// not tried.
std::optional<std::string> first_of(const HtmlDocument& document, std::string_view key, std::string_view fallback_key) {
    auto value = meta_content(document, key);
    return value ? value : meta_content(document, fallback_key);
}

std::optional<std::string> page_title(const HtmlDocument& document) {
    const GumboElement* title = first_match(document, "title");
    return title ? non_empty_trimmed(document.page_text(document.descendant_text(*title))) : std::nullopt;
}

std::optional<std::string> icon_link(const HtmlDocument& document, const url::Url& base) {
    const auto selector = parse_selector(icon_selector);
    for (const GumboElement* element : document.elements()) {
        if (!matches(*selector, *element)) continue;
        const GumboAttribute* href = gumbo_get_attribute(&element->attributes, "href");
        // Candidates without an href are passed over; the first with one decides.
        if (!href) continue;
        // This returns even when the href is blank or does not resolve; later icons are not tried,
        // and the caller falls back to the default path.
        return resolve_link_url(base, document.page_text(href->value));
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> meta_content(const HtmlDocument& document, std::string_view key) {
    std::string selector = R"(meta[property="{}"], meta[name="{}"])";
    // The key "og:title" gives meta[property="og:title"], meta[name="og:title"]. The search
    // restarts at the front after each replacement, so a key must not contain "{}" itself, or the
    // loop would not end.
    for (std::size_t at; (at = selector.find("{}")) != std::string::npos;) selector.replace(at, 2, key);
    return element_content(document, first_match(document, selector));
}

std::optional<std::string> element_content(const HtmlDocument& document, const GumboElement* element) {
    if (!element) return std::nullopt;
    const GumboAttribute* content = gumbo_get_attribute(&element->attributes, "content");
    return content ? non_empty_trimmed(document.page_text(content->value)) : std::nullopt;
}

std::optional<std::string> resolve_link_url(const url::Url& base, std::string_view reference) {
    const auto trimmed = non_empty_trimmed(reference);
    if (!trimmed) return std::nullopt;
    const auto resolved = url::parse(*trimmed, &base);
    if (!resolved) return std::nullopt;
    return url::serialize(*resolved);
}

ExtractedFields extract_link_metadata(std::string page_text, const url::Url& base) {
    const auto parsed = parse_page(std::move(page_text));
    const HtmlDocument& document = *parsed;
    ExtractedFields fields;
    fields.title = first_of(document, "og:title", "twitter:title");
    if (!fields.title) fields.title = page_title(document);
    fields.description = first_of(document, "og:description", "twitter:description");
    if (!fields.description) {
        // Matches on name alone, whereas meta_content would also accept a property attribute.
        fields.description = element_content(document, first_match(document, R"(meta[name="description"])"));
    }
    // The choice of tag is made before resolving: an "og:image" that does not parse as a URL
    // leaves the image empty, without a second try at "twitter:image".
    if (const auto image = first_of(document, "og:image", "twitter:image")) {
        fields.image = resolve_link_url(base, *image);
    }
    fields.icon = icon_link(document, base);
    if (!fields.icon) fields.icon = resolve_link_url(base, "/favicon.ico");
    return fields;
}

}  // namespace zarvo::link_metadata
