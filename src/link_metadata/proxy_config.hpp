#pragma once
// Which proxy a page fetch goes through, from the proxy variables of the environment.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace zarvo::link_metadata {

// Reads one environment variable; nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The process's own environment.
EnvironmentLookup process_environment();

// The proxy URL for a request to `target`, or empty for a direct connection. HTTP_PROXY serves
// http and HTTPS_PROXY https URLs, ALL_PROXY either when the specific one is not set; each is
// read in upper case, then lower case; NO_PROXY lists hosts reached directly; while
// REQUEST_METHOD is set (a CGI request's environment) no proxy is used at all.
std::string proxy_for(const url::Url& target, const EnvironmentLookup& environment);

// Whether `host` (as a URL serialises it) is listed in the comma-separated NO_PROXY value:
// "*" lists every host, a domain lists itself and its subdomains (a leading "." is optional),
// an IP address or CIDR range lists the addresses it covers.
bool no_proxy_lists(std::string_view no_proxy, std::string_view host);

}  // namespace zarvo::link_metadata
