#pragma once
// Fetching a page for a link card: one GET per URL of the redirect chain, within one deadline.
#include <chrono>
#include <string>
#include <string_view>

#include "link_metadata/proxy_config.hpp"
#include "url/url.hpp"

namespace zarvo::link_metadata {

struct FetchSettings {
    EnvironmentLookup environment = process_environment();
    std::chrono::milliseconds deadline{5000};   // from the start to the body's last byte
    std::size_t body_limit = 10 * 1024 * 1024;  // decoded bytes
    int max_redirects = 10;
    std::string extra_root_pem;  // test authorities; empty in the application
};

struct FetchedPage {
    url::Url final_url;  // without user name or password
    std::string body;    // decoded bytes, not yet text
};

// GETs `url_text`, following redirects; throws FetchError with the display text of the failure.
FetchedPage fetch_page(std::string_view url_text, const FetchSettings& settings);

}  // namespace zarvo::link_metadata
