#include "link_metadata/fetch_link_metadata.hpp"

#include "link_metadata/extract.hpp"
#include "link_metadata/page_document.hpp"
#include "wire/utf8.hpp"

namespace zarvo::link_metadata {

LinkMetadata fetch_link_metadata(std::string_view url) { return detail::fetch_link_metadata(url, FetchSettings{}); }

LinkMetadata detail::fetch_link_metadata(std::string_view url, const FetchSettings& settings) {
    FetchedPage page = fetch_page(url, settings);
    // No character set is looked for: the body is UTF-8 (lossily) and HTML, whatever it says.
    ExtractedFields fields;
    try {
        fields = extract_link_metadata(wire::utf8_lossy(page.body), page.final_url);
    } catch (const PageTooLarge&) {
        // A card without the head's title would pass for a page that has none.
        throw FetchError(FetchErrorKind::body, url::serialize(page.final_url));
    }
    return LinkMetadata{
        .url = url::serialize(page.final_url),
        .title = std::move(fields.title),
        .description = std::move(fields.description),
        .image = std::move(fields.image),
        .icon = std::move(fields.icon),
    };
}

}  // namespace zarvo::link_metadata
