#pragma once
// Turning a URL into the data of a link card.
#include <string_view>

#include "link_metadata/fetch_error.hpp"
#include "link_metadata/page_fetch.hpp"
#include "link_metadata/types.hpp"

namespace zarvo::link_metadata {

// Fetches the page (redirects followed, 5 s in all) and extracts its card. Blocks the calling
// thread; throws FetchError, whose what() is the plain error text to answer with.
LinkMetadata fetch_link_metadata(std::string_view url);

namespace detail {
// The same with explicit settings: tests choose the environment and add their own authority.
LinkMetadata fetch_link_metadata(std::string_view url, const FetchSettings& settings);
}  // namespace detail

}  // namespace zarvo::link_metadata
